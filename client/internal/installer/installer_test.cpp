#include "client/internal/installer/installer.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "client/internal/state/state.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/strings.h"
#include "tests/support/fakeclock.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"

namespace gorvik::installer {
namespace {

using engines::Asset;
using engines::InstallRecord;
using engines::Release;

const platform::Paths kPaths{testsupport::HostPath("/data/gorvik"), testsupport::HostPath("/config/gorvik"),
                             testsupport::HostPath("/cache/gorvik")};
const platform::Platform kLinux{"linux", "amd64"};

// With no asset name the download name is built from the version: Rel("0.28.3") gets tag "v0.28.3"
// and asset "dsda-doom-0.28.3-linux-x86_64.zip". The digest is left unset, which the checksum test
// relies on, and there is exactly one asset, so FakeEngine::AssetFor can take the front one.
Release Rel(std::string version, std::string asset_name = "") {
  Release r;
  r.version = version;
  r.tag = "v" + version;
  Asset a;
  a.name = asset_name.empty() ? "dsda-doom-" + version + "-linux-x86_64.zip" : asset_name;
  a.url = "https://dl.example/" + a.name;
  a.size = 1234;
  r.assets.push_back(a);
  return r;
}

// An engine whose feed and unpacking are scripted; Install records its calls.
class FakeEngine : public engines::Installer {
 public:
  std::vector<Release> releases;
  // Both errors start out as success, so an engine works until a test gives it a failure.
  Error list_err;
  Error install_err;
  std::string version_in_name;                                // what Install reports as the record's version
  std::vector<std::pair<std::string, std::string>> installs;  // asset name, dest
  // Must be set whenever files is not empty, because Install dereferences it without a check. With
  // files empty the loop does not run and null is fine.
  sys::FS* fs = nullptr;                                      // where files go, when set
  std::map<std::string, std::string> files;                   // written below dest, by relative path

  std::string DisplayName() const override { return "DSDA-Doom"; }
  std::string ID() const override { return "dsda-doom"; }
  // The choice rests on the operating system alone, and a release must carry at least one asset
  // because front() on an empty vector is undefined.
  Result<Asset> AssetFor(const Release& r, const platform::Platform& p) const override {
    if (p.os != "linux") return Error::New("no asset for " + p.os);
    return r.assets.front();
  }
  Result<InstallRecord> Install(const sys::Context&, const Asset& a, const std::string& dest) override {
    // Recorded before the scripted error is returned, so a test of a failed unpack can still learn
    // which directory the installer handed over.
    installs.emplace_back(a.name, dest);
    if (!install_err.ok()) return install_err;
    for (const auto& [rel, data] : files) {
      const std::string path = sys::filepath::Join(dest, rel);
      // Parents are made per file because a relative path may be nested: "share/dsda-doom.wad"
      // needs dest/share to exist first.
      if (Error e = fs->MkdirAll(sys::filepath::Dir(path), 0755); !e.ok()) return e;
      if (Error e = fs->WriteFile(path, data, 0755); !e.ok()) return e;
    }
    return InstallRecord{version_in_name, dest};
  }
  Result<std::vector<Release>> ListReleases(const sys::Context&) override {
    if (!list_err.ok()) return list_err;
    return releases;
  }
};

// Accepts by default, since a default Error means success; a test sets answer to refuse the
// download. The calls tell whether the user would have been asked, and about what.
class RecordingConfirmer : public download::Confirmer {
 public:
  struct Call {
    std::string url, label;
    std::int64_t size;
  };
  std::vector<Call> calls;
  Error answer;
  Error Confirm(const sys::Context&, std::string_view url, std::string_view label, std::int64_t size) override {
    // The views are copied into strings because the recorded calls are read after Confirm has
    // returned, when the text behind the views may be gone.
    calls.push_back({std::string(url), std::string(label), size});
    return answer;
  }
};

struct Fixture {
  sys::MemFS fs;
  sys::FakeClock clock{std::chrono::system_clock::from_time_t(1767225600)};  // 2026-01-01T00:00:00Z
  RecordingConfirmer confirm;
  FakeEngine engine;
  // Declared last on purpose: members are initialised in declaration order, so the file system,
  // clock and confirmer exist before the installer is given them. The engine is not wired in here,
  // as it is passed to each call.
  Installer inst = New(kPaths, {WithFS(fs), WithClock(clock), WithConfirmer(confirm)});

