// Status bars through the binary: the store, the per-WAD choice and the
// defaults per IWAD, per engine and for all WADs, seen in the argument
// vector the engine receives (a stand-in script), and one run of the real
// DSDA-Doom loading a status-bar PWAD.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/blackbox/launch_env.h"

namespace gorvik::blackbox {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFileOrEmpty;
using testsupport::WriteFileOrDie;

// Writes its arguments, one per line, beside itself.
constexpr const char* kStandIn = "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct World {
  Sandbox sb;
  std::string engineDir = sb.Root() + "/engines/dsda-doom/0.29.0";
  std::string store = sb.Data() + "/statusbars";

  World() {
    EXPECT_EQ(sb.Run({"init"}).status, 0);
    WriteExecutable(engineDir + "/dsda-doom", kStandIn);
    WriteFileOrDie(sb.Data() + "/iwads/doom2.wad", std::string("IWAD\0\0\0\0\x0c\0\0\0", 12));
    WriteDsdaState(
        sb, engineDir, "0.29.0",
        "[{\"name\": \"DOOM2\", \"filename\": \"doom2.wad\", \"sha256\": \"" + std::string(64, 'a') + "\"}]");
    for (const char* bar : {"own.wad", "iwad.wad", "engine.pk3", "global.WAD", "gz.pk3"}) {
      WriteFileOrDie(sb.Root() + "/bars/" + bar, OneLumpPWAD("STBAR", bar));
    }
    WriteFileOrDie(sb.Root() + "/Sky Forge.wad", OneLumpPWAD("MAP01", "map"));
    WriteFileOrDie(sb.Root() + "/extra.wad", OneLumpPWAD("EXTRA", "x"));
  }

  testsupport::ProgramResult Run(const std::vector<std::string>& args, int want = 0) {
    return RunExpecting(sb, args, want);
  }
  std::string Bar(const std::string& name) const { return sb.Root() + "/bars/" + name; }
  // The "-file" group the engine received when sky-forge was played.
  std::string Files(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"play", "sky-forge", "-y"};
    args.insert(args.end(), extra.begin(), extra.end());
    fs::remove(engineDir + "/args.txt");
    Run(args);
    const std::string got = ReadFileOrEmpty(engineDir + "/args.txt");
    const auto at = got.find("-file\n");
    EXPECT_EQ(got.find("-file\n", at + 1), std::string::npos) << "one -file group:\n" << got;
    if (at == std::string::npos) return "";
    std::string group;
    for (std::size_t i = at + 6; i < got.size() && got[i] != '-';) {
      const std::size_t nl = got.find('\n', i);
      if (nl == std::string::npos) break;
      group += got.substr(i, nl - i) + " ";
      i = nl + 1;
    }
    return group;
  }
};

