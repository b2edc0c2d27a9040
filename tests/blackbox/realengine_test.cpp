// Debian's real DSDA-Doom 0.25.6 through the binary, linked with
// "engine link" and run headless with nothing between gorvik and the engine
// but the environment: it plays a one-second demo to the end with the
// built-in profile, changes a setting as a player would (-update), and
// gorvik reports exactly the player's changes. Skipped where the engine or
// the Freedoom IWAD is not installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/blackbox/launch_env.h"

namespace gorvik::blackbox {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEngine = kRealDSDA;
constexpr const char* kIWAD = kFreedoom2;

// The value of a setting in a file the engine wrote ("key   value" lines).
std::string SettingIn(const std::string& text, const std::string& key) {
  std::size_t at = 0;
  while ((at = text.find(key, at)) != std::string::npos) {
    const bool lineStart = at == 0 || text[at - 1] == '\n';
    const std::size_t end = text.find('\n', at);
    std::string rest =
        text.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
    if (lineStart && !rest.empty() && rest[0] == ' ') return rest.substr(rest.find_first_not_of(' '));
    at += key.size();
  }
  return "";
}

// Every "key value" line of a file the engine wrote, by key.
std::map<std::string, std::string> SettingsIn(const std::string& text) {
  std::map<std::string, std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::size_t gap = line.find(' ');
    if (line.empty() || line[0] == '#' || gap == std::string::npos) continue;
    const std::size_t value = line.find_first_not_of(' ', gap);
    out[line.substr(0, gap)] = value == std::string::npos ? "" : line.substr(value);
  }
  return out;
}

// The text after "-save" in a dry run's argv line.
std::string PlannedSaveDir(const std::string& dryRun) {
  const std::size_t at = dryRun.find(" -save ");
  if (at == std::string::npos) return "";
  const std::size_t from = at + 7;
  return dryRun.substr(from, dryRun.find_first_of(" ]", from) - from);
}

class RealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* path : {kEngine, kIWAD}) {
      if (!fs::exists(path)) GTEST_SKIP() << path << " is not installed (apt-get install dsda-doom freedoom)";
    }
    // OpenGL, as the built-in profile asks, renders without a display here.
    sb_.env["SDL_VIDEODRIVER"] = "offscreen";
    sb_.env["SDL_AUDIODRIVER"] = "dummy";
    // A private copy of the engine (it finds its data in the system's data
    // directory), so that nothing the tests do can reach the system's binary.
    fs::create_directories(binDir_);
    // The engine makes its own directory in the home, but not the home.
    fs::create_directories(sb_.Root() + "/home");
    fs::copy_file(kEngine, binary_);
    testsupport::WriteFileOrDie(demo_, TinyDemo());
  }

  testsupport::ProgramResult Run(const std::vector<std::string>& args, int want = 0) {
    auto r = sb_.Run(args);
    std::string line = "gorvik";
    for (const auto& a : args) line += " " + a;
    EXPECT_EQ(r.status, want) << line << "\nstdout:\n" << r.out << "\nstderr:\n" << r.err;
    return r;
  }
  testsupport::ProgramResult Play(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"launch", "dsda-doom", "--", "-nosound", "-fastdemo", demo_};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  Sandbox sb_;
  const std::string binDir_ = sb_.Root() + "/opt/dsda";
  const std::string binary_ = binDir_ + "/dsda-doom";
  const std::string demo_ = sb_.Root() + "/tiny.lmp";
};