  state::State State() {
    // A load failure fails the test but still yields an empty state, so callers can use the result
    // without checking it.
    auto s = state::Load(fs, kPaths.StateFile());
    EXPECT_TRUE(s.ok()) << s.error().message();
    return s.ok() ? *s : state::State{};
  }
};

TEST(Install, NewestByVersionOrderIsRecordedAndMadeCurrent) {
  Fixture f;
  // The newest release is neither first nor last in the feed. Compared as text, "0.9.0" would beat
  // "0.28.3"; compared by number, 28 is greater than 9. The release candidate shares the winner's
  // numbers and must still lose.
  f.engine.releases = {Rel("0.27.5"), Rel("0.28.3"), Rel("0.28.3-rc.1"), Rel("0.9.0")};
  f.engine.version_in_name = "0.28.3";
  auto got = f.inst.Install({}, f.engine, "", kLinux);
  ASSERT_TRUE(got.ok()) << got.error().message();
  const std::string dir = kPaths.EngineVersionDir("dsda-doom", "0.28.3");
  EXPECT_EQ(*got, (Installed{"0.28.3", dir}));
  // One confirmation per download, carrying the chosen asset's address and size and a label made
  // of engine id and version.
  ASSERT_EQ(f.confirm.calls.size(), 1u);
  EXPECT_EQ(f.confirm.calls[0].url, "https://dl.example/dsda-doom-0.28.3-linux-x86_64.zip");
  EXPECT_EQ(f.confirm.calls[0].label, "dsda-doom 0.28.3");
  EXPECT_EQ(f.confirm.calls[0].size, 1234);
  const auto s = f.State();
  ASSERT_TRUE(s.engines.count("dsda-doom"));
  // The first version installed becomes current because the pointer was empty until then.
  EXPECT_EQ(s.engines.at("dsda-doom").current, "0.28.3");
  EXPECT_EQ(s.engines.at("dsda-doom").versions,
            (std::vector<state::EngineInstall>{{"0.28.3", "2026-01-01T00:00:00Z", dir, ""}}));

  // A second version is added but does not take the pointer.
  f.engine.version_in_name = "";
  // Naming an exact version picks an older release although a newer one is in the feed.
  got = f.inst.Install({}, f.engine, "0.27.5", kLinux);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->version, "0.27.5");
  EXPECT_EQ(f.State().engines.at("dsda-doom").current, "0.28.3");
  EXPECT_EQ(f.State().engines.at("dsda-doom").versions.size(), 2u);
}

TEST(Install, AlreadyRecordedVersionTouchesNothing) {
  Fixture f;
  f.engine.releases = {Rel("0.28.3")};
  ASSERT_TRUE(f.inst.Install({}, f.engine, "", kLinux).ok());
  // The first install left traces in all three recorders; clearing them means that whatever shows
  // up below comes from the second call.
  f.fs.ClearLog();
  f.confirm.calls.clear();
  f.engine.installs.clear();
  auto got = f.inst.Install({}, f.engine, "0.28.3", kLinux);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->path, kPaths.EngineVersionDir("dsda-doom", "0.28.3"));
  EXPECT_TRUE(f.confirm.calls.empty());
  EXPECT_TRUE(f.engine.installs.empty());
  EXPECT_TRUE(f.fs.Log().empty());
}

TEST(Install, RecordedUnderTheReleaseVersionWhateverTheAssetNameSays) {
  // The engine's own idea of the version is varied from plausible to path-like to empty. If it
  // were used for the record or the directory, "../../x" would point outside the engine's folder
  // and a later lookup of 0.28.3 would miss.
  for (const char* in_name : {"0.28.3a", "4-14-2", "../../x", ""}) {
    Fixture f;
    f.engine.releases = {Rel("0.28.3")};
    f.engine.version_in_name = in_name;
    auto got = f.inst.Install({}, f.engine, "", kLinux);
    ASSERT_TRUE(got.ok()) << in_name;
    EXPECT_EQ(*got, (Installed{"0.28.3", kPaths.EngineVersionDir("dsda-doom", "0.28.3")})) << in_name;
    // So the next install finds it recorded and fetches nothing.
    ASSERT_TRUE(f.inst.Install({}, f.engine, "0.28.3", kLinux).ok());
    // Two Install calls but one unpack: the second found the record.
    EXPECT_EQ(f.engine.installs.size(), 1u) << in_name;
  }
}

