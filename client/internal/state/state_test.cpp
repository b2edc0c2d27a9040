/*
 * Checks the index from three sides: the file on disk (load, migrate, save, update), its JSON
 * text, and the in-memory operations with the path checks. The file tests run on an in-memory file
 * system whose log shows whether anything was written and whose injected faults stop one chosen
 * step; one test repeats the migration on the real disk. Expected JSON and error messages are
 * compared literally, so a change of wording, key order or indent shows up here. Paths pass
 * through HostPath so that the same expectations hold on each host.
 */
#include "client/internal/state/state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "client/internal/migrate/migrate.h"
#include "shared/base/format.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"
#include "tests/support/tempdir.h"

namespace gorvik::state {
namespace {

const std::string kPath = testsupport::HostPath("/data/state.json");
// A new index as stored.
const std::string kFreshFile = R"({
  "schema_version": 2,
  "engines": {},
  "iwads": null,
  "wads": []
})";

// Relies on the log leaving out reads: a Load that only reads must keep it empty. Tests that
// prepare files first call ClearLog, or their own setup would count.
bool HasWrites(const sys::MemFS& fs) { return !fs.Log().empty(); }

// JSON text whose path values ("/e/x") are written the host's way.
std::string HostJSON(const std::string& text) {
  // Matches only string values that begin with a slash after a key, and captures the path without
  // its quotes. Times, hashes and keys are left alone.
  static const std::regex kPathValue(R"re(": "(/[^"]*)")re");
  std::string out;
  auto at = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), kPathValue), end; it != end; ++it) {
    // Copies up to, but not including, the opening quote, because dump() supplies its own quotes
    // and escapes any backslashes in a host path. From "dir": "/w/x" the part before the value is
    // copied, then the quoted host path, and scanning resumes after the closing quote.
    out.append(at, (*it)[1].first - 1);
    out += nlohmann::json(testsupport::HostPath((*it)[1].str())).dump();
    at = (*it)[1].second + 1;
  }
  out.append(at, text.cend());
  return out;
}

TEST(StateFile, MissingFileIsAFreshIndexAndSavesInTheStoredForm) {
  sys::MemFS fs;
  auto s = Load(fs, kPath);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(*s, New());
  EXPECT_EQ(s->schema_version, 2);
  // A missing file must not be created by reading it; only the Save below does that.
  EXPECT_FALSE(HasWrites(fs));

  ASSERT_TRUE(Save(fs, kPath, *s).ok());
  // Pins the empty form: iwads is null because none was ever registered, and the update-check and
  // newest-release members are left out while empty.
  EXPECT_EQ(fs.Files().at(kPath), kFreshFile);
  EXPECT_EQ(fs.ModeOf(kPath), 0644u);
}

