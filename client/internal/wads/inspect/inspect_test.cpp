/*
 * Tests the inspection from outside: each case writes small WADs, zips and patches into a
 * temporary directory, runs Inspect or one of the name readers on it, and compares the result.
 * WAD, Zip and Header build the file bytes in memory, and Header alone makes WADs whose header
 * lies. The larger tests are tables of cases run by one loop. Warnings are checked by number,
 * order and text, while reasons need only be present, so a new reason breaks no case but a new
 * warning does.
 */
#include "client/internal/wads/inspect/inspect.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "client/internal/wadfile/wadfile.h"
#include "client/internal/wads/inspect/hints.h"
#include "tests/support/archive_builder.h"
#include "tests/support/tempdir.h"

namespace gorvik::inspect {
namespace {

using testsupport::ArchiveBuilder;

// Each lump holds the four bytes "data", so markers like MAP01 are not empty here. The result of
// Encode is used unchecked: pass only names it can encode.
std::string WAD(std::vector<std::string> lumps, std::string_view magic = "PWAD") {
  std::vector<wadfile::Lump> ls;
  for (auto& l : lumps) ls.push_back({l, "data"});
  return *wadfile::Encode(magic, ls);
}

// Just the 12-byte header, with no directory behind it, for claims that Encode would not produce.
// The cast to unsigned keeps the shifts plain for negative values: -1 becomes FF FF FF FF.
std::string Header(std::int32_t count, std::int32_t offset, std::string_view magic = "PWAD") {
  std::string h(magic);
  for (std::int32_t v : {count, offset}) {
    for (int i = 0; i < 4; ++i) h += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
  }
  return h;
}

// Entries keep the order given, which matters where archive order is under test.
std::string Zip(std::vector<std::pair<std::string, std::string>> files) {
  ArchiveBuilder b(ArchiveBuilder::Format::kZip);
  for (auto& [n, d] : files) b.File(n, d);
  return b.Build();
}

bool Has(const std::vector<std::string>& v, std::string_view s) {
  for (const auto& x : v) {
    if (x.find(s) != std::string::npos) return true;
  }
  return false;
}

TEST(Inspect, InfersLoadOrderEngineAndIWAD) {
  // Some cases turn on small details. The entry "sub.wad/x" creates a directory named sub.wad,
  // which must not be listed as a file. In the Hexen case ZSCRIPT brings no warning, because
  // BEHAVIOR has already chosen gzdoom. Among the broken files, c.wad puts its directory at offset
  // 4, inside the header, and d.wad claims entries up to 12 + 16 x 2147483647 bytes in a 12-byte
  // file. The zip there is unreadable, yet its extension still sets the engine, and MAP32 in g.wad
  // still gives DOOM2.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> want_files;
    // Empty means that nothing forced an engine, not that none was looked for.
    const char* engine;
    const char* iwad;
    std::vector<std::string> reasons;   // each must appear
    std::vector<std::string> warnings;  // exactly these (substrings, in order)
  } cases[] = {
      {"wad and patch",
       {{"map.wad", WAD({"MAP01", "THINGS"})}, {"fix.deh", "Patch File"}},
       {"fix.deh", "map.wad"},
       "",
       "DOOM2",
       {"load order: .wad/.deh first, then .pk3/.pk7 containers (container defs load last and win)",
        "iwad=DOOM2: found MAP01-style map lumps"},
       {}},
      {"byte order, containers last",
       {{"a.pk3", Zip({{"maps/e1m1.wad", "x"}})}, {"b.wad", WAD({"E1M1"})}, {"C.deh", ""}, {"sub.wad/x", ""}},
       {"C.deh", "b.wad", "a.pk3"},
       "gzdoom",
       "DOOM",
       {"engine=gzdoom: a.pk3 is a ZDoom-family container; DSDA can't load .pk3/.pk7",
        "iwad=DOOM: found E1M*/E2M*-style map lumps"},
       {}},
      {"both kinds of maps",
       {{"x.wad", WAD({"MAP01", "E1M1"})}},
       {"x.wad"},
       "",
       "",
       {},
       {"WAD contains both DOOM and DOOM2 map names; iwad left blank — please edit"}},
      {"lone pk3 without maps",
       {{"mod.pk3", Zip({{"decorate.txt", "actor"}, {"sprites/", ""}})}},
       {"mod.pk3"},
       "gzdoom",
       "DOOM2",
       {"engine=gzdoom: mod.pk3 is a ZDoom-family container; DSDA can't load .pk3/.pk7"},
       {"could not detect the IWAD from the pk3/pk7 contents; defaulting to DOOM2 — override via `gorvik wad edit` "
        "(or --iwad) if this mod targets Doom 1 or something else"}},
      {"enhancement lumps",
       {{"e.wad", WAD({"DECORATE", "MAP01", "GLDEFS", "DECORATE"})}},
       {"e.wad"},
       "",
       "DOOM2",
       {},
       {"GZDoom-specific lumps detected (DECORATE, GLDEFS); the .wad is still MBF/DSDA-runnable so engine defaults "
        "accordingly — switch to gzdoom via `gorvik wad edit` if you want the enhancements"}},
      {"hexen-format maps",
       {{"h.wad", WAD({"MAP01", "BEHAVIOR", "ZSCRIPT"})}},
       {"h.wad"},
       "gzdoom",
       "DOOM2",
       {"engine=gzdoom: h.wad contains a BEHAVIOR lump (Hexen-format compiled ACS); DSDA can't run those maps"},
       {}},
      {"patches only",
       {{"only.deh", "x"}, {"readme.txt", "x"}},
       {"only.deh"},
       "",
       "",
       {},
       {"archive contains no .wad/.pk3 — only patches; double-check this is what you want"}},
      {"broken members become warnings",
       {{"a.wad", "JUNKJUNKJUNKJUNK"},
        {"b.wad", Header(0, 12)},
        {"c.wad", Header(3, 4)},
        {"d.wad", Header(0x7FFFFFFF, 12)},
        {"e.wad", "PW"},
        {"f.pk3", "not a zip at all"},
        {"g.wad", WAD({"MAP32"})}},
       {"a.wad", "b.wad", "c.wad", "d.wad", "e.wad", "g.wad", "f.pk3"},
       "gzdoom",
       "DOOM2",
       {"iwad=DOOM2: found MAP01-style map lumps"},
       {"a.wad: wadheader: not a WAD (bad magic)", "b.wad: wadheader: implausible header (numLumps=0, infoTableOfs=12)",
        "c.wad: wadheader: implausible header (numLumps=3, infoTableOfs=4)",
        "d.wad: wadheader: directory beyond end of file (numLumps=2147483647, infoTableOfs=12, size=12)",
        "e.wad: wadheader: read magic: unexpected EOF", "f.pk3: "}},
  };
  for (const auto& tc : cases) {
    // A new directory for each case; files left from the one before would join its load order.
    testsupport::TempDir dir;
    for (const auto& [n, d] : tc.files) testsupport::WriteFileOrDie(dir.Join(n), d);
    auto fs = sys::NewOSFS();
    auto d = Inspect(*fs, dir.Path());
    ASSERT_TRUE(d.ok()) << tc.name << ": " << d.error().message();
    EXPECT_EQ(d->files, tc.want_files) << tc.name;
    EXPECT_EQ(d->engine, tc.engine) << tc.name;
    EXPECT_EQ(d->iwad, tc.iwad) << tc.name;
    for (const auto& r : tc.reasons) EXPECT_TRUE(Has(d->reasons, r)) << tc.name << ": missing reason " << r;
    // Has to be an assertion that stops the test: the loop below indexes d->warnings by the
    // expected count.
    ASSERT_EQ(d->warnings.size(), tc.warnings.size()) << tc.name << ": " << ::testing::PrintToString(d->warnings);
    for (std::size_t i = 0; i < tc.warnings.size(); ++i) {
      // rfind with position 0 tests for a prefix. That lets a case give just "f.pk3: " and leave
      // the zip reader's wording open.
      EXPECT_EQ(d->warnings[i].rfind(tc.warnings[i], 0), 0u) << tc.name << ": " << d->warnings[i];
    }
  }
}

// Mod authors write these values freely and they end up in messages, so each control character
// must come out as "?". ESC [2J, for one, would clear a terminal that printed it. The mixed case
// of the keys also shows that "iwad" and "LOAD" are both recognised.
TEST(GameInfo, ValuesReachMessagesWithoutControlCharacters) {
  const GameInfo gi =
      ParseGameInfo("iwad = \"HERETIC.WAD\"\nLOAD = \"a\x1b[2J.wad\", \"b.wad\"\nSTARTUPTITLE = \"Red\x07\"\n");
  EXPECT_EQ(gi.iwad, "HERETIC.WAD");
  EXPECT_EQ(gi.load, (std::vector<std::string>{"a?[2J.wad", "b.wad"}));
  EXPECT_EQ(gi.startup_title, "Red?");
}

TEST(Inspect, FailsOnlyWithoutLoadableFiles) {
  testsupport::TempDir dir;
  // A WAD one level down must not count, so this directory holds nothing loadable even though a
  // valid map lies inside it.
  testsupport::WriteFileOrDie(dir.Join("inner/map.wad"), WAD({"MAP01"}));
  testsupport::WriteFileOrDie(dir.Join("readme.txt"), "hi");
  auto fs = sys::NewOSFS();
  EXPECT_EQ(Inspect(*fs, dir.Path()).error().message(), "inspect: no loadable files in " + dir.Path());
  auto missing = Inspect(*fs, dir.Join("none"));
  // Only the start is compared, since the cause after it comes from the file system.
  EXPECT_EQ(missing.error().message().rfind("inspect: read " + dir.Join("none") + ": ", 0), 0u);
}

// An IWAD given as an add-on (Freedoom's, say) is sent to the IWAD library.
TEST(Inspect, IWADsAreNotAddOns) {
  testsupport::TempDir dir;
  // The four magic bytes are what sets this file apart: the lumps are built exactly as for a PWAD.
  // The patch beside it shows that one IWAD rejects the whole directory.
  testsupport::WriteFileOrDie(dir.Join("freedm.wad"), WAD({"MAP01", "PLAYPAL"}, "IWAD"));
  testsupport::WriteFileOrDie(dir.Join("fix.deh"), "Patch File for DeHackEd v3.0\n");
  auto fs = sys::NewOSFS();
  EXPECT_EQ(Inspect(*fs, dir.Path()).error().message(),
            "inspect: freedm.wad is an IWAD (a game's base data), not an add-on; add it to your IWADs with `gorvik "
            "iwad import <path to freedm.wad>`");
  const char* freedoom = "/usr/share/games/doom/freedoom1.wad";
  // The check above on the built file has run by now; only the check on a real Freedoom file
  // depends on the package being installed.
  if (!std::filesystem::exists(freedoom)) GTEST_SKIP() << freedoom << " missing (freedoom package)";
  testsupport::TempDir real;
  // Copied into a directory of its own, so that nothing else there can be the cause of the error.
  std::filesystem::copy_file(freedoom, real.Join("freedoom1.wad"));
  EXPECT_FALSE(Inspect(*fs, real.Path()).ok());
}

// UDMF maps go to an engine that runs them: GZDoom for namespaces DSDA-Doom
// never reads; for "zdoom" and "dsda" the default engine stays, with the
// DSDA-Doom version that runs them named.
TEST(Inspect, UDMFMapsChooseAnEngineThatRunsThem) {
  // The cases cover how the namespace is read as well as what follows from it. A comment before it
  // is skipped, NAMESPACE="Hexen" is recognised in capitals and reported as "hexen", and a TEXTMAP
  // without a namespace counts as one DSDA-Doom cannot run.
  const struct {
    std::string textmap;
    const char* engine;
    const char* reason;
  } cases[] = {
      {"// made by a test\nnamespace = \"doom\";\nthing { x = 0.0; y = 0.0; type = 1; }\n", "gzdoom",
       "engine=gzdoom: udmf.wad holds UDMF maps (namespace \"doom\"); DSDA can't run those maps"},
      {"NAMESPACE=\"Hexen\";", "gzdoom",
       "engine=gzdoom: udmf.wad holds UDMF maps (namespace \"hexen\"); DSDA can't run those maps"},
      {"namespace = \"zdoom\";", "",
       "udmf.wad holds UDMF maps (namespace \"zdoom\"): GZDoom or DSDA-Doom 0.29 and later run them"},
      {"thing { type = 1; }", "gzdoom",
       "engine=gzdoom: udmf.wad holds UDMF maps (namespace \"\"); DSDA can't run those maps"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    // The usual shape of a UDMF map: a marker, its TEXTMAP, then ENDMAP. The marker is MAP01 in
    // every case, which is why the IWAD below is always DOOM2, whatever the engine.
    testsupport::WriteFileOrDie(dir.Join("udmf.wad"),
                                *wadfile::Encode("PWAD", {{"MAP01", ""}, {"TEXTMAP", c.textmap}, {"ENDMAP", ""}}));
    auto fs = sys::NewOSFS();
    auto d = Inspect(*fs, dir.Path());
    ASSERT_TRUE(d.ok()) << d.error().message();
    EXPECT_EQ(d->engine, c.engine) << c.textmap;
    // Reasons are matched as substrings, so for zdoom the empty engine above is what proves that
    // gzdoom was not chosen.
    EXPECT_TRUE(Has(d->reasons, c.reason)) << ::testing::PrintToString(d->reasons);
    EXPECT_EQ(d->iwad, "DOOM2");
    // Whoever fills in the engine checks what only some versions run.
    EXPECT_EQ(d->udmf_namespaces,
              std::string(c.engine).empty() ? std::vector<std::string>{"zdoom"} : std::vector<std::string>{})
        << c.textmap;
  }
}

// What a mod's own lumps say about its game: GAMEINFO over map names, then
// map lists, then what a patch names; files GAMEINFO loads are named.
TEST(Inspect, ModsSayWhichGameTheyAreFor) {
  // Has both comment styles and a colon in the first comment, none of which may disturb the
  // values. It names two files to load, and the case using it expects a warning for each.
  const std::string gameinfo =
      "// Heretic: a total makeover\n"
      "IWAD = \"HERETIC.WAD\"\n"
      "LOAD = \"OTEX_1.1.WAD\", \"extra.pk3\" /* textures */\n"
      "STARTUPTITLE = \"Shadows Reborn\"\n";
  // The first archive has E1M1 and also contains extra.pk3, yet the game is Heretic and extra.pk3
  // is still reported missing, since only files beside the mod count. DKMAP1 fits neither map
  // pattern, so the UMAPINFO has to decide. In the par cases the number of values tells the games
  // apart: "par 1 1 30" is episode, map and seconds, so Doom; "par 7 200" is map and seconds, so
  // Doom II. With one patch of each kind the IWAD stays empty.
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    const char* iwad;
    std::vector<std::string> reasons;
    std::vector<std::string> warnings;  // substrings, in order
    const char* title;
  } cases[] = {
      {"a pk3 naming Heretic, whose maps are called E1M1 too",
       {{"shadows.pk3", Zip({{"GAMEINFO.txt", gameinfo}, {"maps/E1M1.wad", "x"}, {"extra.pk3", "nested"}})}},
       "HERETIC",
       {"iwad=HERETIC: shadows.pk3's GAMEINFO names HERETIC.WAD",
        "Heretic is a game of its own: it runs on your HERETIC.WAD, never on Freedoom"},
       {"shadows.pk3's GAMEINFO loads OTEX_1.1.WAD, which is not among these files: the mod needs it",
        "shadows.pk3's GAMEINFO loads extra.pk3, which is not among these files"},
       "Shadows Reborn"},
      {"the file GAMEINFO loads came along",
       {{"mod.pk3", Zip({{"gameinfo", "iwad = doom2.wad\nload = \"otex.wad\"\n"}})}, {"OTEX.wad", WAD({"TEXTURE1"})}},
       "DOOM2",
       {"iwad=DOOM2: mod.pk3's GAMEINFO names doom2.wad"},
       {},
       ""},
      {"a WAD whose maps only a UMAPINFO lists",
       {{"maps.wad",
         *wadfile::Encode(
             "PWAD", {{"UMAPINFO", "MAP MAP01\n{\n  levelname = \"Test\"\n}\n"}, {"DKMAP1", ""}, {"THINGS", "x"}})}},
       "DOOM2",
       {"iwad=DOOM2: maps.wad's UMAPINFO defines MAP01-style maps"},
       {},
       ""},
      {"a pk3 whose maps only a ZMAPINFO lists",
       {{"ep.pk3", Zip({{"zmapinfo.txt", "map E1M1 \"Hangar Again\"\n{\n next = \"E1M2\"\n}\n"}})}},
       "DOOM",
       {"iwad=DOOM: ep.pk3's ZMAPINFO defines E1M1-style maps"},
       {},
       ""},
      {"a lone BEX naming Doom II levels",
       {{"names.bex", "[STRINGS]\nHUSTR_1 = Welcome Home\n"}},
       "DOOM2",
       {"iwad=DOOM2: names.bex (HUSTR_1) names Doom II maps"},
       {"archive contains no .wad/.pk3"},
       ""},
      {"a lone DeHackEd patch with par times per episode",
       {{"pars.deh", "Patch File for DeHackEd v3.0\n[PARS]\npar 1 1 30\n"}},
       "DOOM",
       {"iwad=DOOM: pars.deh (par 1 1 30) names Doom maps"},
       {"archive contains no .wad/.pk3"},
       ""},
      {"patches naming both",
       {{"a.bex", "[STRINGS]\nHUSTR_E1M1 = x\n"}, {"b.bex", "[PARS]\npar 7 200\n"}},
       "",
       {},
       {"the map lists or patches name both DOOM and DOOM2 maps", "archive contains no .wad/.pk3"},
       ""},
  };
  for (const auto& tc : cases) {
    testsupport::TempDir dir;
    for (const auto& [n, d] : tc.files) testsupport::WriteFileOrDie(dir.Join(n), d);
    auto fs = sys::NewOSFS();
    auto d = Inspect(*fs, dir.Path());
    ASSERT_TRUE(d.ok()) << tc.name << ": " << d.error().message();
    EXPECT_EQ(d->iwad, tc.iwad) << tc.name << ": " << ::testing::PrintToString(d->reasons);
    // Compared even where it is empty, so a title appearing without a STARTUPTITLE fails the case.
    EXPECT_EQ(d->title, tc.title) << tc.name;
    for (const auto& r : tc.reasons) EXPECT_TRUE(Has(d->reasons, r)) << tc.name << ": missing reason " << r;
    // An exact count also proves what is absent, such as the DOOM2 fallback warning in the
    // ZMAPINFO case.
    ASSERT_EQ(d->warnings.size(), tc.warnings.size()) << tc.name << ": " << ::testing::PrintToString(d->warnings);
    for (std::size_t i = 0; i < tc.warnings.size(); ++i) {
      EXPECT_TRUE(Has({d->warnings[i]}, tc.warnings[i])) << tc.name << ": " << d->warnings[i];
    }
  }
}

TEST(ReadLumpNames, ReadsNamesAsStored) {
  testsupport::TempDir dir;
  // LONGNAME fills all eight bytes of the name field and so has no terminating zero, while "lower"
  // must keep its case. The IWAD magic shows that the reader takes both kinds of WAD.
  const std::string bytes = WAD({"MAP01", "LONGNAME", "lower", "E1M1"}, "IWAD");
  testsupport::WriteFileOrDie(dir.Join("x.wad"), bytes);
  auto fs = sys::NewOSFS();
  auto f = fs->Open(dir.Join("x.wad"));
  ASSERT_TRUE(f.ok());
  auto names = ReadLumpNames(**f, static_cast<std::int64_t>(bytes.size()));
  ASSERT_TRUE(names.ok()) << names.error().message();
  EXPECT_EQ(*names, (std::vector<std::string>{"MAP01", "LONGNAME", "lower", "E1M1"}));

  // A header whose directory ends past the file (also when offset + 16 x count
  // overflows 32 bits) reads nothing for the claimed entries.
  for (auto [count, offset] : {std::pair{5, 12}, std::pair{0x7FFFFFFF, 0x7FFFFFF0}, std::pair{1, 0x7FFFFFFF}}) {
    testsupport::WriteFileOrDie(dir.Join("lie.wad"), Header(count, offset) + std::string(64, '\0'));
    auto g = fs->Open(dir.Join("lie.wad"));
    // The size is passed by hand and must match the bytes written above: a 12-byte header and 64
    // zeros.
    auto r = ReadLumpNames(**g, 76);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message().rfind("wadheader: directory beyond end of file", 0), 0u) << r.error().message();
  }
  // Negative fields are implausible, not huge.
  testsupport::WriteFileOrDie(dir.Join("neg.wad"), Header(-1, 12));
  auto g = fs->Open(dir.Join("neg.wad"));
  // The message shows -1 as stored, which proves that the field was read as signed; unsigned it
  // would be 4294967295.
  EXPECT_EQ(ReadLumpNames(**g, 12).error().message(), "wadheader: implausible header (numLumps=-1, infoTableOfs=12)");
}