TEST(Install, LatestIsTheNewestStableReleaseOthersOnlyByName) {
  // Takes the release by value and returns the changed copy, so flagged releases can be written
  // inline in the table.
  auto marked = [](Release r, bool prerelease, bool draft) {
    r.prerelease = prerelease;
    r.draft = draft;
    return r;
  };
  // Each feed holds something that could be mistaken for the latest. A release is passed over when
  // it is flagged as prerelease or draft, when its version has a prerelease suffix even without
  // the flag, or when its text does not parse as a version, such as "1..2". Among those left,
  // 0.29.4 beats 0.10.1 and 0.9.0 because 29 > 10 > 9.
  const struct {
    const char* name;
    std::vector<Release> releases;
    std::string want;  // "" for the no-stable error
  } cases[] = {
      {"prerelease flag", {marked(Rel("0.30.0-rc1"), true, false), Rel("0.29.4")}, "0.29.4"},
      {"draft", {Rel("0.29.4"), marked(Rel("0.31.0"), false, true)}, "0.29.4"},
      {"non-version tags", {Rel("nightly"), Rel("0.29.4"), Rel("2024-nightly.x"), Rel("1..2")}, "0.29.4"},
      {"unmarked rc", {Rel("0.30.0-rc1"), Rel("0.29.4")}, "0.29.4"},
      {"version order, not feed order", {Rel("0.9.0"), Rel("0.29.4"), Rel("0.10.1")}, "0.29.4"},
      {"nothing stable", {marked(Rel("0.30.0-rc1"), true, false), Rel("nightly")}, ""},
  };
  for (const auto& tc : cases) {
    Fixture f;
    f.engine.releases = tc.releases;
    auto got = f.inst.Install({}, f.engine, "", kLinux);
    // An empty want selects the error branch. The message must tell the user how to get a
    // prerelease anyway, so its text is compared in full.
    if (tc.want.empty()) {
      ASSERT_FALSE(got.ok()) << tc.name;
      EXPECT_EQ(got.error().message(),
                "installer: no stable release available (prereleases and tags that are not versions install only "
                "when named, e.g. dsda-doom@0.30.0-rc1)");
      // The choice of release fails before the engine is asked to unpack.
      EXPECT_TRUE(f.engine.installs.empty());
    } else {
      ASSERT_TRUE(got.ok()) << tc.name << ": " << got.error().message();
      EXPECT_EQ(got->version, tc.want) << tc.name;
    }
  }
  // Named, a prerelease or a non-version tag installs under its own version.
  Fixture f;
  // The stable 0.29.4 is present too, so the calls below show that a name overrides the
  // stable-release rule and not merely that nothing else was on offer.
  f.engine.releases = {marked(Rel("0.30.0-rc1"), true, false), Rel("nightly"), Rel("0.29.4")};
  EXPECT_EQ(f.inst.Install({}, f.engine, "0.30.0-rc1", kLinux)->path,
            kPaths.EngineVersionDir("dsda-doom", "0.30.0-rc1"));
  EXPECT_EQ(f.inst.Install({}, f.engine, "nightly", kLinux)->version, "nightly");
  // The prerelease was installed first and took the empty pointer; "nightly" came second and did
  // not displace it. A prerelease may therefore be current.
  EXPECT_EQ(f.State().engines.at("dsda-doom").current, "0.30.0-rc1");
}

