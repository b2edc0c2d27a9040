/*
 * Runs the authenticating client against loopback HTTP servers, and the credential store against
 * files in a temporary directory or a real keyring. In the client tests a server challenges, a
 * scripted prompter answers, and the outcome is read from the response, the prompter's record and
 * the files on disk. Tests that must prove something was saved open a second store on the same
 * paths, because the first one would answer from memory.
 */
#include "client/internal/httpauth/httpauth.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "client/internal/httpauth/secret_service.h"
#include "client/internal/httpclient/client.h"
#include "tests/support/fake_catalog.h"
#include "tests/support/tempdir.h"

namespace gorvik::httpauth {
namespace {

// Answers with the queued credentials (nullopt: the user declines) and
// records what it was asked.
class FakePrompter : public Prompter {
 public:
  std::vector<std::optional<Credential>> answers;
  // The part after the bar is empty when no user name was known.
  std::vector<std::string> asked;  // "origin|known user"

  Result<std::optional<Credential>> Prompt(const sys::Context&, std::string_view origin,
                                           std::string_view known) override {
    asked.push_back(std::string(origin) + "|" + std::string(known));
    // Running out of answers is an error, not a decline, so a prompt the test did not plan for
    // fails the request with its own message.
    if (answers.empty()) return Error::New("unexpected prompt");
    // Copied out first, because erase destroys the element that front refers to.
    auto a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
};

// The store's initialiser uses dir, fs and notice, so they must stay declared above it.
struct Fixture {
  testsupport::TempDir dir;
  std::unique_ptr<sys::FS> fs = sys::NewOSFS();
  std::ostringstream notice;
  ConfigStore store{*fs, dir.Join("config.toml"), NewFileBackend(*fs, dir.Path(), &notice)};
  std::unique_ptr<sys::HTTPClient> inner = httpclient::New();
  FakePrompter prompter;
  testsupport::FakeCatalog server;

