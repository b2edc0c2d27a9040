// What depends on the engine's version: the HUD components it accepts, the
// version a binary reports, and the file the engine is handed.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/engines/dsda/internal.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/strings.h"
#include "tests/support/fakeenv.h"
#include "tests/support/memfs.h"

namespace gorvik::engines::dsda {
namespace {

TEST(HUDComponents, NewerComponentsOnlyFromTheVersionThatKnowsThem) {
  struct Case {
    std::string_view component, version;
    bool known;
  };
  const Case cases[] = {
      {"free_text", "0.25.6", false},
      {"minimap", "0.25.6", false},
      {"message", "0.25.0", false},
      {"secret_message", "0.25.6", false},
      {"add_offset", "0.25.6", false},
      {"free_text", "0.26.0", true},
      {"minimap", "0.29.4", true},
      {"free_text", "1.0", true},
      // Components every version knows.
      {"stat_totals", "0.25.6", true},
      {"composite_time", "0.1", true},
      {"map_totals", "0.25.6", true},
      // A version that cannot be placed is taken to be the newest.
      {"free_text", "", true},
      {"free_text", "nightly", true},
      {"free_text", "v0.25.6", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HudComponentKnown(c.component, c.version), c.known) << c.component << " @ " << c.version;
  }
}

TEST(HUDComponents, LumpForAnOldVersionLeavesOutOnlyWhatItRefuses) {
  const std::string full = RenderHUDLump("smart");
  EXPECT_EQ(RenderHUDLump("smart", "0.29.4"), full);
  EXPECT_EQ(RenderHUDLump("smart", ""), full);
  const std::string old = RenderHUDLump("smart", "0.25.6");
  std::string want;
  for (const std::string& line : strs::Split(full, "\n")) {
    const std::string first = line.substr(0, line.find(' '));
    if (first == "free_text" || first == "minimap" || first == "message" || first == "secret_message" ||
        first == "add_offset")
      continue;
    want += line + "\n";
  }
  want.pop_back();  // Split leaves an empty last piece
  EXPECT_EQ(old, want);
  EXPECT_TRUE(strs::Contains(old, "doom map\nmap_totals 2 8 top_left 1 1 1 1\nmap_time"));
}

TEST(VersionFromOutput, ReadsTheFirstLine) {
  sys::MemFS fs;
  sys::FakeEnv env;
  Engine e{fs, env, {"linux", "amd64"}};
  EXPECT_EQ(e.VersionArgs(), std::vector<std::string>{"-v"});
  EXPECT_EQ(e.VersionFromOutput("dsda-doom v0.25.6 (https://github.com/kraflab/dsda-doom/)\n"), "0.25.6");
  EXPECT_EQ(e.VersionFromOutput("dsda-doom v0.29.4-rc1\r\n"), "0.29.4-rc1");
  EXPECT_EQ(e.VersionFromOutput("dsda-doom vX (x)\n"), "");
  EXPECT_EQ(e.VersionFromOutput("usage: dsda-doom [options]\n"), "");
  EXPECT_EQ(e.VersionFromOutput("\ndsda-doom v0.25.6\n"), "");  // only the first line counts
}

TEST(LayOver, RenderedValuesTakeTheirPlacesAndEverythingElseStaysByteForByte) {
  sys::MemFS fs;
  sys::FakeEnv env;
  Engine windows{fs, env, {"windows", "amd64"}};
  Engine linux{fs, env, {"linux", "amd64"}};
  profiles::Profile p;
  p.video.resolution = "640x480";
  p.mouse.sensitivity = 10;
  p.keys["fire"] = "mouse1";
  p.keys["move_forward"] = "w";
  p.keys["use"] = "e";
  p.keys["weapon_1"] = "1";
  const std::string rendered = (*windows.RenderConfig(p))[0].contents;
  // A player's file as a Windows player has it.
  const std::string player =
      "# Doom config file\r\n"
      "mapcolor_back                  0xf7\r\n"
      "screen_resolution              \"1920x1080\"\r\n"
      "mouse_sensitivity_horiz        20\r\n"
      "default_compatibility_level    2\r\n"
      "chat_macro1                    \"J\xf6rg\"\r\n"
      "input_fire                     0 0 -1 | 157 0 22 | 157 0 22\r\n"
      "input_forward                  119,173 2 11 | 0 -1 -1 | 119 -1 3\r\n"
      "input_use                      32 -1 0 | 32 -1 0 | 32 -1 0\r\n";
  const std::string want =
      "# Doom config file\r\n"
      "mapcolor_back                  0xf7\r\n"
      "screen_resolution              \"640x480\"\r\n"
      "mouse_sensitivity_horiz        10\r\n"
      "default_compatibility_level    2\r\n"
      "chat_macro1                    \"J\xf6rg\"\r\n"
      "input_fire                     0 0 -1 | 157 0 22 | 157 0 22\r\n"
      "input_forward                  119,173 2 11 | 0 -1 -1 | 119 -1 3\r\n"
      "input_use                      101 -1 0 | 32 -1 0 | 32 -1 0\r\n"
      "mouse_sensitivity_mlook 10\r\n"
      "input_weapon1 49 -1 -1 | 0 -1 -1 | 0 -1 -1\r\n";
  EXPECT_EQ(*windows.LayOver(player, rendered), want);
  // Elsewhere the engine would read a carriage return into a quoted value:
  // lines ending in one end in a line feed; every other line stays.
  std::string posix = want;
  posix.replace(posix.find("\"640x480\"\r\n"), 11, "\"640x480\"\n");
  posix.replace(posix.find("rg\"\r\n"), 5, "rg\"\n");
  EXPECT_EQ(*linux.LayOver(player, rendered), posix);
  // Laying over its own result again changes nothing.
  EXPECT_EQ(*windows.LayOver(want, rendered), want);
  // Nothing under it: the rendered file, with its header.
  EXPECT_EQ(*windows.LayOver("", rendered), rendered);
  EXPECT_TRUE(strs::HasPrefix(rendered, "# Generated by Gorvik. Do not edit by hand.\n"));
  // Odd files keep their other lines whole: a megabyte-long line, CR-only
  // endings, a byte-order mark, no last line feed.
  const std::string huge = "chat_macro0 \"" + std::string(2 << 20, 'x') + "\"";
  EXPECT_EQ(*windows.LayOver("a 1\n" + huge + "\nb 2", "mouse_sensitivity_horiz 10\n"),
            "a 1\n" + huge + "\nb 2\nmouse_sensitivity_horiz 10\n");
  EXPECT_EQ(*windows.LayOver("\xEF\xBB\xBF"
                             "mouse_sensitivity_horiz 5\r# c\ra 1\r",
                             "mouse_sensitivity_horiz 10\n"),
            "\xEF\xBB\xBF"
            "mouse_sensitivity_horiz 10\r# c\ra 1\r");
}

TEST(LayOver, ABindingSetsOnlyTheNumbersTheProfileBinds) {
  struct Case {
    std::string_view file, ours, want;
  };
  const Case cases[] = {
      // A mouse button: only the first profile's mouse number.
      {"0 -1 -1 | 157 0 22 | 157 0 22", "0 0 -1 | 0 -1 -1 | 0 -1 -1", "0 0 -1 | 157 0 22 | 157 0 22"},
      {"157 -1 22 | 157 0 22 | 157 0 22", "0 0 -1 | 0 -1 -1 | 0 -1 -1", "157 0 22 | 157 0 22 | 157 0 22"},
      // A key: first among the action's keys; the others, the mouse and the
      // controller button stay.
      {"173 2 11 | 0 -1 -1 | 119 -1 3", "119 -1 -1 | 0 -1 -1 | 0 -1 -1", "119 2 11 | 0 -1 -1 | 119 -1 3"},
      {"173,172 2 11", "119 -1 -1 | 0 -1 -1 | 0 -1 -1", "119,172 2 11"},
      {"172,119 -1 -1 | 1 -1 -1", "119 -1 -1 | 0 -1 -1 | 0 -1 -1", "172,119 -1 -1 | 1 -1 -1"},
      // Blanks as the engine writes them or a player typed them.
      {"0  -1\t-1|0 -1 -1|0 -1 -1", "101 -1 -1 | 0 -1 -1 | 0 -1 -1", "101 -1 -1 |0 -1 -1|0 -1 -1"},
      // A value the engine would not read as a binding: the profile's whole.
      {"", "101 -1 -1 | 0 -1 -1 | 0 -1 -1", "101 -1 -1 | 0 -1 -1 | 0 -1 -1"},
      {"junk", "101 -1 -1 | 0 -1 -1 | 0 -1 -1", "101 -1 -1 | 0 -1 -1 | 0 -1 -1"},
  };
  for (const Case& c : cases) EXPECT_EQ(MergeBinding(c.file, c.ours), c.want) << c.file;
}

TEST(PlayerConfig, WhereEachVersionReadsItsSettings) {
  struct Case {
    std::string_view os, version;
    bool dotDirExists;
    std::string xdg, want;
  };
  const Case cases[] = {
      {"linux", "0.25.6", false, "", "/home/p/.dsda-doom/dsda-doom.cfg"},
      {"linux", "0.27.5", false, "/x", "/home/p/.dsda-doom/dsda-doom.cfg"},
      {"darwin", "0.25.6", false, "", "/home/p/.dsda-doom/dsda-doom.cfg"},
      {"linux", "0.28.0", true, "/x", "/home/p/.dsda-doom/dsda-doom.cfg"},
      {"linux", "0.29.4", false, "/x", "/x/dsda-doom/dsda-doom.cfg"},
      {"linux", "0.29.4", false, "", "/home/p/.local/share/dsda-doom/dsda-doom.cfg"},
      {"linux", "nightly", false, "", "/home/p/.local/share/dsda-doom/dsda-doom.cfg"},
      {"darwin", "0.28.3", false, "", "/home/p/Library/Application Support/dsda-doom/dsda-doom.cfg"},
      {"windows", "0.25.6", true, "", "/games/dsda/dsda-doom.cfg"},
      {"windows", "0.29.4", false, "", "/games/dsda/dsda-doom.cfg"},
  };
  for (const Case& c : cases) {
    auto isDir = [&](const std::string& p) {
      return c.dotDirExists && p == sys::filepath::Clean("/home/p/.dsda-doom");
    };
    EXPECT_EQ(PlayerConfigFor(c.os, c.version, "/games/dsda/dsda-doom.exe", "/home/p", c.xdg, isDir),
              sys::filepath::Clean(c.want))
        << c.os << " " << c.version;
  }
  EXPECT_EQ(PlayerConfigFor("linux", "0.25.6", "/usr/games/dsda-doom", "", "", [](const std::string&) { return true; }),
            "");
}

TEST(PistolStart, EachVersionGetsTheFormItReads) {
  sys::MemFS fs;
  sys::FakeEnv env;
  Engine e{fs, env, {"linux", "amd64"}};
  struct Case {
    std::string_view version;
    std::string line;  // in the file, "" for none
    bool option;       // -pistolstart
  };
  const Case cases[] = {
      {"0.25.6", "", true},
      {"0.27.5", "", true},
      {"0.28.0", "dsda_pistol_start 1", false},
      {"0.29.3", "dsda_pistol_start 1", false},
      {"0.29.4", "dsda_always_pistol_start 1", false},
      {"0.30.0", "dsda_always_pistol_start 1", false},
      {"", "dsda_always_pistol_start 1", false},
  };
  profiles::Profile p;
  p.gameplay.pistol_start = true;
  for (const Case& c : cases) {
    const std::string cfg = (*e.RenderConfigFor(p, c.version))[0].contents;
    EXPECT_EQ(strs::Contains(cfg, "pistol_start"), !c.line.empty()) << c.version << "\n" << cfg;
    if (!c.line.empty()) {
      EXPECT_TRUE(strs::Contains(cfg, "\n" + c.line + "\n")) << c.version << "\n" << cfg;
    }
    LaunchRequest req;
    req.version = std::string(c.version);
    req.iwad_path = "/i/doom2.wad";
    req.profile = p;
    auto args = *e.BuildArgs(req);
    EXPECT_EQ(std::find(args.begin(), args.end(), "-pistolstart") != args.end(), c.option) << c.version;
  }
  // Off is the engine's default: no option.
  p.gameplay.pistol_start = false;
  LaunchRequest req;
  req.version = "0.25.6";
  req.profile = p;
  auto args = *e.BuildArgs(req);
  EXPECT_EQ(std::find(args.begin(), args.end(), "-pistolstart"), args.end());
  EXPECT_EQ(e.ProfileSettingOf("dsda_pistol_start"), "gameplay.pistol_start");
}

}  // namespace
}  // namespace gorvik::engines::dsda