TEST(Install, NeverOverALinkedVersion) {
  Fixture f;
  f.engine.releases = {Rel("0.25.6")};
  // The linked record is written straight into the index, with the external binary as its fourth
  // field. A filled binary field is what marks a version as linked, so no real file is needed at
  // that path.
  ASSERT_TRUE(state::Update(f.fs, kPaths.StateFile(), [](state::State& s) -> Error {
                s.AddInstall("dsda-doom", {"0.25.6", "2026-01-01T00:00:00Z",
                                           testsupport::HostPath("/data/gorvik/engines/dsda-doom/0.25.6"),
                                           testsupport::HostPath("/usr/games/dsda-doom")});
                s.SetCurrent("dsda-doom", "0.25.6");
                return Error();
              }).ok());
  const auto before = f.State();
  // Covers both ways to reach the version: the empty string resolves to 0.25.6 as the newest
  // stable release, and the second pass names it.
  for (const std::string v : {"", "0.25.6"}) {
    auto got = f.inst.Install({}, f.engine, v, kLinux);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(),
              "installer: dsda-doom@0.25.6 is linked to " + testsupport::HostPath("/usr/games/dsda-doom;") +
                  " gorvik does not install over a linked "
                  "version (run `gorvik engine uninstall dsda-doom@0.25.6` first to replace it with a download)");
  }
  // The refusal comes before the user is asked and before anything is unpacked, so the linked
  // record is left as it was.
  EXPECT_TRUE(f.confirm.calls.empty());
  EXPECT_TRUE(f.engine.installs.empty());
  EXPECT_EQ(f.State(), before);
}

// Names in the engine's directory.
std::vector<std::string> EngineDirNames(sys::MemFS& fs) {
  std::vector<std::string> names;
  // A directory that cannot be read gives an empty list, the same as one with nothing in it.
  // Emptiness checks therefore hold whether the engine's directory was never made or was cleaned
  // out. Staging directories are listed as well.
  if (auto entries = fs.ReadDir(testsupport::HostPath("/data/gorvik/engines/dsda-doom")); entries.ok()) {
    for (const auto& e : *entries) names.push_back(e.name);
  }
  return names;
}

TEST(Install, UnpackedBesideItsPlaceAndRenamedInOnlyWhenComplete) {
  // A failed unpack leaves neither the version directory nor the staging one.
  Fixture f;
  f.engine.releases = {Rel("0.28.3")};
  f.engine.install_err = Error::New("zip: refusing path outside destination: ../x");
  ASSERT_FALSE(f.inst.Install({}, f.engine, "", kLinux).ok());
  ASSERT_EQ(f.engine.installs.size(), 1u);
  // The destination given to the engine is the staging directory, not the final one, so the fake's
  // record is how the test learns its name.
  const std::string staged = f.engine.installs[0].second;
  // Staging shares a parent with the final directory, which keeps the later rename within one file
  // system; a rename across file systems would fail.
  EXPECT_EQ(sys::filepath::Dir(staged), testsupport::HostPath("/data/gorvik/engines/dsda-doom"));
  // rfind with position 0 can match at the very start and nowhere else, so this is a prefix test.
  // The tail of the name is left open.
  EXPECT_EQ(sys::filepath::Base(staged).rfind(".0.28.3.staging.tmp-", 0), 0u) << staged;
  EXPECT_TRUE(EngineDirNames(f.fs).empty());

  // Leftovers at the final place (not recorded) and the staging directory
  // of an install that was killed give way to the complete install.
  ASSERT_TRUE(
      f.fs.MkdirAll(testsupport::HostPath("/data/gorvik/engines/dsda-doom/.0.27.0.staging.tmp-2147483646-1/bin"), 0755)
          .ok());
  const std::string dir = kPaths.EngineVersionDir("dsda-doom", "0.28.3");
  // The version directory exists with a half-written file, but the index has no entry for it.
  // Being installed is decided by the record, so the installer must replace this directory and not
  // take it for a finished install.
  ASSERT_TRUE(f.fs.MkdirAll(dir, 0755).ok());
  ASSERT_TRUE(f.fs.WriteFile(dir + testsupport::HostSuffix("/half.bin"), "x", 0644).ok());
  f.engine.install_err = Error();
  ASSERT_TRUE(f.inst.Install({}, f.engine, "", kLinux).ok());
  // One name left proves two clean-ups: the new staging directory was renamed away, and the old
  // one was swept although it belonged to another version, 0.27.0.
  EXPECT_EQ(EngineDirNames(f.fs), std::vector<std::string>{"0.28.3"});
  EXPECT_FALSE(f.fs.Exists(dir + testsupport::HostSuffix("/half.bin")));
  auto info = f.fs.Stat(dir);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->mode, 0755u) << "as readable as a linked version's directory";

  // An index that cannot be saved takes the unpacked version away again.
  Fixture g;
  g.engine.releases = {Rel("0.28.3")};
  // The fault is tied to the index file's path, so the rename that puts the version in place still
  // succeeds. That gets the install as far as saving the index, and the check below then covers
  // the rollback of a directory already in its final place.
  g.fs.FailOn("rename", kPaths.StateFile(), Error::New("rename: disk full"));
  ASSERT_FALSE(g.inst.Install({}, g.engine, "", kLinux).ok());
  EXPECT_TRUE(EngineDirNames(g.fs).empty());
}