TEST(StateFile, RoundTripKeepsKeyOrderAndSortsEngines) {
  State s;  // version 0 is written as the current one
  // The pointer is set before the install exists; both calls create the engine's entry on demand,
  // so their order does not matter.
  s.SetCurrent("gzdoom", "4.14.0");
  s.AddInstall("gzdoom", {"4.14.0", "2024-05-01T10:00:00Z", testsupport::HostPath("/e/gzdoom/4.14.0"), ""});
  // Added after gzdoom yet expected before it in the text, since engines are kept in a sorted map.
  s.AddInstall("dsda-doom", {"0.28.1", "2024-05-02T10:00:00Z", testsupport::HostPath("/e/dsda-doom/0.28.1"), ""});
  s.AddIWAD({"DOOM2", "doom2.wad", "ab12", ""});
  s.AddWad({"sunlust", testsupport::HostPath("/w/sunlust"), ""});
  s.last_update_check = "2024-05-03T00:00:00Z";
  s.newest_release_seen = "v10.1.0";
  s.newest_release_seen_by_key["b2s="] = "v9.0.0";
  sys::MemFS fs;
  ASSERT_TRUE(Save(fs, kPath, s).ok());
  // Not all empty strings are treated alike: an empty binary or IWAD source is left out, while an
  // empty current or sha256_archive is written as "".
  EXPECT_EQ(fs.Files().at(kPath), HostJSON(R"({
  "schema_version": 2,
  "engines": {
    "dsda-doom": {
      "versions": [
        {
          "version": "0.28.1",
          "installed_at": "2024-05-02T10:00:00Z",
          "path": "/e/dsda-doom/0.28.1"
        }
      ],
      "current": ""
    },
    "gzdoom": {
      "versions": [
        {
          "version": "4.14.0",
          "installed_at": "2024-05-01T10:00:00Z",
          "path": "/e/gzdoom/4.14.0"
        }
      ],
      "current": "4.14.0"
    }
  },
  "iwads": [
    {
      "name": "DOOM2",
      "filename": "doom2.wad",
      "sha256": "ab12"
    }
  ],
  "wads": [
    {
      "name": "sunlust",
      "dir": "/w/sunlust",
      "sha256_archive": ""
    }
  ],
  "last_update_check": "2024-05-03T00:00:00Z",
  "newest_release_seen": "v10.1.0",
  "newest_release_seen_by_key": {
    "b2s=": "v9.0.0"
  }
})"));
  auto back = Load(fs, kPath);
  ASSERT_TRUE(back.ok()) << back.error().message();
  // Save stamped the version on its own copy, so s still holds 0 and has to be raised before the
  // two can compare equal.
  s.schema_version = 2;
  EXPECT_EQ(*back, s);

  // An emptied IWAD list stays an empty list, distinct from "never registered".
  back->RemoveIWAD("doom2");
  // The removal matched DOOM2 by case folding and emptied the list without resetting the optional,
  // which is why [] is stored and not null.
  ASSERT_TRUE(Save(fs, kPath, *back).ok());
  EXPECT_NE(fs.Files().at(kPath).find("\"iwads\": []"), std::string::npos);
  EXPECT_EQ(Load(fs, kPath)->iwads, std::vector<IWADEntry>{});
}

TEST(StateFile, OlderSchemaIsBackedUpOnceAndRewritten) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/data"), 0755).ok());
  // The nulls must read as empty containers. The member "extra" is unknown to the index, so it
  // disappears in the rewrite and survives only in the backup.
  const std::string v0 = R"({"schema_version": 0, "engines": null, "wads": null, "extra": 1})";
  ASSERT_TRUE(fs.WriteFile(kPath, v0, 0644).ok());

  auto s = Load(fs, kPath);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(*s, New());
  // The suffix is the version that was read, 0, not the one migrated to, and the content is the
  // original text byte for byte.
  EXPECT_EQ(fs.Files().at(kPath + ".bak.0"), v0);
  EXPECT_EQ(fs.Files().at(kPath), kFreshFile);

  // Clears the writes of the first Load, so that the check below sees only the second one.
  fs.ClearLog();
  ASSERT_TRUE(Load(fs, kPath).ok());
  EXPECT_FALSE(HasWrites(fs)) << "a current file is neither backed up nor rewritten";
}

TEST(StateFile, ExistingBackupIsKeptAndMigrationStillHappens) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/data"), 0755).ok());
  // The record has no sha256_archive, which reads as an empty string and not as an error.
  ASSERT_TRUE(fs.WriteFile(kPath, R"({"schema_version": 1, "wads": [{"name": "x", "dir": "/w/x"}]})", 0644).ok());
  ASSERT_TRUE(fs.WriteFile(kPath + ".bak.1", "earlier backup", 0644).ok());
  auto s = Load(fs, kPath);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->wads, (std::vector<WadEntry>{{"x", "/w/x", ""}}));  // as stored
  // The first backup wins: it is not overwritten by the present file, and its presence does not
  // stop the migration either.
  EXPECT_EQ(fs.Files().at(kPath + ".bak.1"), "earlier backup");
  EXPECT_NE(fs.Files().at(kPath).find("\"schema_version\": 2"), std::string::npos);
}

