/*
 * Checks loading, saving, key access and derived addresses of the configuration. Most file tests
 * use an in-memory file system whose operation log and injected failures show what was touched and
 * what survives an error; one test uses a real directory to check modes. Seed puts a file in place
 * and then clears the log, so a later look at the log covers only the code under test.
 */
#include "client/internal/config/config.h"

#include <gtest/gtest.h>

#include "shared/base/strings.h"
#include "tests/support/hostpath.h"
#include "tests/support/memfs.h"
#include "tests/support/tempdir.h"
#include "tests/support/umask.h"

namespace gorvik::config {
namespace {

std::string P(std::string_view posix) { return testsupport::HostPath(posix); }

const std::string kPath = P("/cfg/config.toml");

// A failed ASSERT in here leaves only Seed, not the calling test, which would carry on.
void Seed(sys::MemFS& fs, const std::string& content) {
  ASSERT_TRUE(fs.MkdirAll(P("/cfg"), 0755).ok());
  ASSERT_TRUE(fs.WriteFile(kPath, content, 0600).ok());
  fs.ClearLog();
}

TEST(BuildSettings, ServerURLsHaveTheirShape) {
  EXPECT_TRUE(DefaultServerURL().empty() || strs::HasPrefix(DefaultServerURL(), "https://"));
  // Paths are appended with their own leading "/", and the built-in address is used without
  // trimming, so a trailing slash here would be doubled.
  EXPECT_FALSE(strs::HasSuffix(DefaultServerURL(), "/"));
  EXPECT_TRUE(strs::HasPrefix(FormerManifestURL(), "https://"));
  EXPECT_TRUE(strs::HasSuffix(FormerManifestURL(), "/releases/gorvik/gorvik-manifest.json"));
}

TEST(ConfigLoad, MissingFileGivesDefaultsAndWritesNothing) {
  sys::MemFS fs;
  auto c = Load(fs, kPath);
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(c->schema_version, 1);
  EXPECT_EQ(c->default_profile, "default");
  EXPECT_EQ(c->Get("server_url"), "");  // the built-in default is never stored
  EXPECT_EQ(*c, Defaults());
  EXPECT_TRUE(fs.Log().empty());
}

TEST(ConfigLoad, FillsDefaultsAndDropsTheFormerManifestURL) {
  sys::MemFS fs;
  // Each line exercises one step of Load: version 0 becomes 1, the former manifest URL is cleared
  // and the unknown key is skipped. The missing profile becomes "default", so the result equals
  // Defaults().
  Seed(fs, "schema_version = 0\nupdate_url = \"" + FormerManifestURL() + "\"\nfuture_key = [1, 2]\n");
  auto c = Load(fs, kPath);
  ASSERT_TRUE(c.ok()) << c.error().message();
  EXPECT_EQ(*c, Defaults());

  sys::MemFS kept;
  // Any other update_url is kept and used verbatim, even with its trailing slash.
  Seed(kept, "update_url = \"https://mirror.example/m.json/\"\nserver_url = \"https://s.example\"\n");
  EXPECT_EQ(Load(kept, kPath)->ManifestURL(), "https://mirror.example/m.json/");
  EXPECT_EQ(Load(kept, kPath)->server_url, "https://s.example");
}

TEST(ConfigLoad, BadFilesAreErrorsAndStayUntouched) {
  struct Case {
    std::string content, msg;
    std::string tail = "";  // when set, msg is only the start of the text
  };
  for (const Case& tc : {
           // The second case pins only the start and end of the message, leaving the parser's
           // wording free. "default_profile = " is 18 characters long, so the missing value is
           // reported at column 19.
           Case{"schema_version = 2\n", "config.Load " + kPath + ": schema_version 2 is newer than supported 1"},
           Case{"default_profile = \n", "config.Load " + kPath + ": ", "(line 1, column 19)"},
           Case{"default_engines = \"gzdoom\"\n",
                "config.Load " + kPath + ": key \"default_engines\": expected an array of strings"},
           Case{"show_session_diff = \"no\"\n",
                "config.Load " + kPath + ": key \"show_session_diff\": expected a boolean"},
           Case{"[status_bar_by_iwad]\nDOOM2 = 1\n",
                "config.Load " + kPath + ": key \"status_bar_by_iwad\": expected a table of strings"},
       }) {
    sys::MemFS fs;
    Seed(fs, tc.content);
    auto c = Load(fs, kPath);
    ASSERT_FALSE(c.ok()) << tc.content;
    const std::string& got = c.error().message();
    if (tc.tail.empty()) {
      EXPECT_EQ(got, tc.msg);
    } else {
      EXPECT_TRUE(strs::HasPrefix(got, tc.msg) && strs::HasSuffix(got, tc.tail)) << got;
    }
    EXPECT_TRUE(fs.Log().empty());
    EXPECT_EQ(fs.Files().at(kPath), tc.content);
  }

  // A read that fails on an existing file must surface as an error and not be mistaken for a
  // missing file, which would give defaults.
  sys::MemFS fs;
  Seed(fs, "schema_version = 1\n");
  fs.FailOn("read", kPath, Error::New("permission denied"));
  EXPECT_EQ(Load(fs, kPath).error().message(), "config.Load " + kPath + ": permission denied");
}

TEST(ConfigSave, WritesKeysInOrderAndOmitsEmptyOnes) {
  // schema_version stays 0 here, so the expected first line also shows that Save fills in 1
  // without touching c.
  Config c;
  c.default_engines = {"dsda-doom@0.28.1", "gzdoom"};
  c.default_profile = "default";
  // False must appear in the file, since leaving it out would mean "not set".
  c.show_session_diff = false;
  c.server_url = "https://s.example";
  c.startup_update_check = true;
  c.trusted_download_hosts = {"a.example"};
  // The space in "My IWAD" forces a quoted key, and the quotes inside the value must come out
  // escaped.
  c.status_bar_by_iwad = {{"DOOM2", "nb.wad"}, {"My IWAD", "x \"q\".wad"}};
  c.status_bar_by_engine = {{"gzdoom", "g.pk3"}};
  c.account_username = "me";
  sys::MemFS fs;
  ASSERT_TRUE(Save(fs, kPath, c).ok());
  EXPECT_EQ(fs.Files().at(kPath), R"(schema_version = 1
default_engines = ["dsda-doom@0.28.1", "gzdoom"]
default_profile = "default"
show_session_diff = false
server_url = "https://s.example"
startup_update_check = true
trusted_download_hosts = ["a.example"]
account_username = "me"

[status_bar_by_iwad]
DOOM2 = "nb.wad"
"My IWAD" = "x \"q\".wad"

[status_bar_by_engine]
gzdoom = "g.pk3"
)");
  EXPECT_EQ(fs.ModeOf(kPath), 0600u);
  auto back = Load(fs, kPath);
  ASSERT_TRUE(back.ok()) << back.error().message();
  // Save left c at version 0 while the file says 1, so the two are brought level before the round
  // trip is compared.
  c.schema_version = 1;
  EXPECT_EQ(*back, c);

  // An empty default_profile is omitted as well; loading this file would turn it back into
  // "default".
  Config bare;
  ASSERT_TRUE(Save(fs, kPath, bare).ok());
  EXPECT_EQ(fs.Files().at(kPath), "schema_version = 1\n");
}

TEST(ConfigSave, FailuresKeepThePreviousFile) {
  sys::MemFS fs;
  fs.FailOn("mkdir", P("/cfg"), Error::New("no mkdir"));
  EXPECT_EQ(Save(fs, kPath, Defaults()).message(), "no mkdir");

  sys::MemFS fs2;
  Seed(fs2, "schema_version = 1\n");
  fs2.FailOn("rename", "", Error::New("disk full"));
  EXPECT_EQ(Save(fs2, kPath, Defaults()).message(), "disk full");
  // Comparing the whole file map, not just kPath, also shows that the failed rename leaves no
  // temporary file behind.
  EXPECT_EQ(fs2.Files(), (std::map<std::string, std::string>{{kPath, "schema_version = 1\n"}}));
}

TEST(ConfigSave, RealFilesystem) {
  // With a fixed umask the directory mode is predictable: 0755 masked by 022 stays 0755, while 077
  // would give 0700.
  const testsupport::ScopedUmask umask(022);
  testsupport::TempDir dir;
  auto fs = sys::NewOSFS();
  const std::string path = dir.Join("gorvik/config.toml");
  Config c = Defaults();
  c.default_iwad = "DOOM2";
  ASSERT_TRUE(Save(*fs, path, c).ok());
  EXPECT_EQ(fs->Stat(path)->mode, 0600u);
  EXPECT_EQ(fs->Stat(dir.Join("gorvik"))->mode, 0755u);
  EXPECT_EQ(Load(*fs, path)->default_iwad, "DOOM2");
}

TEST(ConfigKeys, GetAndSet) {
  struct Case {
    std::string key, value, got;
  };
  for (const Case& tc : {
           // Text values keep their surrounding spaces, whereas lists are trimmed, lose empty
           // pieces and come back joined by a bare comma.
           Case{"server_url", " https://x/ ", " https://x/ "},
           Case{"update_url", "u", "u"},
           Case{"default_iwad", "DOOM2", "DOOM2"},
           Case{"default_engines", "gzdoom, dsda-doom@0.28", "gzdoom,dsda-doom@0.28"},
           Case{"default_profile", "", ""},
           Case{"update_username", "me", "me"},
           Case{"statusbar_default", "sb.wad", "sb.wad"},
           Case{"trusted_download_hosts", "a, b,,c", "a,b,c"},
       }) {
    Config c = Defaults();
    ASSERT_TRUE(c.Set(tc.key, tc.value).ok()) << tc.key;
    EXPECT_EQ(c.Get(tc.key), tc.got) << tc.key;
  }

  // These are real fields missing from the key table, a name in the wrong case and the empty name.
  // Get must not reveal account_token even when it is set, and a refused Set must leave it
  // unchanged.
  for (const char* key : {"show_session_diff", "account_token", "Server_URL", "schema_version", ""}) {
    Config c = Defaults();
    c.account_token = "secret";
    EXPECT_EQ(c.Set(key, "x").message(),
              std::string("unknown config key \"") + key +
                  "\" (the keys are server_url, update_url, default_iwad, default_engines, default_profile, "
                  "update_username, statusbar_default, trusted_download_hosts)");
    EXPECT_EQ(c.Get(key), "") << key;
    EXPECT_EQ(c.account_token, "secret");
  }
}

TEST(ConfigKeys, ClearedListDisappearsFromTheFile) {
  Config c = Defaults();
  ASSERT_TRUE(c.Set("default_engines", "gzdoom").ok());
  // A blank value is the way to clear a list: it splits into no pieces, and Encode then leaves the
  // key out.
  ASSERT_TRUE(c.Set("default_engines", "   ").ok());
  EXPECT_TRUE(c.EnginePriority().empty());
  sys::MemFS fs;
  ASSERT_TRUE(Save(fs, kPath, c).ok());
  EXPECT_EQ(fs.Files().at(kPath).find("default_engines"), std::string::npos);
}

TEST(ConfigKeys, SplitCSV) {
  using V = std::vector<std::string>;
  EXPECT_EQ(SplitCSV("a, b,,c"), (V{"a", "b", "c"}));
  EXPECT_EQ(SplitCSV(" \t "), V{});
  EXPECT_EQ(SplitCSV(""), V{});
  EXPECT_EQ(SplitCSV(",, ,"), V{});
  EXPECT_EQ(SplitCSV("one"), V{"one"});
}

TEST(ConfigKeys, StatusBarDefaults) {
  Config c = Defaults();
  // Removing an entry that was never there changes nothing.
  c.SetStatusBarForIWAD("DOOM2", "");
  EXPECT_EQ(c, Defaults());
  c.SetStatusBarForIWAD("DOOM2", "a.wad");
  c.SetStatusBarForIWAD("doom2", "b.wad");  // names as given
  c.SetStatusBarForEngine("gzdoom", "g.pk3");
  EXPECT_EQ(c.status_bar_by_iwad, (std::map<std::string, std::string>{{"DOOM2", "a.wad"}, {"doom2", "b.wad"}}));
  c.SetStatusBarForIWAD("DOOM2", "");
  c.SetStatusBarForEngine("gzdoom", "");
  EXPECT_EQ(c.status_bar_by_iwad, (std::map<std::string, std::string>{{"doom2", "b.wad"}}));
  EXPECT_TRUE(c.status_bar_by_engine.empty());
}

TEST(ConfigURLs, DerivedFromTheServerBase) {
  struct Case {
    std::string server, update, api, wads, manifest;
  };
  const std::string d = DefaultServerURL();
  // The default server may be empty in some builds; then every address derived from it is expected
  // to be empty too.
  auto at = [&](const char* path) { return d.empty() ? std::string() : d + path; };
  for (const Case& tc : {
           Case{"https://s.example", "", "https://s.example/api/v1/me", "https://s.example/api/v1/wads",
                "https://s.example/releases/gorvik-manifest.json"},
           Case{"https://s.example//", "", "https://s.example//api/v1/me", "https://s.example//api/v1/wads",
                "https://s.example//releases/gorvik-manifest.json"},
           Case{"/", "https://m.example/x.json", at("/api/v1/me"), at("/api/v1/wads"), "https://m.example/x.json"},
           Case{"", "", at("/api/v1/me"), at("/api/v1/wads"), at("/releases/gorvik-manifest.json")},
       }) {
    Config c;
    c.server_url = tc.server;
    c.update_url = tc.update;
    EXPECT_EQ(c.APIURL("/api/v1/me"), tc.api) << tc.server;
    EXPECT_EQ(c.WADsURL(), tc.wads) << tc.server;
    EXPECT_EQ(c.ManifestURL(), tc.manifest) << tc.server;
  }
}

}  // namespace
}  // namespace gorvik::config
