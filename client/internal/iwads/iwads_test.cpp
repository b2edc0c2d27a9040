/*
 * Runs Manager and the command bodies against an in-memory filesystem seeded with source files
 * under /games, with one case on the operating system's own filesystem, where symbolic links are
 * real. The fixture is built anew for each of its tests, so a registry starts out empty. Results
 * are judged from outside: returned entries and messages, the bytes under the data directory, and
 * the filesystem's operation log, which shows order. Failure tests arm an error with FailOn, then
 * compare a snapshot of the data directory taken before with one taken after.
 */
#include "client/internal/iwads/iwads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "client/internal/sys/shell.h"
#include "shared/base/format.h"
#include "shared/digest/digest.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"
#include "tests/support/tempdir.h"

namespace gorvik::iwads {
namespace {

// Messages and log entries are compared as exact strings, so expected paths go through this
// conversion just as the paths given to the code do.
std::string P(std::string_view posix) { return testsupport::HostPath(posix); }

TEST(CanonicalName, FromTheBaseNameAlone) {
  // Just the last dot cuts: tnt.v2.wad loses .wad and keeps V2, and plutonia. loses only its final
  // dot. The döom case needs upper-casing beyond ASCII, ö to Ö.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"doom2.wad", "DOOM2"},   {"freedoom2.wad", "FREEDOOM2"}, {"DOOM2", "DOOM2"},   {".wad", ".WAD"},
      {"tnt.v2.wad", "TNT.V2"}, {"plutonia.", "PLUTONIA"},      {"döom.wad", "DÖOM"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CanonicalName(in), want) << in;
}

class IWADsTest : public ::testing::Test {
 protected:
  // Declaration order matters: dir is computed from paths, and m is built from fs and paths and
  // keeps a pointer to fs, so they must be initialised before it and destroyed after it.
  const platform::Paths paths{P("/home/u/.local/share/gorvik"), P("/home/u/.config/gorvik"),
                              P("/home/u/.cache/gorvik")};
  const std::string dir = paths.IWADsDir();
  sys::MemFS fs;
  Manager m{fs, paths};

