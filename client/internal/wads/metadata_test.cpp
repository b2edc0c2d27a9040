/*
 * Checks the catalog records, their launch overrides and the naming rules for WADs. The record
 * tests write through an in-memory file system, which can also inject write failures and log its
 * operations, so atomic saving and locking can be observed without a disk. The naming tests are
 * tables of inputs and expected results, and they fix the exact output because names already
 * stored in a catalog must keep matching.
 */
#include "client/internal/wads/metadata.h"

#include <gtest/gtest.h>

#include "client/internal/wads/name.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"

namespace gorvik::wads {
namespace {

// A record with every top-level field set, for the round trip. The title holds quotes and the
// description a newline, so escaping is covered as well. A field added to Metadata should be set
// here too, or the comparison will only see its default.
Metadata Full() {
  Metadata m;
  m.schema_version = 1;
  m.name = "sky-forge";
  m.title = "Sky \"Forge\"";
  m.authors = {"a", "b"};
  m.author = "a b";
  m.year = "2019";
  m.description = "line one\nline two";
  m.source = {"idgames", "https://mirror/x/sky.zip", std::string(64, 'a')};
  m.launch = {"dsda-doom", "0.29.0", "DOOM2", 21, {"-fast", "-skill 4"}, "minimal"};
  m.files = {"sky.wad", "sky.deh"};
  m.warp = "MAP07";
  m.gameplay.emplace();
  m.gameplay->autorun = false;
  m.gameplay->crosshair = "2";
  // Listed out of order on purpose of the check below: the map sorts by engine id, so dsda-doom is
  // written before gzdoom.
  m.engine_overrides = {{"gzdoom", {"vid_maxfps=240\n"}}, {"dsda-doom", {"one"}}};
  return m;
}

TEST(Metadata, SavesInFileLayoutAndReadsBack) {
  sys::MemFS fs;
  const Metadata m = Full();
  ASSERT_TRUE(Save(fs, testsupport::HostPath("/cfg/wads/sky-forge.toml"), m).ok());
  EXPECT_EQ(fs.ModeOf(testsupport::HostPath("/cfg/wads/sky-forge.toml")), 0644u);
  auto back = Load(fs, testsupport::HostPath("/cfg/wads/sky-forge.toml"));
  ASSERT_TRUE(back.ok()) << back.error().message();
  // Equality is memberwise, so a field that Encode or Decode forgets shows up here.
  EXPECT_EQ(*back, m) << Encode(m);

  const std::string text = Encode(m);
  std::size_t at = 0;
  // Each search starts just past the previous hit, so a key that moved ahead of its neighbour
  // counts as missing. The " =" suffix keeps "author =" from matching inside "authors =".
  for (const char* key : {"schema_version =",
                          "name =",
                          "title =",
                          "authors =",
                          "author =",
                          "year =",
                          "description =",
                          "files =",
                          "warp =",
                          "[source]",
                          "kind =",
                          "url =",
                          "sha256 =",
                          "[launch]",
                          "engine =",
                          "engine_version =",
                          "iwad =",
                          "complevel =",
                          "extra_args =",
                          "statusbar =",
                          "[gameplay]",
                          "crosshair =",
                          "autorun =",
                          "[engine_overrides.dsda-doom]",
                          "[engine_overrides.gzdoom]"}) {
    const std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " missing or out of order:\n" << text;
    at = found + 1;
  }
}

// Compares the full text, so an extra optional key fails as surely as a missing required one. An
// empty file list and an empty IWAD name are still written.
TEST(Metadata, SparseRecordOmitsOptionalKeysButKeepsRequiredOnes) {
  Metadata m;
  m.schema_version = 1;
  m.name = "tiny";
  m.source.kind = "local";
  m.launch.engine = "dsda-doom";
  EXPECT_EQ(Encode(m),
            "schema_version = 1\n"
            "name = \"tiny\"\n"
            "files = []\n"
            "\n[source]\n"
            "kind = \"local\"\n"
            "\n[launch]\n"
            "engine = \"dsda-doom\"\n"
            "iwad = \"\"\n");
}

TEST(Metadata, LoadSchemaVersionsAndErrors) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/w"), 0755).ok());
  // This record has no version and holds an unknown key. It must still load, with the version read
  // as 1 and the unknown key ignored.
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/w/old.toml"),
                           "name = \"old\"\nunknown = 3\n[launch]\nengine = \"gzdoom\"\n", 0644)
                  .ok());
  auto old = Load(fs, testsupport::HostPath("/w/old.toml"));
  ASSERT_TRUE(old.ok()) << old.error().message();
  EXPECT_EQ(old->schema_version, 1);
  EXPECT_EQ(old->launch.engine, "gzdoom");
  EXPECT_FALSE(old->gameplay.has_value());

  // The "files" value has the wrong type too. Expecting the version message shows that the version
  // is judged before the other keys.
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/w/new.toml"), "schema_version = 2\nfiles = 7\n", 0644).ok());
  EXPECT_EQ(Load(fs, testsupport::HostPath("/w/new.toml")).error().message(),
            "wads.Load " + testsupport::HostPath("/w/new.toml") + ": schema_version 2 is newer than supported 1");

  // The name is missing here as well, but the type error wins because decoding fails before the
  // name is checked.
  ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/w/bad.toml"), "[launch]\ncomplevel = \"x\"\n", 0644).ok());
  EXPECT_EQ(Load(fs, testsupport::HostPath("/w/bad.toml")).error().message(),
            "wads.Load " + testsupport::HostPath("/w/bad.toml") + ": [launch] key \"complevel\": expected an integer");
  // An empty file is a damaged record, not a WAD with an empty name.
  for (const char* text : {"", "schema_version = 1\n", "name = \"\"\n"}) {
    ASSERT_TRUE(fs.WriteFile(testsupport::HostPath("/w/empty.toml"), text, 0644).ok());
    EXPECT_EQ(Load(fs, testsupport::HostPath("/w/empty.toml")).error().message(),
              "wads.Load " + testsupport::HostPath("/w/empty.toml") +
                  ": the record has no \"name\" (the file is empty or damaged)")
        << text;
  }
  auto missing = Load(fs, testsupport::HostPath("/w/none.toml"));
  ASSERT_FALSE(missing.ok());
  // The not-found kind must survive the added prefix, so that callers can tell a missing record
  // from a damaged one.
  EXPECT_TRUE(sys::IsNotExist(missing.error()));
  // Searching with rfind from position 0 is a starts-with test; the cause after the prefix is left
  // open.
  EXPECT_EQ(missing.error().message().rfind("wads.Load " + testsupport::HostPath("/w/none.toml") + ": ", 0), 0u);
}

