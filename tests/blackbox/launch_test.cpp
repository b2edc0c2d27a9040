// The launch command through the binary, with a shell script standing in
// for the DSDA-Doom executable.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/blackbox/launch_env.h"

namespace gorvik::blackbox {
namespace {

namespace fs = std::filesystem;

// Like an engine on a clean exit, rewrites the file given after "-config":
// every setting it was handed, without comments, with the changes given as
// "-set key=value" pairs. Writes one line to each output stream and exits
// with the status given after "-exit" (0 without).
constexpr const char* kStandIn = R"(#!/bin/sh
cfg=
sets=
code=0
while [ $# -gt 0 ]; do
  case "$1" in
    -config) cfg=$2; shift ;;
    -set) sets="$sets $2"; shift ;;
    -exit) code=$2; shift ;;
  esac
  shift
done
grep -v -e '^#' -e '^$' "$cfg" > "$cfg.new"
for kv in $sets; do
  grep -v "^${kv%%=*} " "$cfg.new" > "$cfg.tmp"
  echo "${kv%%=*} ${kv#*=}" >> "$cfg.tmp"
  mv "$cfg.tmp" "$cfg.new"
done
mv "$cfg.new" "$cfg"
echo "stand-in engine ran"
echo "stand-in engine warning" >&2
exit $code
)";

// A WAD header with no lumps.
const std::string kEmptyIWAD("IWAD\0\0\0\0\x0c\0\0\0", 12);

class Launch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sb_.Run({"init"}).status, 0);
    WriteExecutable(engineDir_ + "/dsda-doom", kStandIn);
    testsupport::WriteFileOrDie(sb_.Data() + "/iwads/doom2.wad", kEmptyIWAD);
    WriteDsdaState(
        sb_, engineDir_, "0.29.0",
        "[{\"name\": \"DOOM2\", \"filename\": \"doom2.wad\", \"sha256\": \"" + std::string(64, 'a') + "\"}]");
  }

  std::string Cfg() const { return engineDir_ + "/dsda-doom.cfg"; }

  Sandbox sb_;
  const std::string engineDir_ = sb_.Root() + "/engines/dsda-doom/0.29.0";
};

TEST_F(Launch, DryRunPrintsArgvAndRenderedFilesAndTouchesNothing) {
  auto shown = sb_.Run({"profile", "show", "--engine", "dsda-doom"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  std::string files = shown.out;
  // Each rendered file is shown under the path it would be written to.
  for (const char* name : {"dsda-doom.cfg", "gorvik.hud"}) {
    const std::string header = std::string("=== ") + name + " ===\n";
    const auto at = files.find(header);
    ASSERT_NE(at, std::string::npos) << name;
    files.replace(at, header.size(), std::string("=== ") + name + " -> " + engineDir_ + "/" + name + " ===\n");
  }

  auto r = sb_.Run({"launch", "dsda-doom", "--dry-run", "--iwad", "Doom2", "--", "-warp", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "DRY RUN\nargv: [" + engineDir_ + "/dsda-doom -iwad " + sb_.Data() + "/iwads/doom2.wad -config " +
                       Cfg() + " -hud " + engineDir_ + "/gorvik.hud -save " + sb_.Root() +
                       "/data/dsda-doom/dsda_doom_data/doom2 -warp 1]\n" + files);

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(engineDir_)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"dsda-doom"});
  EXPECT_FALSE(fs::exists(sb_.Root() + "/data/dsda-doom"));
}

TEST_F(Launch, RefusesWhatItCannotLaunch) {
  testsupport::WriteFileOrDie(sb_.Config() + "/profiles/dsda-only.toml",
                              "schema_version = 1\nname = \"dsda-only\"\napplies_to = [\"dsda-doom\"]\n");
  // Version constraints compare the version that would run (the current
  // one, 0.29.0, when none is asked for).
  testsupport::WriteFileOrDie(sb_.Config() + "/profiles/future.toml",
                              "schema_version = 1\nname = \"future\"\napplies_to = [\"dsda-doom >= 0.30\"]\n");
  testsupport::WriteFileOrDie(sb_.Config() + "/profiles/recent.toml",
                              "schema_version = 1\nname = \"recent\"\napplies_to = [\"dsda-doom >= 0.29\"]\n");
  auto recent = sb_.Run({"launch", "dsda-doom", "--iwad", "doom2", "--profile", "recent", "--dry-run"});
  EXPECT_EQ(recent.status, 0) << recent.err;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"launch", "dsda-doom"},
       "gorvik: launch: no IWAD specified and no default_iwad in config (set with `gorvik config set default_iwad "
       "<name>` or pass --iwad)\n"},
      {{"launch", "unknown", "--iwad", "doom2"}, "gorvik: unknown engine \"unknown\" (known: [dsda-doom gzdoom])\n"},
      {{"launch", "DSDA-DOOM", "--iwad", "doom2", "--profile", "dsda-only"},
       "gorvik: launch: profile \"dsda-only\" does not apply to DSDA-DOOM\n"},
      {{"launch", "dsda-doom", "--iwad", "doom2", "--profile", "future"},
       "gorvik: launch: profile \"future\" does not apply to dsda-doom\n"},
      {{"launch", "dsda-doom", "--iwad", "tnt"},
       "gorvik: launcher: IWAD tnt not registered (run `gorvik iwad import <path>`)\n"},
      {{"launch", "gzdoom", "--iwad", "doom2"},
       "gorvik: launcher: engine gzdoom is not installed (run `gorvik engine install gzdoom`)\n"},
      {{"launch", "dsda-doom", "--iwad", "doom2", "--version", "0.28.0"},
       "gorvik: launcher: dsda-doom@0.28.0 is not installed\n"},
  };
  for (const Case& c : cases) {
    auto r = sb_.Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.out, "") << c.args[1];
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(fs::exists(Cfg()));
}