  // doom2.wad and DOOM2.WAD share the canonical name DOOM2 but differ in contents, so a digest
  // tells which one was imported. The sources lie outside the data directory, which leaves
  // DataFiles empty until something is imported.
  void SetUp() override {
    ASSERT_TRUE(fs.MkdirAll(P("/games"), 0755).ok());
    Put(P("/games/doom2.wad"), "IWAD doom two");
    Put(P("/games/freedoom2.wad"), "IWAD free");
    Put(P("/games/DOOM2.WAD"), "IWAD doom two, v1.9");
  }
  void Put(const std::string& path, const std::string& data) { ASSERT_TRUE(fs.WriteFile(path, data, 0644).ok()); }
  // A failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
  // value; the test then goes on with an empty entry.
  state::IWADEntry MustImport(const std::string& path, ImportOptions opts = {}) {
    auto e = m.Import(path, opts);
    EXPECT_TRUE(e.ok()) << e.error().message();
    return e.ok() ? *e : state::IWADEntry{};
  }
  std::vector<state::IWADEntry> Index() {
    auto l = m.List();
    EXPECT_TRUE(l.ok()) << l.error().message();
    return l.ok() ? *l : std::vector<state::IWADEntry>{};
  }
  // With err given, the outcome is handed back unjudged, for tests that expect a refusal; without
  // it an error fails the test. The text is returned in both cases, so a failed command can be
  // shown to have printed nothing.
  std::string Out(const std::function<Error(std::ostream&)>& run, Error* err = nullptr) {
    std::ostringstream out;
    Error e = run(out);
    if (err)
      *err = e;
    else
      EXPECT_TRUE(e.ok()) << e.message();
    return out.str();
  }
  // Everything under the data directory, to show that a failure changed nothing.
  std::map<std::string, std::string> DataFiles() {
    std::map<std::string, std::string> files;
    // rfind with position 0 can match only at the start of the path, so this is a prefix test.
    for (const auto& [p, d] : fs.Files())
      if (p.rfind(paths.data, 0) == 0) files[p] = d;
    return files;
  }
};

TEST_F(IWADsTest, ImportCopiesHashesAndIndexes) {
  EXPECT_EQ(Out([&](std::ostream& o) { return WriteImport(m, P("/games/doom2.wad"), o); }),
            "Imported DOOM2 (doom2.wad)\n");
  EXPECT_EQ(fs.Files().at(sys::filepath::Join(dir, "doom2.wad")), "IWAD doom two");
  EXPECT_EQ(fs.ModeOf(sys::filepath::Join(dir, "doom2.wad")), 0644u);
  // Import copies and does not move: the source keeps its bytes.
  EXPECT_EQ(fs.Files().at(P("/games/doom2.wad")), "IWAD doom two");
  EXPECT_EQ(Index(), (std::vector<state::IWADEntry>{
                         {"DOOM2", "doom2.wad", digest::Sha256Hex("IWAD doom two"), P("/games/doom2.wad")}}));
  EXPECT_EQ(*m.PathOf(Index()[0]), sys::filepath::Join(dir, "doom2.wad"));

  // Same name in other letters replaces the entry where it stands.
  MustImport(P("/games/freedoom2.wad"));
  const state::IWADEntry again = MustImport(P("/games/DOOM2.WAD"));
  EXPECT_EQ(again,
            (state::IWADEntry{"DOOM2", "DOOM2.WAD", digest::Sha256Hex("IWAD doom two, v1.9"), P("/games/DOOM2.WAD")}));
  // FREEDOOM2 was imported in between, so an entry that was dropped and appended again would come
  // second; DOOM2 must still be first.
  const auto index = Index();
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0], again);
  EXPECT_EQ(index[1].name, "FREEDOOM2");
  // One copy of an IWAD: the one under the earlier spelling is gone.
  EXPECT_FALSE(fs.Exists(sys::filepath::Join(dir, "doom2.wad")));
  EXPECT_EQ(fs.Files().at(sys::filepath::Join(dir, "DOOM2.WAD")), "IWAD doom two, v1.9");
}

