#include "client/internal/upstream/upstream.h"

#include <gtest/gtest.h>

#include "client/internal/upstream/url.h"
#include "tests/support/fakeenv.h"

namespace gorvik::upstream {
namespace {

TEST(ParseURL, SplitsParts) {
  const struct {
    const char* raw;
    URL want;
  } cases[] = {
      {"https://Example.ORG/a/b?x=1#top", {"https", "", "example.org", "", "/a/b", "x=1", "top"}},
      {"HTTP://127.0.0.1:8080", {"http", "", "127.0.0.1", "8080", "", "", ""}},
      {"http://[::1]:9/x", {"http", "", "::1", "9", "/x", "", ""}},
      {"https://user:pw@host.example/p", {"https", "user:pw", "host.example", "", "/p", "", ""}},
      {"/relative/path?q", {"", "", "", "", "/relative/path", "q", ""}},
      {"levels/doom2/m-o/mm.zip", {"", "", "", "", "levels/doom2/m-o/mm.zip", "", ""}},
  };
  for (const auto& c : cases) {
    auto u = ParseURL(c.raw);
    ASSERT_TRUE(u.ok()) << c.raw << ": " << u.error().message();
    EXPECT_EQ(u->scheme, c.want.scheme) << c.raw;
    EXPECT_EQ(u->userinfo, c.want.userinfo) << c.raw;
    EXPECT_EQ(u->host, c.want.host) << c.raw;
    EXPECT_EQ(u->port, c.want.port) << c.raw;
    EXPECT_EQ(u->path, c.want.path) << c.raw;
    EXPECT_EQ(u->query, c.want.query) << c.raw;
    EXPECT_EQ(u->fragment, c.want.fragment) << c.raw;
  }
  EXPECT_EQ(ParseURL("http://[::1]:9/x?a=b#f")->String(), "http://[::1]:9/x?a=b#f");
}

TEST(ParseURL, RejectsMalformedAddresses) {
  for (const char* bad : {"http://host:port/", "http://host:99999/", "https://bad host/", "http://[::1/",
                          "https://example.org/\n", ":nothing", "https://a\\b@c/"}) {
    auto u = ParseURL(bad);
    EXPECT_FALSE(u.ok()) << bad;
    if (!u.ok()) {
      EXPECT_TRUE(u.error().message().rfind("parse ", 0) == 0) << u.error().message();
    }
  }
}

TEST(CheckDownloadURL, HttpsAnywhereHttpOnlyToLoopback) {
  for (const char* ok : {"https://example.org/f.zip", "http://localhost:8080/f", "http://127.0.0.1/f",
                         "http://[::1]:80/f", "HTTP://LOCALHOST/f"}) {
    EXPECT_TRUE(CheckDownloadURL(ok).ok()) << ok << ": " << CheckDownloadURL(ok).message();
  }
  for (const char* bad : {"http://example.org/f.zip", "http://127.0.0.2/f", "http://localhost.evil.example/f",
                          "ftp://example.org/f", "file:///etc/passwd", "example.org/f.zip", "https:///nohost"}) {
    EXPECT_FALSE(CheckDownloadURL(bad).ok()) << bad;
  }
  EXPECT_EQ(CheckDownloadURL("http://example.org/f").message(),
            "\"http://example.org/f\": plain http is allowed only for localhost, 127.0.0.1 or ::1; use https");
}

TEST(Redact, RemovesUserAndPasswordFromAddressesAndMessages) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"https://user:s3cret@host.example/a?b#c", "https://host.example/a?b#c"},
      {"https://s3cret@host.example", "https://host.example"},
      {"http://u:s3cret@[::1]:8/x", "http://[::1]:8/x"},
      {"https://u:p@ss:s3cret@host.example/", "https://host.example/"},  // the last "@" ends the user part
      {"https://host.example/users/a@b", "https://host.example/users/a@b"},
      {"https://host.example?to=a@b", "https://host.example?to=a@b"},
      {R"(Get "https://u:s3cret@h.example": timed out; retry "http://v:s3cret@127.0.0.1:9/x")",
       R"(Get "https://h.example": timed out; retry "http://127.0.0.1:9/x")"},
      {R"(parse "https://u:s3cret@bad host/": invalid)", R"(parse "https://bad host/": invalid)"},
      {"mail me@example.org, no address here", "mail me@example.org, no address here"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Redact(c.in), c.want) << c.in;
}

TEST(Redact, ValidationErrorsNeverShowThePassword) {
  for (const char* bad : {"http://user:s3cret@example.org/f", "ftp://user:s3cret@example.org/f",
                          "https://user:s3cret@host:99999/", "https://user:s3cret@bad host/"}) {
    const Error err = CheckDownloadURL(bad);
    ASSERT_FALSE(err.ok()) << bad;
    EXPECT_EQ(err.message().find("s3cret"), std::string::npos) << err.message();
    EXPECT_EQ(err.message().find("user"), std::string::npos) << err.message();
  }
  sys::FakeEnv env;
  env.Set("GORVIK_GITHUB_API", "http://user:s3cret@api.example");
  auto a = Load(env);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().message(),
            "GORVIK_GITHUB_API: \"http://api.example\": plain http is allowed only for localhost, 127.0.0.1 or ::1; "
            "use https");
  // A password is still used: an accepted override keeps it.
  sys::FakeEnv ok;
  ok.Set("GORVIK_GITHUB_API", "https://user:s3cret@api.example");
  EXPECT_EQ(Load(ok)->github_api, "https://user:s3cret@api.example");
}

TEST(Escape, QueryAndPath) {
  EXPECT_EQ(QueryEscape("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(PathEscape("a b/c?d&e"), "a%20b%2Fc%3Fd&e");
  EXPECT_EQ(QueryEscape("Plain-1_2.3~"), "Plain-1_2.3~");
  EXPECT_EQ(EncodeQuery({{"srsearch", "a b&c"}, {"action", "query"}, {"format", "json"}}),
            "action=query&format=json&srsearch=a+b%26c");
}

TEST(Load, DefaultsWhenUnset) {
  sys::FakeEnv env;
  auto a = Load(env);
  ASSERT_TRUE(a.ok()) << a.error().message();
  EXPECT_EQ(a->github_api, "https://api.github.com");
  EXPECT_EQ(a->idgames_api, "https://www.doomworld.com/idgames/api/api.php");
  EXPECT_EQ(a->idgames_mirrors.size(), 3u);
  for (const auto& m : a->idgames_mirrors) EXPECT_EQ(m.back(), '/');
  EXPECT_EQ(a->doomwiki, "https://doomwiki.org");
  EXPECT_EQ(a->doomworld, "https://www.doomworld.com");
}

TEST(Load, OverridesApplyAndAreNormalised) {
  sys::FakeEnv env({{"GORVIK_GITHUB_API", "http://127.0.0.1:4000/"},
                    {"GORVIK_IDGAMES_API", "https://mirror.example/api.php"},
                    {"GORVIK_IDGAMES_MIRRORS", " http://localhost:5000/idgames/ , https://m2.example/pub,"},
                    {"GORVIK_DOOMWIKI", "http://[::1]:6000"},
                    {"GORVIK_DOOMWORLD", "https://dw.example/"}});
  auto a = Load(env);
  ASSERT_TRUE(a.ok()) << a.error().message();
  EXPECT_EQ(a->github_api, "http://127.0.0.1:4000");
  EXPECT_EQ(a->idgames_api, "https://mirror.example/api.php");
  EXPECT_EQ(a->idgames_mirrors,
            (std::vector<std::string>{"http://localhost:5000/idgames/", "https://m2.example/pub/"}));
  EXPECT_EQ(a->doomwiki, "http://[::1]:6000");
  EXPECT_EQ(a->doomworld, "https://dw.example");
}

TEST(Load, RefusesUnsafeOverridesNamingTheVariable) {
  const struct {
    const char* var;
    const char* value;
  } cases[] = {{"GORVIK_GITHUB_API", "http://api.github.com"},
               {"GORVIK_IDGAMES_API", "ftp://x.example/api.php"},
               {"GORVIK_IDGAMES_MIRRORS", "https://ok.example/,http://evil.example/"},
               {"GORVIK_IDGAMES_MIRRORS", " , "}};
  for (const auto& c : cases) {
    sys::FakeEnv env;
    env.Set(c.var, c.value);
    auto a = Load(env);
    ASSERT_FALSE(a.ok()) << c.var << "=" << c.value;
    EXPECT_EQ(a.error().message().rfind(std::string(c.var) + ": ", 0), 0u) << a.error().message();
  }
}

// The wiki is asked only when nothing matched: a malformed wiki setting is
// kept for that moment, and everything else loads.
TEST(Load, MalformedWikiSettingsAreKeptForWhereTheWikiIsUsed) {
  const struct {
    const char* var;
    const char* value;
  } cases[] = {{"GORVIK_DOOMWIKI", "doomwiki.org"}, {"GORVIK_DOOMWORLD", "http://192.168.1.5/"}};
  for (const auto& c : cases) {
    sys::FakeEnv env;
    env.Set("GORVIK_GITHUB_API", "http://127.0.0.1:4000");
    env.Set(c.var, c.value);
    auto a = Load(env);
    ASSERT_TRUE(a.ok()) << a.error().message();
    EXPECT_EQ(a->github_api, "http://127.0.0.1:4000");
    EXPECT_EQ(a->doomwiki, "https://doomwiki.org");
    EXPECT_EQ(a->doomworld, "https://www.doomworld.com");
    ASSERT_FALSE(a->wiki_fault.ok()) << c.var;
    EXPECT_EQ(a->wiki_fault.message().rfind(std::string(c.var) + ": ", 0), 0u) << a->wiki_fault.message();
  }
  sys::FakeEnv fine;
  EXPECT_TRUE(Load(fine)->wiki_fault.ok());
}

}  // namespace
}  // namespace gorvik::upstream
