// The Windows build through its binary under the Windows process rules:
// the everyday commands with data directories and files whose paths hold
// spaces and non-ASCII letters, an engine's argument vector arriving intact,
// and the message for a start from the desktop shell.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "client/internal/sys/filepath.h"
#include "client/internal/sys/fs.h"
#include "tests/blackbox/gorvik_env.h"

namespace gorvik::blackbox {

std::string HostPath(std::string p);

namespace {

using sys::filepath::Join;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kEmptyIWAD("IWAD\0\0\0\0\x0c\0\0\0", 12);

class WindowsShell : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every base directory below a folder with a space and non-ASCII letters.
    base_ = sb_.Root() + "\\Spiel Daten \xc3\xbc\xc3\xb1";
    sb_.env["XDG_DATA_HOME"] = Join(base_, "data");
    sb_.env["XDG_CONFIG_HOME"] = Join(base_, "config");
    sb_.env["XDG_CACHE_HOME"] = Join(base_, "cache");
  }
  std::string Data() const { return Join(base_, "data", "gorvik"); }
  std::string Config() const { return Join(base_, "config", "gorvik"); }

  // Copies the engine stand-in in as DSDA-Doom 0.29.0 and records it as
  // installed and current.
  std::string InstallStandIn() {
    const std::string dir = Join(base_, "Engines \xc3\xa4", "dsda-doom", "0.29.0");
    auto fs = sys::NewOSFS();
    EXPECT_TRUE(fs->MkdirAll(dir, 0755).ok());
    auto exe = fs->ReadFile(HostPath(ENGINE_STANDIN));
    EXPECT_TRUE(exe.ok()) << exe.error().message();
    EXPECT_TRUE(fs->WriteFile(Join(dir, "dsda-doom.exe"), *exe, 0755).ok());
    auto text = fs->ReadFile(Join(Data(), "state.json"));
    EXPECT_TRUE(text.ok());
    auto state = nlohmann::ordered_json::parse(*text);
    state["engines"]["dsda-doom"] = {
        {"versions", {{{"version", "0.29.0"}, {"installed_at", "2026-01-01T00:00:00Z"}, {"path", dir}}}},
        {"current", "0.29.0"}};
    EXPECT_TRUE(fs->WriteFile(Join(Data(), "state.json"), state.dump(2), 0644).ok());
    return dir;
  }

  Sandbox sb_;
  std::string base_;
};

TEST_F(WindowsShell, EverydayCommandsAndTheEngineArgumentVector) {
  auto version = sb_.Run({"version"});
  ASSERT_EQ(version.status, 0) << version.err;
  EXPECT_THAT(version.out, StartsWith("v"));

  auto init = sb_.Run({"init"});
  ASSERT_EQ(init.status, 0) << init.err;
  EXPECT_THAT(init.out, HasSubstr("Data:    " + Data() + "\n"));
  EXPECT_THAT(init.out, HasSubstr("Default profile: " + Join(Config(), "profiles", "default.toml") + "\n"));
  EXPECT_FALSE(testsupport::ReadFileOrEmpty(Join(Config(), "config.toml")).empty());

  const std::string wad = Join(base_, "My WADs \xc3\xa9", "doom2.wad");
  testsupport::WriteFileOrDie(wad, kEmptyIWAD);
  auto imported = sb_.Run({"iwad", "import", wad});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "Imported DOOM2 (doom2.wad)\n");
  EXPECT_EQ(testsupport::ReadFileOrEmpty(Join(Data(), "iwads", "doom2.wad")), kEmptyIWAD);

  auto shown = sb_.Run({"profile", "show", "--engine", "dsda-doom"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_THAT(shown.out, HasSubstr("=== dsda-doom.cfg ===\n"));

  const std::string dir = InstallStandIn();
  const std::string exe = Join(dir, "dsda-doom.exe");
  const std::string iwad = Join(Data(), "iwads", "doom2.wad");
  auto dry = sb_.Run({"launch", "dsda-doom", "--dry-run", "--iwad", "Doom2", "--", "-warp", "1"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  EXPECT_THAT(dry.out,
              StartsWith("DRY RUN\nargv: [" + exe + " -iwad " + iwad + " -config " + Join(dir, "dsda-doom.cfg") + " "));
  EXPECT_EQ(testsupport::ReadFileOrEmpty(Join(dir, "argv.txt")), "");  // nothing ran

  // Arguments that a naive command line would split or unquote.
  const std::vector<std::string> extra = {Join(base_, "My WADs \xc3\xa9", "map one.wad"),
                                          "say \"hi\"",
                                          "ends in backslash\\",
                                          "",
                                          "a\\\\\"b",
                                          "-exit",
                                          "0"};
  std::vector<std::string> args = {"launch", "dsda-doom", "--iwad", "doom2", "--no-diff", "--"};
  args.insert(args.end(), extra.begin(), extra.end());
  auto run = sb_.Run(args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("stand-in engine ran"));
  std::vector<std::string> got;
  const std::string lines = testsupport::ReadFileOrEmpty(Join(dir, "argv.txt"));
  for (std::size_t pos = 0; pos < lines.size();) {
    const auto nl = lines.find('\n', pos);
    got.push_back(lines.substr(pos, nl - pos));
    pos = nl + 1;
  }
  ASSERT_GE(got.size(), extra.size() + 2);
  EXPECT_EQ(got[0], "-iwad");
  EXPECT_EQ(got[1], iwad);
  EXPECT_EQ(std::vector<std::string>(got.end() - static_cast<long>(extra.size()), got.end()), extra);
  EXPECT_FALSE(testsupport::ReadFileOrEmpty(Join(dir, "dsda-doom.cfg")).empty());
}

TEST_F(WindowsShell, StartedFromTheDesktopShellExplainsItselfAndExits) {
  auto r = testsupport::RunProgram({HostPath(DESKTOP_STANDIN), GorvikBinary(), "version"}, sb_.env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n");
}

}  // namespace
}  // namespace gorvik::blackbox