TEST(Metadata, FailedSaveLeavesTheOldRecordWhole) {
  sys::MemFS fs;
  Metadata m = Full();
  ASSERT_TRUE(Save(fs, testsupport::HostPath("/cfg/wads/sky-forge.toml"), m).ok());
  // Taken before the failure is set up, to compare the stored bytes afterwards.
  const std::string before = *fs.ReadFile(testsupport::HostPath("/cfg/wads/sky-forge.toml"));
  // From here on writes fail, so the second Save has to give up before it replaces the record.
  fs.FailOn("write", "", Error::New("no space left on device"));
  m.title = "changed";
  EXPECT_FALSE(Save(fs, testsupport::HostPath("/cfg/wads/sky-forge.toml"), m).ok());
  EXPECT_EQ(*fs.ReadFile(testsupport::HostPath("/cfg/wads/sky-forge.toml")), before);
  EXPECT_EQ(fs.ReadDir(testsupport::HostPath("/cfg/wads"))->size(), 1u);  // no temporary file left
}

TEST(Metadata, UpdateChangesTheStoredRecordUnderTheDirectoryLock) {
  sys::MemFS fs;
  const std::string path = testsupport::HostPath("/c/wads/w.toml");
  Metadata m;
  // The schema version stays 0 in this first save. Load reads it as 1, so the update below writes
  // 1.
  m.name = "w";
  m.launch.engine = "dsda-doom";
  ASSERT_TRUE(Save(fs, path, m).ok());
  // Drops the entries of the first Save, so that the log's first entry comes from Update.
  fs.ClearLog();
  ASSERT_TRUE(Update(fs, path, [](Metadata& r) {
                r.launch.statusbar = "wide.wad";
                return Error();
              }).ok());
  EXPECT_EQ(Load(fs, path)->launch.statusbar, "wide.wad");
  const auto log = fs.Log();
  ASSERT_FALSE(log.empty());
  // With the lock first and the unlock last, the logged steps of the update lie between them.
  EXPECT_EQ(log.front(), "lock " + testsupport::HostPath("/c/wads/.gorvik.lock"));
  EXPECT_EQ(log.back(), "unlock " + testsupport::HostPath("/c/wads/.gorvik.lock"));

  // A change that fails saves nothing; a missing record is not created.
  EXPECT_EQ(Update(fs, path,
                   [](Metadata& r) {
                     // The record is edited before the error is returned, to prove that a
                     // half-done change is not saved.
                     r.launch.statusbar = "other.wad";
                     return Error::New("no");
                   })
                .message(),
            "no");
  EXPECT_EQ(Load(fs, path)->launch.statusbar, "wide.wad");
  // The change itself would succeed, so the error can only come from loading, and it keeps its
  // kind on the way out through the lock.
  EXPECT_TRUE(
      Update(fs, testsupport::HostPath("/c/wads/gone.toml"), [](Metadata&) { return Error(); }).Is(errs::kNotExist));
  EXPECT_FALSE(fs.Exists(testsupport::HostPath("/c/wads/gone.toml")));
}

