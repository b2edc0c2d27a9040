/*
 * Runs the doctor and the download digest set against an in-memory file system. One test builds a
 * small set-up with a download cache and four cataloged WADs, saves its state, then reads the
 * printed lines. It then uses a digest set directly, where the number of hashed files can be seen.
 */
#include "client/cmd/gorvik/doctor.h"

#include <gtest/gtest.h>

#include <sstream>

#include "client/internal/state/state.h"
#include "shared/digest/digest.h"
#include "tests/support/memfs.h"

namespace gorvik::cmd {
namespace {

// Each cataloged WAD is checked against the downloads cache, but the cache's
// files are hashed once per run, however many WADs there are.
TEST(Doctor, HashesEachDownloadOnceForAllWADs) {
  sys::MemFS fs;
  platform::Paths paths{"/d", "/c", "/k"};
  const std::string dl = "/k/downloads";
  for (const char* dir : {"/k/downloads/local-0123", "/c/wads", "/d"}) ASSERT_TRUE(fs.MkdirAll(dir, 0755).ok());
  ASSERT_TRUE(fs.WriteFile(dl + "/a.zip", "aaa", 0644).ok());
  ASSERT_TRUE(fs.WriteFile(dl + "/b.zip", "bbb", 0644).ok());
  ASSERT_TRUE(fs.WriteFile(dl + "/local-0123/c.wad", "ccc", 0644).ok());
  state::State st = state::New();
  // One WAD for each outcome: "a" matches an archive at the top of the cache, "c" one in a folder
  // below it, "gone" matches no file, and "none" has no digest on record.
  const std::pair<const char*, std::string> wads[] = {{"a", digest::Sha256Hex("aaa")},
                                                      {"c", digest::Sha256Hex("ccc")},
                                                      {"gone", digest::Sha256Hex("zzz")},
                                                      {"none", ""}};
  for (const auto& [name, sum] : wads) {
    st.AddWad({name, "/d/wads/" + std::string(name), sum});
    ASSERT_TRUE(fs.MkdirAll("/d/wads/" + std::string(name), 0755).ok());
    ASSERT_TRUE(fs.WriteFile("/c/wads/" + std::string(name) + ".toml", "name = 'x'\n", 0644).ok());
  }
  ASSERT_TRUE(state::Save(fs, paths.StateFile(), st).ok());

  std::ostringstream out;
  RunDoctor(
      fs, paths, [](const std::string&, const std::string&) { return std::make_pair(std::string(), true); }, out);
  EXPECT_NE(out.str().find("ok   wad a\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("ok   wad c\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("ok   wad gone (archive not in download cache; sha256 check skipped)\n"), std::string::npos);
  EXPECT_NE(out.str().find("ok   wad none (no recorded archive sha256)\n"), std::string::npos);

  DownloadDigests digests(fs, dl);
  // Creating the set hashes nothing; the first Has does.
  EXPECT_EQ(digests.Hashed(), 0);
  EXPECT_TRUE(digests.Has(digest::Sha256Hex("aaa")));
  EXPECT_FALSE(digests.Has(digest::Sha256Hex("zzz")));
  EXPECT_TRUE(digests.Has(digest::Sha256Hex("ccc")));
  // Three lookups over three files leave the count at 3. Hashing anew for each lookup would make
  // it 9.
  EXPECT_EQ(digests.Hashed(), 3);
}

}  // namespace
}  // namespace gorvik::cmd
