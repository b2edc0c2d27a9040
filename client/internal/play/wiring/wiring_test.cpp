/*
 * Checks the play collaborators against an in-memory file system, without a network or a real
 * disk. The catalog tests stage a folder, commit it and then look at the moved files, the record,
 * the state index and the operation log; injected failures show what is left behind when a commit
 * stops halfway. The bridge tests write a profile, WAD files, configuration and state, and read
 * the launcher request built from them. Paths go through HostPath so that expectations match the
 * host's path style, and each test starts with its own file system.
 */
#include "client/internal/play/wiring/wiring.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "client/internal/config/config.h"
#include "client/internal/state/state.h"
#include "client/internal/wads/inspect/gather.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fakeenv.h"
#include "tests/support/forwardfs.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"
#include "tests/support/nohttp.h"

namespace gorvik::play::wiring {
namespace {

// The third source field is derived from the url, so two calls with one url describe the same WAD
// and two urls describe different ones: "u" always gives "sum-of-u". Tests that need other bytes
// at the same address overwrite source.sha256 afterwards.
wads::Metadata Meta(const std::string& name, const std::string& url, std::vector<std::string> files) {
  wads::Metadata m;
  m.schema_version = 1;
  m.name = name;
  m.source = {"http", url, "sum-of-" + url};
  m.launch.engine = "dsda-doom";
  m.launch.iwad = "DOOM2";
  m.files = std::move(files);
  return m;
}

struct CatalogTest : ::testing::Test {
  sys::MemFS fs;
  // Three separate roots make the places easy to tell apart: WAD folders land under /d, records
  // under /c and downloads under /k.
  platform::Paths paths{testsupport::HostPath("/d"), testsupport::HostPath("/c"), testsupport::HostPath("/k")};
  Catalog catalog{fs, paths};

  // Builds the staging folder anew at the same path each time, so files from an earlier call
  // cannot slip into the next commit. The "sub" folder is always made, because entries such as
  // "sub/extra.wad" need it before they can be written.
  std::string Stage(const std::map<std::string, std::string>& files) {
    const std::string dir = testsupport::HostPath("/tmp/stage");
    EXPECT_TRUE(fs.RemoveAll(dir).ok());
    EXPECT_TRUE(fs.MkdirAll(dir + testsupport::HostSuffix("/sub"), 0755).ok());
    for (const auto& [name, body] : files) EXPECT_TRUE(fs.WriteFile(dir + "/" + name, body, 0644).ok());
    return dir;
  }
};

// One catalog is carried through a chain of commits, each step relying on the names taken by those
// before it: av, av again, av-2, av-4 and at last a failed av-5.
TEST_F(CatalogTest, SameWADKeepsUserFieldsOtherWADGetsAFreeName) {
  auto first = catalog.Commit(Stage({{"map.wad", "v1"}, {"sub/extra.wad", "e"}}), "av",
                              Meta("av", "https://a/av.zip", {"map.wad"}));
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(*first, "av");
  EXPECT_EQ(fs.ReadFile(testsupport::HostPath("/d/wads/av/map.wad")).value_or(""), "v1");
  EXPECT_EQ(fs.ReadFile(testsupport::HostPath("/d/wads/av/sub/extra.wad")).value_or(""), "e");

  // The user sets a status bar and a complevel by hand.
  wads::Metadata edited = *catalog.Read("av");
  // These two fields are absent from what Meta builds, so finding them after the next commit
  // proves they came from the stored record.
  edited.launch.statusbar = "wide.wad";
  edited.launch.complevel = 9;
  ASSERT_TRUE(wads::Save(fs, paths.WADFile("av"), edited).ok());

  // The same WAD again: the folders merge, the file list is the new one,
  // and what the record says wins over a new guess.
  wads::Metadata again = Meta("av", "https://a/av.zip", {"map.wad", "fix.deh"});
  // The second commit disagrees with the record on IWAD and title, to show which side wins: DOOM2
  // and "Mine" stay, while the file list is taken from the new commit.
  again.launch.iwad = "DOOM";
  again.title = "Guessed";
  edited.title = "Mine";
  ASSERT_TRUE(wads::Save(fs, paths.WADFile("av"), edited).ok());
  auto second = catalog.Commit(Stage({{"map.wad", "v2"}, {"fix.deh", "d"}, {"sub/more.wad", "m"}}), "av", again);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, "av");
  const wads::Metadata stored = *catalog.Read("av");
  EXPECT_EQ(stored.launch.iwad, "DOOM2");
  EXPECT_EQ(stored.title, "Mine");
  EXPECT_EQ(stored.files, (std::vector<std::string>{"map.wad", "fix.deh"}));
  EXPECT_EQ(stored.launch.statusbar, "wide.wad");
  EXPECT_EQ(stored.launch.complevel, 9);
  EXPECT_EQ(fs.ReadFile(testsupport::HostPath("/d/wads/av/map.wad")).value_or(""), "v2");
  // The second staging folder holds no extra.wad, so its survival shows that "sub" was merged and
  // not replaced.
  EXPECT_TRUE(fs.Exists(testsupport::HostPath("/d/wads/av/sub/extra.wad")));
  EXPECT_TRUE(fs.Exists(testsupport::HostPath("/d/wads/av/sub/more.wad")));

