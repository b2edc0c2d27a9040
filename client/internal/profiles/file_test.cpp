/*
 * Checks the TOML form of profiles through round trips, exact output text and error messages. A
 * helper builds a profile with every setting stated; it goes through a saved file in one test and
 * through a nested table in another, and must compare equal afterwards. Further tests pin what is
 * omitted on writing, what stays unset on reading, and how failures are worded. Each test uses its
 * own in-memory file system, so none depends on another.
 */
#include "client/internal/profiles/file.h"
#include "tests/support/memfs.h"

#include <gtest/gtest.h>

namespace gorvik::profiles {
namespace {

// States every setting, including false and 0, which must survive as set values and not turn into
// unset ones. A new member of Profile should get a value here, otherwise the round trips compare
// two unset fields and prove nothing about it.
Profile Full() {
  Profile p;
  p.schema_version = 1;
  p.name = "full \"one\"";
  p.extends = {"base", "extra"};
  p.applies_to = {"dsda-doom >= 0.27", "gzdoom"};
  // Values are positional and follow the member order in profile.h. Reordering members of the same
  // type there would move values to other settings without a compile error.
  p.video = {"1920x1080", true, false, 100, 1.25, true, 2};
  p.mouse = {10.0, true, 0.5, false};
  p.audio = {8, 0, 1.0};
  p.gameplay = {"2", true, false, true, false, true, false, "ask", "minimal", true, "nothing"};
  p.hud.stat_totals = "always";
  p.rewind.interval_seconds = 600;
  // Covers a key that needs quoting, a value containing quotes, and an action bound to nothing,
  // which must not vanish.
  p.keys = {{"fire", "mouse1"}, {"rewind", ","}, {"odd key", "\"q\""}, {"unbound", ""}};
  // One block has several lines with quotes and a backslash, the other a single line without a
  // final line feed; both must come back byte for byte.
  p.engine_overrides = {{"gzdoom", {"vid_maxfps=240\nname=\"a\\b\"\n"}}, {"dsda-doom", {"one line"}}};
  return p;
}

TEST(Encode, RoundTripsEverySetting) {
  sys::MemFS fs;
  const Profile p = Full();
  ASSERT_TRUE(Save(fs, "/cfg/profiles/full.toml", p).ok());
  EXPECT_EQ(fs.ModeOf("/cfg/profiles/full.toml"), 0644u);
  auto back = Load(fs, "/cfg/profiles/full.toml");
  ASSERT_TRUE(back.ok()) << back.error().message() << "\n" << Encode(p);
  // Equality covers every member, so a setting left out of the field tables would come back unset
  // and fail here.
  EXPECT_EQ(*back, p) << Encode(p);
  const std::string text = Encode(p);
  EXPECT_NE(text.find("sensitivity = 10.0\n"), std::string::npos) << text;  // stays a float
  EXPECT_NE(text.find("quiet_plasma = 1.0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("raw = \"\"\"\nvid_maxfps=240\n"), std::string::npos) << text;  // multi-line block
}

TEST(Encode, OmitsUnsetValuesAndEmptyOptionalTables) {
  Profile p;
  p.schema_version = 1;
  p.name = "work";
  // A stated false must appear in the output, unlike the unset settings around it.
  p.gameplay.pistol_start = false;
  EXPECT_EQ(Encode(p),
            "schema_version = 1\n"
            "name = \"work\"\n"
            "\n[video]\n"
            "\n[mouse]\n"
            "\n[audio]\n"
            "\n[gameplay]\n"
            "pistol_start = false\n");
}

TEST(Write, NestsUnderATablePath) {
  Profile p = Full();
  tomlx::Writer w;
  // Written before the profile, since after its table headers the key would land inside one of
  // them.
  w.String("id", "x");
  Write(w, p, {"snapshot", "profile"});
  auto doc = tomlx::Parse(w.str());
  ASSERT_TRUE(doc.ok()) << doc.error().message() << "\n" << w.str();
  const toml::table* sub = (*doc)["snapshot"]["profile"].as_table();
  ASSERT_NE(sub, nullptr) << w.str();
  auto back = Decode(*sub);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, p);
}

TEST(Load, ReadsOnlyWhatTheFileStates) {
  sys::MemFS fs;
  ASSERT_TRUE(fs.WriteFile("/p.toml", "name = \"x\"\n[mouse]\nsensitivity = 14\n[unknown]\nk = 1\n", 0644).ok());
  auto p = Load(fs, "/p.toml");
  ASSERT_TRUE(p.ok()) << p.error().message();
  Profile want;
  want.name = "x";
  want.mouse.sensitivity = 14.0;  // an integer is accepted for a decimal
  EXPECT_EQ(*p, want);            // schema_version stays 0
}

TEST(Load, Errors) {
  struct Case {
    const char* text;
    const char* want;
  };
  // The second case is wrong twice, a newer version and a numeric name, and expects the version
  // error: that check comes first. The others show how deep the message points, from a bare key to
  // [table] and key.
  const Case cases[] = {
      {"name = ", "profiles.Load /p.toml: "},
      {"schema_version = 2\nname = 3\n", "profiles.Load /p.toml: schema_version 2 is newer than supported 1"},
      {"name = 3\n", "profiles.Load /p.toml: key \"name\": expected a string"},
      {"[video]\nfov = 90.5\n", "profiles.Load /p.toml: [video] key \"fov\": expected an integer"},
      {"[gameplay]\nfreelook = \"yes\"\n", "profiles.Load /p.toml: [gameplay] key \"freelook\": expected a boolean"},
      {"video = 1\n", "profiles.Load /p.toml: key \"video\": expected a table"},
      {"[keys]\nfire = 1\n", "profiles.Load /p.toml: key \"keys\": expected a table of strings"},
      {"[engine_overrides]\ngzdoom = \"x\"\n",
       "profiles.Load /p.toml: key \"engine_overrides.gzdoom\": expected a table"},
      {"[engine_overrides.gzdoom]\nraw = 1\n",
       "profiles.Load /p.toml: [engine_overrides.gzdoom] key \"raw\": expected a string"},
  };
  for (const Case& c : cases) {
    sys::MemFS fs;
    ASSERT_TRUE(fs.WriteFile("/p.toml", c.text, 0644).ok());
    auto p = Load(fs, "/p.toml");
    ASSERT_FALSE(p.ok()) << c.text;
    // Compares just the beginning, because the first case ends in the parser's own text.
    EXPECT_EQ(p.error().message().substr(0, std::string(c.want).size()), c.want) << p.error().message();
  }
}

TEST(Load, MissingFileKeepsNotExist) {
  sys::MemFS fs;
  auto p = Load(fs, "/none.toml");
  ASSERT_FALSE(p.ok());
  // The added "profiles.Load" prefix must not hide the kind of error, which callers test for.
  EXPECT_TRUE(sys::IsNotExist(p.error()));
  EXPECT_EQ(p.error().message().rfind("profiles.Load /none.toml: ", 0), 0u) << p.error().message();
}

TEST(Save, FailuresComeBackUnchanged) {
  sys::MemFS fs;
  fs.FailOn("mkdir", "", Error::New("mkdir /cfg/profiles: denied"));
  // The injected text must come back with no prefix, unlike errors from Load.
  EXPECT_EQ(Save(fs, "/cfg/profiles/a.toml", Full()).message(), "mkdir /cfg/profiles: denied");
}

}  // namespace
}  // namespace gorvik::profiles
