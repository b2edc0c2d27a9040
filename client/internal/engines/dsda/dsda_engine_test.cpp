// Runs the real DSDA-Doom (Debian's build) headless with a rendered
// configuration and checks that the engine keeps every setting we wrote that
// it knows. Skipped where the engine or the Freedoom IWAD is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>

#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/engines/dsda/internal.h"
#include "client/internal/profiles/resolve.h"
#include "client/internal/sys/exec.h"
#include "client/internal/sys/filepath.h"
#include "tests/support/tempdir.h"

namespace gorvik::engines::dsda {
namespace {

constexpr const char* kEngineDir = "/usr/games";
constexpr const char* kIWAD = "/usr/share/games/doom/freedoom2.wad";

// Sets an environment variable for the life of the object (the engine
// inherits this process's environment).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A one-second Doom 1.9 demo of MAP01: header, 35 empty tics, end marker.
std::string TinyDemo() {
  std::string demo = {109, 3, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  demo.append(35 * 4, '\0');
  demo.push_back(static_cast<char>(0x80));
  return demo;
}

class RealEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& path : {sys::filepath::Join(kEngineDir, ExecutableName("dsda-doom")), std::string(kIWAD)}) {
      if (!fs_->Stat(path).ok()) GTEST_SKIP() << path << " is not installed (apt-get install dsda-doom freedoom)";
    }
    ASSERT_TRUE(fs_->MkdirAll(tmp_.Join("home"), 0755).ok());
    ASSERT_TRUE(fs_->WriteFile(tmp_.Join("tiny.lmp"), TinyDemo(), 0644).ok());
    home_.emplace("HOME", tmp_.Join("home"));
    video_.emplace("SDL_VIDEODRIVER", "dummy");
    audio_.emplace("SDL_AUDIODRIVER", "dummy");
  }

  // Runs the engine to the end of the demo and returns the configuration
  // file it rewrote.
  configdiff::Settings Run(const std::vector<std::string>& args, const std::string& configPath) {
    std::vector<std::string> argv = {engine_.BinaryPath({"", kEngineDir})};
    argv.insert(argv.end(), args.begin(), args.end());
    std::ostringstream out, err;
    auto [ctx, cancel] = sys::Context::WithTimeout(sys::Context::Background(), std::chrono::seconds(60));
    Error runErr = sys::NewOSExec()->Run(ctx, argv, {&out, &err, false});
    cancel();
    EXPECT_TRUE(runErr.ok()) << runErr.message() << "\nstdout:\n" << out.str() << "\nstderr:\n" << err.str();
    auto data = fs_->ReadFile(configPath);
    EXPECT_TRUE(data.ok()) << data.error().message();
    auto parsed = ParseConfig(data.value_or(""));
    EXPECT_TRUE(parsed.ok());
    return parsed.value_or({});
  }

  std::unique_ptr<sys::FS> fs_ = sys::NewOSFS();
  std::unique_ptr<sys::Env> env_ = sys::NewOSEnv();
  Engine engine_{*fs_, *env_};
  testsupport::TempDir tmp_;
  std::optional<ScopedEnv> home_, video_, audio_;
};

TEST_F(RealEngineTest, KeepsEveryRenderedSettingItKnows) {
  // The engine's own defaults tell which keys this version knows.
  const std::string defaultsDir = tmp_.Join("defaults");
  ASSERT_TRUE(fs_->MkdirAll(defaultsDir, 0755).ok());
  const std::string defaultsCfg = sys::filepath::Join(defaultsDir, "dsda-doom.cfg");
  ASSERT_TRUE(fs_->WriteFile(defaultsCfg, "videomode \"Software\"\n", 0644).ok());
  const configdiff::Settings known =
      Run({"-iwad", kIWAD, "-config", defaultsCfg, "-nosound", "-fastdemo", tmp_.Join("tiny.lmp")}, defaultsCfg);
  ASSERT_GT(known.size(), 300u) << "the engine wrote no full settings list";

  // The built-in defaults, with the software renderer for a display-less run.
  auto profile = profiles::Builtin();
  ASSERT_TRUE(profile.ok()) << profile.error().message();
  profile->engine_overrides["dsda-doom"].raw += "videomode \"Software\"\n";
  // The HUD lump's components (free_text among them) need a newer engine
  // than this packaged version, which refuses the lump and exits; the
  // configuration file is what this test is about.
  profile->hud.stat_totals.clear();
  auto files = engine_.RenderConfig(*profile);
  ASSERT_TRUE(files.ok());
  const std::string installDir = tmp_.Join("engine");
  ASSERT_TRUE(fs_->MkdirAll(installDir, 0755).ok());
  for (const ConfigFile& f : *files)
    ASSERT_TRUE(fs_->WriteFile(sys::filepath::Join(installDir, f.name), f.contents, 0644).ok());
  const std::string saveDir = tmp_.Join("saves");
  ASSERT_TRUE(fs_->MkdirAll(saveDir, 0755).ok());

  LaunchRequest req;
  req.engine = "dsda-doom";
  req.install_dir = installDir;
  req.iwad_path = kIWAD;
  req.profile = *profile;
  req.save_dir = saveDir;
  req.extra_args = {"-nosound", "-fastdemo", tmp_.Join("tiny.lmp")};
  auto args = engine_.BuildArgs(req);
  ASSERT_TRUE(args.ok());
  const std::string configPath = engine_.ConfigPath({"", installDir});
  const configdiff::Settings after = Run(*args, configPath);

  auto rendered = ParseConfig((*files)[0].contents);
  ASSERT_TRUE(rendered.ok());
  std::vector<std::string> unknown;
  std::size_t checked = 0;
  for (const auto& [key, value] : *rendered) {
    if (!known.contains(key)) {
      unknown.push_back(key);
      continue;
    }
    ++checked;
    auto it = after.find(key);
    if (it == after.end()) {
      ADD_FAILURE() << key << " was dropped by the engine";
    } else {
      EXPECT_EQ(it->second, value) << key;
    }
  }
  // A key this version does not know must be one of the later versions'
  // settings; a misspelt key would show up here too.
  const std::set<std::string> newer = {"dsda_always_pistol_start", "dsda_config_auto_save", "fake_contrast_mode",
                                       "gl_fade_mode"};
  for (const std::string& key : unknown) EXPECT_TRUE(newer.contains(key)) << key << " is unknown to the engine";
  EXPECT_GT(checked, 30u);
}

}  // namespace
}  // namespace gorvik::engines::dsda