// Every file and folder of the version reaches the disk once, before the
// rename that puts it in place and the index that points at it.
TEST(Install, FilesAndFoldersAreFlushedOnceBeforeTheRename) {
  Fixture f;
  f.engine.releases = {Rel("0.28.3")};
  // The engine writes through the installer's own file system, so its files can be found and
  // flushed and the operations land in one log in their true order.
  f.engine.fs = &f.fs;
  f.engine.files = {{"dsda-doom", "elf"}, {"share/dsda-doom.wad", "wad"}};
  f.fs.ClearLog();
  ASSERT_TRUE(f.inst.Install({}, f.engine, "", kLinux).ok());
  const std::string staged = f.engine.installs.at(0).second;
  const std::string dir = kPaths.EngineVersionDir("dsda-doom", "0.28.3");
  std::vector<std::string> got;
  // Keeps the flushes of files and directories plus the rename out of staging. "sync" as a prefix
  // matches "syncdir" entries too. Flushes of paths starting with the index file's path are
  // dropped here and counted at the end instead.
  for (const std::string& e : f.fs.Log()) {
    if (strs::HasPrefix(e, "sync " + kPaths.StateFile())) continue;
    if (strs::HasPrefix(e, "sync") || strs::HasPrefix(e, "rename " + staged)) got.push_back(e);
  }
  const auto j = [&](const std::string& rel) { return sys::filepath::Join(staged, rel); };
  // The order is what makes the install survive a power cut. File contents go first, then the
  // folders that name them, innermost before outermost, and then the rename. Flushing the parent
  // afterwards makes the rename itself durable, and the index is saved last so that it cannot
  // point at a version that is not on disk.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "sync " + j("dsda-doom"), "sync " + j("share/dsda-doom.wad"), "syncdir " + j("share"),
                     "syncdir " + staged, "rename " + staged + " " + dir, "syncdir " + sys::filepath::Dir(dir),
                     "syncdir " + kPaths.data,  // the index after its temporary file
                 }));
  // The list above has seven entries, one of them a rename, which leaves six flushes; the index's
  // own file makes seven. A file flushed twice would raise the count.
  EXPECT_EQ(f.fs.Syncs(), 7);  // and the index file itself
}

TEST(Install, DownloadWithoutAPublishedChecksumSaysSo) {
  Fixture f;
  std::ostringstream notes;
  // The fixture's installer has no notice stream, so it is replaced by one that writes to notes
  // while keeping the same fakes.
  f.inst = New(kPaths, {WithFS(f.fs), WithClock(f.clock), WithConfirmer(f.confirm), WithNotices(notes)});
  f.engine.releases = {Rel("0.28.3")};
  // SHA-256 is 32 bytes, hence 64 hex digits. The fake engine does not compare it with anything;
  // its presence alone keeps the note away.
  f.engine.releases[0].assets[0].digest = "sha256:" + std::string(64, 'a');
  ASSERT_TRUE(f.inst.Install({}, f.engine, "", kLinux).ok());
  EXPECT_EQ(notes.str(), "");
  // Rel sets no digest, and 0.29.0 is newer than 0.28.3, so an unnamed install now picks the
  // release without one.
  f.engine.releases.push_back(Rel("0.29.0"));
  ASSERT_TRUE(f.inst.Install({}, f.engine, "", kLinux).ok());
  EXPECT_EQ(notes.str(),
            "note: dsda-doom 0.29.0 publishes no checksum for dsda-doom-0.29.0-linux-x86_64.zip: the download could "
            "not be verified against a published checksum\n");
}

