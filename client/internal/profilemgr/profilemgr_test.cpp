/*
 * Drives a profile manager against an in-memory file system and checks exact error texts, since
 * callers see these messages as they are. A fixture shares one file system between the tests' own
 * writes and the manager, so files put there directly are what the manager then finds. Creation,
 * removal, the configured default and resolution each get a test, with attention to trimmed names,
 * ignored letter case and refusals that leave the files alone. The last test covers how the editor
 * command is chosen from environment variables and split into arguments.
 */
#include "client/internal/profilemgr/profilemgr.h"

#include <gtest/gtest.h>

#include "client/internal/profiles/file.h"
#include "client/internal/profiles/resolve.h"
#include "tests/support/fakeenv.h"
#include "tests/support/memfs.h"

namespace gorvik::profilemgr {
namespace {

class ManagerTest : public ::testing::Test {
 protected:
  ManagerTest() : mgr_(New(Paths(), fs_)) {}
  static platform::Paths Paths() { return platform::Paths{"/data", "/cfg", "/cache"}; }
  // A failed ASSERT in a void helper leaves only the helper, so the test body would carry on
  // without the file.
  void Put(const std::string& path, const std::string& text) { ASSERT_TRUE(fs_.WriteFile(path, text, 0644).ok()); }
  void SetUp() override { ASSERT_TRUE(fs_.MkdirAll("/cfg/profiles", 0755).ok()); }

