/*
 * Checks how an external binary is linked as an installed version and how its record is refreshed
 * once the binary changes on disk. The fixture plants executables in an in-memory file system and
 * scripts what running them prints, so no process is started. Linking stores the binary's size and
 * modification time; a refresh compares those with the file and asks for the version again when
 * they differ. The number of recorded runs is therefore as much a result as the state, since it
 * shows when the binary was asked.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "client/internal/installer/installer.h"
#include "client/internal/installer/linked.h"
#include "client/internal/state/state.h"
#include "tests/support/fakeclock.h"
#include "tests/support/fakeexec.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"

namespace gorvik::installer {
namespace {

const platform::Paths kPaths{testsupport::HostPath("/data/gorvik"), testsupport::HostPath("/config/gorvik"),
                             testsupport::HostPath("/cache/gorvik")};

// An engine that asks its binary with "-v"; the answer is parsed as the
// text after "v".
class AskingEngine : public engines::Identity, public engines::VersionReporter {
 public:
  std::string DisplayName() const override { return "DSDA-Doom"; }
  std::string ID() const override { return "dsda-doom"; }
  std::vector<std::string> VersionArgs() const override { return {"-v"}; }
  // Takes the text between " v" and the next space. In "dsda-doom v0.25.6 (" the match is at 9,
  // the version starts at 11 and the next space is at 17, giving 17 - 9 - 2 = 6 characters,
  // "0.25.6". With no later space the length is huge and substr stops at the end of the text.
  // Output without " v" gives an empty string, meaning no version was told.
  std::string VersionFromOutput(std::string_view out) const override {
    const auto at = out.find(" v");
    return at == std::string_view::npos ? "" : std::string(out.substr(at + 2, out.find(' ', at + 2) - at - 2));
  }
};

// Does not implement VersionReporter, so the binary cannot be asked and the version has to come
// from the caller.
class SilentEngine : public engines::Identity {
 public:
  std::string DisplayName() const override { return "GZDoom"; }
  std::string ID() const override { return "gzdoom"; }
};

struct Fixture {
  sys::MemFS fs;
  sys::FakeClock clock{std::chrono::system_clock::from_time_t(1767225600)};
  sys::FakeExec exec;
  // No confirmer is wired in, because linking downloads nothing.
  Installer inst = New(kPaths, {WithFS(fs), WithClock(clock)});

  Fixture() {
    EXPECT_TRUE(fs.MkdirAll(testsupport::HostPath("/usr/games"), 0755).ok());
    EXPECT_TRUE(fs.WriteFile(testsupport::HostPath("/usr/games/dsda-doom"), "binary", 0755).ok());
    EXPECT_TRUE(fs.WriteFile(testsupport::HostPath("/usr/games/gzdoom"), "binary", 0755).ok());
    // Lacks the execute bits, which makes it the file that Link must refuse. The three files
    // planted here are also the count that a later check of the directory expects.
    EXPECT_TRUE(fs.WriteFile(testsupport::HostPath("/usr/games/readme"), "text", 0644).ok());
    Answer("dsda-doom v0.25.6 (https://github.com/kraflab/dsda-doom/)\n");
  }
  void Answer(std::string text) {
    // The text is captured by value because the handler runs long after this call has returned. A
    // later Answer replaces the handler, which is how a test changes what the binary says.
    exec.SetHandler([text](const std::vector<std::string>&, const sys::ProcIO& io) {
      *io.out << text;
      return Error();
    });
  }
  state::State State() {
    // Also called after refused links, when no index has been written, so a missing file has to
    // load as an empty state and not as an error.
    auto s = state::Load(fs, kPaths.StateFile());
    EXPECT_TRUE(s.ok());
    return s.ok() ? *s : state::State{};
  }
};

TEST(Link, AsksTheBinaryAndRecordsItApartFromGorviksOwnDirectory) {
  Fixture f;
  AskingEngine dsda;
  auto got = f.inst.Link(dsda, testsupport::HostPath("/usr/games/dsda-doom"), "", f.exec);
  ASSERT_TRUE(got.ok()) << got.error().message();
  const std::string dir = kPaths.EngineVersionDir("dsda-doom", "0.25.6");
  EXPECT_EQ(*got, (Installed{"0.25.6", dir}));
  // One run, by absolute path and with the engine's own arguments; the path is not looked up by
  // bare name.
  EXPECT_EQ(f.exec.Calls(),
            (std::vector<std::vector<std::string>>{{testsupport::HostPath("/usr/games/dsda-doom"), "-v"}}));
  EXPECT_TRUE(f.fs.Exists(dir));
  const auto s = f.State();
  EXPECT_EQ(s.engines.at("dsda-doom").current, "0.25.6");
  const auto bin = f.fs.Stat(testsupport::HostPath("/usr/games/dsda-doom"));
  // The 6 is the length of the planted content "binary". Size and modification time are what a
  // later refresh compares with the file.
  EXPECT_EQ(s.engines.at("dsda-doom").versions,
            (std::vector<state::EngineInstall>{{"0.25.6", "2026-01-01T00:00:00Z", dir,
                                                testsupport::HostPath("/usr/games/dsda-doom"), 6, bin->mtime_ns}}));
  // Nothing was written beside the binary.
  auto beside = f.fs.ReadDir(testsupport::HostPath("/usr/games"));
  ASSERT_TRUE(beside.ok());
  EXPECT_EQ(beside->size(), 3u);

  // The same binary again is harmless; another binary under that version is not.
  EXPECT_TRUE(f.inst.Link(dsda, testsupport::HostPath("/usr/games/dsda-doom"), "", f.exec).ok());
  // Linking again does not even renew the stored values: the whole state is equal.
  EXPECT_EQ(f.State(), s);
  ASSERT_TRUE(f.fs.MkdirAll(testsupport::HostPath("/opt"), 0755).ok());
  // Same content and same reported version, so the path is the one thing that differs, and that is
  // enough for a refusal.
  ASSERT_TRUE(f.fs.WriteFile(testsupport::HostPath("/opt/dsda-doom"), "binary", 0755).ok());
  EXPECT_EQ(f.inst.Link(dsda, testsupport::HostPath("/opt/dsda-doom"), "", f.exec).error().message(),
            "engine link: dsda-doom@0.25.6 is already installed (uninstall it first)");

  // Uninstalling drops the record and gorvik's directory, never the binary.
  ASSERT_TRUE(f.inst.Uninstall(dsda, "0.25.6").ok());
  EXPECT_FALSE(f.fs.Exists(dir));
  EXPECT_TRUE(f.fs.Exists(testsupport::HostPath("/usr/games/dsda-doom")));
  // The engine's entry stays behind with an empty list; at() would throw if it had been removed.
  EXPECT_TRUE(f.State().engines.at("dsda-doom").versions.empty());
}

TEST(Link, VersionComesFromTheBinaryElseTheFlagElseAnError) {
  struct Case {
    const char* name;
    bool asks;
    std::string answer;
    std::string flag;
    std::string want;  // version, or the error text
    bool ok;
  };
  // The binary's answer comes first, the flag fills in when there is none, and a disagreement is
  // an error. "usage: ...\n" contains no " v", so it counts as no answer and not as a failure.
  const Case cases[] = {
      {"binary answers", true, "dsda-doom v0.26.2 (x)\n", "", "0.26.2", true},
      {"binary and flag agree", true, "dsda-doom v0.26.2 (x)\n", "0.26.2", "0.26.2", true},
      {"binary and flag differ", true, "dsda-doom v0.26.2 (x)\n", "0.27.0",
       "engine link: " + testsupport::HostPath("/usr/games/dsda-doom") + " reports version 0.26.2, not 0.27.0", false},
      {"binary silent, flag given", true, "usage: ...\n", "0.25.6", "0.25.6", true},
      {"adapter cannot ask, flag given", false, "", "4.14.0", "4.14.0", true},
      {"nothing to go by", false, "", "",
       "engine link: cannot tell the version of " + testsupport::HostPath("/usr/games/dsda-doom;") +
           " pass it with --version <version>",
       false},
      {"unusable version", false, "", "../x", "engine link: version \"../x\" cannot name a directory", false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Answer(c.answer);
    AskingEngine asking;
    SilentEngine silent;
    // The two engines are unrelated classes, so the conditional needs one side cast to the shared
    // base to have a common type. Both stay alive for the whole pass, as eng is a reference.
    const engines::Identity& eng = c.asks ? static_cast<const engines::Identity&>(asking) : silent;
    auto got = f.inst.Link(eng, testsupport::HostPath("/usr/games/dsda-doom"), c.flag, f.exec);
    if (c.ok) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
      EXPECT_EQ(got->version, c.want) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().message(), c.want) << c.name;
      EXPECT_TRUE(f.State().engines.empty()) << c.name;
    }
    // An engine that cannot ask must not start the binary at all, whether or not a flag was given.
    if (!c.asks) {
      EXPECT_TRUE(f.exec.Calls().empty()) << c.name;
    }
  }
}

TEST(Link, AFailedRecordLeavesNoDirectory) {
  Fixture f;
  AskingEngine dsda;
  // The index is saved through a temporary file, so this fault strikes after the version directory
  // has been made. That is the one case where Link has to take its own directory away again.
  f.fs.FailOn("createtemp", "", Error::New("disk full"));
  EXPECT_FALSE(f.inst.Link(dsda, testsupport::HostPath("/usr/games/dsda-doom"), "", f.exec).ok());
  EXPECT_FALSE(f.fs.Exists(kPaths.EngineVersionDir("dsda-doom", "0.25.6")));
}

TEST(Link, RefusesWhatIsNotAnExecutableFile) {
  Fixture f;
  AskingEngine dsda;
  // Refused for its form, before the file system is looked at; a relative path would change
  // meaning with the working directory.
  EXPECT_EQ(f.inst.Link(dsda, "usr/games/dsda-doom", "", f.exec).error().message(),
            "engine link: \"usr/games/dsda-doom\" is not an absolute path");
  EXPECT_EQ(f.inst.Link(dsda, testsupport::HostPath("/usr/games/readme"), "", f.exec).error().message(),
            "engine link: " + testsupport::HostPath("/usr/games/readme") + " is not an executable file");
  // Directories commonly carry execute bits too, so the mode alone is not enough and the path must
  // be a regular file.
  EXPECT_EQ(f.inst.Link(dsda, testsupport::HostPath("/usr/games"), "", f.exec).error().message(),
            "engine link: " + testsupport::HostPath("/usr/games") + " is not an executable file");
  EXPECT_FALSE(f.inst.Link(dsda, testsupport::HostPath("/usr/games/none"), "", f.exec).ok());
  // A binary that fails to answer is reported, not guessed at.
  f.exec.SetHandler([](const std::vector<std::string>&, const sys::ProcIO&) { return Error::New("exit status 255"); });
  EXPECT_EQ(f.inst.Link(dsda, testsupport::HostPath("/usr/games/dsda-doom"), "", f.exec).error().message(),
            "engine link: ask " + testsupport::HostPath("/usr/games/dsda-doom") + " for its version: exit status 255");
  EXPECT_TRUE(f.State().engines.empty());
  // The single run belongs to the last case. The earlier refusals came before the binary was
  // started.
  EXPECT_TRUE(f.exec.Calls().size() == 1);
}

// A linked binary replaced under gorvik (a distribution upgrade) is asked
// again before settings are rendered for it, and the record follows it.
struct Relinked : Fixture {
  AskingEngine dsda;
  std::ostringstream notices;
  const std::string dir = kPaths.EngineVersionDir("dsda-doom", "0.25.6");
  // Linking runs the binary once, so the call counts in the tests below start from 1. The base
  // fixture is built first, which means the file and its scripted answer are already there.
  Relinked() { EXPECT_TRUE(inst.Link(dsda, "/usr/games/dsda-doom", "", exec).ok()); }
  Result<std::string> Refresh(const engines::Identity& eng, const std::string& version = "0.25.6") {
    return RefreshLinked(fs, kPaths.StateFile(), eng, version, exec, notices);
  }
  // The distribution installs a new build over the binary.
  void Upgrade(const std::string& answer_text) {
    // "newer binary" is 12 bytes against the 6 of "binary", so the change shows in the size even
    // if both writes carry the same time.
    EXPECT_TRUE(fs.WriteFile("/usr/games/dsda-doom", "newer binary", 0755).ok());
    Answer(answer_text);
  }
};

TEST(RefreshLinked, AnUpgradedBinaryIsAskedOnceAndTheRecordFollowsIt) {
  Relinked f;
  // Stands for files that gather in gorvik's directory for the version and must survive a change
  // of its name.
  ASSERT_TRUE(f.fs.WriteFile(f.dir + "/dsda-doom.cfg", "player settings\n", 0644).ok());
  // Unchanged: nothing is asked or said.
  EXPECT_EQ(*f.Refresh(f.dsda), "0.25.6");
  // The one run is the link's own; matching size and time were enough to skip asking.
  EXPECT_EQ(f.exec.Calls().size(), 1u);

  f.Upgrade("dsda-doom v0.29.7 (x)\n");
  auto got = f.Refresh(f.dsda);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "0.29.7");
  EXPECT_EQ(f.notices.str(),
            "note: dsda-doom at /usr/games/dsda-doom changed: it is now version 0.29.7 (was 0.25.6); its settings "
            "are rendered for 0.29.7 from now on\n");
  const std::string moved = kPaths.EngineVersionDir("dsda-doom", "0.29.7");
  const auto s = f.State();
  // The current pointer named 0.25.6, which no longer exists as a version, so it has to move along
  // with the record.
  EXPECT_EQ(s.engines.at("dsda-doom").current, "0.29.7");
  // The record was renamed, not joined by a second one.
  ASSERT_EQ(s.engines.at("dsda-doom").versions.size(), 1u);
  const state::EngineInstall& rec = s.engines.at("dsda-doom").versions[0];
  EXPECT_EQ(rec.version, "0.29.7");
  EXPECT_EQ(rec.path, moved);
  EXPECT_EQ(rec.binary_size, 12);
  // The player's files for the version went with it.
  EXPECT_EQ(*f.fs.ReadFile(moved + "/dsda-doom.cfg"), "player settings\n");
  // The old directory was moved, not copied, so nothing is left under the old version.
  EXPECT_FALSE(f.fs.Exists(f.dir));

  // Said once: the next launch finds the record up to date.
  f.notices.str("");
  EXPECT_EQ(*f.Refresh(f.dsda, "0.29.7"), "0.29.7");
  EXPECT_EQ(f.notices.str(), "");
  // Two runs in total: the link and the refresh after the upgrade. The refresh just above added
  // none.
  EXPECT_EQ(f.exec.Calls().size(), 2u);
  // The new version is now the name to uninstall by, and it leads to the moved directory.
  ASSERT_TRUE(f.inst.Uninstall(f.dsda, "0.29.7").ok());
  EXPECT_FALSE(f.fs.Exists(moved));
}

TEST(RefreshLinked, WhatTheBinaryCannotTellKeepsTheVersionAndIsSaidOnce) {
  struct Case {
    const char* name;
    bool asks;
    std::string answer;  // "!" fails the run
    std::string note;    // what is said, "" for nothing
  };
  // Shared ending of the notes that keep the old version. It names the way out, because gorvik
  // cannot find the new version by itself in these cases.
  const std::string tail =
      "; its settings are still rendered for 0.25.6 (if that is no longer its version, run `gorvik engine uninstall "
      "dsda-doom@0.25.6` and link it again with --version <version>)\n";
  const Case cases[] = {
      {"same version, rebuilt", true, "dsda-doom v0.25.6 (x)\n", ""},
      {"answer names none", true, "usage\n",
       "note: dsda-doom at /usr/games/dsda-doom changed since gorvik last looked "
       "at it, and it cannot be asked for its version" +
           tail},
      {"asking fails", true, "!",
       "note: dsda-doom at /usr/games/dsda-doom changed since gorvik last looked at it, "
       "and it did not tell its version (ask /usr/games/dsda-doom for its version: exit status 255)" +
           tail},
      {"adapter cannot ask", false, "",
       "note: dsda-doom at /usr/games/dsda-doom changed since gorvik last looked at "
       "it, and it cannot be asked for its version" +
           tail},
  };
  for (const Case& c : cases) {
    Relinked f;
    f.Upgrade(c.answer);
    // Upgrade has already installed "!" as ordinary output, so the handler is replaced to make the
    // run itself fail.
    if (c.answer == "!") {
      f.exec.SetHandler(
          [](const std::vector<std::string>&, const sys::ProcIO&) { return Error::New("exit status 255"); });
    }
    // Has the same id as AskingEngine, so it finds the record made by the link, but it cannot be
    // asked. SilentEngine would not do, as its id is "gzdoom" and no such record exists.
    class Mute : public engines::Identity {
     public:
      std::string DisplayName() const override { return "DSDA-Doom"; }
      std::string ID() const override { return "dsda-doom"; }
    } mute;
    const engines::Identity& eng = c.asks ? static_cast<const engines::Identity&>(f.dsda) : mute;
    auto got = f.Refresh(eng);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, "0.25.6") << c.name;
    EXPECT_EQ(f.notices.str(), c.note) << c.name;
    // The new size is saved although the version stays. Without that, the next refresh would see
    // the same difference and repeat the note at each launch.
    EXPECT_EQ(f.State().engines.at("dsda-doom").versions[0].binary_size, 12) << c.name;
    f.notices.str("");
    EXPECT_EQ(*f.Refresh(eng), "0.25.6") << c.name;
    EXPECT_EQ(f.notices.str(), "") << c.name << ": said once";
  }
}

TEST(RefreshLinked, OlderRecordsGetSizeAndTimeWithoutAsking) {
  Relinked f;
  // Clears both stored values to imitate a record that never had them.
  ASSERT_TRUE(state::Update(f.fs, kPaths.StateFile(), [](state::State& s) {
                auto& rec = s.engines["dsda-doom"].versions[0];
                rec.binary_size.reset();
                rec.binary_mtime_ns.reset();
                return Error();
              }).ok());
  f.Upgrade("dsda-doom v0.29.7 (x)\n");
  // With nothing to compare against, the change cannot be noticed, so the version stays 0.25.6
  // although the binary would now answer 0.29.7. The file as it is now becomes the basis for later
  // comparisons.
  EXPECT_EQ(*f.Refresh(f.dsda), "0.25.6");
  EXPECT_EQ(f.notices.str(), "");
  EXPECT_EQ(f.exec.Calls().size(), 1u) << "only the link asked";
  const auto rec = f.State().engines.at("dsda-doom").versions[0];
  EXPECT_EQ(rec.binary_size, 12);
  EXPECT_EQ(rec.binary_mtime_ns, f.fs.Stat("/usr/games/dsda-doom")->mtime_ns);
}

TEST(RefreshLinked, ANewVersionInstalledAlreadyOrAnOccupiedDirectory) {
  {
    Relinked f;
    // Adds 0.29.7 as a version of its own with an empty binary field. The linked record cannot
    // take that name as well, since a version identifies one install.
    ASSERT_TRUE(state::Update(f.fs, kPaths.StateFile(), [](state::State& s) {
                  s.AddInstall("dsda-doom", {"0.29.7", "t", kPaths.EngineVersionDir("dsda-doom", "0.29.7"), ""});
                  return Error();
                }).ok());
    const auto before = f.State();
    f.Upgrade("dsda-doom v0.29.7 (x)\n");
    auto got = f.Refresh(f.dsda);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(),
              "dsda-doom at /usr/games/dsda-doom changed: it is now version 0.29.7, which is installed too (run "
              "`gorvik engine uninstall dsda-doom@0.25.6` to drop the old record)");
    // Neither the version nor the stored size is updated, so the linked record still differs from
    // the file.
    EXPECT_EQ(f.State(), before);
    EXPECT_TRUE(f.fs.Exists(f.dir));
  }
  {
    // A directory under the new name that no record owns stays untouched;
    // the record keeps its directory and uninstall still removes it.
    Relinked f;
    const std::string other = kPaths.EngineVersionDir("dsda-doom", "0.29.7");
    ASSERT_TRUE(f.fs.MkdirAll(other, 0755).ok());
    f.Upgrade("dsda-doom v0.29.7 (x)\n");
    EXPECT_EQ(*f.Refresh(f.dsda), "0.29.7");
    // The version has changed but the path still ends in 0.25.6. The directory must therefore be
    // taken from the record and not worked out from the version.
    EXPECT_EQ(f.State().engines.at("dsda-doom").versions[0].path, f.dir);
    // Uninstalling follows the recorded path; a path built from 0.29.7 would have hit the
    // directory that gorvik has no record of.
    ASSERT_TRUE(f.inst.Uninstall(f.dsda, "0.29.7").ok());
    EXPECT_FALSE(f.fs.Exists(f.dir));
  }
}

}  // namespace
}  // namespace gorvik::installer