TEST(StateFile, BadFilesAreErrorsAndStayUntouched) {
  struct Case {
    std::string content, msg;
  };
  const std::string pre = "state.Load " + testsupport::HostPath("/data/state.json") + ": ";
  for (const Case& tc : {
           Case{R"({"schema_version": 3})",
                pre + "file schema version is newer than this Gorvik build: got 3, supported up to 2"},
           Case{"{\n  \"schema_version\": 2,\n}", pre + "parse error at line 3, column 1"},
           Case{"", pre + "parse error at line 1, column 1"},
           Case{"[]", pre + "top level: expected an object, got array"},
           Case{R"({"schema_version": "2"})", pre + "schema_version: expected an integer, got string"},
           Case{R"({"schema_version": 2.5})", pre + "schema_version: expected an integer, got number"},
           Case{R"({"schema_version": 18446744073709551615})",
                pre + "schema_version: number 18446744073709551615 out of range"},
           Case{R"({"engines": []})", pre + "engines: expected an object, got array"},
           Case{R"({"engines": {"gzdoom": {"versions": [{"version": 5}]}}})",
                pre + "engines.gzdoom.versions[0].version: expected a string, got number"},
           Case{R"({"iwads": {}})", pre + "iwads: expected an array, got object"},
           Case{R"({"wads": [1]})", pre + "wads[0]: expected an object, got number"},
           Case{R"({"last_update_check": false})", pre + "last_update_check: expected a string, got boolean"},
           Case{R"({"newest_release_seen_by_key": ["v1"]})",
                pre + "newest_release_seen_by_key: expected an object, got array"},
           Case{R"({"newest_release_seen_by_key": {"k": 1}})",
                pre + "newest_release_seen_by_key.k: expected a string, got number"},
       }) {
    sys::MemFS fs;
    ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/data"), 0755).ok());
    ASSERT_TRUE(fs.WriteFile(kPath, tc.content, 0644).ok());
    fs.ClearLog();
    auto s = Load(fs, kPath);
    ASSERT_FALSE(s.ok()) << tc.content;
    // Compares only the beginning, as long as the expected text, which leaves room for further
    // detail after it. A message shorter than expected still fails.
    EXPECT_EQ(s.error().message().substr(0, tc.msg.size()), tc.msg) << s.error().message();
    EXPECT_FALSE(HasWrites(fs)) << tc.content;
    // Comparing the whole file map also proves that no backup was left beside a file that could
    // not be read.
    EXPECT_EQ(fs.Files(), (std::map<std::string, std::string>{{kPath, tc.content}}));
  }
  sys::MemFS fs;
  ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/data"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(kPath, R"({"schema_version": 3})", 0644).ok());
  // The path prefix that Load adds must wrap the cause and not flatten it to text, so that callers
  // can still recognise this kind of error.
  EXPECT_TRUE(Load(fs, kPath).error().Is(migrate::kErrFutureVersion));
}

TEST(StateFile, LoadFailures) {
  const std::string v1 = R"({"schema_version": 1})";
  struct Case {
    std::string op, path, msg;
    bool backup_left;
  };
  // One fault for each stage of Load, in order: reading, backing up, rewriting. The createtemp
  // fault meets the backup first, as the message shows, and the rename fault is tied to kPath, so
  // the backup succeeds and only the rewrite fails. That is why a backup is left in the last case
  // alone.
  for (const Case& tc : {
           Case{"read", kPath, "state.Load " + testsupport::HostPath("/data/state.json") + ": injected", false},
           Case{"createtemp", testsupport::HostPath("/data"),
                "state.Load " + testsupport::HostPath("/data/state.json") + ": migrate.WriteBackup: write " +
                    testsupport::HostPath("/data/state.json.bak.1") + ": injected",
                false},
           Case{"rename", kPath,
                "state.Load " + testsupport::HostPath("/data/state.json") + ": rewrite after migrate: injected", true},
       }) {
    sys::MemFS fs;
    ASSERT_TRUE(fs.MkdirAll(testsupport::HostPath("/data"), 0755).ok());
    ASSERT_TRUE(fs.WriteFile(kPath, v1, 0644).ok());
    fs.FailOn(tc.op, tc.path, Error::New("injected"));
    auto s = Load(fs, kPath);
    ASSERT_FALSE(s.ok()) << tc.op;
    EXPECT_EQ(s.error().message(), tc.msg);
    // At whichever stage Load stops, the old file is still whole, so a later Load can start the
    // migration again.
    EXPECT_EQ(fs.Files().at(kPath), v1) << tc.op;
    EXPECT_EQ(fs.Exists(kPath + ".bak.1"), tc.backup_left) << tc.op;
  }
}