  // Must stay declared above mgr_: members are initialised in declaration order, and New receives
  // fs_ while mgr_ is being built.
  sys::MemFS fs_;
  Manager mgr_;
};

TEST_F(ManagerTest, CreateWritesAMinimalProfileOnce) {
  // Surrounding blanks are trimmed before the name is used, so "  work " gives work.toml and the
  // name "work".
  ASSERT_TRUE(mgr_.Create("  work ", "base").ok());
  auto p = profiles::Load(fs_, "/cfg/profiles/work.toml");
  ASSERT_TRUE(p.ok()) << p.error().message();
  profiles::Profile want;
  want.schema_version = 1;
  want.name = "work";
  want.extends = {"base"};
  want.applies_to = {"*"};
  EXPECT_EQ(*p, want);

  ASSERT_TRUE(mgr_.Create("Solo", "").ok());
  EXPECT_TRUE(profiles::Load(fs_, "/cfg/profiles/Solo.toml")->extends.empty());

  // Names clash without regard to letter case, so "WORK" collides with work.toml. Comparing the
  // whole file set before and after shows the refusal wrote nothing.
  const auto before = fs_.Files();
  EXPECT_EQ(mgr_.Create("WORK", "").message(), "profilemgr: profile \"WORK\" already exists");
  EXPECT_EQ(fs_.Files(), before);
}

TEST_F(ManagerTest, CreateIntoAFreshConfigDirectory) {
  // Unlike fs_, this one has no /cfg/profiles, so Create has to make the directory itself.
  sys::MemFS fresh;
  ASSERT_TRUE(New(Paths(), fresh).Create("first", "").ok());
  EXPECT_TRUE(fresh.Exists("/cfg/profiles/first.toml"));
}

TEST_F(ManagerTest, NamesAreGuarded) {
  // The NUL case passes an explicit length of 3; built from the bare literal the string would end
  // at "a" and be an acceptable name.
  const std::pair<std::string, const char*> cases[] = {
      {"   ", "profilemgr: empty profile name"},
      {"a/b", "profilemgr: profile name \"a/b\" must not contain a path separator"},
      {"a\\b", "profilemgr: profile name \"a\\\\b\" must not contain a path separator"},
      {"..", "profilemgr: invalid profile name \"..\""},
      {".", "profilemgr: invalid profile name \".\""},
      {std::string("a\0b", 3), "profilemgr: profile name contains a NUL byte"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(mgr_.Create(name, "").message(), want);
  // SetUp made a directory, yet the count is 0: Files() lists files only.
  EXPECT_EQ(fs_.Files().size(), 0u);
}

TEST_F(ManagerTest, RemoveProtectsTheDefaults) {
  Put("/cfg/profiles/default.toml", profiles::DefaultTemplate());
  Put("/cfg/profiles/work.toml", "name = \"work\"\n");
  Put("/cfg/profiles/other.toml", "name = \"other\"\n");
  // Three spellings meet here: the file is work.toml, the config says "Work" and the call below
  // says "WORK". Protection must hold across all of them.
  Put("/cfg/config.toml", "schema_version = 1\ndefault_profile = \"Work\"\n");

  Error err = mgr_.Remove(" Default ");
  EXPECT_TRUE(err.Is(kErrProtected));
  EXPECT_EQ(err.message(), "profilemgr: \"Default\": profile is protected: it is recreated on the next launch");
  err = mgr_.Remove("WORK");
  EXPECT_TRUE(err.Is(kErrProtected));
  EXPECT_EQ(err.message(), "profilemgr: \"WORK\": profile is protected: it is the configured default_profile");
  EXPECT_EQ(mgr_.Remove(" ").message(), "profilemgr: empty profile name");

  err = mgr_.Remove("nothing");
  EXPECT_TRUE(sys::IsNotExist(err)) << err.message();

  ASSERT_TRUE(mgr_.Remove("OTHER").ok());
  EXPECT_EQ(*mgr_.List(), (std::vector<std::string>{"default", "work"}));
}

TEST_F(ManagerTest, DefaultComesFromConfig) {
  // A missing config.toml is not an error: the answer is an empty name.
  EXPECT_EQ(*mgr_.Default(), "");  // no config.toml
  Put("/cfg/profiles/work.toml", "name = \"work\"\n");
  ASSERT_TRUE(mgr_.Remove("work").ok());  // nothing protects it without config.toml

  Put("/cfg/config.toml", "schema_version = 1\n");
  EXPECT_EQ(*mgr_.Default(), "default");  // loading fills it in

  Put("/cfg/config.toml", "default_profile = [\n");
  auto broken = mgr_.Default();
  ASSERT_FALSE(broken.ok());
  // Only the start is compared, because the TOML parser's own wording follows it.
  EXPECT_EQ(broken.error().message().rfind("profilemgr: load config: config.Load /cfg/config.toml: ", 0), 0u)
      << broken.error().message();
  // work.toml was removed above, so getting the config error rather than a not-exist one shows
  // that the config is read before the profile is looked up.
  EXPECT_EQ(mgr_.Remove("work").message(), broken.error().message());
}

TEST_F(ManagerTest, EffectiveResolvesAndValidates) {
  Put("/cfg/profiles/default.toml", profiles::DefaultTemplate());
  auto p = mgr_.Effective("default");
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(p->name, "default");
  // The template states no keys, so this binding can only come from the built-in layer.
  EXPECT_EQ(p->keys.at("fire"), "mouse1");

  // clash.toml binds one action and extends nothing; the other half of the conflict, move_forward,
  // is inherited from the built-in layer. "W" and "w" count as the same key.
  Put("/cfg/profiles/clash.toml", "name = \"clash\"\n[keys]\nfire = \"W\"\n");
  EXPECT_EQ(mgr_.Effective("clash").error().message(), "profile key conflicts: \"w\" bound to fire, move_forward");
  EXPECT_TRUE(sys::IsNotExist(mgr_.Effective("none").error()));

  EXPECT_EQ(*mgr_.Find("DEFAULT"), "/cfg/profiles/default.toml");
}

TEST(Editor, FromEnvironmentOrVi) {
  using V = std::vector<std::string>;
  sys::FakeEnv env;
  EXPECT_EQ(*Editor(env), V{"vi"});
  env.Set("VISUAL", "emacs -nw");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(*Editor(env), (V{"emacs", "-nw"}));
  env.Set("EDITOR", "code --wait");
  EXPECT_EQ(*Editor(env), (V{"code", "--wait"}));  // EDITOR first

  // Split as a shell splits words; nothing is ever run through one.
  const struct {
    std::string value;
    V argv;
  } cases[] = {
      {"  nano  ", {"nano"}},
      {"'/opt/My Editor/ed' -w", {"/opt/My Editor/ed", "-w"}},
      {"\"C:\\Program Files\\Ed\\ed.exe\" --wait", {"C:\\Program Files\\Ed\\ed.exe", "--wait"}},
      {"C:\\Tools\\ed.exe", {"C:\\Tools\\ed.exe"}},
      {"my\\ editor", {"my editor"}},
      {"ed \"say \\\"hi\\\"\"", {"ed", "say \"hi\""}},
      {"vim; rm -rf ~", {"vim;", "rm", "-rf", "~"}},
      {"ed $(touch x)", {"ed", "$(touch", "x)"}},
  };
  for (const auto& c : cases) {
    env.Set("EDITOR", c.value);
    auto argv = Editor(env);
    ASSERT_TRUE(argv.ok()) << c.value;
    EXPECT_EQ(*argv, c.argv) << c.value;
  }
  // VISUAL still holds a usable command here, so a malformed EDITOR is reported instead of being
  // skipped.
  env.Set("EDITOR", "'code --wait");
  EXPECT_EQ(Editor(env).error().message(), "profilemgr: EDITOR \"'code --wait\": unclosed quote");
}

}  // namespace
}  // namespace gorvik::profilemgr