TEST(StatusBar, LayersReachTheEngineArgumentVector) {
  World w;
  w.Run({"play", w.sb.Root() + "/Sky Forge.wad", "-y"});
  const std::string wad = w.sb.Data() + "/wads/sky-forge/Sky Forge.wad ";
  EXPECT_EQ(w.Files(), wad);

  // The global default, then the engine's, then the IWAD's: each layer wins
  // over the ones after it; the file is loaded after the WAD's own.
  EXPECT_EQ(w.Run({"wad", "statusbar", "set-default", w.Bar("global.WAD")}).out,
            "Default status bar set to global.WAD\n");
  EXPECT_EQ(w.Files(), wad + w.store + "/global.WAD ");
  auto r = w.Run({"wad", "statusbar", "set-default", w.Bar("gz.pk3"), "--engine", "gzdoom"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(w.Files(), wad + w.store + "/global.WAD ");
  r = w.Run({"wad", "statusbar", "set-default", w.Bar("gz.pk3"), "--engine", "GZDoom"});
  EXPECT_EQ(r.err,
            "gorvik: warning: \"GZDoom\" is not an engine id (dsda-doom, gzdoom); this default applies to no launch\n");
  w.Run({"wad", "statusbar", "clear-default", "--engine", "GZDoom"});
  w.Run({"wad", "statusbar", "set-default", w.Bar("engine.pk3"), "--engine", "dsda-doom"});
  EXPECT_EQ(w.Files(), wad + w.store + "/engine.pk3 ");
  w.Run({"wad", "statusbar", "set-default", w.Bar("iwad.wad"), "--iwad", "DOOM2"});
  EXPECT_EQ(w.Files(), wad + w.store + "/iwad.wad ");
  // IWAD keys match exactly: "doom2" plays DOOM2 but takes the engine's default.
  EXPECT_EQ(w.Files({"--iwad", "doom2"}), wad + w.store + "/engine.pk3 ");
  EXPECT_EQ(w.Run({"wad", "statusbar", "defaults"}).out,
            "global: global.WAD\niwad DOOM2: iwad.wad\nengine dsda-doom: engine.pk3\nengine gzdoom: gz.pk3\n");

  // The WAD's own choice wins; the player's own "-file" files follow it in
  // the same group.
  EXPECT_EQ(w.Run({"wad", "statusbar", "set", "Sky-Forge", w.Bar("own.wad")}).out,
            "Status bar for sky-forge set to own.wad\n");
  EXPECT_EQ(w.Files({"--", "-file", w.sb.Root() + "/extra.wad"}),
            wad + w.store + "/own.wad " + w.sb.Root() + "/extra.wad ");
  EXPECT_EQ(w.Run({"wad", "statusbar", "show", "sky-forge"}).out, "own.wad (per-WAD)\n");

  // "none" suppresses every default.
  w.Run({"wad", "statusbar", "none", "sky-forge"});
  EXPECT_EQ(w.Files(), wad);
  EXPECT_EQ(w.Run({"wad", "statusbar", "show", "sky-forge"}).out, "None (defaults suppressed)\n");

  // A default missing from the store is skipped; the WAD's own choice
  // missing from it stops the launch.
  w.Run({"wad", "statusbar", "clear", "sky-forge"});
  fs::remove(w.store + "/iwad.wad");
  EXPECT_EQ(w.Files(), wad);
  w.Run({"wad", "statusbar", "set", "sky-forge", w.Bar("own.wad")});
  fs::remove(w.store + "/own.wad");
  r = w.Run({"play", "sky-forge", "-y"}, 1);
  EXPECT_TRUE(Has(r.err, "status bar \"own.wad\" not found in store (" + w.store + "/own.wad)")) << r.err;
}

TEST(StatusBar, StoreRefusesClashesAndKeepsItsFiles) {
  World w;
  w.Run({"wad", "statusbar", "set-default", w.Bar("own.wad")});
  // The same bytes again are fine and leave the stored file as it was.
  const auto before = fs::last_write_time(w.store + "/own.wad");
  w.Run({"wad", "statusbar", "set-default", w.Bar("own.wad"), "--iwad", "DOOM2"});
  EXPECT_EQ(fs::last_write_time(w.store + "/own.wad"), before);
  // Other bytes under the same name are refused and nothing changes.
  WriteFileOrDie(w.sb.Root() + "/elsewhere/own.wad", OneLumpPWAD("STBAR", "changed"));
  auto r = w.Run({"wad", "statusbar", "set-default", w.sb.Root() + "/elsewhere/own.wad", "--engine", "dsda-doom"}, 1);
  EXPECT_EQ(r.err, "gorvik: a different \"own.wad\" already exists in the status-bar store; rename the file\n");
  EXPECT_EQ(ReadFileOrEmpty(w.store + "/own.wad"), OneLumpPWAD("STBAR", "own.wad"));
  EXPECT_EQ(w.Run({"wad", "statusbar", "defaults"}).out, "global: own.wad\niwad DOOM2: own.wad\n");
  r = w.Run({"wad", "statusbar", "set-default", w.sb.Root() + "/Sky Forge.zip"}, 1);
  EXPECT_EQ(r.err, "gorvik: status bar must be a .wad/.pk3/.pk7 file, got \".zip\"\n");
  r = w.Run({"wad", "statusbar", "set", "nothing", w.Bar("own.wad")}, 1);
  EXPECT_FALSE(r.err.empty());

  // A text file is no status bar, whatever its name says: it is refused
  // before anything is stored or set.
  WriteFileOrDie(w.Bar("notes.wad"), "my status bar notes\n");
  w.Run({"play", w.sb.Root() + "/Sky Forge.wad", "-y"});
  for (const std::vector<std::string>& args : {std::vector<std::string>{"set-default", w.Bar("notes.wad")},
                                               std::vector<std::string>{"set", "sky-forge", w.Bar("notes.wad")}}) {
    std::vector<std::string> cmd = {"wad", "statusbar"};
    cmd.insert(cmd.end(), args.begin(), args.end());
    r = w.Run(cmd, 1);
    EXPECT_EQ(r.err, "gorvik: status bar \"" + w.Bar("notes.wad") +
                         "\" is not a WAD, PK3 or PK7 file: it starts with neither a WAD header nor a zip or 7z "
                         "signature\n");
  }
  EXPECT_FALSE(fs::exists(w.store + "/notes.wad"));
  EXPECT_EQ(w.Run({"wad", "statusbar", "defaults"}).out, "global: own.wad\niwad DOOM2: own.wad\n");
}

TEST(StatusBar, RealDSDADoomLoadsTheStatusBarLast) {
  for (const char* path : {kRealDSDA, kFreedoom2}) {
    if (!fs::exists(path)) GTEST_SKIP() << path << " is not installed (apt-get install dsda-doom freedoom)";
  }
  Sandbox sb;
  SetUpHeadlessDSDA(sb);
  const std::string demo = sb.Root() + "/tiny.lmp";
  WriteFileOrDie(demo, TinyDemo());
  WriteFileOrDie(sb.Root() + "/tiny.wad", OneLumpPWAD("GORVIKTX", "hello"));
  WriteFileOrDie(sb.Root() + "/widebar.wad", OneLumpPWAD("GORVIKSB", "status bar"));
  RunExpecting(sb, {"wad", "statusbar", "set-default", sb.Root() + "/widebar.wad", "--iwad", "FREEDOOM2"});

  auto r = sb.Run({"play", sb.Root() + "/tiny.wad", "-y", "--iwad", "FREEDOOM2", "--profile", "headless", "--",
                   "-nosound", "-nodraw", "-fastdemo", demo});
  if (r.status != 0 && (r.out + r.err).find("Invalid hud component") != std::string::npos) {
    GTEST_SKIP() << "this build renders HUD components the packaged 0.25.6 refuses";
  }
  ASSERT_EQ(r.status, 0) << "stdout:\n" << r.out << "\nstderr:\n" << r.err;
  // The engine reports each file it adds, in load order.
  const std::string all = r.out + r.err;
  const auto wadAt = all.find("adding " + sb.Data() + "/wads/tiny/tiny.wad");
  const auto barAt = all.find("adding " + sb.Data() + "/statusbars/widebar.wad");
  ASSERT_NE(wadAt, std::string::npos) << all;
  ASSERT_NE(barAt, std::string::npos) << all;
  EXPECT_LT(wadAt, barAt);
}

}  // namespace
}  // namespace gorvik::blackbox