TEST_F(IWADsTest, CopiesFirstThenLocksTheIndexForTheUpdateOnly) {
  // Drops what SetUp logged, so the searches below see the import alone.
  fs.ClearLog();
  MustImport(P("/games/doom2.wad"));
  const auto log = fs.Log();
  // Finds the first entry starting with prefix. Temporary names go on after ".tmp-" with a part
  // the test cannot know, so whole entries cannot be compared.
  auto at = [&](const std::string& prefix) {
    return std::find_if(log.begin(), log.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  };
  const auto copy = at("createtemp " + sys::filepath::Join(dir, "doom2.wad.tmp-")),
             synced = at("sync " + sys::filepath::Join(dir, "doom2.wad.tmp-"));
  const auto lock = at("lock " + sys::filepath::Join(paths.data, ".gorvik.lock")),
             unlock = at("unlock " + sys::filepath::Join(paths.data, ".gorvik.lock"));
  const auto placed = at("rename " + sys::filepath::Join(dir, "doom2.wad.tmp-")),
             saved = at("rename " + paths.StateFile() + ".tmp-");
  // This check must come before the order checks: a missing unlock would be end(), which compares
  // greater than saved and would pass.
  for (auto it : {copy, synced, lock, unlock, placed, saved}) ASSERT_NE(it, log.end());
  EXPECT_LT(synced, lock);  // the whole copy happens before the lock
  // The copy takes its place before the index is saved, both under the lock. A stop between the
  // two leaves a file without an entry, not an entry without its file.
  EXPECT_LT(lock, placed);
  EXPECT_LT(placed, saved);
  EXPECT_LT(saved, unlock);

  // The flushes durability needs and no more: the copy, then its directory
  // entry; the index, then its directory entry.
  std::vector<std::string> syncs;
  for (const auto& e : log) {
    // The prefix matches "syncdir" too. Cutting at ".tmp-" turns "sync <dir>/doom2.wad.tmp-1" into
    // "sync <dir>/doom2.wad"; an entry without it is kept whole, since find then gives npos.
    if (e.rfind("sync", 0) == 0) syncs.push_back(e.substr(0, e.find(".tmp-")));
  }
  EXPECT_EQ(syncs, (std::vector<std::string>{"sync " + sys::filepath::Join(dir, "doom2.wad"), "syncdir " + dir,
                                             "sync " + paths.StateFile(), "syncdir " + paths.data}));
  EXPECT_EQ(fs.Syncs(), 4);
}

TEST_F(IWADsTest, RefusesFilesThatAreNotWADs) {
  // "IWA" is one byte short of the four-byte tag, so the header check must cope with a short read.
  for (const std::string& content : {std::string(""), std::string("IWA"), std::string("PK\x03\x04 a zip")}) {
    Put(P("/games/notes.wad"), content);
    auto got = m.Import(P("/games/notes.wad"));
    ASSERT_FALSE(got.ok()) << content;
    EXPECT_EQ(got.error().message(),
              P("/games/notes.wad") + ": not a WAD file (it does not start with \"IWAD\" or \"PWAD\")");
    // Neither a copy, a temporary nor an index may appear for a refused file.
    EXPECT_TRUE(DataFiles().empty()) << content;
  }
  // An add-on is refused with the command that plays it.
  Put(P("/games/My Mod.wad"), "PWAD a patch");
  auto pwad = m.Import(P("/games/My Mod.wad"));
  ASSERT_FALSE(pwad.ok());
  // The space in the name makes quoting matter. The expected text is built with the same
  // shell::Command, so the test fixes the arguments and not the quoting style.
  EXPECT_EQ(pwad.error().message(), P("/games/My Mod.wad") +
                                        " is an add-on (a PWAD), not a game's IWAD; play it with `" +
                                        sys::shell::Command({"gorvik", "play", P("/games/My Mod.wad")}) + "`");
  EXPECT_TRUE(DataFiles().empty());
}

TEST_F(IWADsTest, ASecondCopyOfARegisteredIWADUnderAnotherNameIsRefusedUnlessAllowed) {
  MustImport(P("/games/freedoom2.wad"));
  // The bytes are those of freedoom2.wad, so the digests match while the canonical names differ.
  Put(P("/games/renamed.wad"), "IWAD free");
  const auto before = DataFiles();
  auto again = m.Import(P("/games/renamed.wad"));
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().Is(kSameContents));
  EXPECT_EQ(again.error().message(), P("/games/renamed.wad") +
                                         " is the same game as the registered IWAD FREEDOOM2 (the same file under "
                                         "another name); it is not registered twice: launch it as FREEDOOM2 "
                                         "(--iwad FREEDOOM2)");
  // The copy is made before the index is consulted, so a refusal at this point must also clear
  // that copy away.
  EXPECT_EQ(DataFiles(), before);
  // The same name again is a re-import, not a second copy.
  MustImport(P("/games/freedoom2.wad"));
  EXPECT_EQ(MustImport(P("/games/renamed.wad"), {.allow_same_contents = true}).name, "RENAMED");
  // The re-import added nothing and the allowed import added one entry: FREEDOOM2 and RENAMED.
  EXPECT_EQ(Index().size(), 2u);
}

TEST_F(IWADsTest, AFolderImportsTheIWADsInIt) {
  // The subfolder, the add-on and the text file must all be passed over in silence, without a
  // "Could not import" line, and the folder still counts as a success.
  ASSERT_TRUE(fs.MkdirAll(P("/folder/sub"), 0755).ok());
  Put(P("/folder/a.wad"), "IWAD a");
  Put(P("/folder/b.wad"), "PWAD an add-on");
  Put(P("/folder/c.txt"), "hello");
  Put(P("/folder/z.wad"), "IWAD zed");
  std::ostringstream out;
  ASSERT_TRUE(WriteImport(m, P("/folder"), out).ok());
  EXPECT_EQ(out.str(), "Imported A (a.wad)\nImported Z (z.wad)\n");
  ASSERT_TRUE(fs.MkdirAll(P("/empty"), 0755).ok());
  Error none = WriteImport(m, P("/empty"), out);
  EXPECT_EQ(none.message(),
            "no IWADs found in the folder " + P("/empty") + " (an IWAD is a file starting with \"IWAD\")");
}

