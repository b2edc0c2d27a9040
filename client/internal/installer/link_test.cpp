#include <gtest/gtest.h>

#include "client/internal/installer/installer.h"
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
  std::string VersionFromOutput(std::string_view out) const override {
    const auto at = out.find(" v");
    return at == std::string_view::npos ? "" : std::string(out.substr(at + 2, out.find(' ', at + 2) - at - 2));
  }
};

class SilentEngine : public engines::Identity {
 public:
  std::string DisplayName() const override { return "GZDoom"; }
  std::string ID() const override { return "gzdoom"; }
};

struct Fixture {
  sys::MemFS fs;
  sys::FakeClock clock{std::chrono::system_clock::from_time_t(1767225600)};
  sys::FakeExec exec;
  Installer inst = New(kPaths, {WithFS(fs), WithClock(clock)});

  Fixture() {
    EXPECT_TRUE(fs.MkdirAll(testsupport::HostPath("/usr/games"), 0755).ok());
    EXPECT_TRUE(fs.WriteFile(testsupport::HostPath("/usr/games/dsda-doom"), "binary", 0755).ok());
    EXPECT_TRUE(fs.WriteFile(testsupport::HostPath("/usr/games/gzdoom"), "binary", 0755).ok());
    EXPECT_TRUE(fs.WriteFile(testsupport::HostPath("/usr/games/readme"), "text", 0644).ok());
    answer("dsda-doom v0.25.6 (https://github.com/kraflab/dsda-doom/)\n");
  }
  void answer(std::string text) {
    exec.SetHandler([text](const std::vector<std::string>&, const sys::ProcIO& io) {
      *io.out << text;
      return Error();
    });
  }
  state::State State() {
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
  EXPECT_EQ(f.exec.Calls(),
            (std::vector<std::vector<std::string>>{{testsupport::HostPath("/usr/games/dsda-doom"), "-v"}}));
  EXPECT_TRUE(f.fs.Exists(dir));
  const auto s = f.State();
  EXPECT_EQ(s.engines.at("dsda-doom").current, "0.25.6");
  EXPECT_EQ(s.engines.at("dsda-doom").versions,
            (std::vector<state::EngineInstall>{
                {"0.25.6", "2026-01-01T00:00:00Z", dir, testsupport::HostPath("/usr/games/dsda-doom")}}));
  // Nothing was written beside the binary.
  auto beside = f.fs.ReadDir(testsupport::HostPath("/usr/games"));
  ASSERT_TRUE(beside.ok());
  EXPECT_EQ(beside->size(), 3u);

  // The same binary again is harmless; another binary under that version is not.
  EXPECT_TRUE(f.inst.Link(dsda, testsupport::HostPath("/usr/games/dsda-doom"), "", f.exec).ok());
  EXPECT_EQ(f.State(), s);
  ASSERT_TRUE(f.fs.MkdirAll(testsupport::HostPath("/opt"), 0755).ok());
  ASSERT_TRUE(f.fs.WriteFile(testsupport::HostPath("/opt/dsda-doom"), "binary", 0755).ok());
  EXPECT_EQ(f.inst.Link(dsda, testsupport::HostPath("/opt/dsda-doom"), "", f.exec).error().message(),
            "engine link: dsda-doom@0.25.6 is already installed (uninstall it first)");

  // Uninstalling drops the record and gorvik's directory, never the binary.
  ASSERT_TRUE(f.inst.Uninstall(dsda, "0.25.6").ok());
  EXPECT_FALSE(f.fs.Exists(dir));
  EXPECT_TRUE(f.fs.Exists(testsupport::HostPath("/usr/games/dsda-doom")));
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
    f.answer(c.answer);
    AskingEngine asking;
    SilentEngine silent;
    const engines::Identity& eng = c.asks ? static_cast<const engines::Identity&>(asking) : silent;
    auto got = f.inst.Link(eng, testsupport::HostPath("/usr/games/dsda-doom"), c.flag, f.exec);
    if (c.ok) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message();
      EXPECT_EQ(got->Version, c.want) << c.name;
    } else {
      ASSERT_FALSE(got.ok()) << c.name;
      EXPECT_EQ(got.error().message(), c.want) << c.name;
      EXPECT_TRUE(f.State().engines.empty()) << c.name;
    }
    if (!c.asks) {
      EXPECT_TRUE(f.exec.Calls().empty()) << c.name;
    }
  }
}

TEST(Link, AFailedRecordLeavesNoDirectory) {
  Fixture f;
  AskingEngine dsda;
  f.fs.FailOn("createtemp", "", Error::New("disk full"));
  EXPECT_FALSE(f.inst.Link(dsda, testsupport::HostPath("/usr/games/dsda-doom"), "", f.exec).ok());
  EXPECT_FALSE(f.fs.Exists(kPaths.EngineVersionDir("dsda-doom", "0.25.6")));
}

TEST(Link, RefusesWhatIsNotAnExecutableFile) {
  Fixture f;
  AskingEngine dsda;
  EXPECT_EQ(f.inst.Link(dsda, "usr/games/dsda-doom", "", f.exec).error().message(),
            "engine link: \"usr/games/dsda-doom\" is not an absolute path");
  EXPECT_EQ(f.inst.Link(dsda, testsupport::HostPath("/usr/games/readme"), "", f.exec).error().message(),
            "engine link: " + testsupport::HostPath("/usr/games/readme") + " is not an executable file");
  EXPECT_EQ(f.inst.Link(dsda, testsupport::HostPath("/usr/games"), "", f.exec).error().message(),
            "engine link: " + testsupport::HostPath("/usr/games") + " is not an executable file");
  EXPECT_FALSE(f.inst.Link(dsda, testsupport::HostPath("/usr/games/none"), "", f.exec).ok());
  // A binary that fails to answer is reported, not guessed at.
  f.exec.SetHandler([](const std::vector<std::string>&, const sys::ProcIO&) { return Error::New("exit status 255"); });
  EXPECT_EQ(f.inst.Link(dsda, testsupport::HostPath("/usr/games/dsda-doom"), "", f.exec).error().message(),
            "engine link: ask " + testsupport::HostPath("/usr/games/dsda-doom") + " for its version: exit status 255");
  EXPECT_TRUE(f.State().engines.empty());
  EXPECT_TRUE(f.exec.Calls().size() == 1);
}

}  // namespace
}  // namespace gorvik::installer