  // The record is written under the catalog directory's lock.
  const auto log = fs.Log();
  const auto locked = std::find(log.begin(), log.end(), "lock " + testsupport::HostPath("/c/wads/.gorvik.lock"));
  ASSERT_NE(locked, log.end());
  // The search starts at the lock entry, so an unlock that came earlier in the log would not
  // satisfy it.
  EXPECT_NE(std::find(locked, log.end(), "unlock " + testsupport::HostPath("/c/wads/.gorvik.lock")), log.end());

  // A different WAD whose name comes out the same never replaces it.
  auto other = catalog.Commit(Stage({{"map.wad", "other"}}), "av", Meta("av", "https://b/av.zip", {"map.wad"}));
  ASSERT_TRUE(other.ok());
  // The url differs and with it the sum, so "av" counts as taken and the first free numbered name
  // is used.
  EXPECT_EQ(*other, "av-2");
  EXPECT_EQ(fs.ReadFile(testsupport::HostPath("/d/wads/av/map.wad")).value_or(""), "v2");
  // The record carries the name it was filed under, not the "av" that was asked for.
  EXPECT_EQ(catalog.Read("av-2")->name, "av-2");
  auto st = state::Load(fs, paths.StateFile());
  ASSERT_TRUE(st.ok());
  ASSERT_EQ(st->wads.size(), 2u);
  EXPECT_EQ(st->wads[1].dir, testsupport::HostPath("/d/wads/av-2"));

  // The same address with other bytes is another WAD too; a folder without
  // a record (a commit still moving its files) is never shared.
  wads::Metadata updated = Meta("av", "https://a/av.zip", {"map.wad"});
  // Only the sum changes while the address stays, so the WAD can match neither av nor av-2.
  updated.source.sha256 = "other-bytes";
  // A bare folder with no av-3.toml blocks that name. With av and av-2 held by other WADs, the
  // search moves on to av-4.
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/d/wads/av-3"), 0755).ok());
  auto third = catalog.Commit(Stage({{"map.wad", "v3"}}), "av", updated);
  ASSERT_TRUE(third.ok());
  EXPECT_EQ(*third, "av-4");
  EXPECT_EQ(fs.ReadFile(testsupport::HostPath("/d/wads/av/map.wad")).value_or(""), "v2");
  // The commit must not have given the blocked folder a record of its own.
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/c/wads/av-3.toml")));