TEST_F(RealEngine, LinkedEngineRunsTheBuiltinProfileAndReportsOnlyThePlayersChanges) {
  Run({"init"});
  EXPECT_EQ(Run({"engine", "link", "dsda-doom", binary_}).out, "Linked dsda-doom@0.25.6 -> " + binary_ + "\n");
  const std::string engineDir = sb_.Data() + "/engines/dsda-doom/0.25.6";
  EXPECT_EQ(Run({"engine", "list"}).out, "dsda-doom:\n  * 0.25.6\t" + engineDir + "\tlinked: " + binary_ + "\n");
  Run({"iwad", "import", kIWAD});
  Run({"config", "set", "default_iwad", "freedoom2"});
  const std::string saveDir = PlannedSaveDir(Run({"launch", "dsda-doom", "--dry-run"}).out);
  ASSERT_NE(saveDir, "");
  const std::string cfg = engineDir + "/dsda-doom.cfg";
  const std::string report = "Changes during this session:\n";

  // The built-in profile (sensitivity 10, the HUD lump) runs to the end of
  // the demo; the player's change is reported against the rendered value.
  auto first = Play({"-update", "mouse_sensitivity_horiz=20"});
  const std::string keep =
      "Your profile sets these again at the next launch; keep them by setting them in profile \"default\" (`gorvik "
      "profile edit default`)\n";
  EXPECT_TRUE(first.out.ends_with(report + "  mouse_sensitivity_horiz  10 \u2192 20\n" + keep)) << first.out;
  EXPECT_EQ(SettingIn(testsupport::ReadFileOrEmpty(cfg), "mouse_sensitivity_horiz"), "20");
  EXPECT_TRUE(fs::exists(engineDir + "/gorvik.hud"));
  EXPECT_FALSE(fs::exists(binDir_ + "/dsda-doom.cfg"));
  EXPECT_EQ(fs::directory_iterator(binDir_)->path(), binary_);

  // The player changes nothing: nothing is reported, although the profile
  // (10) differs from what the engine left (20).
  auto quiet = Play();
  EXPECT_EQ(quiet.out.find(report), std::string::npos) << quiet.out;
  EXPECT_EQ(SettingIn(testsupport::ReadFileOrEmpty(cfg), "mouse_sensitivity_horiz"), "10");

  // A profile change between sessions is not the player's either.
  testsupport::WriteFileOrDie(sb_.Config() + "/profiles/default.toml",
                              "schema_version = 1\nname = \"default\"\napplies_to = [\"dsda-doom >= 0.25\"]\n\n"
                              "[mouse]\nsensitivity = 14.0\n");
  auto changedProfile = Play();
  EXPECT_EQ(changedProfile.out.find(report), std::string::npos) << changedProfile.out;
  EXPECT_EQ(SettingIn(testsupport::ReadFileOrEmpty(cfg), "mouse_sensitivity_horiz"), "14");

  // A later change in the game is reported against the new rendered value.
  auto later = Play({"-update", "mouse_sensitivity_horiz=25"});
  EXPECT_TRUE(later.out.ends_with(report + "  mouse_sensitivity_horiz  14 \u2192 25\n" + keep)) << later.out;

  // The engine made its own home directory meanwhile; the saves stay put.
  EXPECT_TRUE(fs::exists(sb_.Root() + "/home/.dsda-doom"));
  EXPECT_EQ(PlannedSaveDir(Run({"launch", "dsda-doom", "--dry-run"}).out), saveDir);

  // doctor checks that the linked binary is still there and runnable.
  EXPECT_NE(Run({"doctor"}).out.find("ok   engine dsda-doom@0.25.6 (linked: " + binary_ + ")\n"), std::string::npos);
  fs::permissions(binary_, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::remove);
  auto sick = Run({"doctor"}, 1);
  EXPECT_NE(sick.out.find("FAIL engine dsda-doom@0.25.6: linked binary missing or not executable (" + binary_ +
                          "); to repair it, link it again"),
            std::string::npos)
      << sick.out;
  fs::permissions(binary_, fs::perms::owner_exec, fs::perm_options::add);

  // Uninstalling drops gorvik's record and its own files, never the binary.
  EXPECT_EQ(Run({"engine", "uninstall", "dsda-doom@0.25.6"}).out, "Uninstalled dsda-doom@0.25.6\n");
  EXPECT_FALSE(fs::exists(engineDir));
  EXPECT_TRUE(fs::exists(binary_));
  EXPECT_EQ(Run({"engine", "uninstall", "dsda-doom@0.25.6"}, 1).err,
            "gorvik: uninstall: dsda-doom@0.25.6 is not installed\n");
}

