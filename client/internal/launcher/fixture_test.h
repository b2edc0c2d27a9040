// Shared test fixture: an in-memory install of a stub engine and of
// DSDA-Doom, one registered IWAD and a launcher over fake processes.
#pragma once

#include <gtest/gtest.h>

#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/launcher/launcher.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/exec.h"
#include "shared/base/strings.h"
#include "tests/support/fakeenv.h"
#include "tests/support/fakeexec.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"
#include "tests/support/nohttp.h"

namespace gorvik::launcher {

// An adapter whose every answer the test controls. Its configuration syntax
// is "key value" per line.
class StubRunner : public engines::Runner {
 public:
  std::string DisplayName() const override { return "Stub"; }
  std::string ID() const override { return "stub"; }
  // SetUp writes the executable at this same path, so the suffix here and the one there must
  // change together.
  std::string BinaryPath(const engines::InstallRecord& rec) const override {
    return rec.dir + testsupport::HostSuffix("/stub");
  }
  std::string ConfigPath(const engines::InstallRecord& rec) const override {
    return rec.dir + testsupport::HostSuffix("/stub.cfg");
  }
  // Extra arguments follow the IWAD in their given order: a path X with extras -warp 3 gives -iwad
  // X -warp 3.
  Result<std::vector<std::string>> BuildArgs(const engines::LaunchRequest& req) const override {
    if (!buildErr.ok()) return buildErr;
    std::vector<std::string> args = {"-iwad", req.iwad_path};
    args.insert(args.end(), req.extra_args.begin(), req.extra_args.end());
    return args;
  }
  // Two files are returned, so code that handles just one configuration file shows up. Only the
  // resolution comes from the profile; the rest is fixed.
  Result<std::vector<engines::ConfigFile>> RenderConfig(const profiles::Profile& p) const override {
    if (!renderErr.ok()) return renderErr;
    return std::vector<engines::ConfigFile>{{"stub.cfg", "resolution " + p.video.resolution + "\nvolume 5\n"},
                                            {"stub.hud", "hud\n"}};
  }
  Result<std::vector<configdiff::Entry>> DiffConfig(std::string_view before, std::string_view after) const override {
    return configdiff::Diff(Parse(before), Parse(after));
  }
  Error ValidateOverride(std::string_view raw) const override {
    return strs::Contains(raw, "bad") ? Error::New("1: bad line") : Error();
  }

  // Both start as success; a test sets one to make that step fail.
  Error renderErr, buildErr;

 private:
  static configdiff::Settings Parse(std::string_view text) {
    configdiff::Settings s;
    for (const std::string& line : strs::Split(text, "\n")) {
      auto f = strs::Fields(line);
      // "volume 5" gives volume the value 5, a lone "hud" gets an empty value, blank lines are
      // skipped, and a repeated key keeps its last value.
      if (!f.empty()) s[f[0]] = f.size() > 1 ? f[1] : "";
    }
    return s;
  }
};

class LauncherFixture : public ::testing::Test {
 protected:
  inline static const std::string kState = testsupport::HostPath("/data/state.json");
  inline static const std::string kIWADs = testsupport::HostPath("/data/iwads");
  inline static const std::string kStubDir = testsupport::HostPath("/eng/stub/1.0");
  inline static const std::string kDsdaDir = testsupport::HostPath("/eng/dsda/0.29.0");

  void SetUp() override {
    state::State st = state::New();
    st.AddInstall("stub", {"1.0", "2026-01-01T00:00:00Z", kStubDir, ""});
    st.SetCurrent("stub", "1.0");
    st.AddInstall("dsda-doom", {"0.29.0", "2026-01-01T00:00:00Z", kDsdaDir, ""});
    st.SetCurrent("dsda-doom", "0.29.0");
    st.AddIWAD({"DOOM2", "doom2.wad", std::string(64, 'a'), ""});
    ASSERT_TRUE(state::Save(fs, kState, st).ok());
    ASSERT_TRUE(fs.MkdirAll(kIWADs, 0755).ok());
    ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/data/iwads/doom2.wad"), "IWAD", 0644).ok());
    ASSERT_TRUE(fs.MkdirAll(kStubDir, 0755).ok());
    ASSERT_TRUE(fs.WriteFile(std::string(kStubDir) + testsupport::HostSuffix("/stub"), "#!", 0755).ok());
    ASSERT_TRUE(fs.MkdirAll(kDsdaDir, 0755).ok());
    // The path is asked of the adapter, so the file lies where the adapter itself will point.
    ASSERT_TRUE(fs.WriteFile(dsda.BinaryPath({"0.29.0", kDsdaDir}), "#!", 0755).ok());
    // Tests that read the log then see only their own operations.
    fs.ClearLog();
  }

  // A launcher whose hooks defer to the fixture's members at call time.
  Launcher NewLauncher() {
    // The hooks capture this, and the launcher is given the fixture's fs and exec, so it must not
    // outlive the fixture.
    return Launcher(
        fs, exec, kState, kIWADs,
        [this](const std::string& iwad, double factor) -> Result<quietplasma::Synthesized> {
          // Recorded before the error check, so a failed call is listed too. std::to_string writes
          // six decimals: a factor of 0.5 is listed as 0.500000.
          synthCalls.push_back(iwad + " " + std::to_string(factor));
          if (!synthErr.ok()) return synthErr;
          return synthResult;
        },
        [this]() -> Result<std::string> { return probe(); });
  }

  Request StubRequest() {
    Request r;
    r.engine = &stub;
    // Lower case, while the entry is DOOM2: requests rely on a lookup that ignores letter case.
    r.iwad_name = "doom2";
    return r;
  }

  sys::MemFS fs;
  sys::FakeExec exec;
  sys::FakeEnv env{{{"HOME", testsupport::HostPath("/home/player")}}};
  sys::NoHTTP http;
  StubRunner stub;
  // Must stay below http, fs and env, which it is built from. The platform is fixed, so results do
  // not follow the machine running the tests.
  engines::dsda::Engine dsda{http, fs, env, platform::Platform{"linux", "amd64"}};
  quietplasma::Synthesized synthResult;  // not applied by default
  Error synthErr;
  std::vector<std::string> synthCalls;
  // Fails unless a test replaces it, even after NewLauncher, since the hook looks it up at each
  // call.
  std::function<Result<std::string>()> probe = [] { return Result<std::string>(Error::New("no display")); };
};

}  // namespace gorvik::launcher