  // A new name whose commit fails leaves no folder behind.
  const std::string staged = Stage({{"map.wad", "v5"}});
  // Set only after staging, because Stage writes files itself and would fail its own checks.
  fs.FailOn("write", "", Error::New("no space left on device"));
  // A sum that no stored record has forces a new name. The names av to av-4 are taken, so av-5 is
  // the one that must be cleaned up after the failure.
  updated.source.sha256 = "yet-other-bytes";
  EXPECT_FALSE(catalog.Commit(staged, "av", updated).ok());
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/d/wads/av-5")));
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/c/wads/av-5.toml")));
}

TEST_F(CatalogTest, DamagedRecordIsReportedAndNeverCommittedOver) {
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/c/wads"), 0755).ok());
  // The array is never closed, so the file exists but does not parse as TOML.
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/c/wads/av.toml"), "schema_version = [oops\n", 0644).ok());
  // Asked in upper case, and the error still has to name av.toml, so the lookup reaches the
  // lower-case record. A damaged record is an error, not "absent".
  auto exists = catalog.Exists("AV");
  ASSERT_FALSE(exists.ok());
  EXPECT_NE(exists.error().message().find(testsupport::HostPath("/c/wads/av.toml")), std::string::npos)
      << exists.error().message();
  // A record that is not there is a plain empty answer, which callers can tell apart from the
  // damaged one above.
  EXPECT_EQ(catalog.Exists("missing").value(), std::nullopt);

  auto got = catalog.Commit(Stage({{"map.wad", "x"}}), "av", Meta("av", "u", {"map.wad"}));
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().message().find("cannot be read"), std::string::npos) << got.error().message();
  // The damaged bytes are untouched, so the user can still repair the file by hand.
  EXPECT_EQ(fs.ReadFile(testsupport::HostPath("/c/wads/av.toml")).value_or(""), "schema_version = [oops\n");
}

TEST_F(CatalogTest, AcrossFileSystemsFilesAreCopiedWholeOrNotAtAll) {
  const std::string dir = Stage({{"map.wad", "new"}});
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/d/wads/av"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/d/wads/av/map.wad"), "old", 0644).ok());
  // The refused rename of the staged file pushes the move onto its copying path, and the failure
  // set on the next line then breaks that copy.
  fs.FailOn("rename", testsupport::HostPath("/tmp/stage/map.wad"), Error::New("invalid cross-device link"));
  fs.FailOn("write", "", Error::New("no space left on device"));
  auto got = catalog.Commit(dir, "av", Meta("av", "u", {"map.wad"}));
  ASSERT_FALSE(got.ok());
  // The old content must still be there in full: a copy written straight onto the target would
  // have damaged it before failing.
  EXPECT_EQ(fs.ReadFile(testsupport::HostPath("/d/wads/av/map.wad")).value_or(""), "old");
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/c/wads/av.toml")));

  // A second file system starts without the write failure set above. Here only the rename is
  // refused, so the copy succeeds and the staged original has to be gone afterwards, as it would
  // be after a rename.
  sys::MemFS fs2;
  Catalog c2(fs2, paths);
  ASSERT_TRUE(fs2.MkdirAll(testsupport::HostPath("/tmp/stage"), 0755).ok());
  ASSERT_TRUE(fs2.WriteFile(testsupport::HostPath("/tmp/stage/map.wad"), "new", 0644).ok());
  fs2.FailOn("rename", testsupport::HostPath("/tmp/stage/map.wad"), Error::New("invalid cross-device link"));
  ASSERT_TRUE(c2.Commit(testsupport::HostPath("/tmp/stage"), "av", Meta("av", "u", {"map.wad"})).ok());
  EXPECT_EQ(fs2.ReadFile(testsupport::HostPath("/d/wads/av/map.wad")).value_or(""), "new");
  EXPECT_FALSE(fs2.Exists(testsupport::HostPath("/tmp/stage/map.wad")));
}

// A filesystem that cannot clone, as most cannot: a local file is copied.
struct NoCloneFS : testsupport::ForwardFS {
  using ForwardFS::ForwardFS;
  // Calls the base class version instead of forwarding, so the clone support of the wrapped file
  // system is never reached.
  Error Clone(const std::string& from, const std::string& to) override { return FS::Clone(from, to); }
};