TEST(StateFile, SaveFailuresKeepThePreviousFile) {
  sys::MemFS fs;
  fs.FailOn("mkdir", testsupport::HostPath("/data"), Error::New("no mkdir"));
  // Save hands on the file system's error as it is, without the path prefix that Load puts before
  // its errors.
  EXPECT_EQ(Save(fs, kPath, New()).message(), "no mkdir");

  sys::MemFS fs2;
  ASSERT_TRUE(Save(fs2, kPath, New()).ok());
  const std::string before = fs2.Files().at(kPath);
  fs2.FailOn("rename", "", Error::New("no rename"));
  State s = New();
  s.AddWad({"w", testsupport::HostPath("/w"), ""});
  EXPECT_EQ(Save(fs2, kPath, s).message(), "no rename");
  // The map holds just the earlier file, so a failed rename leaves neither the new content nor a
  // stray temporary file.
  EXPECT_EQ(fs2.Files(), (std::map<std::string, std::string>{{kPath, before}}));
}

TEST(StateFile, InvalidUTF8NamesDoNotFailTheSave) {
  sys::MemFS fs;
  State s = New();
  // The byte 0xFF never occurs in valid UTF-8, so the name cannot be stored as it is.
  s.AddWad({"bad\xff", testsupport::HostPath("/w"), ""});
  ASSERT_TRUE(Save(fs, kPath, s).ok());
  // The three bytes are U+FFFD, the replacement character: the save succeeds, but the name read
  // back differs from the one in memory.
  EXPECT_EQ(Load(fs, kPath)->wads.at(0).name, "bad\xEF\xBF\xBD");
}

TEST(StateFile, UpdateLoadsChangesAndSaves) {
  sys::MemFS fs;
  // Starts with no file and no directory, so this also checks that the lock and the load cope with
  // an index that does not exist yet.
  ASSERT_TRUE(Update(fs, kPath, [](State& s) {
                s.last_update_check = "2024-01-01T00:00:00Z";
                return Error();
              }).ok());
  EXPECT_EQ(Load(fs, kPath)->last_update_check, "2024-01-01T00:00:00Z");

  const std::string before = fs.Files().at(kPath);
  EXPECT_EQ(Update(fs, kPath,
                   [](State& s) {
                     // The edits come before the refusal on purpose: they were made to Update's
                     // own loaded copy and must vanish with it.
                     s.wads.clear();
                     s.last_update_check.clear();
                     return Error::New("declined");
                   })
                .message(),
            "declined");
  EXPECT_EQ(fs.Files().at(kPath), before);

  // A damaged index must stop Update before change runs; going on would replace the damaged file
  // with a new one and lose what could still be recovered from it.
  ASSERT_TRUE(fs.WriteFile(kPath, "{", 0644).ok());
  bool called = false;
  EXPECT_FALSE(Update(fs, kPath, [&](State&) {
                 called = true;
                 return Error();
               }).ok());
  EXPECT_FALSE(called);
  EXPECT_EQ(fs.Files().at(kPath), "{");
}

