// The play flow through the binary: local files, addresses, idgames paths
// and searches against loopback stand-ins for the idgames archive and the
// release feeds, with a shell script standing in for the engine; the
// catalog and session commands that follow from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>

#include "shared/base/strings.h"
#include "tests/blackbox/launch_env.h"
#include "tests/support/archive_builder.h"
#include "tests/support/fake_github.h"
#include "tests/support/fake_idgames.h"
#include "tests/support/rar_7z.h"
#include "tests/support/terminal_program.h"

namespace gorvik::blackbox {
namespace {

namespace fs = std::filesystem;
using testsupport::ArchiveBuilder;
using testsupport::ReadFileOrEmpty;
using testsupport::WriteFileOrDie;

std::string ZipOf(const std::string& name, const std::string& bytes) {
  return ArchiveBuilder(ArchiveBuilder::Format::kZip).File(name, bytes).File("readme.txt", "hello").Build();
}

// Writes its arguments, one per line, beside itself and exits. Given
// "-crash", it changes a setting in its configuration file as a player would
// and exits with status 3; given "-ingame", it changes the mouse
// sensitivity and the renderer as a player would in the menu, and exits 0.
constexpr const char* kEngine = R"(#!/bin/sh
for a in "$@"; do echo "$a"; done > "$(dirname "$0")/args.txt"
cfg=
crash=
ingame=
while [ $# -gt 0 ]; do
  case "$1" in
    -config) cfg=$2; shift ;;
    -crash) crash=1 ;;
    -ingame) ingame=1 ;;
  esac
  shift
done
if [ -n "$ingame" ]; then
  sed -i -e 's/^mouse_sensitivity_horiz .*/mouse_sensitivity_horiz 25/' -e 's/^videomode .*/videomode "Software"/' "$cfg"
fi
if [ -n "$crash" ]; then
  sed -i 's/^mouse_sensitivity_horiz .*/mouse_sensitivity_horiz 77/' "$cfg"
  exit 3
fi
)";

const std::string kEmptyIWAD("IWAD\0\0\0\0\x0c\0\0\0", 12);

struct World {
  testsupport::FakeGitHub gh;
  testsupport::FakeIdgames idg;
  Sandbox sb;
  std::string engineDir = sb.Root() + "/engines/dsda-doom/0.29.0";

  World() {
    idg.Add({1, "levels/doom2/a-c/", "av.zip", "Alien Vendetta", "Anders Johnsen", "2001-06-15",
             ZipOf("av.wad", TinyPWAD({"MAP01", "THINGS"})), ""});
    idg.Add({2, "levels/doom2/a-c/", "alienx.zip", "Alien Excursion", "Someone", "2010-01-01",
             ZipOf("alienx.wad", TinyPWAD({"MAP01"})), ""});
    idg.SetMirror(0, testsupport::FakeIdgames::Mirror::kGood);
    idg.Start();
    gh.Start();
    sb.env["GORVIK_GITHUB_API"] = gh.API();
    sb.env["GORVIK_IDGAMES_API"] = idg.APIURL();
    std::string mirrors;
    for (const auto& m : idg.Mirrors()) mirrors += (mirrors.empty() ? "" : ",") + m;
    sb.env["GORVIK_IDGAMES_MIRRORS"] = mirrors;
    sb.env["TMPDIR"] = TempDir();
    fs::create_directories(TempDir());
    EXPECT_EQ(sb.Run({"init"}).status, 0);
    EXPECT_EQ(sb.Run({"config", "set", "trusted_download_hosts", "127.0.0.1"}).status, 0);
  }

  // DSDA-Doom installed (the stand-in script) and DOOM2 registered.
  void InstallEngineAndIWAD(bool iwad = true) {
    WriteExecutable(engineDir + "/dsda-doom", kEngine);
    WriteFileOrDie(sb.Data() + "/iwads/doom2.wad", kEmptyIWAD);
    WriteDsdaState(
        sb, engineDir, "0.29.0",
        iwad ? "[{\"name\": \"DOOM2\", \"filename\": \"doom2.wad\", \"sha256\": \"" + std::string(64, 'a') + "\"}]"
             : "null");
  }

  testsupport::ProgramResult Run(const std::vector<std::string>& args, int want = 0) {
    return RunExpecting(sb, args, want);
  }