// Every gathered file reaches the disk exactly once before the record that
// points at it, and so do the directories it was moved into; a download,
// flushed when it was fetched, is linked in without another flush. An
// unpacked file is started on its way to the disk as soon as it is written,
// before the flush that waits for it.
TEST_F(CatalogTest, GatheredFilesAreFlushedOnceBeforeTheRecord) {
  using testsupport::HostPath;
  // One file at the top and one in a folder, so that the zip case has to flush a nested directory
  // as well.
  const std::string zip = testsupport::ArchiveBuilder(testsupport::ArchiveBuilder::Format::kZip)
                              .File("map.wad", "m")
                              .File("sub/x.deh", "d")
                              .Build();
  struct Case {
    std::string name;
    std::string source;
    // When false, the gatherer and the catalog both run over NoCloneFS instead of the plain
    // in-memory file system.
    bool clones = true;
    std::vector<std::string> file_syncs;  // below the staging directory, sorted
    std::vector<std::string> dir_syncs;   // in the catalog, before the record
    bool hinted = false;                  // every synced file started before its flush
  };
  const std::string av = HostPath("/d/wads/av");
  // Cloned or copied, a local WAD needs one file flush; the linked download needs none. The zip
  // needs two, plus a third directory for "sub". The directory lists are compared in order,
  // deepest first, while the file lists are compared sorted.
  const std::vector<Case> cases = {
      {.name = "local WAD, cloned",
       .source = HostPath("/in/map.wad"),
       .file_syncs = {"map.wad"},
       .dir_syncs = {av, HostPath("/d/wads")}},
      {.name = "local WAD, copied",
       .source = HostPath("/in/map.wad"),
       .clones = false,
       .file_syncs = {"map.wad"},
       .dir_syncs = {av, HostPath("/d/wads")}},
      {.name = "fetched WAD, linked",
       .source = HostPath("/k/downloads/map.wad"),
       .clones = false,
       .file_syncs = {},
       .dir_syncs = {av, HostPath("/d/wads")}},
      {.name = "zip",
       .source = HostPath("/in/av.zip"),
       .file_syncs = {"map.wad", "sub/x.deh"},
       .dir_syncs = {av + testsupport::HostSuffix("/sub"), av, HostPath("/d/wads")},
       .hinted = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sys::MemFS mem;
    NoCloneFS no_clone(mem);
    // Either way the work ends up in mem, which is why the log and the sync count are read from
    // mem below.
    sys::FS& fs = c.clones ? static_cast<sys::FS&>(mem) : no_clone;
    for (const char* dir : {"/in", "/k/downloads", "/tmp"}) ASSERT_TRUE(mem.MkdirAll(HostPath(dir), 0755).ok());
    for (const char* wad : {"/in/map.wad", "/k/downloads/map.wad"}) {
      ASSERT_TRUE(mem.WriteFile(HostPath(wad), "PWAD", 0644).ok());
    }
    ASSERT_TRUE(mem.WriteFile(HostPath("/in/av.zip"), zip, 0644).ok());
    // Drops the setup's own entries, so the log holds just what gathering and committing do.
    mem.ClearLog();

    inspect::Gatherer g{.fs = fs, .temp_dir = HostPath("/tmp"), .link_dir = paths.DownloadsDir()};
    auto staging = g.UnpackArchive(c.source);
    ASSERT_TRUE(staging.ok()) << staging.error().message();
    Catalog cat(fs, paths);
    auto got = cat.Commit(*staging, "av", Meta("av", "u", {"map.wad"}));
    ASSERT_TRUE(got.ok()) << got.error().message();

    std::vector<std::string> file_syncs, dir_syncs, hints;
    bool recorded = false;
    int hinted = 0;
    // A single pass in log order, so what has been collected when an entry is reached is what
    // happened before it. The trailing space in "sync " keeps "syncdir" entries out of the file
    // list.
    for (const std::string& e : mem.Log()) {
      if (strs::HasPrefix(e, "startflush ")) hints.push_back(e.substr(11));
      if (strs::HasPrefix(e, "sync " + *staging)) {
        // Adds one only if exactly one hint for this path was seen before its flush; a hint that
        // came late or twice adds nothing.
        hinted += std::count(hints.begin(), hints.end(), e.substr(5)) == 1;
        // Cuts the staging prefix and the separator after it. With staging at /tmp/x, "sync
        // /tmp/x/sub/x.deh" is cut at 5 + 6 + 1 = 12 and leaves "sub/x.deh".
        std::string rel = e.substr(("sync " + *staging).size() + 1);
        // Hosts that separate with backslashes are brought to the form used in the expected lists.
        std::replace(rel.begin(), rel.end(), '\\', '/');
        file_syncs.push_back(rel);
      }
      // Directory flushes count only until the log first mentions the record. One that came later
      // would be missing from dir_syncs and fail the comparison, which is how the order is
      // checked.
      if (strs::HasPrefix(e, "syncdir " + HostPath("/d/wads")) && !recorded) dir_syncs.push_back(e.substr(8));
      recorded = recorded || strs::Contains(e, HostPath("/c/wads/av.toml"));
    }
    std::sort(file_syncs.begin(), file_syncs.end());  // flushed several at a time
    EXPECT_EQ(file_syncs, c.file_syncs);
    EXPECT_EQ(dir_syncs, c.dir_syncs);
    EXPECT_EQ(hinted, c.hinted ? static_cast<int>(c.file_syncs.size()) : 0);
    // Every hint must belong to a counted flush, so a hint for a file that is never flushed shows
    // up here as a surplus.
    EXPECT_EQ(hints.size(), static_cast<std::size_t>(hinted)) << "only the unpacked files are hinted";
    // Besides those: the record and the state index, each a file and its folder.
    EXPECT_EQ(mem.Syncs(), static_cast<int>(c.file_syncs.size() + c.dir_syncs.size()) + 4);
  }
}

TEST(WADNames, TypedNamesStayInsideTheCatalog) {
  // What a user may type is wider than what the catalog stores: capitals and underscores pass
  // here, though CheckWADName refuses capitals.
  for (const char* ok : {"av", "DOOMish", "sky-forge-2", "eviternity_ii"}) EXPECT_TRUE(CheckTypedName(ok).ok()) << ok;
  // Both slashes, the colon and the device names are refused on every host, so a name that is
  // accepted means the same everywhere. "NUL" beside "con" shows that case does not matter.
  for (const char* bad : {"", ".", "..", "../config", "a/b", "a\\b", "c:x", "x.toml", "con", "NUL", "com1", "lpt9"}) {
    EXPECT_FALSE(CheckTypedName(bad).ok()) << bad;
  }
  EXPECT_FALSE(CheckWADName("../x").ok());
  EXPECT_FALSE(CheckWADName("Upper").ok());
  EXPECT_TRUE(CheckWADName("av-2").ok());
}

struct BridgeTest : ::testing::Test {
  sys::MemFS fs;
  sys::NoHTTP http;
  sys::FakeEnv env;
  // The registry is built from the three members above it, so they must stay declared before it.
  registry::Registry reg = registry::Default(http, fs, env);
  Seams s;
  void SetUp() override {
    s.paths = {testsupport::HostPath("/d"), testsupport::HostPath("/c"), testsupport::HostPath("/k")};
    s.fs = &fs;
    s.registry = &reg;
    ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/c/profiles"), 0755).ok());
    // The metadata in these tests names no profile, and this minimal one is there for the request
    // to be built on.
    ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/c/profiles/default.toml"),
                             "schema_version = 1\nname = \"default\"\n", 0644)
                    .ok());
    ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/d/wads/w"), 0755).ok());
    // The set covers both lists and neither: "fix.BEX" checks that suffixes match whatever their
    // case, and "readme.txt" must end up in no list.
    for (const char* f : {"map.wad", "fix.deh", "fix.BEX", "readme.txt", "mod.pk3"}) {
      ASSERT_TRUE(fs.WriteFile(std::string(testsupport::HostPath("/d/wads/w/")) + f, "x", 0644).ok());
    }
  }
};