TEST_F(IWADsTest, ListAndRemove) {
  EXPECT_EQ(Out([&](std::ostream& o) { return WriteList(m, o); }), "(no IWADs registered)\n");
  MustImport(P("/games/doom2.wad"));
  MustImport(P("/games/freedoom2.wad"));
  EXPECT_EQ(Out([&](std::ostream& o) { return WriteList(m, o); }), "DOOM2\tdoom2.wad\nFREEDOOM2\tfreedoom2.wad\n");

  EXPECT_EQ(Out([&](std::ostream& o) { return WriteRemove(m, "doom2", o); }), "Removed doom2\n");
  EXPECT_FALSE(fs.Exists(sys::filepath::Join(dir, "doom2.wad")));
  EXPECT_EQ(Out([&](std::ostream& o) { return WriteList(m, o); }), "FREEDOOM2\tfreedoom2.wad\n");

  const auto before = DataFiles();
  Error err;
  EXPECT_EQ(Out([&](std::ostream& o) { return WriteRemove(m, "heretic", o); }, &err), "");
  EXPECT_EQ(err.message(), "iwads.Remove: heretic not registered");
  EXPECT_EQ(DataFiles(), before);

  // A copy that is already gone: the entry still goes.
  ASSERT_TRUE(fs.Remove(sys::filepath::Join(dir, "freedoom2.wad")).ok());
  EXPECT_TRUE(m.Remove("FreeDoom2").ok());
  EXPECT_TRUE(Index().empty());

  // Any other failure to delete the copy keeps the entry.
  MustImport(P("/games/doom2.wad"));
  fs.FailOn("remove", sys::filepath::Join(dir, "doom2.wad"), Error::New("remove: permission denied"));
  EXPECT_EQ(m.Remove("doom2").error().message(), "remove: permission denied");
  // The kept entry still names a copy that is on disk, so the removal can be run again.
  EXPECT_EQ(Index().size(), 1u);
}

// A tampered index never makes remove delete a file outside the IWAD
// directory.
// A tampered index never makes remove delete a file outside the IWAD
// directory; remove clears such a damaged entry and touches no file.
TEST_F(IWADsTest, EntriesNamingFilesElsewhereAreDamaged) {
  ASSERT_TRUE(fs.MkdirAll(P("/home/u"), 0755).ok());
  Put(P("/home/u/precious"), "keep");
  MustImport(P("/games/freedoom2.wad"));
  for (const std::string& name :
       {std::string("../../../precious"), std::string(P("/home/u/precious")), std::string(".."), std::string("")}) {
    auto st = state::Load(fs, paths.StateFile());
    ASSERT_TRUE(st.ok());
    // Written through the state functions and not by Import, which registers a file under its base
    // name. Each round can add DOOM2 afresh because the removal below cleared the one before.
    st->AddIWAD({"DOOM2", name, "", ""});
    ASSERT_TRUE(state::Save(fs, paths.StateFile(), *st).ok());
    auto path = m.PathOf(*st->FindIWAD("DOOM2"));
    ASSERT_FALSE(path.ok()) << name;
    EXPECT_EQ(path.error().message(),
              Sprintf("iwad DOOM2: damaged state entry: file name %q is not a plain name in %s", name, dir));
    // Takes the whole filesystem, not just DataFiles, because the file at risk lies outside the
    // data directory.
    const auto before = fs.Files();
    fs.ClearLog();
    EXPECT_EQ(Out([&](std::ostream& o) { return WriteRemove(m, "doom2", o); }),
              "Removed the damaged entry of doom2 (no file was deleted)\n")
        << name;
    auto after = state::Load(fs, paths.StateFile());
    ASSERT_TRUE(after.ok());
    EXPECT_FALSE(after->FindIWAD("DOOM2")) << name;
    EXPECT_TRUE(after->FindIWAD("FREEDOOM2")) << name << ": the other entries stay";
    for (const std::string& op : fs.Log()) EXPECT_EQ(op.rfind("remove", 0), std::string::npos) << op;
    // Only the number of files is compared, since the index itself is rewritten without the entry.
    EXPECT_EQ(fs.Files().size(), before.size()) << name;
  }
  EXPECT_EQ(fs.Files().at(P("/home/u/precious")), "keep");
}