TEST(StateFile, RealFilesystemMigration) {
  testsupport::TempDir dir;
  const std::string path = dir.Join("data/state.json");
  testsupport::WriteFileOrDie(path,
                              R"({"schema_version":1,"iwads":[{"name":"DOOM","filename":"doom.wad","sha256":"00"}]})");
  auto fs = sys::NewOSFS();
  auto s = Load(*fs, path);
  ASSERT_TRUE(s.ok()) << s.error().message();
  // The entry is stored as DOOM, so this lookup also goes through the case-insensitive match.
  ASSERT_TRUE(s->FindIWAD("doom"));
  EXPECT_EQ(testsupport::ReadFileOrEmpty(path + ".bak.1"),
            R"({"schema_version":1,"iwads":[{"name":"DOOM","filename":"doom.wad","sha256":"00"}]})");
#ifndef _WIN32  // Windows keeps no permission bits
  EXPECT_EQ(fs->Stat(path)->mode, 0644u);
#endif
  // The two entries are state.json and state.json.bak.1.
  EXPECT_EQ(fs->ReadDir(dir.Join("data"))->size(), 2u) << "no temporary file left";
  // The second Load reads the rewritten file and must give the same state as the one returned by
  // the migration itself.
  auto again = Load(*fs, path);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *s);
}

TEST(JSON, LinkedBinaryIsWrittenOnlyWhenSet) {
  State s = New();
  // Three kinds of record follow: linked without size and time, unpacked with no binary at all,
  // and linked with both values known.
  s.AddInstall("dsda-doom",
               {"0.25.6", "t", testsupport::HostPath("/d/0.25.6"), testsupport::HostPath("/usr/games/dsda-doom")});
  s.AddInstall("dsda-doom", {"0.29.4", "t", testsupport::HostPath("/d/0.29.4"), ""});
  // The time in nanoseconds is far above 2^53 (9007199254740992), so passing it through a double
  // would change its last digits; the text check below needs it exact.
  s.AddInstall("gzdoom", {"4.11.3", "t", testsupport::HostPath("/d/4.11.3"), testsupport::HostPath("/usr/games/gzdoom"),
                          31457280, 1735689600123456789});
  auto text = Encode(s);
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text->find(HostJSON(R"("binary": "/usr/games/dsda-doom")")), std::string::npos) << *text;
  EXPECT_EQ(text->find("\"binary\": \"\""), std::string::npos) << *text;
  EXPECT_NE(text->find("\"binary_size\": 31457280,\n"), std::string::npos) << *text;
  // The line ends without a comma, so this is the last member of its record.
  EXPECT_NE(text->find("\"binary_mtime_ns\": 1735689600123456789\n"), std::string::npos) << *text;
  // A record without the size and time (older files) reads as not known yet.
  EXPECT_EQ(s.engines["dsda-doom"].versions[0].binary_size, std::nullopt);
  // dsda-doom sorts before gzdoom, so searching on from its name passes over both of its records.
  // If the first hit is gzdoom's value, neither of them wrote a size.
  EXPECT_EQ(text->find("\"binary_size\"", text->find("dsda-doom")), text->find("\"binary_size\": 31457280"));
  auto back = Decode(*text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, s);
  auto bad = Decode(R"({"engines":{"gzdoom":{"versions":[{"version":"1","binary_size":"big"}]}}})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "engines.gzdoom.versions[0]: binary_size: expected an integer, got string");
}