// A player's own rich config from before gorvik: hexadecimal colours, values
// the engine normalises on load, Windows line endings, a Latin-1 byte and a
// line of over a megabyte. Three launches in which the player changes
// nothing report nothing, and every setting the profile does not cover
// survives.
TEST_F(RealEngine, UnchangedSessionsOverAPlayersOwnConfigReportNothing) {
  Run({"init"});
  Run({"engine", "link", "dsda-doom", binary_});
  Run({"iwad", "import", kIWAD});
  Run({"config", "set", "default_iwad", "freedoom2"});
  const std::string cfg = sb_.Data() + "/engines/dsda-doom/0.25.6/dsda-doom.cfg";
  const std::string longMacro(1 << 21, 'x');
  testsupport::WriteFileOrDie(cfg,
                              "# my config\r\n"
                              "mapcolor_back                  0xf7\r\n"
                              "mapcolor_grid                  0x68\r\n"
                              "default_compatibility_level    -1\r\n"
                              "mus_portmidi_reverb_level      -1\r\n"
                              "mus_portmidi_chorus_level      -1\r\n"
                              "hud_displayed                  1\r\n"
                              "chat_macro1                    \"J\xf6rg\"\r\n"
                              "chat_macro0                    \"" +
                                  longMacro + "\"\r\n");
  const std::string report = "Changes during this session:\n";
  const std::string notice =
      "gorvik: no effect on this engine version (it does not know them): gameplay.autosave_on_level_start "
      "(dsda_config_auto_save), fake_contrast_mode, gl_fade_mode\n";
  std::map<std::string, std::string> afterFirst;
  for (int i = 0; i < 10; ++i) {
    // Three launches as the player runs them, then seven quicker ones.
    auto r = i < 3 ? Play() : Play({"-nodraw"});
    EXPECT_EQ(r.out.find(report), std::string::npos) << "launch " << i << ":\n" << r.out;
    // Said once for this engine version and profile, not at every launch.
    EXPECT_EQ(r.out.find(notice) != std::string::npos, i == 0) << "launch " << i << ":\n" << r.out;
    const std::string now = testsupport::ReadFileOrEmpty(cfg);
    EXPECT_EQ(SettingIn(now, "mapcolor_back"), "247");
    EXPECT_EQ(SettingIn(now, "hud_displayed"), "1");
    if (i == 0) afterFirst = SettingsIn(now);
  }
  // Every setting and binding the engine keeps, the player's own among
  // them, is as it was after the first launch.
  EXPECT_EQ(SettingsIn(testsupport::ReadFileOrEmpty(cfg)), afterFirst);
  EXPECT_EQ(afterFirst["mapcolor_grid"], "104");
  EXPECT_GT(afterFirst.size(), 300u);
  // A change the player makes in the game is still reported.
  auto changed = Play({"-update", "hud_displayed=0"});
  EXPECT_TRUE(changed.out.find(report + "  hud_displayed  1 \u2192 0\nYour profile sets these again") !=
              std::string::npos)
      << changed.out;
  // doctor keeps naming what has no effect.
  const std::string doctor = Run({"doctor"}).out;
  EXPECT_NE(doctor.find("info engine dsda-doom@0.25.6: no effect on this engine version (it does not know them), "
                        "profile \"default\": gameplay.autosave_on_level_start (dsda_config_auto_save)"),
            std::string::npos)
      << doctor;
  EXPECT_NE(testsupport::ReadFileOrEmpty(cfg + ".gorvik-backup").find(longMacro), std::string::npos);
}