TEST_F(IWADsTest, FailuresLeaveNothingBehind) {
  MustImport(P("/games/doom2.wad"));
  const auto before = DataFiles();
  struct Case {
    std::string op, path, source;
  };
  // In the rename case the source has the name of the stored copy, so the import was about to
  // replace a good file, which must survive.
  const std::vector<Case> cases = {
      {"read", P("/games/DOOM2.WAD"), P("/games/DOOM2.WAD")},                    // copy fails midway
      {"rename", sys::filepath::Join(dir, "doom2.wad"), P("/games/doom2.wad")},  // copy done, cannot take its place
      {"sync", "", P("/games/DOOM2.WAD")},
      {"write", "", P("/games/DOOM2.WAD")},
  };
  for (const Case& c : cases) {
    fs.FailOn(c.op, c.path, Error::New("disk trouble"));
    auto got = m.Import(c.source);
    // Lifts the failure before the next case arms its own.
    fs.FailOn(c.op, c.path, Error());
    ASSERT_FALSE(got.ok()) << c.op;
    EXPECT_EQ(got.error().message(), "disk trouble");
    EXPECT_EQ(DataFiles(), before) << c.op;  // no partial file, index as it was
  }

  fs.ClearLog();
  auto missing = m.Import(P("/games/heretic.wad"));
  EXPECT_TRUE(sys::IsNotExist(missing.error()));
  // The source is opened before the store is touched: an empty log means no lock and no temporary
  // either.
  EXPECT_TRUE(fs.Log().empty());

  // The index is read only after the copy is made, so this error comes late; the copy must not
  // have taken its final place by then.
  Put(paths.StateFile(), "{not json");
  auto damaged = m.Import(P("/games/freedoom2.wad"));
  EXPECT_NE(damaged.error().message().find("state.Load"), std::string::npos) << damaged.error().message();
  EXPECT_FALSE(fs.Exists(sys::filepath::Join(dir, "freedoom2.wad")));
}

// The stored copy may be the user's only copy: importing it again, by its
// own path or by another one, must not truncate it.
TEST(IWADsOS, ImportingTheStoredCopyKeepsIt) {
  testsupport::TempDir tmp;
  auto fs = sys::NewOSFS();
  const platform::Paths paths{tmp.Join("data"), tmp.Join("config"), tmp.Join("cache")};
  Manager m(*fs, paths);
  testsupport::WriteFileOrDie(tmp.Join("doom.wad"), "IWAD the only copy");
  ASSERT_TRUE(m.Import(tmp.Join("doom.wad")).ok());
  ASSERT_TRUE(fs->Remove(tmp.Join("doom.wad")).ok());
  // The second path reaches the same file through a linked directory, so comparing path strings
  // would not show that source and destination are one.
  ASSERT_TRUE(fs->Symlink(paths.IWADsDir(), tmp.Join("alias")).ok());

  for (const std::string& path : {sys::filepath::Join(paths.IWADsDir(), "doom.wad"), tmp.Join("alias/doom.wad")}) {
    auto again = m.Import(path);
    ASSERT_TRUE(again.ok()) << again.error().message();
    // A copy truncated before it was read would give a different digest here.
    EXPECT_EQ(again->sha256, digest::Sha256Hex("IWAD the only copy")) << path;
    EXPECT_EQ(testsupport::ReadFileOrEmpty(sys::filepath::Join(paths.IWADsDir(), "doom.wad")), "IWAD the only copy")
        << path;
  }
  auto entries = fs->ReadDir(paths.IWADsDir());
  ASSERT_TRUE(entries.ok());
  EXPECT_EQ(entries->size(), 1u);  // no temporary left over
}

}  // namespace
}  // namespace gorvik::iwads