// The settings a version ignores, remembered with the profile they came from.
TEST(JSON, SettingsWithoutEffectRoundTrip) {
  State s = New();
  EngineInstall inst{"0.25.6", "t", testsupport::HostPath("/d/0.25.6"), ""};
  // Only this install gets settings; the second one added below has none and must leave no trace
  // of them in the text.
  inst.no_effect = {"gameplay.pistol_start (dsda_always_pistol_start)", "dsda_config_auto_save"};
  inst.no_effect_profile = "default";
  s.AddInstall("dsda-doom", inst);
  s.AddInstall("dsda-doom", {"0.29.4", "t", testsupport::HostPath("/d/0.29.4"), ""});
  auto text = Encode(s);
  ASSERT_TRUE(text.ok());
  // First and last occurrence being the same means the text appears exactly once. A separate key
  // for the profile that began with no_effect would be a second hit; the decoder case below shows
  // the settings nested in an object under this one key.
  EXPECT_EQ(text->find("no_effect"), text->rfind("no_effect")) << "written only where there is something: " << *text;
  auto back = Decode(*text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, s);
  auto bad = Decode(R"({"engines":{"gzdoom":{"versions":[{"version":"1","no_effect":{"settings":[1]}}]}}})");
  ASSERT_FALSE(bad.ok());
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(bad.error().message().rfind("engines.gzdoom.versions[0].no_effect.settings: expected strings", 0), 0u)
      << bad.error().message();
}

// Paths from the index name only entries of gorvik's own directories.
TEST(Index, RecordedNamesStayInsideTheirDirectory) {
  const std::string iwads = testsupport::HostPath("/d/iwads"), engines = testsupport::HostPath("/d/engines");
  EXPECT_EQ(*IWADPath(iwads, {"DOOM2", "doom2.wad", "", ""}), testsupport::HostPath("/d/iwads/doom2.wad"));
  // Two leading dots alone do not make a name bad; only the exact names "." and ".." are refused
  // for their dots.
  EXPECT_EQ(*IWADPath(iwads, {"DOOM2", "..wad", "", ""}), testsupport::HostPath("/d/iwads/..wad"));
  // The backslash is refused on every host, not just where it separates directories. The last name
  // needs its explicit length of 3, since a plain literal would end at the NUL and pass as "a".
  for (const std::string& bad :
       std::vector<std::string>{"", ".", "..", "../x.wad", "a/b.wad", testsupport::HostPath("/etc/passwd"), "a\\b.wad",
                                std::string("a\0b", 3)}) {
    auto p = IWADPath(iwads, {"DOOM2", bad, "", ""});
    ASSERT_FALSE(p.ok()) << bad;
    EXPECT_EQ(p.error().message(), "iwad DOOM2: damaged state entry: file name " + Sprintf("%q", bad) +
                                       " is not a plain name in " + testsupport::HostPath("/d/iwads"));
  }

  EXPECT_EQ(*InstallDir(engines, "gzdoom", {"4.14.2", "t", testsupport::HostPath("/d/engines/gzdoom/4.14.2"), ""}),
            testsupport::HostPath("/d/engines/gzdoom/4.14.2"));
  // A trailing slash is cleaned away, so the returned path is the same as without it.
  EXPECT_EQ(*InstallDir(engines, "gzdoom", {"4.14.2", "t", testsupport::HostPath("/d/engines/gzdoom/4.14.2/"), ""}),
            testsupport::HostPath("/d/engines/gzdoom/4.14.2"));
  // In order: a foreign directory, the engine's directory itself, a path that climbs into another
  // engine, one level too deep, a relative path, another engine's install, and nothing at all.
  for (const std::string& bad : std::vector<std::string>{
           testsupport::HostPath("/usr/games"), testsupport::HostPath("/d/engines/gzdoom"),
           testsupport::HostPath("/d/engines/gzdoom/../dsda-doom/1"), testsupport::HostPath("/d/engines/gzdoom/1/bin"),
           "engines/gzdoom/1", testsupport::HostPath("/d/engines/dsda-doom/1"), ""}) {
    auto d = InstallDir(engines, "gzdoom", {"1", "t", bad, ""});
    ASSERT_FALSE(d.ok()) << bad;
    EXPECT_EQ(d.error().message(), "engine gzdoom@1: damaged state entry: install directory " + Sprintf("%q", bad) +
                                       " is not inside " + testsupport::HostPath("/d/engines/gzdoom"));
  }
  // The path cleans to /d/x/1, which does lie under the directory that this engine id would lead
  // to, so the id itself has to be refused.
  EXPECT_FALSE(InstallDir(engines, "../x", {"1", "t", testsupport::HostPath("/d/engines/../x/1"), ""}).ok());
}