TEST_F(BridgeTest, FilesArgumentsAndVersion) {
  wads::Metadata m = Meta("w", "u", {"map.wad", "fix.deh", "fix.BEX", "readme.txt", "mod.pk3"});
  m.launch.complevel = 9;
  m.launch.extra_args = {"-fast"};
  m.launch.engine_version = "0.27.5";
  Request req;
  req.raw_args = {"-skill", "4"};
  auto r = BuildLauncherReq(s, m, req);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->pwads, (std::vector<std::string>{testsupport::HostPath("/d/wads/w/map.wad"),
                                                testsupport::HostPath("/d/wads/w/mod.pk3")}));
  EXPECT_EQ(r->dehs, (std::vector<std::string>{testsupport::HostPath("/d/wads/w/fix.deh"),
                                               testsupport::HostPath("/d/wads/w/fix.BEX")}));
  // The order is fixed: the complevel, then the record's own arguments, then the request's, so
  // what the user typed comes last.
  EXPECT_EQ(r->extra_args, (std::vector<std::string>{"-complevel", "9", "-fast", "-skill", "4"}));
  EXPECT_EQ(r->version, "0.27.5");
  EXPECT_EQ(r->iwad_name, "DOOM2");

  // The mixed-case id must still find the engine. The complevel stays at 9 in the metadata, so its
  // absence from the arguments below shows that it is tied to the engine.
  m.launch.engine = "GZDoom";
  // With no version in the record, the current one from the state index is used, here 4.14.0.
  m.launch.engine_version = "";
  state::State st = state::New();
  st.AddInstall("gzdoom", {"4.14.0", "", testsupport::HostPath("/d/engines/gzdoom/4.14.0"), ""});
  st.SetCurrent("gzdoom", "4.14.0");
  ASSERT_TRUE(state::Save(fs, s.paths.StateFile(), st).ok());
  r = BuildLauncherReq(s, m, req);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->extra_args, (std::vector<std::string>{"-fast", "-skill", "4"}));
  EXPECT_EQ(r->version, "4.14.0");
  // A version in the request beats the current one, and 4.10.0 is accepted without being in the
  // state index.
  req.override_ver = "4.10.0";
  EXPECT_EQ(BuildLauncherReq(s, m, req)->version, "4.10.0");

  // An engine outside the registry fails the whole request, and the error blames the WAD's
  // metadata because the id came from there.
  m.launch.engine = "chocolate-doom";
  EXPECT_EQ(BuildLauncherReq(s, m, req).error().message(), "unknown engine chocolate-doom in WAD metadata");
}