  // The client gets bare pointers into the fixture and must not outlive it. The tests call this
  // after Start, since the origin is taken from the server's URL.
  Client NewClient() {
    Client c;
    c.inner = inner.get();
    c.auth_origin = OriginOf(server.URL());
    c.store = &store;
    c.prompter = &prompter;
    return c;
  }
  Result<sys::HTTPResponse> GetURL(Client& c, const std::string& url) {
    sys::HTTPRequest req;
    req.url = url;
    return c.Do(req);
  }
};

TEST(Client, AnswersChallengeKeepsCredentialAfter2xxAndReusesIt) {
  Fixture f;
  f.server.RequireBasicAuth("ann", "s3cret");
  f.server.SetFile("/releases/m.json", "{}");
  f.server.Start();
  // One answer is queued, so a second prompt would fail the request.
  f.prompter.answers = {Credential{.user = "ann", .secret = "s3cret"}};
  Client c = f.NewClient();
  auto resp = f.GetURL(c, f.server.URL("/releases/m.json"));
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  EXPECT_EQ(resp->status, 200);
  // Exactly one question, for the server's own origin and with no known user.
  EXPECT_EQ(f.prompter.asked, std::vector<std::string>{OriginOf(f.server.URL()) + "|"});

  // A new run: the secret comes from the file, not from memory or a prompt.
  ConfigStore next(*f.fs, f.dir.Join("config.toml"), NewFileBackend(*f.fs, f.dir.Path(), nullptr));
  // The swapped-in store has an empty memory, and the prompter's queue is used up by now, so only
  // the credentials file can supply the secret.
  c.store = &next;
  resp = f.GetURL(c, f.server.URL("/releases/m.json"));
  ASSERT_TRUE(resp.ok());
  EXPECT_EQ(resp->status, 200);
  EXPECT_EQ(f.prompter.asked.size(), 1u);

  const std::string creds = f.dir.Join("credentials.toml");
  struct stat st {};
  ASSERT_EQ(::stat(creds.c_str(), &st), 0);
  // The mask drops the file type bits; what is left must be read and write for the owner and
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The whole stream is compared, so a notice written twice would fail as well.
  EXPECT_EQ(f.notice.str(), "Credentials stored in " + creds + ", readable only by you.\n");
  EXPECT_EQ(testsupport::ReadFileOrEmpty(f.dir.Join("config.toml")).find("s3cret"), std::string::npos);
}

TEST(Client, FailuresStoreNothing) {
  struct Case {
    const char* what;
    std::optional<Credential> answer;
    const char* path;
    int want_status;         // 0: an error
    const char* want_error;  // when want_status is 0
  };
  // Each case ends without a 2xx after the prompt. With one answer queued, a client that asked
  // again after the wrong password would report "unexpected prompt" instead of the text expected
  // here.
  const Case cases[] = {
      {"wrong password, one attempt", Credential{.user = "ann", .secret = "nope"}, "/x", 0,
       "httpauth: authentication failed"},
      {"declined", std::nullopt, "/x", 0, "httpauth: authentication cancelled"},
      {"403 after the prompt", Credential{.user = "ann", .secret = "s3cret"}, "/forbidden", 403, ""},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case keeps one case's store and files out of the next.
    Fixture f;
    f.server.RequireBasicAuth("ann", "s3cret");
    f.server.SetFixed("/forbidden", 403, "no");
    f.server.Start();
    // A queued nullopt is the user declining; it is not the same as an empty queue.
    f.prompter.answers = {c.answer};
    Client cl = f.NewClient();
    auto resp = f.GetURL(cl, f.server.URL(c.path));
    if (c.want_status == 0) {
      ASSERT_FALSE(resp.ok()) << c.what;
      EXPECT_EQ(resp.error().message(), c.want_error) << c.what;
    } else {
      ASSERT_TRUE(resp.ok()) << c.what;
      EXPECT_EQ(resp->status, c.want_status) << c.what;
    }
    // Get would also find an entry held only in memory, while the file check below catches one
    // that reached the disk.
    EXPECT_FALSE(f.store.Get(BasicKey(OriginOf(f.server.URL()))).has_value()) << c.what;
    EXPECT_EQ(testsupport::ReadFileOrEmpty(f.dir.Join("credentials.toml")), "") << c.what;
  }
}

TEST(Client, OtherOriginsAndOtherSchemesNeverPrompt) {
  Fixture f;
  f.server.RequireBasicAuth("ann", "s3cret");
  f.server.Start();
  testsupport::FakeCatalog other;  // same host, another port
  other.RequireBasicAuth("ann", "s3cret");
  other.Start();
  Client c = f.NewClient();
  // The port is part of the origin, so this server is a stranger although the host is the same.
  // Its 401 comes back as a plain response, even though it asks for Basic credentials.
  auto resp = f.GetURL(c, other.URL("/x"));
  ASSERT_TRUE(resp.ok());
  EXPECT_EQ(resp->status, 401);
  EXPECT_TRUE(f.prompter.asked.empty());

  // A 401 with another scheme's challenge is an answer, not a prompt.
  testsupport::LoopbackServer digest;
  digest.Http().Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_header("WWW-Authenticate", "Digest realm=\"x\"");
  });
  digest.Start();
  // The client's own origin now matches this server, which leaves the Digest scheme as the only
  // reason not to prompt.
  c.auth_origin = OriginOf(digest.URL());
  resp = f.GetURL(c, digest.URL("/x"));
  ASSERT_TRUE(resp.ok());
  EXPECT_EQ(resp->status, 401);
  EXPECT_TRUE(f.prompter.asked.empty());
}

TEST(Client, SecretsStayOnHTTPSAndTheirOrigin) {
  Fixture f;
  f.server.Start();
  testsupport::FakeCatalog elsewhere;
  elsewhere.SetFile("/landing", "here");
  // Started before its URL is built into the redirect below.
  elsewhere.Start();
  f.server.SetRedirect("/away", elsewhere.URL("/landing"));
  f.server.SetRedirect("/near", f.server.URL("/api/v1/wads"));
  Client c = f.NewClient();

  sys::HTTPRequest req;
  // This header is what makes the request carry a secret.
  req.headers = {{"X-Gorvik-Token", "tok"}};
  req.url = f.server.URL("/away");
  auto resp = c.Do(req);
  ASSERT_FALSE(resp.ok());
  EXPECT_NE(resp.error().message().find("refusing to follow a redirect"), std::string::npos) << resp.error().message();
  // An empty record shows that the refusal came before anything was sent to the other origin.
  EXPECT_TRUE(elsewhere.Requests().empty());

  // The same token may follow a redirect that stays on the server's origin.
  req.url = f.server.URL("/near");
  resp = c.Do(req);
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  EXPECT_EQ(resp->status, 200);

  // A password in the body is a secret too.
  sys::HTTPRequest login;
  login.method = "POST";
  login.url = f.server.URL("/away");
  login.body = R"({"username": "ann", "password": "s3cret"})";
  // No token header is set on this request, so the refusal rests on the body alone.
  login.secret_body = true;
  resp = c.Do(login);
  ASSERT_FALSE(resp.ok());
  EXPECT_NE(resp.error().message().find("refusing to follow a redirect"), std::string::npos) << resp.error().message();
  EXPECT_TRUE(elsewhere.Requests().empty());

  // Without a secret the same redirect is followed.
  req.headers.clear();
  req.url = f.server.URL("/away");
  resp = c.Do(req);
  ASSERT_TRUE(resp.ok());
  // This body exists only on the other server, so the redirect really crossed origins.
  EXPECT_EQ(resp->body, "here");

  // Every hop of a request to the server keeps the https rule, secret or not.
  f.server.SetRedirect("/plain", "http://gorvik.invalid/api/v1/wads");
  req.url = f.server.URL("/plain");
  resp = c.Do(req);
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(),
            "Get \"http://gorvik.invalid/api/v1/wads\": httpauth: redirect: refusing non-HTTPS url "
            "\"http://gorvik.invalid/api/v1/wads\"");

