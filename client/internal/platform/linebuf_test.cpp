#include "client/internal/platform/linebuf.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace gorvik::platform {
namespace {

struct Recorded {
  std::vector<std::string> writes;
  LineBuf buf{[this](std::string_view s) {
    writes.emplace_back(s);
    return true;
  }};
  std::ostream out{&buf};
};

TEST(LineBuf, WholeLinesAndFlushedPromptsNeverASplitCharacter) {
  Recorded r;
  // Piece by piece, as operator<< and a byte-at-a-time writer hand it over.
  r.out << "Spiele" << ' ' << "m"
        << "\xc3";
  r.out << "\xbc"
        << "ller.wad" << '\n'
        << "zweite ";
  EXPECT_EQ(r.writes, (std::vector<std::string>{"Spiele m\xc3\xbcller.wad\n"}));
  r.out << "Zeile\ndritte";
  EXPECT_EQ(r.writes.back(), "zweite Zeile\n");
  // A flush shows a prompt without a line end, but holds back a character
  // whose bytes have not all arrived.
  r.out << " \xe2\x98" << std::flush;
  EXPECT_EQ(r.writes.back(), "dritte ");
  r.out << "\x83?" << std::flush;
  EXPECT_EQ(r.writes.back(), "\xe2\x98\x83?");
  const std::size_t before = r.writes.size();
  r.out << std::flush;  // nothing held: nothing written
  EXPECT_EQ(r.writes.size(), before);
}

TEST(LineBuf, LongTextWithoutLineEndsAndTheRestOnDestruction) {
  std::vector<std::string> writes;
  {
    LineBuf buf([&](std::string_view s) {
      writes.emplace_back(s);
      return true;
    });
    std::ostream out(&buf);
    const std::string big(70 * 1024, 'x');
    out << big + "tail \xf0\x9f";  // over the cap, ending inside a character
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0] == big + "tail ") << writes[0].size();
    out << "\x98\x80";
  }
  EXPECT_EQ(writes.back(), "\xf0\x9f\x98\x80");
}

TEST(LineBuf, AFailingSinkFailsTheStream) {
  LineBuf buf([](std::string_view) { return false; });
  std::ostream out(&buf);
  out << "line\n";
  EXPECT_TRUE(out.bad());
}

}  // namespace
}  // namespace gorvik::platform