  std::string TempDir() const { return sb.Root() + "/tmp"; }
  std::string EngineArgs() const { return ReadFileOrEmpty(engineDir + "/args.txt"); }
  std::size_t Requests() const { return idg.APIRequests().size() + idg.MirrorRequests(0).size(); }
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Play, LocalWADWithExtraInputAndEngineArgumentsIsCatalogedLaunchedAndRecorded) {
  World w;
  w.InstallEngineAndIWAD();
  const std::string map = w.sb.Root() + "/Sky Forge.wad";
  WriteFileOrDie(map, TinyPWAD({"MAP01"}));
  WriteFileOrDie(w.sb.Root() + "/fix.bex", "Patch File for DeHackEd v3.0\n");

  auto r = w.Run({"play", map, w.sb.Root() + "/fix.bex", "-y", "--", "-fast", "-skill", "4"});
  EXPECT_TRUE(Has(r.out, "Detected: engine=dsda-doom iwad=DOOM2 files=[Sky Forge.wad fix.bex]")) << r.out;
  const std::string args = w.EngineArgs();
  const std::string dir = w.sb.Data() + "/wads/sky-forge";
  EXPECT_TRUE(Has(args, "-file\n" + dir + "/Sky Forge.wad\n")) << args;
  EXPECT_TRUE(Has(args, "-deh\n" + dir + "/fix.bex\n")) << args;
  EXPECT_TRUE(Has(args, "-fast\n-skill\n4\n")) << args;
  EXPECT_TRUE(fs::exists(w.sb.Config() + "/sessions/sky-forge.toml"));
  EXPECT_EQ(w.Run({"wad", "list"}).out, "Name       Engine     IWAD   Title\nsky-forge  dsda-doom  DOOM2\n");
  EXPECT_TRUE(Has(ReadFileOrEmpty(w.sb.Config() + "/wads/sky-forge.toml"), "files = [\"Sky Forge.wad\", \"fix.bex\"]"));
  // No staging directory is left behind in the temporary directory.
  EXPECT_TRUE(fs::is_empty(w.TempDir()));

  // An engine that fails still reports the settings it changed first.
  r = w.Run({"play", "sky-forge", "-y", "--", "-crash"}, 1);
  EXPECT_TRUE(Has(r.out, "Changes during this session:\n  mouse_sensitivity_horiz")) << r.out;
  EXPECT_TRUE(Has(r.err, "exit status 3")) << r.err;

  // The catalog name plays straight away; a dry run says so, after what the
  // engine would get: its files as changes to what is on disk.
  r = w.Run({"play", "sky-forge", "--dry-run", "-y"});
  EXPECT_TRUE(r.out.starts_with("DRY RUN\nargv: [")) << r.out;
  EXPECT_TRUE(Has(r.out, "/dsda-doom.cfg (changes to ")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\nsky-forge \u2014 dry-run\n")) << r.out;
  r = w.Run({"play", "sky-forge", "--dry-run", "--full", "-y"});
  EXPECT_TRUE(Has(r.out, "/dsda-doom.cfg ===\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "(changes to ")) << r.out;

  // --version wins over a version given with --engine.
  r = w.Run({"play", "sky-forge", "-y", "--engine", "dsda-doom@0.28.1", "--version", "0.27.5"}, 1);
  EXPECT_TRUE(Has(r.err, "0.27.5")) << r.err;
  EXPECT_FALSE(Has(r.err, "0.28.1")) << r.err;

  // "--" with nothing before it is no input.
  r = w.Run({"play", "--", "-fast"}, 1);
  EXPECT_EQ(r.err, "gorvik: no WAD input given (usage: gorvik play <input>... [-- <engine-args>...])\n");
}

TEST(Play, IdgamesPathThenCatalogFastPathWithoutNetworkThenRedirect) {
  World w;
  w.InstallEngineAndIWAD();
  auto r = w.Run({"play", "idgames://levels/doom2/a-c/av.zip", "-y"});
  EXPECT_TRUE(Has(w.EngineArgs(), w.sb.Data() + "/wads/av/av.wad\n")) << w.EngineArgs();
  const std::string meta = ReadFileOrEmpty(w.sb.Config() + "/wads/av.toml");
  EXPECT_TRUE(Has(meta, "author = \"Anders Johnsen\"\nyear = \"2001\"")) << meta;
  EXPECT_TRUE(Has(meta, "kind = \"idgames\"")) << meta;

  const std::size_t before = w.Requests();
  r = w.Run({"play", "av", "-y", "--dry-run"});
  EXPECT_TRUE(r.out.starts_with("DRY RUN\n")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\nav \u2014 dry-run\n")) << r.out;
  EXPECT_EQ(w.Requests(), before);  // the stand-in saw nothing

  // A search that finds the same archive uses the cataloged copy.
  r = w.Run({"play", "Vendetta", "--search", "-y", "--dry-run"});
  EXPECT_TRUE(Has(r.out, "Already cataloged as \"av\" \u2014 using cached copy\nav \u2014 dry-run\n")) << r.out;
  EXPECT_EQ(w.idg.MirrorRequests(0).size(), 1u);  // still only the first download
}

TEST(Play, EachFailedMirrorSaysWhyBeforeTheNextIsTried) {
  World w;
  w.InstallEngineAndIWAD();
  // 404, refused, cut off half-way, then good.
  w.idg.SetMirror(0, testsupport::FakeIdgames::Mirror::kNotFound);
  auto r = w.Run({"play", "idgames://levels/doom2/a-c/av.zip", "-y", "--dry-run"});
  EXPECT_TRUE(Has(r.out, "av \u2014 dry-run\n")) << r.out << r.err;
  const std::vector<std::string> mirrors = w.idg.Mirrors();
  std::vector<std::string> lines;
  for (const std::string& line : strs::Split(r.err, "\n")) {
    if (strs::HasPrefix(line, "gorvik: mirror ")) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 3u) << r.err;
  EXPECT_EQ(lines[0], "gorvik: mirror 127.0.0.1 failed: " + mirrors[0] +
                          "levels/doom2/a-c/av.zip: HTTP 404; trying the next mirror");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(Has(lines[i], mirrors[i] + "levels/doom2/a-c/av.zip: ")) << lines[i];
    EXPECT_TRUE(strs::HasSuffix(lines[i], "; trying the next mirror")) << lines[i];
  }
}

// A change made in-game is reported with how to keep it; `profile adopt`
// keeps it (asking first), and the next launch hands the engine the kept
// value instead of putting the old one back.
TEST(Play, ProfileAdoptKeepsWhatThePlayerChangedInGame) {
  World w;
  w.InstallEngineAndIWAD();
  const std::string map = w.sb.Root() + "/sky.wad";
  WriteFileOrDie(map, TinyPWAD({"MAP01"}));
  auto r = w.Run({"play", map, "-y", "--", "-ingame"});
  EXPECT_TRUE(Has(r.out, "Changes during this session:\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "mouse_sensitivity_horiz  10 \u2192 25\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Your profile sets these again at the next launch; keep them with `gorvik profile adopt`\n"))
      << r.out;
  EXPECT_TRUE(Has(ReadFileOrEmpty(w.sb.Config() + "/sessions/sky.toml"), "[changes]\n")) << "recorded in the session";

  // Not on a console and no -y: what would be written is shown, nothing is.
  const std::string profile = w.sb.Config() + "/profiles/default.toml";
  const std::string before = ReadFileOrEmpty(profile);
  r = w.Run({"profile", "adopt"}, 1);
  EXPECT_TRUE(Has(r.out, "  mouse.sensitivity = 25\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "  engine_overrides.dsda-doom: videomode \"Software\"\n")) << r.out;
  EXPECT_EQ(r.err,
            "gorvik: profile adopt: nothing written: standard input is not a console; add -y to write without "
            "asking\n");
  EXPECT_EQ(ReadFileOrEmpty(profile), before);

  r = w.Run({"profile", "adopt", "sky", "-y"});
  EXPECT_TRUE(Has(r.out, "Adopted 2 change(s) into profile \"default\"")) << r.out;
  EXPECT_EQ(ReadFileOrEmpty(profile + ".gorvik-backup"), before) << "the file as the player had it";
  EXPECT_TRUE(Has(w.Run({"profile", "show"}).out, "sensitivity = 25")) << ReadFileOrEmpty(profile);

  // The next launch keeps the change, and reports nothing.
  r = w.Run({"play", "sky", "-y"});
  EXPECT_FALSE(Has(r.out, "Changes during this session")) << r.out;
  const std::string cfg = ReadFileOrEmpty(w.engineDir + "/dsda-doom.cfg");
  EXPECT_TRUE(Has(cfg, "mouse_sensitivity_horiz 25\n")) << cfg;
  EXPECT_TRUE(Has(cfg, "videomode \"Software\"\n")) << cfg;
  EXPECT_TRUE(Has(w.Run({"profile", "adopt", "-y"}).out, "recorded no in-game changes: nothing to adopt"));
  EXPECT_TRUE(Has(w.Run({"profile", "adopt", "nope"}, 1).err, "profile adopt: ")) << "an unknown session";
}

// Mods that say which game they are for: a Heretic pk3 is never started on
// Freedoom, and the file it loads is named; UDMF maps go to an engine that
// runs them; map lists and lone patches say which IWAD they need.
TEST(Play, ModsSayWhichGameTheyAreFor) {
  World w;
  // DSDA-Doom 0.25.6, which runs no UDMF maps, with DOOM2 registered.
  const std::string old = w.sb.Root() + "/engines/dsda-doom/0.25.6";
  WriteExecutable(old + "/dsda-doom", kEngine);
  WriteFileOrDie(w.sb.Data() + "/iwads/doom2.wad", kEmptyIWAD);
  WriteDsdaState(w.sb, old, "0.25.6",
                 "[{\"name\": \"DOOM2\", \"filename\": \"doom2.wad\", \"sha256\": \"" + std::string(64, 'a') + "\"}]");

  const std::string pk3 = w.sb.Root() + "/shadows.pk3";
  ArchiveBuilder(ArchiveBuilder::Format::kZip)
      .File("GAMEINFO.txt", "IWAD = \"HERETIC.WAD\"\nLOAD = \"OTEX_1.1.WAD\"\nSTARTUPTITLE = \"Shadows\"\n")
      .File("maps/E1M1.wad", TinyPWAD({"E1M1", "THINGS"}))
      .WriteTo(pk3);
  auto r = w.Run({"play", pk3, "-y"}, 1);
  EXPECT_TRUE(Has(r.out, "Detected: engine=gzdoom iwad=HERETIC files=[shadows.pk3]")) << r.out;
  EXPECT_TRUE(Has(r.out, "iwad=HERETIC: shadows.pk3's GAMEINFO names HERETIC.WAD")) << r.out;
  EXPECT_TRUE(Has(r.out, "! shadows.pk3's GAMEINFO loads OTEX_1.1.WAD, which is not among these files")) << r.out;
  EXPECT_EQ(r.err,
            "gorvik: IWAD HERETIC not registered: shadows needs Heretic, a game of its own that Freedoom cannot "
            "stand in for; import your copy with `gorvik iwad import <path to HERETIC.WAD>`\n");
  EXPECT_EQ(w.gh.FeedRequests(), 0) << "Freedoom is never fetched for it";
  const std::string list = w.Run({"wad", "list"}).out;
  EXPECT_TRUE(Has(list, "shadows  gzdoom  HERETIC  Shadows\n")) << list;

  // UDMF maps with no BEHAVIOR lump, in a namespace 0.25.6 cannot read.
  const std::string udmf = w.sb.Root() + "/udmfbox.wad";
  WriteFileOrDie(udmf,
                 PWADOf({{"MAP01", ""}, {"TEXTMAP", "namespace = \"zdoom\";\nthing { type = 1; }\n"}, {"ENDMAP", ""}}));
  r = w.Run({"wad", "fetch", udmf, "-y"});
  EXPECT_TRUE(Has(r.out, "Detected: engine=gzdoom iwad=DOOM2")) << r.out;
  EXPECT_TRUE(Has(r.out,
                  "engine=gzdoom: filled from default_engines priority list, passing over dsda-doom: it holds "
                  "UDMF maps (namespace \"zdoom\") that DSDA-Doom 0.25.6 cannot run"))
      << r.out;
  EXPECT_TRUE(Has(ReadFileOrEmpty(w.sb.Config() + "/wads/udmfbox.toml"), "engine = \"gzdoom\""));

  // Maps only a UMAPINFO lists, and a lone BEX patch.
  const std::string listed = w.sb.Root() + "/listed.wad";
  WriteFileOrDie(listed, PWADOf({{"UMAPINFO", "map MAP01\n{\n  levelname = \"Start\"\n}\n"}, {"DKMAP1", ""}}));
  r = w.Run({"wad", "fetch", listed, "-y"});
  EXPECT_TRUE(Has(r.out, "iwad=DOOM2: listed.wad's UMAPINFO defines MAP01-style maps")) << r.out;
  const std::string bex = w.sb.Root() + "/names.bex";
  WriteFileOrDie(bex, "# level names\n[STRINGS]\nHUSTR_E1M1 = Hangar Redux\n");
  r = w.Run({"wad", "fetch", bex, "-y"});
  EXPECT_TRUE(Has(r.out, "iwad=DOOM: names.bex (HUSTR_E1M1) names Doom maps")) << r.out;
  EXPECT_TRUE(Has(ReadFileOrEmpty(w.sb.Config() + "/wads/names.toml"), "iwad = \"DOOM\"")) << r.out;
}

// Titles from the text file beside a zip (the API unavailable): the overall
// Title, or the first map's entry; kept in the catalog and named by the
// session.
TEST(Play, TitlesFromIdgamesTextFilesAreCataloged) {
  World w;
  w.InstallEngineAndIWAD();
  w.idg.Add({5, "levels/doom2/s-u/", "scythe2.zip", "", "", "", ZipOf("scythe2.wad", TinyPWAD({"MAP01"})),
             "Title                   : Scythe 2\r\nAuthor                  : Erik Alm\r\n"
             "Description             : Thirty-two maps, hard ones last.\r\n"
             "                          More on the second line.\r\n"});
  w.idg.Add({6, "levels/doom2/m-o/", "mapset.zip", "", "", "", ZipOf("mapset.wad", TinyPWAD({"MAP01"})),
             "Author                  : Someone\nMAP01 Title             : Dead Simple\nMAP02 Title : Tricks\n"});
  w.idg.SetAPI(testsupport::FakeIdgames::API::kChallenge);
  auto r = w.Run({"play", "idgames://levels/doom2/s-u/scythe2.zip", "-y"});
  const std::string record = ReadFileOrEmpty(w.sb.Config() + "/wads/scythe2.toml");
  EXPECT_TRUE(Has(record, "title = \"Scythe 2\"")) << record;
  EXPECT_TRUE(Has(record, "author = \"Erik Alm\"")) << record;
  EXPECT_TRUE(Has(record, "description = \"Thirty-two maps, hard ones last.\"")) << record;
  EXPECT_TRUE(Has(ReadFileOrEmpty(w.sb.Config() + "/sessions/scythe2.toml"), "display_name = \"Scythe 2\""));
  EXPECT_TRUE(Has(w.Run({"wad", "show", "scythe2"}).out, "title = \"Scythe 2\""));
  EXPECT_EQ(w.Run({"wad", "fetch", "idgames://levels/doom2/m-o/mapset.zip", "-y"}).status, 0);
  const std::string list = w.Run({"wad", "list"}).out;
  EXPECT_TRUE(Has(list, "scythe2  dsda-doom  DOOM2  Scythe 2\n")) << list;
  EXPECT_TRUE(Has(list, "mapset   dsda-doom  DOOM2  Dead Simple\n")) << list;
}

TEST(Play, SevenZipAndRarArchivesPlayLikeZips) {
  World w;
  w.InstallEngineAndIWAD();
  const std::string seven = w.sb.Root() + "/Castle Pack.7z";
  WriteFileOrDie(seven, testsupport::SevenZipBytes(
                            {{"Castle/castle.wad", TinyPWAD({"MAP01"})}, {"Castle/castle.txt", "Title: Castle\n"}}));
  auto r = w.Run({"play", seven, "-y"});
  EXPECT_TRUE(Has(r.out, "Detected: engine=dsda-doom iwad=DOOM2 files=[castle.wad]")) << r.out << r.err;
  EXPECT_TRUE(Has(w.EngineArgs(), "-file\n" + w.sb.Data() + "/wads/castle-pack/castle.wad\n")) << w.EngineArgs();

  // A RAR archive, named by its content only.
  const std::string rar = w.sb.Root() + "/tower-download";
  WriteFileOrDie(rar, testsupport::RarStored({{"tower.wad", TinyPWAD({"MAP02"})}}));
  r = w.Run({"play", rar, "-y"});
  EXPECT_TRUE(Has(r.out, "files=[tower.wad]")) << r.out << r.err;
  EXPECT_TRUE(Has(w.EngineArgs(), "/wads/tower-download/tower.wad\n")) << w.EngineArgs();

  // An escaping entry is refused and nothing is left behind.
  const std::string evil = w.sb.Root() + "/evil.rar";
  WriteFileOrDie(evil, testsupport::RarStored({{"../../evil.wad", TinyPWAD({"MAP01"})}}));
  r = w.Run({"play", evil, "-y"}, 1);
  EXPECT_TRUE(Has(r.err, "rar: refusing path outside destination: ../../evil.wad")) << r.err;
  EXPECT_TRUE(fs::is_empty(w.TempDir()));
  EXPECT_FALSE(fs::exists(w.sb.Root() + "/evil.wad"));
}

TEST(Play, AWindows1252TextFileKeepsItsAccents) {
  World w;
  w.InstallEngineAndIWAD();
  for (const char* name : {"anais.zip", "anais2.zip"}) {
    w.idg.Add({3, "levels/doom2/a-c/", name, "", "", "", ZipOf("anais.wad", TinyPWAD({"MAP01"})),
               "Title                   : Ana\xefs' Castle\nAuthor                  : Ren\xe9 M\xfcller\n"});
  }
  w.idg.SetAPI(testsupport::FakeIdgames::API::kChallenge);  // the index and the text files are all there is
  auto r = testsupport::RunProgramOnTerminal({GorvikBinary(), "wad", "fetch", "anais"}, w.sb.env, "q\n");
  EXPECT_TRUE(Has(r.out, "Pick a match:")) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "Ana\u00efs' Castle")) << r.out;
  EXPECT_TRUE(Has(r.out, "Ren\u00e9 M\u00fcller")) << r.out;
}

TEST(Play, SearchesSingleSeveralAndNone) {
  World w;
  w.InstallEngineAndIWAD();
  // Ctrl-D at the draft ends the questions: nothing is cataloged or run.
  auto r = testsupport::RunProgramOnTerminal({GorvikBinary(), "play", "Excursion"}, w.sb.env, "\x04");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.ends_with("\u2014 looks right? [Y/n] \nInput ended \u2014 nothing cataloged or launched\n"))
      << r.out;
  EXPECT_FALSE(Exists(w.sb.Config() + "/wads/alienx.toml"));
  EXPECT_TRUE(fs::is_empty(w.TempDir()));

  // One match: no choice is offered; the draft is confirmed as a person would.
  r = testsupport::RunProgramOnTerminal({GorvikBinary(), "play", "Excursion", "--dry-run"}, w.sb.env, "\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(Has(r.out, "Pick a match:")) << r.out;
  EXPECT_TRUE(Has(r.out, "\u2014 looks right? [Y/n] ")) << r.out;
  EXPECT_TRUE(Has(r.out, "alienx \u2014 dry-run")) << r.out;

  r = w.Run({"play", "alien", "-y", "--dry-run"});  // several: the first with -y
  EXPECT_TRUE(Has(r.out, "av \u2014 dry-run\n")) << r.out;

  r = w.Run({"play", "alien", "--search", "--dry-run"}, 1);  // several and no console
  EXPECT_EQ(r.err, "gorvik: prompt: stdin is not a TTY (pass -y to skip prompts)\n");

  // A cancelled pick catalogs nothing and says so.
  r = testsupport::RunProgramOnTerminal({GorvikBinary(), "wad", "fetch", "alien"}, w.sb.env, "q\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "Pick a match:")) << r.out;
  EXPECT_TRUE(Has(r.out, "Nothing cataloged (cancelled)")) << r.out;
  EXPECT_FALSE(Has(r.out, "Cataloged ")) << r.out;
  r = testsupport::RunProgramOnTerminal({GorvikBinary(), "play", "alien", "--search"}, w.sb.env, "q\n");
  EXPECT_TRUE(r.out.ends_with("or q to cancel: Nothing cataloged (cancelled)\n")) << r.out;

  r = w.Run({"play", "nothing like it", "-y"}, 1);
  EXPECT_EQ(r.err, "gorvik: no matches for \"nothing like it\"\n");
}

TEST(Play, AddressFromTheWebIsFetchedAndCataloged) {
  World w;
  w.InstallEngineAndIWAD();
  w.gh.AddRelease(
      "someone/maps",
      testsupport::FakeRelease("v1", {testsupport::FakeAsset("webmap.zip", ZipOf("webmap.wad", TinyPWAD({"E1M1"})))}));
  const std::string url = w.gh.AssetURL("someone/maps", "v1", "webmap.zip");
  auto r = w.Run({"play", url, "-y", "--dry-run", "--iwad", "DOOM2"});
  EXPECT_TRUE(Has(r.out, "Detected: engine=dsda-doom iwad=DOOM files=[webmap.wad]")) << r.out;
  EXPECT_TRUE(Has(r.out, "webmap \u2014 dry-run\n")) << r.out;
  EXPECT_TRUE(Has(ReadFileOrEmpty(w.sb.Config() + "/wads/webmap.toml"), "url = \"" + url + "\"")) << r.out;
}

TEST(Play, FreedoomStandInAndEngineInstallWithYes) {
  World w;
  // Nothing installed: the engine comes from its release feed, the IWAD's
  // stand-in from Freedoom's.
  const std::string engineZip =
      ArchiveBuilder(ArchiveBuilder::Format::kZip).File("dsda-doom", std::string(kEngine), 0755).Build();
  w.gh.AddRelease(
      "kraflab/dsda-doom",
      testsupport::FakeRelease("v0.29.0", {testsupport::FakeAsset("dsda-doom-0.29.0-linux-x86_64.zip", engineZip)}));
  w.gh.AddRelease(
      "freedoom/freedoom",
      testsupport::FakeRelease("v0.13.0", {testsupport::FakeAsset("freedoom-0.13.0.zip",
                                                                  ArchiveBuilder(ArchiveBuilder::Format::kZip)
                                                                      .File("freedoom-0.13.0/freedoom1.wad", kEmptyIWAD)
                                                                      .File("freedoom-0.13.0/freedoom2.wad", kEmptyIWAD)
                                                                      .Build())}));
  const std::string map = w.sb.Root() + "/m.wad";
  WriteFileOrDie(map, TinyPWAD({"MAP07"}));
  auto r = w.Run({"play", map, "-y"});
  EXPECT_TRUE(Has(r.out, "Imported FREEDOOM2") || Has(w.Run({"iwad", "list"}).out, "FREEDOOM2")) << r.out;
  EXPECT_TRUE(Has(r.out, "Using FREEDOOM2 as stand-in for DOOM2\n")) << r.out;
  EXPECT_TRUE(Has(w.Run({"engine", "list"}).out, "0.29.0")) << r.out;
  EXPECT_TRUE(Has(ReadFileOrEmpty(w.sb.Data() + "/engines/dsda-doom/0.29.0/args.txt"), "freedoom2.wad")) << r.out;
}

TEST(Play, SessionMenuOnATerminal) {
  World w;
  w.InstallEngineAndIWAD();
  WriteFileOrDie(w.sb.Root() + "/m.wad", TinyPWAD({"MAP01"}));
  w.Run({"play", w.sb.Root() + "/m.wad", "-y"});
  ASSERT_TRUE(fs::exists(w.sb.Config() + "/sessions/m.toml"));

  std::vector<std::string> argv = {GorvikBinary(), "play", "m"};
  // Update the one session there is.
  auto r = testsupport::RunProgramOnTerminal(argv, w.sb.env, "2\n1\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "Existing sessions for \"m\" (sorted by last played):\n  1) m   ")) << r.out;
  EXPECT_TRUE(Has(r.out, "Pick a session to update:")) << r.out;
  EXPECT_TRUE(Has(ReadFileOrEmpty(w.sb.Config() + "/sessions/m.toml"), "play_count = 2"));
  EXPECT_FALSE(fs::exists(w.sb.Config() + "/sessions/m-2.toml"));

  // The choice the resume error names is on the menu.
  EXPECT_TRUE(Has(r.out, "  2. Update one of these (overwrite its snapshot")) << r.out;

  // Enter starts a new session, as the menu says; end of input and 4 cancel.
  r = testsupport::RunProgramOnTerminal(argv, w.sb.env, "\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "  3. New session (default)\n  4. Cancel\nPick [1-4, Enter for 3] or q to cancel: ")) << r.out;
  EXPECT_TRUE(fs::exists(w.sb.Config() + "/sessions/m-2.toml"));
  for (const char* input : {"4\n", "\x04"}) {
    r = testsupport::RunProgramOnTerminal(argv, w.sb.env, input);
    EXPECT_TRUE(Has(r.out, "m \u2014 user-cancelled")) << r.out;
  }
  EXPECT_FALSE(fs::exists(w.sb.Config() + "/sessions/m-3.toml"));

  // A damaged session file is named and skipped; the WAD still plays.
  WriteFileOrDie(w.sb.Config() + "/sessions/m-7.toml", "id = [broken\n");
  r = w.Run({"play", "m", "-y"});
  EXPECT_TRUE(Has(r.err, "m-7")) << r.err;
  EXPECT_TRUE(fs::exists(w.sb.Config() + "/sessions/m-8.toml"));
  w.Run({"session", "rm", "m-7", "-y"});
  w.Run({"session", "rm", "m-8", "-y"});

  // Recorded sessions are listed and removed.
  r = w.Run({"session", "ls"});
  EXPECT_TRUE(Has(r.out, "m-2")) << r.out;
  w.Run({"session", "rm", "m-2", "-y"});
  EXPECT_FALSE(fs::exists(w.sb.Config() + "/sessions/m-2.toml"));
  EXPECT_FALSE(Has(w.Run({"session", "ls"}).out, "m-2"));
}

TEST(WadCommands, DamagedRecordsUnsafeNamesAndRemoval) {
  World w;
  w.InstallEngineAndIWAD();
  for (const char* name : {"a.wad", "b.wad"}) {
    WriteFileOrDie(w.sb.Root() + "/" + name, TinyPWAD({"MAP01"}));
    w.Run({"play", w.sb.Root() + "/" + name, "-y", "--dry-run"});
  }
  WriteFileOrDie(w.sb.Config() + "/wads/a.toml", "schema_version = \"x\n");
  auto r = w.Run({"wad", "list"});
  EXPECT_EQ(r.out, "Name  Engine     IWAD   Title\na     ?          ?\nb     dsda-doom  DOOM2\n");
  // A title set by hand is listed, made printable.
  const std::string b = ReadFileOrEmpty(w.sb.Config() + "/wads/b.toml");
  WriteFileOrDie(
      w.sb.Config() + "/wads/b.toml",
      std::regex_replace(b, std::regex("name = \"b\"\n"), "name = \"b\"\ntitle = \"Ana\u00efs \\u001b[31m\"\n"));
  r = w.Run({"wad", "list"});
  EXPECT_EQ(r.out, "Name  Engine     IWAD   Title\na     ?          ?\nb     dsda-doom  DOOM2  Ana\u00efs [31m\n");
  EXPECT_TRUE(Has(r.err, w.sb.Config() + "/wads/a.toml")) << r.err;

  // The damaged record is not searched for again nor replaced.
  r = w.Run({"play", "a", "-y", "--dry-run"}, 1);
  EXPECT_TRUE(Has(r.err, "wads.Load " + w.sb.Config() + "/wads/a.toml")) << r.err;

  EXPECT_TRUE(Has(w.Run({"wad", "show", "B"}).out, "name = \"b\"\n"));
  for (const char* bad : {"../config", "..", "a/b", "con"}) {
    r = w.Run({"wad", "show", bad}, 1);
    EXPECT_TRUE(Has(r.err, "invalid WAD name")) << bad << ": " << r.err;
    r = w.Run({"wad", "remove", bad}, 1);
    EXPECT_TRUE(Has(r.err, "invalid WAD name")) << bad << ": " << r.err;
  }
  EXPECT_TRUE(fs::exists(w.sb.Config() + "/config.toml"));

  w.Run({"wad", "remove", "b"});
  EXPECT_FALSE(fs::exists(w.sb.Data() + "/wads/b"));
  EXPECT_FALSE(fs::exists(w.sb.Config() + "/wads/b.toml"));
  w.Run({"wad", "remove", "a", "--keep-files"});
  EXPECT_TRUE(fs::exists(w.sb.Data() + "/wads/a"));
  EXPECT_EQ(w.Run({"wad", "list"}).out, "(no WADs cataloged; try `gorvik play <name>`)\n");
}

TEST(WadCommands, FetchWritesEngineAndIWADIntoTheRecord) {
  World w;
  w.InstallEngineAndIWAD();
  WriteFileOrDie(w.sb.Root() + "/f.wad", TinyPWAD({"MAP01"}));
  auto r = w.Run({"wad", "fetch", w.sb.Root() + "/f.wad", "--engine", "dsda-doom@0.29.0", "--iwad", "doom2", "-y"});
  EXPECT_TRUE(Has(r.out, "Cataloged f\n")) << r.out;
  EXPECT_EQ(w.EngineArgs(), "");
  const std::string meta = ReadFileOrEmpty(w.sb.Config() + "/wads/f.toml");
  EXPECT_TRUE(Has(meta, "engine = \"dsda-doom\"\nengine_version = \"0.29.0\"\niwad = \"doom2\"")) << meta;

  // Edit goes through EDITOR, split into words as a shell would (a path
  // with a space is quoted), never through a shell.
  const std::string editor = w.sb.Root() + "/my editor";
  WriteExecutable(editor, "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/edited.txt\"\n");
  auto e = w.sb.Run({"wad", "edit", "F"}, "", {{"EDITOR", "'" + editor + "'"}});
  EXPECT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(ReadFileOrEmpty(w.sb.Root() + "/edited.txt"), w.sb.Config() + "/wads/f.toml\n");
}

}  // namespace
}  // namespace gorvik::blackbox