// A hand-edited record may name only files inside its own folder, and they
// must be there.
TEST_F(BridgeTest, FilesOutsideTheFolderOrMissingFailBeforeAnythingRuns) {
  // The file really exists, so the refusals below come from the form of the path and not from a
  // missing file.
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/d/wads/secret.wad"), "x", 0644).ok());
  // Covers climbing out, an absolute path, a detour that ends outside ("sub/../../secret.wad"),
  // the backslash and drive-letter forms, and an empty entry. Each is listed after a good
  // "map.wad", so checking only the first file would not be enough.
  for (const std::string& entry :
       std::vector<std::string>{"../secret.wad", testsupport::HostPath("/d/wads/secret.wad"), "sub/../../secret.wad",
                                "..\\secret.wad", "C:\\secret.wad", ""}) {
    auto r = BuildLauncherReq(s, Meta("w", "u", {"map.wad", entry}), Request{});
    ASSERT_FALSE(r.ok()) << entry;
    EXPECT_EQ(r.error().message(),
              Sprintf("WAD w: file %q is not a plain path inside the WAD's folder (fix its files with `gorvik wad "
                      "edit w`)",
                      entry));
  }
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/d/wads/w/maps"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/d/wads/w/maps/e1.wad"), "x", 0644).ok());
  // Two dots inside a name are harmless; only a path part that is exactly ".." leaves the folder.
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/d/wads/w/my..map.wad"), "x", 0644).ok());
  EXPECT_TRUE(BuildLauncherReq(s, Meta("w", "u", {"maps/e1.wad", "my..map.wad"}), Request{}).ok());

  // A plain path passes the first check and then fails on the missing file, with the full path in
  // the message.
  auto r = BuildLauncherReq(s, Meta("w", "u", {"map.wad", "gone.wad"}), Request{});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("WAD w: file missing: " + testsupport::HostPath("/d/wads/w/gone.wad")),
            std::string::npos)
      << r.error().message();
}

