/*
 * Checks the text parsing of the HTTP layer on plain strings, with no socket or file: ParseRange
 * runs through a table of headers, then SplitTarget and the lookups of Request are tried on good
 * and malformed input.
 */
#include "server/http/message.h"

#include <gtest/gtest.h>

namespace gorvik::server::http {
namespace {

TEST(ParseRange, ServesOneRangeAndNeverMoreThanTheBody) {
  struct Case {
    const char* header;
    RangeKind kind;
    std::uint64_t first;
    std::uint64_t length;
  };
  // The last byte is 999, so "bytes=900-" gives 100 bytes and the suffix "bytes=-10" starts at
  // 1000 - 10 = 990.
  const std::uint64_t size = 1000;
  const Case cases[] = {
      {.header = "", .kind = RangeKind::kWhole, .first = 0, .length = 0},
      {.header = "bytes=0-99", .kind = RangeKind::kPart, .first = 0, .length = 100},
      {.header = "bytes=900-", .kind = RangeKind::kPart, .first = 900, .length = 100},
      {.header = "bytes=-10", .kind = RangeKind::kPart, .first = 990, .length = 10},
      {.header = "bytes=-5000", .kind = RangeKind::kPart, .first = 0, .length = 1000},
      {.header = "bytes=990-5000", .kind = RangeKind::kPart, .first = 990, .length = 10},
      {.header = "bytes=1000-", .kind = RangeKind::kUnsatisfiable, .first = 0, .length = 0},
      {.header = "bytes=-0", .kind = RangeKind::kUnsatisfiable, .first = 0, .length = 0},
      // Several ranges, overlapping or not: the whole body, once.
      {.header = "bytes=0-0,0-999,0-999", .kind = RangeKind::kWhole, .first = 0, .length = 0},
      {.header = "bytes=0-1, 5-6", .kind = RangeKind::kWhole, .first = 0, .length = 0},
      // Malformed or of another unit: ignored.
      {.header = "bytes=5-1", .kind = RangeKind::kWhole, .first = 0, .length = 0},
      {.header = "bytes=a-b", .kind = RangeKind::kWhole, .first = 0, .length = 0},
      {.header = "bytes=-", .kind = RangeKind::kWhole, .first = 0, .length = 0},
      {.header = "items=0-1", .kind = RangeKind::kWhole, .first = 0, .length = 0},
      {.header = "bytes=99999999999999999999-", .kind = RangeKind::kWhole, .first = 0, .length = 0},
  };
  for (const Case& c : cases) {
    RangeAnswer r = ParseRange(c.header, size);
    EXPECT_EQ(r.kind, c.kind) << c.header;
    // Position and length are compared for a part alone; the zeros in the other rows are fillers.
    if (r.kind == RangeKind::kPart) {
      EXPECT_EQ(r.range.first, c.first) << c.header;
      EXPECT_EQ(r.range.length, c.length) << c.header;
    }
  }
  // The last position is 200 zeros, which as a number is just 0, so it is the length of the header
  // that makes it ignored.
  EXPECT_EQ(ParseRange("bytes=0-" + std::string(200, '0'), size).kind, RangeKind::kWhole);
  // An empty body has no byte 0, so even a range starting there cannot be satisfied.
  EXPECT_EQ(ParseRange("bytes=0-10", 0).kind, RangeKind::kUnsatisfiable);
}

TEST(SplitTarget, DecodesPathAndQueryAndRefusesBadEscapes) {
  std::string path;
  Fields params;
  // The escaped dots come out as a plain ".." segment that is kept, not resolved, so whoever maps
  // a path to a file must still refuse it.
  ASSERT_TRUE(SplitTarget("/releases/%2e%2e/a+b?q=project%20damage+x&limit=5&flag", &path, &params));
  EXPECT_EQ(path, "/releases/../a+b");
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[0], (std::pair<std::string, std::string>{"q", "project damage x"}));
  EXPECT_EQ(params[1], (std::pair<std::string, std::string>{"limit", "5"}));
  EXPECT_EQ(params[2], (std::pair<std::string, std::string>{"flag", ""}));
  // The good parameters are copied before the loop reuses params, so the later lookups do not
  // depend on what a failed call leaves there.
  Request req;
  req.params = params;
  for (const char* bad : {"/a%", "/a%2", "/a%zz", "/a%00b", "/a?q=%0"}) {
    EXPECT_FALSE(SplitTarget(bad, &path, &params)) << bad;
  }
  req.headers = {{"X-Gorvik-Token", "t1"}, {"x-gorvik-token", "t2"}};
  EXPECT_EQ(req.Header("x-GORVIK-token"), "t1");
  EXPECT_FALSE(req.HasHeader("Range"));
  EXPECT_TRUE(req.HasParam("flag"));
  EXPECT_EQ(req.Param("missing"), "");
}

}  // namespace
}  // namespace gorvik::server::http
