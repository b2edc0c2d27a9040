/*
 * Checks input classes, routing and name cleaning without touching the disk or the network. An
 * in-memory file system supplies the paths that exist, and Stub objects stand in for the three
 * sources. Each Stub puts its own name in what it returns, so a test can tell which one was
 * called.
 */
#include "client/internal/wads/source/source.h"
#include "tests/support/memfs.h"

#include <gtest/gtest.h>

namespace gorvik::wads::source {
namespace {

TEST(Classify, ByCatalogSchemeAndDisk) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll("/w/dir", 0755).ok());
  ASSERT_TRUE(fs.WriteFile("/w/map.wad", "x", 0644).ok());
  // "/w/map.wad" is both cataloged and on disk, so its case shows that the catalog is asked first.
  const std::set<std::string> names = {"sunlust", "/w/map.wad"};
  const struct {
    const char* in;
    InputClass want;
  } cases[] = {
      {"", InputClass::kQuery},
      {"   ", InputClass::kQuery},
      {"sunlust", InputClass::kCataloged},
      {" sunlust ", InputClass::kCataloged},
      {"/w/map.wad", InputClass::kCataloged},
      {"https://example.org/x.zip", InputClass::kURL},
      {"HTTPS://example.org/x.zip", InputClass::kURL},
      {"  Http://example.org/x.zip", InputClass::kURL},
      {"idgames://levels/doom2/a-c/av.zip", InputClass::kIdgames},
      {"IDGAMES://levels/x.zip", InputClass::kIdgames},
      {"/w/dir", InputClass::kLocal},
      {"/w/missing.wad", InputClass::kQuery},
      {"scythe 2", InputClass::kQuery},
  };
  for (const auto& tc : cases) EXPECT_EQ(Classify(fs, tc.in, &names), tc.want) << tc.in;
  // Without a set of names the same word is no longer cataloged, and with no such file it becomes
  // a search.
  EXPECT_EQ(Classify(fs, "sunlust"), InputClass::kQuery);
}

class Stub : public Source {
 public:
  explicit Stub(std::string name) : name_(std::move(name)) {}
  Result<std::vector<Match>> Resolve(const sys::Context&, std::string_view input) override {
    inputs.emplace_back(input);
    Match m;
    m.display_name = name_;
    // An index that no source has, so the routing test passes only if RoutedSource replaces it.
    m.source_idx = 99;
    return std::vector<Match>{m};
  }
  Result<FetchResult> Fetch(const sys::Context&, const Match& m) override {
    // The stub's name comes back as source_kind, which shows where Fetch was sent.
    return FetchResult{m.display_name, name_, name_};
  }
  std::vector<std::string> inputs;

 private:
  std::string name_;
};

TEST(RoutedSource, SendsEachInputToOneSourceAndBack) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.WriteFile("/map.wad", "x", 0644).ok());
  Stub local("local"), http("http"), idgames("idgames");
  // The router holds references, so the file system and the stubs are declared before it and
  // outlive it.
  RoutedSource r(fs, local, http, idgames);
  const struct {
    const char* in;
    const char* source;
    int idx;
  } cases[] = {{"/map.wad", "local", 0},
               {"https://x.org/a.zip", "http", 1},
               {"idgames://a/b.zip", "idgames", 2},
               {"av", "idgames", 2}};
  for (const auto& tc : cases) {
    auto got = r.Resolve(sys::Context(), tc.in);
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].display_name, tc.source) << tc.in;
    EXPECT_EQ((*got)[0].source_idx, tc.idx) << tc.in;
    // Hands the match back unchanged: the index set by Resolve is all that Fetch needs to find the
    // same stub.
    auto fetched = r.Fetch(sys::Context(), (*got)[0]);
    ASSERT_TRUE(fetched.ok());
    EXPECT_EQ(fetched->source_kind, tc.source);
  }
  // A path that is not there is never searched for.
  for (const char* missing :
       {"./nonexistent.wad", "/home/me/maps/x.wad", "..\\x.wad", "C:\\Doom\\x.wad", "maps/x.wad"}) {
    // None of these exist in the in-memory file system, so each is classed as a search first and
    // then stopped by its form. The message repeats the input as typed.
    auto got = r.Resolve(sys::Context(), missing);
    ASSERT_FALSE(got.ok()) << missing;
    EXPECT_EQ(got.error().message(), std::string(missing) + ": no such file or directory");
  }
  // These still reach the archive: two have no separator, and "Doom 2/3 mod" has one but also
  // spaces.
  for (const char* query : {"av.zip", "Doom 2/3 mod", "sunlust"}) {
    auto got = r.Resolve(sys::Context(), query);
    ASSERT_TRUE(got.ok()) << query;
    EXPECT_EQ((*got)[0].display_name, "idgames") << query;
  }
  Match bad;
  // Valid indexes are 0 to 2, so 3 is the first one past the end.
  bad.source_idx = 3;
  EXPECT_EQ(r.Fetch(sys::Context(), bad).error().message(), "RoutedSource.Fetch: bad source index 3");
}

TEST(Names, SanitizedCacheNamesAndPrintableText) {
  const std::pair<const char*, const char*> cases[] = {
      {"av.zip", "av.zip"},
      {"a/b\\c:d*e?f\"g<h>i|j.wad", "abcdefghij.wad"},
      {" . .. ", "download.bin"},
      {"..", "download.bin"},
      {"ctl\x01\x1b[2J.zip", "ctl[2J.zip"},
      {"", "download.bin"},
  };
  // The control character case loses only its two control bytes. The printable "[2J" after them
  // stays, harmless as plain text.
  for (const auto& [in, want] : cases) EXPECT_EQ(SanitizeName(in), want) << in;
  const std::string name = CacheName("https://x.org/a b.zip", "a b.zip");
  // 16 hexadecimal digits, the slash and the 7 characters of "a b.zip" make 24. The inner space
  // survives because only the ends are trimmed.
  EXPECT_EQ(name.size(), 16 + 1 + 7);
  EXPECT_EQ(name.substr(16), "/a b.zip");
  // Only the host differs, which shows that the folder depends on the whole address and not on the
  // file name.
  EXPECT_NE(CacheName("https://y.org/a.zip", "a.zip"), CacheName("https://x.org/a.zip", "a.zip"));
  // ESC, BEL and the two-byte C2 9B go, while "é", also two bytes, stays. The literal is split
  // because "\x9B31" would be read as one longer hexadecimal escape.
  EXPECT_EQ(PrintableText("Title\x1b]0;pwned\x07 \xC2\x9B"
                          "31m ok é"),
            "Title]0;pwned 31m ok é");
}

}  // namespace
}  // namespace gorvik::wads::source