TEST(PK3LumpNames, UpperCasedStemsInArchiveOrder) {
  testsupport::TempDir dir;
  // Each entry tests one rule: the directory gives no name, the path before map01 is dropped,
  // Decorate is upper-cased, a.b.png loses only its last extension, and noext has none to lose.
  ArchiveBuilder(ArchiveBuilder::Format::kZip)
      .Dir("maps/")
      .File("maps/map01.wad", "x")
      .File("Decorate.txt", "x")
      .File("sprites/a.b.png", "x")
      .File("noext", "x")
      .WriteTo(dir.Join("m.pk3"));
  auto fs = sys::NewOSFS();
  auto names = Pk3LumpNames(*fs, dir.Join("m.pk3"));
  ASSERT_TRUE(names.ok()) << names.error().message();
  EXPECT_EQ(*names, (std::vector<std::string>{"MAP01", "DECORATE", "A.B", "NOEXT"}));

  // A pk3 cut short loses its directory: an error naming the file.
  const std::string whole = testsupport::ReadFileOrEmpty(dir.Join("m.pk3"));
  // A zip is read from its end, where the closing record takes 22 bytes if there is no archive
  // comment. Cutting 30 removes it and a piece of the directory before it, half the file loses
  // more, and three bytes are too few even for a signature.
  for (std::size_t keep : {whole.size() - 30, whole.size() / 2, std::size_t{3}}) {
    testsupport::WriteFileOrDie(dir.Join("cut.pk3"), whole.substr(0, keep));
    auto cut = Pk3LumpNames(*fs, dir.Join("cut.pk3"));
    ASSERT_FALSE(cut.ok()) << keep;
    // The path has to be in the message, as Inspect's callers may have many archives; what follows
    // it is left open.
    EXPECT_EQ(cut.error().message().rfind("zip: " + dir.Join("cut.pk3") + ": ", 0), 0u) << cut.error().message();
  }
}

}  // namespace
}  // namespace gorvik::inspect