  req.headers = {{"X-Gorvik-Token", "tok"}};
  req.url = "http://gorvik.invalid/api/v1/wads";
  // With the origin moved here, the first URL itself breaks the rule. The message therefore lacks
  // the "Get" and "redirect:" parts seen above.
  c.auth_origin = OriginOf(req.url);
  resp = c.Do(req);
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(), "httpauth: refusing non-HTTPS url \"http://gorvik.invalid/api/v1/wads\"");
}

TEST(CheckHTTPS, LoopbackOnlyForPlainHTTP) {
  for (const char* ok :
       {"https://a.org/x", "HTTPS://a.org", "http://localhost/x", "http://127.0.0.1:8080/", "http://[::1]:9/m.json"}) {
    EXPECT_TRUE(CheckHTTPS(ok).ok()) << ok;
  }
  // A loopback host excuses http but not ftp, and a host name that merely begins like a loopback
  // address does not count as one.
  for (const char* bad : {"http://a.org/x", "ftp://localhost/x", "http://127.0.0.2.evil.org/", "file:///etc"}) {
    EXPECT_FALSE(CheckHTTPS(bad).ok()) << bad;
  }
}

TEST(ConfigStore, TokenLivesInTheBackendAndTheUserNameInConfig) {
  testsupport::TempDir dir;
  auto fs = sys::NewOSFS();
  const std::string cfg = dir.Join("config.toml");
  testsupport::WriteFileOrDie(cfg, "schema_version = 1\naccount_username = \"old\"\naccount_token = \"legacy\"\n");
  ConfigStore store(*fs, cfg, NewFileBackend(*fs, dir.Path(), nullptr));
  const std::string key = TokenKey("cat.example:8443");
  // A token an older build wrote into config.toml is still found.
  ASSERT_TRUE(store.Get(key).has_value());
  // Memory and backend are both empty at this point, so Get falls through to config.toml.
  EXPECT_EQ(store.Get(key)->secret, "legacy");

  // Sends the token to the backend and the name to config.toml, and clears the old token there in
  // the same update.
  ASSERT_TRUE(store.SetPassword(key, "ann", "tok-1").ok());
  const std::string text = testsupport::ReadFileOrEmpty(cfg);
  EXPECT_NE(text.find("account_username = \"ann\""), std::string::npos) << text;
  EXPECT_EQ(text.find("tok-1"), std::string::npos);
  EXPECT_EQ(text.find("legacy"), std::string::npos);
  // An empty memory forces the look-ups below to read what was written to disk.
  ConfigStore fresh(*fs, cfg, NewFileBackend(*fs, dir.Path(), nullptr));
  ASSERT_TRUE(fresh.Get(key).has_value());
  EXPECT_EQ(fresh.Get(key)->secret, "tok-1");
  EXPECT_EQ(fresh.Username(key), "ann");

  ASSERT_TRUE(fresh.Delete(key).ok());
  EXPECT_FALSE(fresh.Get(key).has_value());
  // Both account fields are cleared, and a cleared field leaves no key behind in the file.
  EXPECT_EQ(testsupport::ReadFileOrEmpty(cfg).find("account_"), std::string::npos);
  EXPECT_TRUE(fresh.Delete(key).ok());  // deleting again succeeds

  ASSERT_TRUE(fresh.SetPassword(BasicKey("https://a.org:443"), "bob", "pw").ok());
  // Reset empties the backend whatever the kind of key; the entry here is a Basic one.
  ASSERT_TRUE(fresh.Reset().ok());
  EXPECT_EQ(testsupport::ReadFileOrEmpty(dir.Join("credentials.toml")), "");
}

