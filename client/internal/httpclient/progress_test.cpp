/*
 * Checks the unit steps of HumanBytes, and drives a ProgressLine with a captured writer and a
 * hand-moved clock so that throttling, rates and padding come out exact.
 */
#include "client/internal/httpclient/progress.h"

#include <gtest/gtest.h>

namespace gorvik::httpclient {
namespace {

using namespace std::chrono_literals;

TEST(HumanBytes, Units) {
  EXPECT_EQ(HumanBytes(0), "0 B");
  EXPECT_EQ(HumanBytes(1023), "1023 B");
  EXPECT_EQ(HumanBytes(1536), "1.5 KiB");
  EXPECT_EQ(HumanBytes(200LL * 1024 * 1024), "200.0 MiB");
  EXPECT_EQ(HumanBytes(3LL * 1024 * 1024 * 1024), "3.0 GiB");
}

TEST(ProgressLine, ThrottlesDrawsRateAndClears) {
  std::vector<std::string> out;
  auto t = ProgressLine::Clock::time_point{} + 10s;
  {
    ProgressLine line([&](std::string_view s) { out.emplace_back(s); }, [&] { return t; });
    line.Update(0, 4 << 20);  // first call draws
    t += 50ms;
    line.Update(1 << 20, 4 << 20);  // too soon: skipped
    t += 950ms;
    line.Update(2 << 20, 4 << 20);
    t += 10ms;
    line.Update(4 << 20, 4 << 20);  // the end is always drawn
    t += 200ms;
    line.Update(1000, -1);  // unknown total; shorter, so padded
  }
  // Four of the five updates draw, and the destructor's Done adds the clearing write when the
  // scope closes.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], "\r0 B / 4.0 MiB (0 B/s)");
  EXPECT_EQ(out[1], "\r2.0 MiB / 4.0 MiB (2.0 MiB/s)");
  // 4 MiB over 1.01 s is 3.96 MiB/s, rounded to 4.0.
  EXPECT_EQ(out[2], "\r4.0 MiB / 4.0 MiB (4.0 MiB/s)");
  // 1000 bytes over 1.21 s is 826 B/s; the text is 17 characters with its carriage return.
  EXPECT_EQ(out[3], "\r1000 B (826 B/s)" + std::string(out[2].size() - 17, ' '));
  EXPECT_EQ(out[4], "\r" + std::string(out[2].size() - 1, ' ') + "\r");
}

}  // namespace
}  // namespace gorvik::httpclient
