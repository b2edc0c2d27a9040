#include "client/internal/httpclient/rules.h"

#include <gtest/gtest.h>

namespace gorvik::httpclient {
namespace {

using namespace std::chrono_literals;

TEST(RateFloor, AWindowBelowTheRateIsTooSlowAndAFastOneStartsAfresh) {
  const RateFloor::Clock::time_point t0{};
  RateFloor floor(100, 2s, t0);
  EXPECT_TRUE(floor.Add(1, t0 + 1s));    // the window is not over yet
  EXPECT_TRUE(floor.Add(199, t0 + 2s));  // 200 bytes in 2s: exactly the rate
  EXPECT_TRUE(floor.Add(150, t0 + 3s));  // a new window
  EXPECT_FALSE(floor.Add(49, t0 + 4s));  // 199 bytes in 2s
  RateFloor trickle(1024, 60s, t0);
  for (int i = 1; i < 6; ++i) EXPECT_TRUE(trickle.Add(1, t0 + i * 10s));
  EXPECT_FALSE(trickle.Add(1, t0 + 60s));  // a byte every ten seconds
  RateFloor none(0, 1s, t0);
  EXPECT_TRUE(none.Add(0, t0 + 1h));
}

TEST(BasicAuthFromAddress, DecodesTheUserInformationOfTheAddress) {
  const struct {
    const char* url;
    const char* want;
  } cases[] = {
      {"http://gamer:s3cret@127.0.0.1/f.zip", "Basic Z2FtZXI6czNjcmV0"},  // gamer:s3cret
      {"https://us%40er:p%3Ass%zz@host/", "Basic dXNAZXI6cDpzcyV6eg=="},  // us@er:p:ss%zz
      {"https://solo@host/", "Basic c29sbzo="},                           // solo:
      {"https://host/", ""},
  };
  for (const auto& c : cases) {
    auto url = upstream::ParseURL(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(BasicAuthFromAddress(*url), c.want) << c.url;
  }
}

TEST(SameOrigin, SchemeHostAndPortWithTheSchemesDefault) {
  const struct {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {
      {"https://cat.example/api/v1/login", "https://cat.example:443/other", true},
      {"https://CAT.example/x", "https://cat.example/y", true},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?c", true},
      {"https://cat.example/x", "http://cat.example/x", false},  // down to plain http
      {"http://cat.example/x", "https://cat.example/x", false},
      {"https://cat.example/x", "https://cat.example:8443/x", false},
      {"https://cat.example/x", "https://evil.example/x", false},
      {"http://127.0.0.1:8080/", "http://localhost:8080/", false},
  };
  for (const auto& c : cases) {
    auto a = upstream::ParseURL(c.a);
    auto b = upstream::ParseURL(c.b);
    ASSERT_TRUE(a.ok() && b.ok()) << c.a << " " << c.b;
    EXPECT_EQ(SameOrigin(*a, *b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(SameOrigin(*b, *a), c.want) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace gorvik::httpclient