TEST_F(Launch, ReportsWhatThePlayerChangedDuringEachSession) {
  ASSERT_EQ(sb_.Run({"config", "set", "default_iwad", "doom2"}).status, 0);
  const std::string ran = "stand-in engine ran\n";
  const std::string keep =
      "Your profile sets these again at the next launch; keep them by setting them in profile \"default\" (`gorvik "
      "profile edit default`)\n";

  // First launch: only settings the engine added, which a plain diff leaves out.
  auto r = sb_.Run({"launch", "dsda-doom", "--", "-set", "sens=10", "-set", "gone=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ran);
  EXPECT_EQ(r.err, "stand-in engine warning\n");
  EXPECT_FALSE(fs::exists(Cfg() + ".gorvik-pre"));
  EXPECT_FALSE(fs::exists(Cfg() + ".gorvik-backup"));

  r = sb_.Run({"launch", "dsda-doom", "--", "-set", "sens=20"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ran + "Changes during this session:\n  sens  10 \u2192 20\n" + keep);
  const std::string firstExit = testsupport::ReadFileOrEmpty(Cfg() + ".gorvik-pre");
  EXPECT_TRUE(firstExit.ends_with("\nsens 10\ngone 1\n")) << firstExit;
  EXPECT_EQ(testsupport::ReadFileOrEmpty(Cfg() + ".gorvik-backup"), firstExit);
  // The engine was handed its settings from last time beside the profile's.
  EXPECT_TRUE(testsupport::ReadFileOrEmpty(Cfg()).ends_with("\ngone 1\nsens 20\n"));

  r = sb_.Run({"launch", "dsda-doom", "--full-diff", "--", "-set", "sens=30", "-set", "new=1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ran + "Changes during this session:\n  + new   1\n  sens  20 \u2192 30\n" + keep);
  EXPECT_EQ(testsupport::ReadFileOrEmpty(Cfg() + ".gorvik-backup"), firstExit);

  r = sb_.Run({"launch", "dsda-doom", "--no-diff", "--", "-set", "sens=40"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ran);

  // A non-zero exit still shows the diff, then fails the command.
  r = sb_.Run({"launch", "dsda-doom", "--", "-set", "sens=50", "-exit", "3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, ran + "Changes during this session:\n  sens  40 \u2192 50\n" + keep);
  EXPECT_EQ(r.err, "stand-in engine warning\ngorvik: exit status 3\n");

  // Turned off in the configuration file, and no flag turns it back on.
  const std::string configFile = sb_.Config() + "/config.toml";
  testsupport::WriteFileOrDie(configFile, testsupport::ReadFileOrEmpty(configFile) + "show_session_diff = false\n");
  r = sb_.Run({"launch", "dsda-doom", "--full-diff", "--", "-set", "sens=60"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ran);
}

TEST_F(Launch, MissingEngineBinaryIsReportedBeforeAnythingIsWritten) {
  fs::remove(engineDir_ + "/dsda-doom");
  auto r = sb_.Run({"launch", "dsda-doom", "--iwad", "doom2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "gorvik: launcher: engine binary missing at " + engineDir_ +
                       "/dsda-doom \u2014 try reinstalling the engine (`gorvik engine install dsda-doom@0.29.0`)\n");
  EXPECT_TRUE(fs::is_empty(engineDir_));
}

}  // namespace
}  // namespace gorvik::blackbox