TEST(ApplyOverrides, LaysWadSettingsOverTheProfile) {
  profiles::Profile p;
  p.gameplay.autorun = true;
  p.gameplay.freelook = true;
  p.gameplay.crosshair = "1";
  p.engine_overrides = {{"gzdoom", {"a=1\nb=2"}}};
  // Kept for the last check, that the profile passed in is not altered.
  const profiles::Profile original = p;

  Metadata only_autorun;
  only_autorun.gameplay.emplace();
  // A false in the WAD must beat a true in the profile: being set counts, not being true. Freelook
  // and crosshair are unset in the WAD and keep the profile's values.
  only_autorun.gameplay->autorun = false;
  const profiles::Profile r1 = ApplyOverrides(only_autorun, p);
  profiles::Profile want = p;
  want.gameplay.autorun = false;
  EXPECT_EQ(r1, want);

  Metadata other_engine;
  other_engine.engine_overrides = {{"dsda-doom", {"x"}}};
  // Blocks for different engines add up: the profile's gzdoom and the WAD's dsda-doom.
  EXPECT_EQ(ApplyOverrides(other_engine, p).engine_overrides.size(), 2u);

  Metadata same_engine;
  same_engine.engine_overrides = {{"gzdoom", {"c=3"}}};
  EXPECT_EQ(ApplyOverrides(same_engine, p).engine_overrides.at("gzdoom").raw, "c=3");  // replaced whole

  EXPECT_EQ(ApplyOverrides(Metadata{}, p), p);
  EXPECT_EQ(p, original);
}