// The status bar comes from the WAD's own choice, else the defaults for the
// launch's IWAD (keyed exactly), its engine, and all WADs.
TEST_F(BridgeTest, StatusBarFromTheLayers) {
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/d/statusbars"), 0755).ok());
  for (const char* f : {"own.wad", "iwad.wad", "engine.pk3", "global.wad"}) {
    ASSERT_TRUE(
        fs.WriteFile(std::string(testsupport::HostPath("/d/statusbars/")) + f, std::string("PWAD") + f, 0644).ok());
  }
  // The defaults are saved to the configuration file, because the request builder is given only
  // the seams and has to read them from there.
  config::Config cfg = config::Defaults();
  cfg.statusbar_default = "global.wad";
  cfg.SetStatusBarForIWAD("DOOM2", "iwad.wad");
  cfg.SetStatusBarForEngine("dsda-doom", "engine.pk3");
  ASSERT_TRUE(config::Save(fs, s.paths.ConfigFile(), cfg).ok());
  // Each row removes the layer that won before it. Writing "doom2" misses the exact key "DOOM2"
  // and falls to the engine's bar, and switching to gzdoom leaves only the global one. "NONE"
  // turns the bar off in spite of all the defaults, and a missing own choice is an error rather
  // than a fall to the next layer.
  struct Case {
    std::string own, iwad, engine;
    std::string want;  // the status-bar path, or the error
  } cases[] = {
      {"own.wad", "DOOM2", "dsda-doom", testsupport::HostPath("/d/statusbars/own.wad")},
      {"", "DOOM2", "dsda-doom", testsupport::HostPath("/d/statusbars/iwad.wad")},
      {"", "doom2", "dsda-doom", testsupport::HostPath("/d/statusbars/engine.pk3")},
      {"", "doom2", "gzdoom", testsupport::HostPath("/d/statusbars/global.wad")},
      {"NONE", "DOOM2", "dsda-doom", ""},
      {"gone.wad", "DOOM2", "dsda-doom",
       "status bar \"gone.wad\" not found in store (" + testsupport::HostPath("/d/statusbars/gone.wad") + ")"},
  };
  for (const auto& c : cases) {
    wads::Metadata m = Meta("w", "u", {"map.wad"});
    m.launch.statusbar = c.own;
    m.launch.iwad = c.iwad;
    m.launch.engine = c.engine;
    auto r = BuildLauncherReq(s, m, Request{});
    // Folds path and error into one string, so a single column can hold either outcome.
    const std::string got = r.ok() ? r->status_bar_wad : r.error().message();
    EXPECT_EQ(got, c.want) << c.own << "|" << c.iwad << "|" << c.engine;
    // The status bar is not one of the WAD's own PWADs.
    if (r.ok()) {
      EXPECT_EQ(r->pwads, std::vector<std::string>{testsupport::HostPath("/d/wads/w/map.wad")});
    }
  }
}

TEST_F(BridgeTest, CheckerComparesEngineIdsInLowerCaseAndFindsStandIns) {
  state::State st = state::New();
  st.AddInstall("dsda-doom", {"0.28.1", "", testsupport::HostPath("/d/engines/dsda-doom/0.28.1"), ""});
  st.SetCurrent("dsda-doom", "0.28.1");
  st.AddIWAD({"FREEDOOM2", "freedoom2.wad", "x", ""});
  ASSERT_TRUE(state::Save(fs, s.paths.StateFile(), st).ok());
  EngineChecker c(s);
  EXPECT_TRUE(c.EngineInstalled("DSDA-Doom"));
  EXPECT_FALSE(c.EngineInstalled("gzdoom"));
  EXPECT_TRUE(c.EngineVersionInstalled("dsda-doom", "0.28.1"));
  // Same engine, other version: being installed is judged for each version and not by the engine's
  // entry alone.
  EXPECT_FALSE(c.EngineVersionInstalled("dsda-doom", "0.27.5"));
  EXPECT_EQ(c.ResolveIWAD("doom2"), std::make_pair(std::string("FREEDOOM2"), true));
  EXPECT_EQ(c.ResolveIWAD("freedoom2"), std::make_pair(std::string("freedoom2"), true));
  EXPECT_EQ(c.ResolveIWAD("DOOM"), std::make_pair(std::string("DOOM"), false));
  // Known is a matter of the registry, not of the state index: gzdoom is known here although it is
  // not installed.
  EXPECT_TRUE(c.KnownEngine("gzdoom"));
  EXPECT_FALSE(c.KnownEngine("chocolate-doom"));
}

}  // namespace
}  // namespace gorvik::play::wiring