TEST(Install, FailuresRecordNothing) {
  // Each row breaks a different stage, from reading the feed to the final rename, and setup
  // changes a fresh Fixture so that rows cannot affect one another. The "missing" row shows that
  // versions match exactly: 0.28 does not find 0.28.3. The platform is a column because the asset
  // row needs one the engine refuses.
  const struct {
    const char* name;
    std::function<void(Fixture&)> setup;
    std::string version;
    platform::Platform platform;
    const char* want;
  } cases[] = {
      {"feed", [](Fixture& f) { f.engine.list_err = Error::New("HTTP 500"); }, "", kLinux,
       "installer: list releases: HTTP 500"},
      {"empty", [](Fixture&) {}, "", kLinux, "installer: no releases available"},
      {"missing", [](Fixture& f) { f.engine.releases = {Rel("0.28.3")}; }, "0.28", kLinux,
       "installer: version 0.28 not found"},
      {"asset", [](Fixture& f) { f.engine.releases = {Rel("0.28.3")}; }, "", platform::Platform{"plan9", "amd64"},
       "no asset for plan9"},
      {"declined",
       [](Fixture& f) {
         f.engine.releases = {Rel("0.28.3")};
         // Declining is an error of its own kind and reaches the caller unwrapped, without an
         // "installer:" prefix.
         f.confirm.answer = Error::Of(download::kErrDeclined);
       },
       "", kLinux, "download declined"},
      {"unpack",
       [](Fixture& f) {
         f.engine.releases = {Rel("0.28.3")};
         f.engine.install_err = Error::New("zip: not a zip file");
       },
       "", kLinux, "zip: not a zip file"},
      {"hostile tag", [](Fixture& f) { f.engine.releases = {Rel("1/../../../../home")}; }, "1/../../../../home", kLinux,
       "installer: release version \"1/../../../../home\" cannot name an install directory"},
      {"rename into place",
       [](Fixture& f) {
         // Unpacking succeeds here and the move afterwards fails, so a complete staging directory
         // has to be cleaned up.
         f.engine.releases = {Rel("0.28.3")};
         f.fs.FailOn("rename", kPaths.EngineVersionDir("dsda-doom", "0.28.3"), Error::New("rename: disk full"));
       },
       "", kLinux, "installer: rename: disk full"},
  };
  for (const auto& tc : cases) {
    Fixture f;
    tc.setup(f);
    auto got = f.inst.Install({}, f.engine, tc.version, tc.platform);
    ASSERT_FALSE(got.ok()) << tc.name;
    EXPECT_EQ(got.error().message(), tc.want) << tc.name;
    // The index file must not even be created, so a failed first install leaves the same state as
    // none at all.
    EXPECT_FALSE(f.fs.Exists(kPaths.StateFile())) << tc.name;
    EXPECT_TRUE(EngineDirNames(f.fs).empty()) << tc.name << ": nothing staged or half-placed is left";
    // Checked for this row alone, since others, such as the failed unpack, do reach the engine.
    // The conversion to std::string makes this compare text; two char pointers would compare
    // addresses.
    if (std::string(tc.name) == "declined") {
      EXPECT_TRUE(f.engine.installs.empty());
    }
  }
}