TEST(FileBackend, ForgettingWhatIsNotThereMakesNoFileAndSaysNothing) {
  testsupport::TempDir dir;
  auto fs = sys::NewOSFS();
  std::ostringstream notice;
  ConfigStore store(*fs, dir.Join("config.toml"), NewFileBackend(*fs, dir.Path(), &notice));
  ASSERT_TRUE(store.Delete(BasicKey("https://a.org:443")).ok());
  ASSERT_TRUE(store.Delete(TokenKey("a.org")).ok());
  // Erasing an absent key must not create the file, and so must not announce it either.
  EXPECT_FALSE(std::filesystem::exists(dir.Join("credentials.toml")));
  EXPECT_EQ(notice.str(), "");

  // With an entry there, only that one goes.
  ASSERT_TRUE(store.SetPassword(TokenKey("a.org"), "ann", "tok").ok());
  ASSERT_TRUE(store.Delete(BasicKey("https://a.org:443")).ok());
  // Reading through a new store proves that the token survived in the file and not just in the
  // other store's memory.
  ConfigStore fresh(*fs, dir.Join("config.toml"), NewFileBackend(*fs, dir.Path(), nullptr));
  ASSERT_TRUE(fresh.Get(TokenKey("a.org")).has_value());
  ASSERT_TRUE(fresh.Delete(TokenKey("a.org")).ok());
  EXPECT_FALSE(fresh.Get(TokenKey("a.org")).has_value());
}

TEST(FileBackend, UnwritableDirectoryIsAnError) {
  testsupport::TempDir dir;
  auto fs = sys::NewOSFS();
  testsupport::WriteFileOrDie(dir.Join("blocker"), "x");  // a file where the directory should be
  ConfigStore store(*fs, dir.Join("config.toml"), NewFileBackend(*fs, dir.Join("blocker"), nullptr));
  // The backend's failure must reach the caller, wrapped with the place where the write was tried.
  Error err = store.SetPassword(TokenKey("h"), "ann", "tok");
  EXPECT_FALSE(err.ok());
  EXPECT_NE(err.message().find("store credentials in"), std::string::npos) << err.message();
}

// Runs against a real keyring under the httpauth.keyring test (a session
// bus of its own with gnome-keyring); elsewhere it skips.
TEST(SecretService, KeepsFindsAndForgetsEntries) {
  auto env = sys::NewOSEnv();
  if (env->Get("GORVIK_KEYRING_READY") != "1") GTEST_SKIP() << "no unlocked keyring started for this test";
  auto svc = NewSecretService(*env);
  // Once the environment promises a keyring, a null service is a failure and no longer a reason to
  // skip.
  ASSERT_TRUE(svc) << "the keyring daemon is up but the Secret Service does not answer";
  const std::string key = TokenKey("cat.example:8443");
  // A fresh daemon may still be settling its new login keyring for a moment
  // after it reports it unlocked.
  Error first;
  // Up to 30 tries with 100 ms after each failed one, so about three seconds of waiting at most.
  for (int i = 0; i < 30; ++i) {
    first = svc->Write(key, Credential{.user = "ann", .secret = "tok-1"});
    if (first.ok()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(first.ok()) << first.message();
  ASSERT_TRUE(svc->Write(BasicKey("https://cat.example:443"), Credential{.user = "bob", .secret = "pw"}).ok());
  auto got = svc->Read(key);
  ASSERT_TRUE(got.ok() && got->has_value());
  EXPECT_EQ((*got)->user, "ann");
  EXPECT_EQ((*got)->secret, "tok-1");
  ASSERT_TRUE(svc->Erase(key).ok());
  EXPECT_FALSE(svc->Read(key)->has_value());
  // Erasing a key that is already gone counts as success.
  EXPECT_TRUE(svc->Erase(key).ok());
  ASSERT_TRUE(svc->EraseAll().ok());
  // The token was erased above, so this Basic entry is the one that shows EraseAll at work.
  EXPECT_FALSE(svc->Read(BasicKey("https://cat.example:443"))->has_value());
}

}  // namespace
}  // namespace gorvik::httpauth
