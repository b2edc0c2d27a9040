// init, config get/set and the default-profile guard through the real binary.
#include <gtest/gtest.h>

#include "tests/blackbox/gorvik_env.h"

namespace gorvik::blackbox {
namespace {

// Output is compared byte for byte, paths included, so a change to the wording, the spacing or the
// next-step hint needs a matching change here. The same holds for the config file, whose three
// settings are the defaults written on first use.
TEST(Init, CreatesFilesAndPrintsWhereTheyAre) {
  Sandbox sb;
  auto r = sb.Run({"init"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "Gorvik initialised.\nData:    " + sb.Data() + "\nConfig:  " + sb.Config() +
                       "\nDefault profile: " + Join(sb.Config(), "profiles", "default.toml") +
                       "\n"
                       "Next: copy your IWADs in with `gorvik iwad import <path>` and `gorvik engine install "
                       "dsda-doom`.\n");
  EXPECT_EQ(testsupport::ReadFileOrEmpty(Join(sb.Config(), "config.toml")),
            "schema_version = 1\ndefault_engines = [\"dsda-doom\", \"gzdoom\"]\ndefault_profile = \"default\"\n");
  for (const char* d : {"engines", "iwads"}) EXPECT_TRUE(IsDir(Join(sb.Data(), d)));
  EXPECT_TRUE(IsDir(Join(sb.Cache(), "downloads")));
}

// The command is chosen to fail: "nosuch" is no config key, so set exits with 1, yet the deleted
// profile must be back with the bytes saved in original. That shows the guard does not depend on
// the command's success.
TEST(Init, GuardRecreatesDeletedDefaultProfileEvenWhenTheCommandFails) {
  Sandbox sb;
  ASSERT_EQ(sb.Run({"init"}).status, 0);
  const std::string profile = Join(sb.Config(), "profiles", "default.toml");
  const std::string original = testsupport::ReadFileOrEmpty(profile);
  RemoveAll(profile);
  auto r = sb.Run({"config", "set", "nosuch", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "gorvik: unknown config key \"nosuch\" (the keys are server_url, update_url, default_iwad, "
            "default_engines, default_profile, update_username, statusbar_default, trusted_download_hosts)\n");
  EXPECT_EQ(testsupport::ReadFileOrEmpty(profile), original);

  // The version flag runs no pre-run at all.
  RemoveAll(profile);
  // The failed set above has just recreated the profile, so it has to be removed again first;
  // otherwise Exists would be true whatever the version flag did.
  ASSERT_EQ(sb.Run({"--version"}).status, 0);
  EXPECT_FALSE(Exists(profile));
}

// The steps share one sandbox and run in order: the third reads what the second stored, and
// "gzdoom, dsda-doom" comes back as "gzdoom,dsda-doom" without the space. An unknown key is an
// error for set, but get prints an empty line and exits with 0.
TEST(Config, GetAndSet) {
  Sandbox sb;
  struct Step {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } steps[] = {
      {{"config", "get", "server_url"}, 0, "\n", ""},  // no built-in server in a source build
      {{"config", "set", "default_engines", "gzdoom, dsda-doom"}, 0, "", ""},
      {{"config", "get", "default_engines"}, 0, "gzdoom,dsda-doom\n", ""},
      {{"config", "get", "account_token"}, 0, "\n", ""},
      {{"config", "get", "whatever"}, 0, "\n", ""},
      {{"config", "set", "show_session_diff", "false"},
       1,
       "",
       "gorvik: unknown config key \"show_session_diff\" (the keys are server_url, update_url, default_iwad, "
       "default_engines, default_profile, update_username, statusbar_default, trusted_download_hosts)\n"},
      {{"config", "set", "default_iwad"}, 1, "", "gorvik: accepts 2 arg(s), received 1\n"},
  };
  for (const auto& s : steps) {
    auto r = sb.Run(s.args);
    // The message reads args[2], so a new row needs at least three arguments.
    EXPECT_EQ(r.status, s.status) << s.args[1] << " " << s.args[2];
    EXPECT_EQ(r.out, s.out);
    EXPECT_EQ(r.err, s.err);
  }
}

TEST(Config, DamagedFileIsReportedAndLeftAlone) {
  Sandbox sb;
  const std::string path = Join(sb.Config(), "config.toml");
  testsupport::WriteFileOrDie(path, "default_profile = [unclosed\n");
  auto r = sb.Run({"config", "set", "default_iwad", "doom2"});
  EXPECT_EQ(r.status, 1);
  // The text between this prefix and the repair hint is the parser's own and is left unchecked;
  // rfind with position 0 is a starts-with test.
  EXPECT_EQ(r.err.rfind("gorvik: config.Load " + path + ": ", 0), 0u) << r.err;
  EXPECT_TRUE(r.err.ends_with("; to repair it, correct " + path +
                              " in a text editor, or delete it to go back to the default settings\n"))
      << r.err;
  EXPECT_EQ(testsupport::ReadFileOrEmpty(path), "default_profile = [unclosed\n");

  // This file parses, but its schema is 2 where 1 is supported. Even a plain get must refuse it,
  // and the advice changes from repairing the file to updating the program.
  testsupport::WriteFileOrDie(path, "schema_version = 2\n");
  r = sb.Run({"config", "get", "server_url"});
  EXPECT_EQ(r.err, "gorvik: config.Load " + path +
                       ": schema_version 2 is newer than supported 1; a newer gorvik wrote it: update gorvik (`gorvik "
                       "update`) rather than edit it\n");
  EXPECT_EQ(testsupport::ReadFileOrEmpty(path), "schema_version = 2\n");
}

}  // namespace
}  // namespace gorvik::blackbox