TEST(Uninstall, RemovesFilesThenEntryAndClearsTheCurrentPointer) {
  Fixture f;
  f.engine.releases = {Rel("0.28.3"), Rel("0.27.5")};
  ASSERT_TRUE(f.inst.Install({}, f.engine, "", kLinux).ok());
  ASSERT_TRUE(f.inst.Install({}, f.engine, "0.27.5", kLinux).ok());
  const std::string dir = kPaths.EngineVersionDir("dsda-doom", "0.28.3");
  // The fake engine wrote no files, so one is added by hand to show that removal takes a directory
  // with contents.
  ASSERT_TRUE(f.fs.MkdirAll(dir, 0755).ok());
  ASSERT_TRUE(f.fs.WriteFile(dir + testsupport::HostSuffix("/dsda-doom"), "bin", 0755).ok());

  ASSERT_TRUE(f.inst.Uninstall(f.engine, "0.28.3").ok());
  EXPECT_FALSE(f.fs.Exists(dir));
  const auto s = f.State();
  EXPECT_EQ(s.engines.at("dsda-doom").current, "");  // nothing else is promoted
  ASSERT_EQ(s.engines.at("dsda-doom").versions.size(), 1u);
  EXPECT_EQ(s.engines.at("dsda-doom").versions[0].version, "0.27.5");

  // A version that is not there is an error, and changes nothing.
  EXPECT_EQ(f.inst.Uninstall(f.engine, "0.1.0").message(), "dsda-doom@0.1.0 is not installed");
  // Compared with the whole state after the first uninstall, so the failed call may alter neither
  // the versions nor the pointer.
  EXPECT_EQ(f.State(), s);
}

TEST(Uninstall, RefusesVersionsThatLeaveTheEngineDirectory) {
  Fixture f;
  ASSERT_TRUE(f.fs.MkdirAll(testsupport::HostPath("/data/gorvik/iwads"), 0755).ok());
  // The version is joined to /data/gorvik/engines/dsda-doom before being removed. From there
  // "../../iwads" would reach the player's /data/gorvik/iwads, "../.." the whole data directory,
  // and "." or an empty string the engine's folder with its other versions. A backslash is refused
  // as well because it separates paths on Windows.
  for (const char* v : {"..", "../..", "../../iwads", ".", "", "a\\b"}) {
    EXPECT_TRUE(f.inst.Uninstall(f.engine, v).message().ends_with(" is not a version")) << v;
  }
  EXPECT_TRUE(f.fs.Exists(testsupport::HostPath("/data/gorvik/iwads")));
}

TEST(Uninstall, RemoveFailureLeavesTheIndex) {
  Fixture f;
  f.engine.releases = {Rel("0.28.3")};
  ASSERT_TRUE(f.inst.Install({}, f.engine, "", kLinux).ok());
  const auto before = f.State();
  // Planted after the install so that the clean-up done while installing is not affected.
  f.fs.FailOn("remove", "", Error::New("remove: busy"));
  const std::string dir = kPaths.EngineVersionDir("dsda-doom", "0.28.3");
  ASSERT_TRUE(f.fs.MkdirAll(dir, 0755).ok());
  EXPECT_FALSE(f.inst.Uninstall(f.engine, "0.28.3").ok());
  // Files go before the index entry. When removing them fails the entry stays, so the version is
  // still listed and the uninstall can be tried again.
  EXPECT_EQ(f.State(), before);
}

TEST(SetCurrent, OnlyInstalledVersionsExactID) {
  Fixture f;
  f.engine.releases = {Rel("0.28.3"), Rel("0.27.5")};
  // The older version goes first and takes the empty pointer; the newer one does not take it over,
  // so SetCurrent has a real change to make.
  ASSERT_TRUE(f.inst.Install({}, f.engine, "0.27.5", kLinux).ok());
  ASSERT_TRUE(f.inst.Install({}, f.engine, "0.28.3", kLinux).ok());
  EXPECT_EQ(f.State().engines.at("dsda-doom").current, "0.27.5");
  ASSERT_TRUE(f.inst.SetCurrent("dsda-doom", "0.28.3").ok());
  EXPECT_EQ(f.State().engines.at("dsda-doom").current, "0.28.3");
  // Engine ids are matched with case, so an upper-case id counts as another engine even though
  // 0.27.5 is installed under the lower-case one.
  EXPECT_EQ(f.inst.SetCurrent("DSDA-DOOM", "0.27.5").message(),
            "installer.SetCurrent: DSDA-DOOM@0.27.5 is not installed");
  EXPECT_EQ(f.inst.SetCurrent("dsda-doom", "0.1").message(), "installer.SetCurrent: dsda-doom@0.1 is not installed");
  EXPECT_EQ(f.State().engines.at("dsda-doom").current, "0.28.3");
}

}  // namespace
}  // namespace gorvik::installer