TEST(CanonicalName, Examples) {
  // Only one known extension is removed, so "map.wad.zip" becomes "map.wad" and then "map-wad".
  // Text from " - " on is cut, as in "a - b", but " - b" is trimmed to "- b" first, has no such
  // separator left and ends as "b". Percent escapes are not decoded, so "%20" leaves "20" behind.
  // "com10" is too long for a device name and stays as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"idgames://levels/doom2/a-c/av.zip", "av"},
      {"C:\\Games\\Sky Forge 2.WAD", "sky-forge-2"},
      {"Nightfall Keep - v1.2.pk3", "nightfall-keep"},
      {"my  map!!.zip", "my-map"},
      {"map.wad.zip", "map-wad"},
      {"pack.tar.gz", "pack-tar-gz"},
      {"---", ""},
      {"", ""},
      {"   ", ""},
      {"/", ""},
      {"x://", ""},
      {"MAP.ZIP", "map"},
      {"readme.txt", "readme-txt"},
      {"a - b", "a"},
      {" - b", "b"},
      {"https://example.com/files/Sky%20Forge.pk7", "sky-20forge"},
      // An address's name is its path's last element: no query, fragment or user.
      {"http://h.org/maps/map.wad?x=1&y=2", "map"},
      {"https://h.org/get?file=a.zip", "get"},
      {"https://h.org/a.zip#top", "a"},
      {"https://user:pw@files.example", "files-example"},
      {"https://user:pw@h.org/dir/tower.pk3", "tower"},
      {"dir/sub/", "sub"},
      // Letters outside ASCII are read as their nearest ASCII.
      {"Ünïcödé map.wad", "unicode-map"},
      {"Prüfung Level.wad", "prufung-level"},
      {"Größe Pack.zip", "grosse-pack"},
      {"Æsir Þing Ørn.pk3", "aesir-thing-orn"},
      {"Дом.wad", ""},
      {"  spaced.deh  ", "spaced"},
      // Names Windows reserves for devices would make files that cannot be created there.
      {"CON.wad", "con-wad"},
      {"nul", "nul-wad"},
      {"com1.zip", "com1-wad"},
      {"LPT9", "lpt9-wad"},
      {"com10", "com10"},
      {"console", "console"},
      {"ÄÖÜ.wad", "aou"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(CanonicalName(in), want) << in;
}

TEST(NameMatches, ByTheLettersAsTypedOrTheirASCII) {
  EXPECT_TRUE(NameMatches("prufung-level", "prüfung"));
  EXPECT_TRUE(NameMatches("Prüfung Level", "PRUFUNG"));
  // The query's two-byte "ü" turns into one hyphen, giving "pr-fung", which the stored name
  // contains.
  EXPECT_TRUE(NameMatches("pr-fung-level", "Prüfung"));  // a name stored before transliteration
  EXPECT_TRUE(NameMatches("grosse-pack", "Größe"));
  // "ü" reads as "u", so the spelling with "ue" finds nothing.
  EXPECT_FALSE(NameMatches("prufung-level", "pruefung"));
}

TEST(TypedCatalogName, TheNameOrTheOriginalLettersOfOne) {
  struct Case {
    std::string typed, name;
  };
  // Input must equal its catalog name, or do so once accented letters are read as ASCII and
  // lowered. "BoxedIn" is plain ASCII but differs in case, and "Prüfung Level" has a space where
  // the name has a hyphen, so both give an empty result.
  for (const Case& c : {Case{"prufung-level", "prufung-level"}, Case{"prüfung-level", "prufung-level"},
                        Case{"Prüfung-Level", "prufung-level"}, Case{"größe", "grosse"}, Case{"BoxedIn", ""},
                        Case{"Prüfung Level", ""}, Case{"scythe 2", ""}, Case{"", ""}}) {
    EXPECT_EQ(TypedCatalogName(c.typed), c.name) << c.typed;
  }
}

TEST(CanonicalName, FallsBackToTheArchiveDigest) {
  // The capitals show that the digest part is lowered, and the length is the 64 digits of a
  // SHA-256 in hex.
  const std::string digest = "0123ABCDef" + std::string(54, '0');
  // These letters leave only hyphens, which are trimmed away, so the first 8 digest digits name
  // the WAD.
  EXPECT_EQ(NameOrDigest("日本語.wad", digest), "wad-0123abcd");
  EXPECT_EQ(NameOrDigest("Doom Map.wad", digest), "doom-map");
  // Without at least 8 digest characters there is no fallback, and callers must expect an empty
  // name.
  EXPECT_EQ(NameOrDigest("---", ""), "");
}

}  // namespace
}  // namespace gorvik::wads