TEST(Index, EngineInstalls) {
  State s = New();
  s.AddInstall("gzdoom", {"1", "t1", testsupport::HostPath("/p1"), ""});
  s.AddInstall("gzdoom", {"2", "t2", testsupport::HostPath("/p2"), ""});
  s.AddInstall("gzdoom", {"1", "t3", testsupport::HostPath("/p3"), ""});  // replaced in place
  s.SetCurrent("gzdoom", "1");
  EXPECT_EQ(s.engines["gzdoom"].versions, (std::vector<EngineInstall>{{"1", "t3", testsupport::HostPath("/p3"), ""},
                                                                      {"2", "t2", testsupport::HostPath("/p2"), ""}}));

  // Version 1 is also the current one, so the pointer must become empty and not move on to version
  // 2.
  s.RemoveInstall("gzdoom", "1");
  EXPECT_EQ(s.engines["gzdoom"], (EngineState{{{"2", "t2", testsupport::HostPath("/p2"), ""}}, ""}));
  s.RemoveInstall("gzdoom", "2");
  EXPECT_TRUE(s.engines.contains("gzdoom")) << "the entry stays without installs";

  s.RemoveInstall("dsda-doom", "1");
  // Uses contains because operator[] would itself create the entry whose absence is being checked.
  EXPECT_FALSE(s.engines.contains("dsda-doom"));
  s.SetCurrent("dsda-doom", "0.28");  // not checked against installs
  EXPECT_EQ(s.engines["dsda-doom"].current, "0.28");
  s.AddInstall("GZDoom", {"1", "", "", ""});  // engine ids are exact
  // The three are gzdoom, dsda-doom and GZDoom; an id match that ignored case would give two.
  EXPECT_EQ(s.engines.size(), 3u);
}

TEST(Index, NamesMatchIgnoringCase) {
  State s = New();
  EXPECT_FALSE(s.FindIWAD("DOOM2"));
  s.AddIWAD({"DOOM2", "DOOM2.WAD", "aa", ""});
  s.AddIWAD({"TNT", "tnt.wad", "bb", ""});
  // Matches the first entry and takes over its slot, with the new spelling, file name and hash, so
  // TNT stays second.
  s.AddIWAD({"doom2", "doom2.wad", "cc", ""});
  EXPECT_EQ(*s.iwads, (std::vector<IWADEntry>{{"doom2", "doom2.wad", "cc", ""}, {"TNT", "tnt.wad", "bb", ""}}));
  EXPECT_EQ(s.FindIWAD("tnt")->filename, "tnt.wad");
  s.RemoveIWAD("Doom2");
  EXPECT_EQ(s.iwads->size(), 1u);

  // Full case folding turns ß into ss, so this name equals STRASSE although the two differ in
  // length; comparing lower-cased characters one by one would miss it.
  s.AddWad({"Straße", testsupport::HostPath("/w/1"), ""});
  s.AddWad({"other", testsupport::HostPath("/w/2"), ""});
  EXPECT_EQ(s.FindWad("STRASSE")->dir, testsupport::HostPath("/w/1"));
  s.AddWad({"STRASSE", testsupport::HostPath("/w/3"), "ff"});
  EXPECT_EQ(s.wads.front(), (WadEntry{"STRASSE", testsupport::HostPath("/w/3"), "ff"}));
  s.RemoveWad("strasse");
  EXPECT_EQ(s.wads, (std::vector<WadEntry>{{"other", testsupport::HostPath("/w/2"), ""}}));
  EXPECT_FALSE(s.FindWad("strasse"));
}

}  // namespace
}  // namespace gorvik::state