// A player who used DSDA-Doom before gorvik: the first launch of the linked
// engine starts from the player's own ~/.dsda-doom/dsda-doom.cfg (0.25.x
// reads nothing else), keeps every setting and binding slot the profile does
// not set, and never writes to that file.
TEST_F(RealEngine, TheFirstLaunchStartsFromThePlayersOwnConfigAndLeavesItAlone) {
  const std::string theirs = sb_.Root() + "/home/.dsda-doom/dsda-doom.cfg";
  const std::string player =
      "# Doom config file\n"
      "# Format:\n"
      "# variable   value\n"
      "screen_resolution              \"1920x1080\"\n"
      "default_compatibility_level    2\n"
      "mouse_sensitivity_horiz        20\n"
      "autorun                        0\n"
      "hud_displayed                  0\n"
      "mapcolor_back                  0xf7\n"
      "chatmacro1                     \"J\xf6rg\"\n"
      "input_fire                     157 -1 5 | 157 0 5 | 102 0 7\n"
      "input_forward                  119,173 2 11 | 0 -1 -1 | 119 -1 3\n"
      "input_use                      101 -1 0 | 32 -1 0 | 32 -1 0\n"
      "input_map                      9 -1 6 | 109 -1 -1 | 9 -1 6\n";
  fs::create_directories(sb_.Root() + "/home/.dsda-doom");
  testsupport::WriteFileOrDie(theirs, player);

  Run({"init"});
  EXPECT_EQ(Run({"engine", "link", "dsda-doom", binary_}).out, "Linked dsda-doom@0.25.6 -> " + binary_ +
                                                                   "\nIts first launch starts from your settings in " +
                                                                   theirs + " (gorvik only reads that file)\n");
  Run({"iwad", "import", kIWAD});
  Run({"config", "set", "default_iwad", "freedoom2"});
  EXPECT_NE(
      Run({"doctor"})
          .out.find("info engine dsda-doom@0.25.6: its first launch starts from your settings in " + theirs + "\n"),
      std::string::npos);

  // The dry run shows what changes in the player's settings.
  auto dry = Run({"launch", "dsda-doom", "--dry-run"});
  EXPECT_NE(dry.out.find("Starting from your settings in " + theirs + "\n"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("- mouse_sensitivity_horiz        20\n- autorun                        0\n"
                         "+ mouse_sensitivity_horiz        10\n+ autorun                        1\n"),
            std::string::npos)
      << dry.out;
  EXPECT_NE(dry.out.find("- input_use                      101 -1 0 | 32 -1 0 | 32 -1 0\n"
                         "+ input_use                      32 -1 0 | 32 -1 0 | 32 -1 0\n"),
            std::string::npos)
      << dry.out;
  auto whole = Run({"launch", "dsda-doom", "--dry-run", "--full"});
  EXPECT_NE(whole.out.find("=== dsda-doom.cfg -> " + sb_.Data() + "/engines/dsda-doom/0.25.6/dsda-doom.cfg ===\n" +
                           "# Doom config file\n"),
            std::string::npos)
      << whole.out;

  auto first = Play();
  EXPECT_NE(first.out.find("Starting from your settings in " + theirs + "\n"), std::string::npos) << first.out;
  EXPECT_EQ(first.out.find("Changes during this session:"), std::string::npos) << first.out;
  EXPECT_EQ(testsupport::ReadFileOrEmpty(theirs), player);

  const std::string cfg = sb_.Data() + "/engines/dsda-doom/0.25.6/dsda-doom.cfg";
  const std::map<std::string, std::string> kept = SettingsIn(testsupport::ReadFileOrEmpty(cfg));
  // The player's own: what the profile does not set, every slot of a binding.
  EXPECT_EQ(kept.at("screen_resolution"), "\"1920x1080\"");
  EXPECT_EQ(kept.at("default_compatibility_level"), "2");
  EXPECT_EQ(kept.at("hud_displayed"), "0");
  EXPECT_EQ(kept.at("mapcolor_back"), "247");
  EXPECT_EQ(kept.at("input_forward"), "119,173 2 11 | 0 -1 -1 | 119 -1 3");
  EXPECT_EQ(kept.at("input_map"), "9 -1 6 | 109 -1 -1 | 9 -1 6");
  // The profile's: sensitivity, autorun, fire on the first mouse button, use
  // on the space bar, in the first input profile only.
  EXPECT_EQ(kept.at("mouse_sensitivity_horiz"), "10");
  EXPECT_EQ(kept.at("autorun"), "1");
  EXPECT_EQ(kept.at("input_fire"), "157 0 5 | 157 0 5 | 102 0 7");
  EXPECT_EQ(kept.at("input_use"), "32 -1 0 | 32 -1 0 | 32 -1 0");

  // Said once; the next launch goes on from gorvik's own file.
  auto second = Play({"-update", "hud_displayed=1"});
  EXPECT_EQ(second.out.find("Starting from your settings"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("  hud_displayed  0 \u2192 1\n"), std::string::npos) << second.out;
  EXPECT_EQ(testsupport::ReadFileOrEmpty(theirs), player);
  EXPECT_NE(Run({"doctor"})
                .out.find("info engine dsda-doom@0.25.6 started from your settings in " + theirs +
                          " (gorvik only reads that file)\n"),
            std::string::npos);
}

TEST_F(RealEngine, InitFindsTheEngineAndIWADsAndSetsThemUpOnce) {
  const std::string wads = sb_.Root() + "/wads";
  fs::create_directories(wads);
  fs::create_symlink(kIWAD, wads + "/freedoom2.wad");
  sb_.env["GORVIK_ENGINE_DIRS"] = binDir_;
  sb_.env["GORVIK_IWAD_DIRS"] = wads;

  // Without a console: only the list and the commands to run.
  auto listed = Run({"init"});
  EXPECT_TRUE(
      listed.out.ends_with("\nFound on this system:\n"
                           "  engine dsda-doom  " +
                           binary_ +
                           "\n"
                           "  IWAD   FREEDOOM2  " +
                           wads +
                           "/freedoom2.wad (Freedoom: Phase 2)\n"
                           "Set them up with:\n"
                           "  gorvik engine link dsda-doom " +
                           binary_ +
                           "\n"
                           "  gorvik iwad import " +
                           wads +
                           "/freedoom2.wad\n"
                           "or run `gorvik init -y` to set up all of them.\n"))
      << listed.out;
  EXPECT_NE(
      Run({"doctor"})
          .out.find("info found engine dsda-doom at " + binary_ + ": gorvik engine link dsda-doom " + binary_ + "\n"),
      std::string::npos);

  auto accepted = Run({"init", "-y"});
  EXPECT_TRUE(
      accepted.out.ends_with("Linked dsda-doom@0.25.6 -> " + binary_ + "\nImported FREEDOOM2 (freedoom2.wad)\n"))
      << accepted.out;
  EXPECT_EQ(Run({"iwad", "list"}).out, "FREEDOOM2\tfreedoom2.wad\n");

  // Nothing is offered twice.
  auto again = Run({"init", "-y"});
  EXPECT_EQ(again.out.find("Found on this system"), std::string::npos) << again.out;
  EXPECT_EQ(Run({"doctor"}).out.find("info "), std::string::npos);
}

// A map in the UDMF format ("zdoom" namespace), which DSDA-Doom reads only
// from 0.29 on: the packaged 0.25.6 refuses it and exits 255, so gorvik
// catalogs it for GZDoom, refuses before launching when 0.25.6 is asked for
// anyway, names what runs it, and a linked GZDoom runs it.
TEST_F(RealEngine, UDMFMapsAreRefusedBeforeLaunchAndRunOnAnEngineThatReadsThem) {
  const std::string wad = sb_.Root() + "/maps/udmfbox.wad";
  testsupport::WriteFileOrDie(wad,
                              PWADOf({{"MAP01", ""},
                                      {"TEXTMAP", "namespace = \"zdoom\";\nthing { x = 64.0; y = 64.0; type = 1; }\n"},
                                      {"ENDMAP", ""}}));
  // The engine itself, with nothing in between.
  auto env = sb_.env;
  env["HOME"] = sb_.Root() + "/home";
  auto direct =
      testsupport::RunProgram({binary_, "-iwad", kIWAD, "-file", wad, "-nosound", "-nodraw", "-fastdemo", demo_}, env);
  EXPECT_EQ(direct.status, 255);
  EXPECT_NE((direct.out + direct.err).find("UDMF maps are not supported yet"), std::string::npos)
      << direct.out << direct.err;

  Run({"init"});
  Run({"engine", "link", "dsda-doom", binary_});
  Run({"iwad", "import", kIWAD});
  const std::string cfg = sb_.Data() + "/engines/dsda-doom/0.25.6/dsda-doom.cfg";
  // Cataloging routes the maps to GZDoom; the engine the player names is
  // still checked before anything is written for it.
  auto refused =
      Run({"play", wad, "-y", "--engine", "dsda-doom", "--iwad", "FREEDOOM2", "--", "-nosound", "-fastdemo", demo_}, 1);
  EXPECT_NE(refused.out.find("engine=gzdoom: filled from default_engines priority list, passing over dsda-doom"),
            std::string::npos)
      << refused.out;
  EXPECT_NE(refused.err.find("udmfbox.wad: it holds UDMF maps (namespace \"zdoom\") that DSDA-Doom 0.25.6 cannot "
                             "run; play it with GZDoom (--engine gzdoom) or DSDA-Doom 0.29 or later"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(cfg)) << "nothing was written for the engine, and it never started";

  // What the refusal offers: GZDoom (a stand-in that writes its ini back
  // as GZDoom does).
  const std::string gzdoom = sb_.Root() + "/opt/gzdoom/gzdoom";
  fs::create_directories(sb_.Root() + "/opt/gzdoom");
  fs::copy_file(GZDOOM_STANDIN, gzdoom);
  Run({"engine", "link", "gzdoom", gzdoom, "--version", "4.11.3"});
  Run({"play", "udmfbox", "--engine", "gzdoom", "-y", "--iwad", "FREEDOOM2"});
  const std::string args = testsupport::ReadFileOrEmpty(sb_.Root() + "/opt/gzdoom/args.txt");
  EXPECT_NE(args.find("/udmfbox.wad\n"), std::string::npos) << args;
  EXPECT_NE(args.find("-iwad\n" + sb_.Data() + "/iwads/"), std::string::npos) << args;
}

}  // namespace
}  // namespace gorvik::blackbox
