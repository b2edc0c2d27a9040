// The server as its clients and operators meet it: the same suite against an
// SQLite file and a PostgreSQL database.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "server/blackbox/server_process.h"
#include "server/store/store.h"
#include "server/testdb/testdb.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"
#include "shared/manifest/manifest.h"
#include "shared/wadmeta/wadmeta.h"
#include "tests/support/fake_idgames.h"
#include "tests/support/tls_cert.h"

namespace gorvik::server::blackbox {
namespace {

using nlohmann::json;
using testdb::Backend;
using testsupport::TempDir;

// Register and login both take this body; callers dump it to text before posting.
json Creds(const std::string& user, const std::string& password) {
  return json{{"username", user}, {"password", password}};
}

// An empty token sends no X-Gorvik-Token header at all, so a missing token stays a different case
// from a wrong one. The Result tests false when no answer came; check that before reading the
// status.
httplib::Result Post(httplib::Client& c, const std::string& path, const std::string& body,
                     const std::string& token = "") {
  httplib::Headers h;
  if (!token.empty()) h.emplace("X-Gorvik-Token", token);
  return c.Post(path.c_str(), h, body, "application/json");
}

// A complete submission that the server accepts as it stands, so a test can spoil one field and
// know what caused the refusal. The name also goes into the title and the install path. There is
// no sha256, so the entry is not installable until an operator verifies it.
json Entry(const std::string& name) {
  return json{{"name", name},
              {"title", "Sample " + name},
              {"author", "Someone"},
              {"year", "2021"},
              {"iwad", "DOOM2"},
              {"engine", "dsda-doom"},
              {"install", "idgames://levels/doom2/s/" + name + ".zip"},
              {"blurb", "A map."}};
}

// The status of a request written byte for byte to the server.
int RawStatus(int port, const std::string& method, const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) {
  // The request is put together by hand so that header bytes, a NUL included, go out unchanged.
  // Connection: close makes the server end the connection after its answer, which is what ends the
  // read loop below.
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                    "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  req += "\r\n" + body;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The limit holds for each recv call, not for the whole exchange. When it runs out, recv fails
  // and the loop ends with whatever has arrived.
  const timeval wait{.tv_sec = 120, .tv_usec = 0};  // answers may wait for a few password hashes at a time
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Stays empty if the connection or the send fails, and the result is then -1. In a real answer
  // "HTTP/1.1 " fills nine characters, so the status is the three from index 9.
  std::string answer;
  // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE could end
  // the whole test program.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // "HTTP/1.1 401 Unauthorized"
  return answer.size() > 12 ? std::atoi(answer.substr(9, 3).c_str()) : -1;
}

// GoogleTest builds a new fixture for each test and backend, so accounts, entries and rate-limit
// counts do not carry over. Operator commands are given the same data_ and db_ as the running
// server and so act on its live state.
class ServerTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { server_ = std::make_unique<ServerProcess>(data_.Path(), db_.Target()); }

  // Registers a user; its token.
  std::string Register(const std::string& user, const std::string& password = "a good password") {
    auto c = server_->Client();
    auto res = Post(*c, "/api/v1/register", Creds(user, password).dump());
    EXPECT_TRUE(res && res->status == 201) << user << ": " << (res ? res->body : "no answer");
    // A refusal has no token field, so value() falls back to an empty string. The failure is
    // already recorded above, and the test goes on without a usable token.
    return res ? json::parse(res->body).value("token", "") : "";
  }
  // Sends no token: reading the list needs no account.
  json List() {
    auto res = server_->Client()->Get("/api/v1/wads");
    EXPECT_TRUE(res && res->status == 200);
    return res ? json::parse(res->body) : json();
  }

  // The order of these members matters. They are destroyed in reverse, so the server is stopped
  // and waited for before its data directory and database go away.
  testdb::TestDatabase db_{GetParam()};
  TempDir data_;
  std::unique_ptr<ServerProcess> server_;
};

// Follows one entry from submission through verification to removal. The operator commands run as
// processes of their own while the server is up, so the steps also show that it picks up changes
// made to the database from outside.
TEST_P(ServerTest, AccountSubmissionVerificationAndTheList) {
  auto c = server_->Client();
  auto reg = Post(*c, "/api/v1/register", Creds("alice", "alice's password").dump());
  ASSERT_TRUE(reg);
  ASSERT_EQ(reg->status, 201) << reg->body;
  // Checked on the raw text, because a parsed json object sorts its keys and would lose the order.
  // Index 1 is the place right after the opening brace.
  EXPECT_EQ(reg->body.find("\"username\""), 1u);  // {"username", "token"} in that order
  auto login = Post(*c, "/api/v1/login", Creds("alice", "alice's password").dump());
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 200);
  std::string token = json::parse(login->body)["token"];
  EXPECT_EQ(Post(*c, "/api/v1/register", Creds("alice", "another password").dump())->status, 409);

  // The WAD exists on the idgames stand-in; the operator verifies it.
  testsupport::FakeIdgames idgames;
  testsupport::IdgamesFile file;
  // Directory and file name together must give the path in the entry's install link,
  // levels/doom2/s/sunder.zip, or the verify command would not find the archive.
  file.dir = "levels/doom2/s/";
  file.filename = "sunder.zip";
  file.zip = "the sunder archive";
  idgames.Add(file);
  idgames.Start();

  auto sub = Post(*c, "/api/v1/wads", Entry("sunder").dump(), token);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->status, 201) << sub->body;
  json listed = List();
  ASSERT_EQ(listed["wads"].size(), 1u);
  EXPECT_EQ(listed["wads"][0]["installable"], false);
  // The public list leaves out who submitted an entry; the operator's own listing, checked below,
  // shows it.
  EXPECT_FALSE(listed["wads"][0].contains("submitted_by"));

  auto ops = RunServer(data_.Path(), db_.Target(), {"wad", "list"});
  EXPECT_EQ(ops.status, 0) << ops.err;
  EXPECT_NE(ops.out.find("sunder"), std::string::npos);
  EXPECT_NE(ops.out.find("alice"), std::string::npos);
  std::vector<std::string> verify = {"wad", "verify", "sunder"};
  // Each mirror of the fake archive is passed as its own --mirror option, so verification fetches
  // from it.
  for (const auto& m : idgames.Mirrors()) {
    verify.push_back("--mirror");
    verify.push_back(m);
  }
  ops = RunServer(data_.Path(), db_.Target(), verify);
  ASSERT_EQ(ops.status, 0) << ops.err;

  auto first = c->Get("/api/v1/wads");
  ASSERT_TRUE(first);
  json wad = json::parse(first->body)["wads"][0];
  EXPECT_EQ(wad["installable"], true);
  // Verification fills in the hash of the archive's bytes, and with it the entry becomes
  // installable.
  EXPECT_EQ(wad["sha256"], digest::Sha256Hex("the sunder archive"));
  // The answer must also pass the shared decoder. It reports errors at two levels, for the
  // response as a whole and for each entry, hence the two checks.
  auto decoded = wadmeta::DecodeWADsResponse(first->body);
  ASSERT_TRUE(decoded.ok());
  ASSERT_TRUE((*decoded)[0].ok());
  EXPECT_TRUE(wadmeta::Validate((*decoded)[0]->entry).ok());

  // The list is cacheable: the same ETag answers 304 until it changes.
  std::string etag = first->get_header_value("ETag");
  ASSERT_FALSE(etag.empty());
  auto again = c->Get("/api/v1/wads", httplib::Headers{{"If-None-Match", etag}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  // Removing the entry from outside the server changes the list, so the old ETag no longer matches
  // and the next request gets a full 200.
  ASSERT_EQ(RunServer(data_.Path(), db_.Target(), {"wad", "remove", "sunder"}).status, 0);
  EXPECT_EQ(c->Get("/api/v1/wads", httplib::Headers{{"If-None-Match", etag}})->status, 200);

  // Logout revokes the token.
  EXPECT_EQ(Post(*c, "/api/v1/logout", "", token)->status, 204);
  auto after = Post(*c, "/api/v1/wads", Entry("late").dump(), token);
  EXPECT_EQ(after->status, 401);
  // HTTP normally pairs a 401 with this challenge header, which can make a browser ask for a
  // password. The API leaves it out, and the test holds it to that.
  EXPECT_FALSE(after->has_header("WWW-Authenticate"));

  // Requests are logged one line each, with no password or token.
  std::string log = server_->Log();
  EXPECT_NE(log.find("POST /api/v1/login 200"), std::string::npos) << log;
  EXPECT_EQ(log.find("alice's password"), std::string::npos);
  // The token went out in several request headers before this point, so a log that copied headers
  // would fail here.
  EXPECT_EQ(log.find(token), std::string::npos);
}

// Puts one SQL fragment wherever a client can send text. Fields with a fixed form, such as user
// and entry names, refuse it; free-text fields must store it and give it back unchanged.
TEST_P(ServerTest, SqlTextInEveryFieldIsPlainData) {
  const std::string sql = "x'); DROP TABLE users; --";
  auto c = server_->Client();
  // Not a valid user name: refused before any SQL.
  EXPECT_EQ(Post(*c, "/api/v1/register", Creds(sql, "a good password").dump())->status, 400);
  // Login answers an impossible user name like any wrong credentials, with 401, where registration
  // says 400.
  EXPECT_EQ(Post(*c, "/api/v1/login", Creds(sql, sql).dump())->status, 401);
  // As a password it is just a password.
  std::string token = Register("mallory", sql);
  EXPECT_EQ(Post(*c, "/api/v1/login", Creds("mallory", sql).dump())->status, 200);
  json e = Entry("quoted");
  // Even the year and the IWAD are free text to the server: the submission below is accepted with
  // this value in both.
  for (const char* field : {"title", "author", "year", "iwad", "blurb", "source"}) e[field] = sql;
  // The description may span lines, so a line feed is allowed here although the title refuses
  // control characters such as BEL.
  e["description"] = sql + "\n" + sql;
  auto sub = Post(*c, "/api/v1/wads", e.dump(), token);
  ASSERT_EQ(sub->status, 201) << sub->body;
  EXPECT_EQ(Post(*c, "/api/v1/wads", Entry(sql).dump(), token)->status, 400);
  // Logging out with an unknown token gets the same 204 as a real logout, so the answer does not
  // tell whether the token existed. The next check shows that such a token still opens nothing.
  EXPECT_EQ(Post(*c, "/api/v1/logout", "", sql)->status, 204);
  EXPECT_EQ(Post(*c, "/api/v1/wads", Entry("other").dump(), sql)->status, 401);
  json listed = List();
  ASSERT_EQ(listed["wads"].size(), 1u);
  EXPECT_EQ(listed["wads"][0]["title"], sql);
  EXPECT_EQ(listed["wads"][0]["description"], sql + "\n" + sql);
}

// Each body is sent with a valid token, so the status comes from the body and not from a missing
// login.
TEST_P(ServerTest, MalformedOversizedAndControlCharacterRequestsAreRefused) {
  std::string token = Register("bob");
  auto c = server_->Client();
  struct Case {
    std::string what;
    std::string path;
    std::string body;
    int status;
  };
  json bell = Entry("bell");
  // A hex escape runs on for as long as hex digits follow. It ends after 07 here only because "t"
  // is not one; a word starting with a to f would change the character.
  bell["title"] = "ring\x07the bell";
  json esc = Entry("esc");
  // ESC ]0; up to BEL is the sequence that sets a terminal's window title. Stored as is, it would
  // act on the terminal of whoever prints the list.
  esc["author"] = "\x1b]0;pwned\x07";
  json bidi = Entry("bidi");
  // U+202E shows the text after it from right to left, so "txt.exe" would appear as "exe.txt" and
  // hide the real ending.
  bidi["blurb"] = "safe\u202etxt.exe";
  json wrong_type = Entry("typed");
  // A JSON number in place of the text "2021" that Entry uses.
  wrong_type["year"] = 2021;
  // The oversized bodies are 65 * 1024 = 66560 bytes and are not valid JSON either. Getting 413
  // and not 400 shows that the size is checked before the parsing.
  const Case cases[] = {
      {.what = "oversized login", .path = "/api/v1/login", .body = std::string(65 * 1024, 'a'), .status = 413},
      {.what = "oversized entry", .path = "/api/v1/wads", .body = std::string(65 * 1024, '{'), .status = 413},
      {.what = "not JSON", .path = "/api/v1/register", .body = "username=bob", .status = 400},
      {.what = "password not a text",
       .path = "/api/v1/login",
       .body = R"({"username":"bob","password":5})",
       .status = 400},
      {.what = "entry not JSON", .path = "/api/v1/wads", .body = "[", .status = 400},
      {.what = "control character", .path = "/api/v1/wads", .body = bell.dump(), .status = 400},
      {.what = "terminal escape", .path = "/api/v1/wads", .body = esc.dump(), .status = 400},
      {.what = "bidirectional override", .path = "/api/v1/wads", .body = bidi.dump(), .status = 400},
      {.what = "wrong type", .path = "/api/v1/wads", .body = wrong_type.dump(), .status = 400},
  };
  for (const Case& k : cases) {
    auto res = Post(*c, k.path, k.body, token);
    ASSERT_TRUE(res) << k.what;
    EXPECT_EQ(res->status, k.status) << k.what << ": " << res->body;
    // Every refusal must carry a JSON object with an error field. accept() comes first because
    // parse() throws on text that is not JSON.
    EXPECT_TRUE(json::accept(res->body) && json::parse(res->body).contains("error")) << k.what << ": " << res->body;
    c = server_->Client();  // a refused body may close the connection
  }
  // None of the refused submissions may leave an entry behind.
  EXPECT_TRUE(List()["wads"].empty());
}

TEST_P(ServerTest, WrongExpiredAndDisabledTokensAreRefused) {
  std::string carol = Register("carol");
  std::string dave = Register("dave");
  auto c = server_->Client();
  EXPECT_EQ(Post(*c, "/api/v1/wads", Entry("a").dump(), "")->status, 401);
  EXPECT_EQ(Post(*c, "/api/v1/wads", Entry("a").dump(), std::string(64, '0'))->status, 401);
  // One character too many must fail as well: the whole token has to match, not just its
  // beginning.
  EXPECT_EQ(Post(*c, "/api/v1/wads", Entry("a").dump(), carol + "0")->status, 401);
  // Only the exact bytes are the token: a NUL byte after it makes another
  // token (percent-encoded: refused as a wrong token; raw: the HTTP layer
  // refuses a control byte in a header before any handler sees it). Sent raw,
  // as a client library might cut the header at the NUL.
  struct Padded {
    std::string token;
    int status;
  };
  // The NUL is built with std::string(1, '\0') because a "\0" literal would be taken as an empty C
  // string and add nothing.
  for (const Padded& p : {Padded{carol + std::string(1, '\0'), 400}, Padded{carol + "%00", 401},
                          Padded{carol + std::string(1, '\0') + "x", 400}}) {
    EXPECT_EQ(RawStatus(server_->Port(), "POST", "/api/v1/wads", {{"X-Gorvik-Token", p.token}}, Entry("nul").dump()),
              p.status);
  }
  // The counter-check: the same token sent the same way without padding is accepted, so the
  // refusals above were caused by the padding. The list then holds this entry alone.
  EXPECT_EQ(RawStatus(server_->Port(), "POST", "/api/v1/wads", {{"X-Gorvik-Token", carol}}, Entry("raw").dump()), 201);
  EXPECT_EQ(List()["wads"].size(), 1u);

  // Carol's token expires (its row is aged in the database itself).
  auto db = store::Db::Open(db_.Target());
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE((*db)
                  ->Tx([&](store::Conn& conn) -> Error {
                    // The row is found by the SHA-256 of the token, the form in which the table
                    // keeps it. An UPDATE may succeed without matching a row; the 401 below is
                    // what shows that it took effect.
                    return conn
                        .Query("UPDATE tokens SET expires_at = 1 WHERE token_sha256 = ?", {digest::Sha256Hex(carol)})
                        .error();
                  })
                  .ok());
  EXPECT_EQ(Post(*c, "/api/v1/wads", Entry("a").dump(), carol)->status, 401);

  // The operator disables dave: his token stops working and he cannot log in.
  EXPECT_EQ(Post(*c, "/api/v1/wads", Entry("b").dump(), dave)->status, 201);
  auto ops = RunServer(data_.Path(), db_.Target(), {"user", "disable", "dave"});
  ASSERT_EQ(ops.status, 0) << ops.err;
  EXPECT_EQ(Post(*c, "/api/v1/wads", Entry("c").dump(), dave)->status, 401);
  // The password is right, so a disabled account answers 403, unlike the 401 for wrong
  // credentials.
  EXPECT_EQ(Post(*c, "/api/v1/login", Creds("dave", "a good password").dump())->status, 403);
  EXPECT_EQ(RunServer(data_.Path(), db_.Target(), {"user", "disable", "nobody"}).status, 1);
}

TEST_P(ServerTest, AThousandFailedLoginsLockTheAccount) {
  Register("erin", "erin's password");
  auto c = server_->Client();
  int unauthorized = 0;
  int limited = 0;
  for (int i = 0; i < 1000; ++i) {
    auto res = Post(*c, "/api/v1/login", Creds("erin", "guess " + std::to_string(i)).dump());
    ASSERT_TRUE(res) << i;
    if (res->status == 401) {
      ++unauthorized;
      EXPECT_FALSE(res->has_header("WWW-Authenticate"));
    } else if (res->status == 429) {
      ++limited;
      // Retry-After is in seconds and may be at most 15 * 60 = 900. If the header were missing,
      // stoll would throw and fail the test.
      long long retry = std::stoll(res->get_header_value("Retry-After"));
      EXPECT_GT(retry, 0);
      EXPECT_LE(retry, 15 * 60);
    } else {
      ADD_FAILURE() << "status " << res->status;
    }
  }
  // The first ten wrong passwords are judged and answered 401; the remaining 990 of the 1000 are
  // turned away with 429.
  EXPECT_EQ(unauthorized, 10);
  EXPECT_EQ(limited, 990);
  // The right password waits out the lock too; another account does not.
  EXPECT_EQ(Post(*c, "/api/v1/login", Creds("erin", "erin's password").dump())->status, 429);
  Register("frank", "frank's password");
  EXPECT_EQ(Post(*c, "/api/v1/login", Creds("frank", "frank's password").dump())->status, 200);
}

TEST_P(ServerTest, RegistrationsFromOneAddressAreLimited) {
  auto c = server_->Client();
  // Register expects a 201 each time, so these twenty show that the limit is not lower, and the
  // twenty-first below that it is not higher.
  for (int i = 0; i < 20; ++i) Register("reg" + std::to_string(i));
  auto res = Post(*c, "/api/v1/register", Creds("reg-extra", "a good password").dump());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 429) << res->body;
  long long retry = std::stoll(res->get_header_value("Retry-After"));
  EXPECT_GT(retry, 0);
  EXPECT_LE(retry, 60 * 60);
  EXPECT_EQ(json::parse(res->body)["error"], "too many registrations from this address; try again later");
  // Logins are not registrations.
  EXPECT_EQ(Post(*c, "/api/v1/login", Creds("reg0", "a good password").dump())->status, 200);
}

// The servers are separate processes that share one database, so a lock inside either of them
// could not keep a name unique; the claim has to be settled in the database.
TEST_P(ServerTest, TwoServersRacingForOneNameGiveExactlyOne201) {
  ServerProcess second(data_.Path(), db_.Target());
  // Five accounts a side keep every account under the daily limit.
  std::vector<std::string> left, right;
  // 25 rounds shared among five accounts make five submissions per account. The ten registrations
  // stay under the twenty that one address may make. All go through the first server, yet the
  // right-hand tokens work on the second.
  for (int i = 0; i < 5; ++i) {
    left.push_back(Register("left" + std::to_string(i)));
    right.push_back(Register("right" + std::to_string(i)));
  }
  for (int round = 0; round < 25; ++round) {
    std::string name = "contested-" + std::to_string(round);
    std::atomic<int> ready{0};
    // Each thread writes only its own element and the values are read after both joins, so no lock
    // is needed.
    int status[2] = {0, 0};
    auto submit = [&](int i, const ServerProcess& s, const std::string& token) {
      auto c = s.Client();
      ready++;
      // Each thread has its client ready and then spins until the other has arrived too, so the
      // two posts start as close together as possible. Posting without this wait would often let
      // one finish before the other began.
      while (ready.load() < 2) {
      }
      auto res = Post(*c, "/api/v1/wads", Entry(name).dump(), token);
      status[i] = res ? res->status : -1;
    };
    // std::thread copies its arguments and ServerProcess cannot be copied, hence std::cref. The
    // lambda refers to this round's locals, so both threads must be joined before the round ends.
    std::thread a(submit, 0, std::cref(*server_), left[round % 5]);
    std::thread b(submit, 1, std::cref(second), right[round % 5]);
    a.join();
    b.join();
    // Either server may win, so the statuses are compared without regard to order: 409 and 201
    // count the same as 201 and 409.
    std::multiset<int> got = {status[0], status[1]};
    EXPECT_EQ(got, (std::multiset<int>{201, 409})) << name;
  }
  EXPECT_EQ(List()["wads"].size(), 25u);
}

TEST_P(ServerTest, ImportRefusesWhatIsNotACatalogFile) {
  TempDir in;
  // Nothing ever writes to this FIFO, so a plain open for reading would block. The command has to
  // look at the file type first, and likewise for /dev/zero, which has no end.
  ASSERT_EQ(::mkfifo(in.Join("fifo.toml").c_str(), 0600), 0);
  std::filesystem::create_directories(in.Join("dir.toml"));
  testsupport::WriteFileOrDie(in.Join("empty.toml"), "# nothing here\n");
  struct Case {
    std::string path;
    std::string want;
  };
  // The expected texts are searched for within standard error, so the temporary directory in front
  // of a name does not matter. The empty file is readable TOML, but an import without entries
  // still counts as a failure.
  const Case cases[] = {
      {.path = "/dev/zero", .want = "/dev/zero is a device or socket, not a regular file"},
      {.path = in.Join("fifo.toml"), .want = "fifo.toml is a FIFO, not a regular file"},
      {.path = in.Join("dir.toml"), .want = "dir.toml is a directory, not a regular file"},
      {.path = in.Join("missing.toml"), .want = "missing.toml: No such file or directory"},
      {.path = in.Join("empty.toml"), .want = "no [[entry]] tables in the file"},
  };
  for (const Case& k : cases) {
    auto ops = RunServer(data_.Path(), db_.Target(), {"wad", "import", k.path});
    EXPECT_EQ(ops.status, 1) << k.path;
    EXPECT_NE(ops.err.find(k.want), std::string::npos) << ops.err;
    EXPECT_EQ(ops.out, "") << k.path;
  }
}

TEST_P(ServerTest, SubmissionsRefuseInstallPathsOutsideTheArchive) {
  std::string token = Register("ivy");
  auto c = server_->Client();
  // The cases cover parent steps at the start and further in, an absolute path, percent-encoded
  // dots and an empty path. Two of them end in .zip, so a check of the ending alone would let them
  // through.
  for (const char* install : {"idgames://../../../etc/passwd", "idgames://levels/../../../etc/passwd.zip",
                              "idgames:///etc/passwd", "idgames://levels/%2e%2e/x.zip", "idgames://"}) {
    json e = Entry("trav");
    e["install"] = install;
    auto res = Post(*c, "/api/v1/wads", e.dump(), token);
    ASSERT_TRUE(res) << install;
    EXPECT_EQ(res->status, 400) << install << ": " << res->body;
  }
  EXPECT_TRUE(List()["wads"].empty());
  // An ordinary path with the same token still succeeds, so the refusals were about the path.
  EXPECT_EQ(Post(*c, "/api/v1/wads", Entry("plain").dump(), token)->status, 201);
}

// Many rounds of parallel attempts from one address: every limit holds
// exactly, because each attempt is counted before its password is hashed.
TEST_P(ServerTest, ParallelRegistrationsAndGuessesStayWithinTheLimits) {
  // Posts n bodies at once, one connection each; how many got each status.
  auto burst = [&](int n, const std::string& path, const std::function<std::string(int)>& body) {
    std::map<int, int> statuses;
    std::mutex mu;
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      // The index is captured by value because the loop goes on changing it. The rest is captured
      // by reference, which holds because all threads are joined before burst returns.
      threads.emplace_back([&, i] {
        // The request runs outside the lock; holding the mutex here would send the requests one
        // after another and remove the race.
        const int status = RawStatus(server_->Port(), "POST", path, {}, body(i));
        std::lock_guard<std::mutex> lock(mu);
        statuses[status]++;
      });
    }
    for (auto& t : threads) t.join();
    return statuses;
  };
  auto reg =
      burst(32, "/api/v1/register", [](int i) { return Creds("racer" + std::to_string(i), "a good password").dump(); });
  // 32 attempts split into 20 accepted and 12 limited. A request without an answer would be
  // counted under -1 and fail the comparison.
  EXPECT_EQ(reg, (std::map<int, int>{{201, 20}, {429, 12}}));
  std::vector<std::string> created;
  // Which twenty racers got in depends on timing, so three of them are found by logging in. At
  // most twelve names are missing, so the third turns up by the fifteenth try.
  for (int i = 0; i < 32 && created.size() < 3; ++i) {
    auto res = Post(*server_->Client(), "/api/v1/login", Creds("racer" + std::to_string(i), "a good password").dump());
    if (res && res->status == 200) created.push_back("racer" + std::to_string(i));
  }
  ASSERT_EQ(created.size(), 3u);
  for (const std::string& name : created) {
    // Each of the three accounts gets ten judged guesses of its own, 10 + 22 = 32, although all
    // bursts come from one address.
    auto guesses = burst(32, "/api/v1/login", [&](int i) { return Creds(name, "guess " + std::to_string(i)).dump(); });
    EXPECT_EQ(guesses, (std::map<int, int>{{401, 10}, {429, 22}})) << name;
  }
}

TEST_P(ServerTest, AGuessingAddressCannotLockTheOwnerOut) {
  // With this option the server takes the client's address from X-Forwarded-For, so one test
  // machine can act as two clients. The requests in this test go to this process and not to
  // server_.
  ServerProcess proxied(data_.Path(), db_.Target(), {"--trust-forwarded-for"});
  auto from = [&](const std::string& address, const std::string& password) {
    auto c = proxied.Client();
    httplib::Headers h{{"X-Forwarded-For", address}};
    auto res = c->Post("/api/v1/login", h, Creds("judy", password).dump(), "application/json");
    return res ? res->status : -1;
  };
  auto c = proxied.Client();
  ASSERT_EQ(c->Post("/api/v1/register", httplib::Headers{{"X-Forwarded-For", "203.0.113.5"}},
                    Creds("judy", "judy's password").dump(), "application/json")
                ->status,
            201);
  // Fourteen wrong guesses from one address: ten are judged and four are limited.
  std::map<int, int> attacker;
  for (int i = 0; i < 14; ++i) attacker[from("198.51.100.66", "guess " + std::to_string(i))]++;
  EXPECT_EQ(attacker, (std::map<int, int>{{401, 10}, {429, 4}}));
  EXPECT_EQ(from("198.51.100.66", "judy's password"), 429);
  // The same account is open from the owner's address while the guessing address stays locked out,
  // even with the right password. So the lock belongs to the account and address together.
  EXPECT_EQ(from("203.0.113.5", "judy's password"), 200);
}

TEST_P(ServerTest, ImportedCatalogIsInstallable) {
  // The raw string is split in two so that a hash of 64 characters can be built in between.
  std::string toml = R"(
[[entry]]
name = "scythe"
title = "Scythe"
author = "Erik Alm"
iwad = "DOOM2"
engine = "dsda-doom"
install = "idgames://levels/doom2/Ports/megawads/scythe.zip"

[[entry]]
name = "sigil"
title = "SIGIL"
iwad = "DOOM"
engine = "dsda-doom"
install = "https://example.org/sigil.zip"
sha256 = ")" + std::string(64, 'e') +
                     R"("
)";
  TempDir in;
  testsupport::WriteFileOrDie(in.Join("catalog.toml"), toml);
  auto ops = RunServer(data_.Path(), db_.Target(), {"wad", "import", in.Join("catalog.toml")});
  ASSERT_EQ(ops.status, 0) << ops.err;
  json listed = List();
  ASSERT_EQ(listed["wads"].size(), 2u);
  EXPECT_EQ(listed["wads"][0]["name"], "scythe");
  // This entry brings its own sha256, so it is installable right after the import, with no verify
  // step.
  EXPECT_EQ(listed["wads"][1]["installable"], true);

  // The capital letter in the name breaks the naming rule, and the message must say which form is
  // wanted.
  testsupport::WriteFileOrDie(in.Join("bad.toml"), "[[entry]]\nname = \"Bad\"\n");
  ops = RunServer(data_.Path(), db_.Target(), {"wad", "import", in.Join("bad.toml")});
  EXPECT_EQ(ops.status, 1);
  EXPECT_NE(ops.err.find("lower-kebab"), std::string::npos) << ops.err;
}

TEST_P(ServerTest, PublishedReleaseIsServedSigned) {
  auto keygen = RunServer(data_.Path(), db_.Target(), {"release", "keygen"});
  ASSERT_EQ(keygen.status, 0) << keygen.err;
  // The key is printed with whitespace around it, such as the line end, which is not part of the
  // key.
  std::string public_key(strs::TrimSpace(keygen.out));
  TempDir in;
  testsupport::WriteFileOrDie(in.Join("gorvik-v1.0.0-windows-amd64.zip"), "zip bytes");
  auto pub = RunServer(data_.Path(), db_.Target(),
                       {"release", "publish", "v1.0.0", "windows-amd64=" + in.Join("gorvik-v1.0.0-windows-amd64.zip")});
  ASSERT_EQ(pub.status, 0) << pub.err;
  EXPECT_EQ(pub.out, "published v1.0.0: windows-amd64\n");
  EXPECT_NE(pub.err.find("run `gorvik-server release refresh` before then"), std::string::npos) << pub.err;
  // Reuses the same archive, so the lower version number is the reason for the refusal.
  auto older =
      RunServer(data_.Path(), db_.Target(),
                {"release", "publish", "v0.9.0", "windows-amd64=" + in.Join("gorvik-v1.0.0-windows-amd64.zip")});
  EXPECT_EQ(older.status, 1);
  EXPECT_NE(older.err.find("not newer"), std::string::npos) << older.err;

  auto c = server_->Client();
  auto body = c->Get("/releases/gorvik-manifest.json");
  auto sig = c->Get("/releases/gorvik-manifest.json.sig");
  ASSERT_TRUE(body && sig);
  ASSERT_EQ(body->status, 200);
  // The signature covers the exact bytes of the body, so it is checked on the text as received and
  // before anything is parsed.
  EXPECT_TRUE(manifest::VerifyManifest(body->body, sig->body, public_key).ok());
  auto m = manifest::ParseManifest(body->body);
  ASSERT_TRUE(m.ok());
  // Clients take it for 30 days unless it is signed again.
  auto expires = manifest::ParseTime(m->expires);
  ASSERT_TRUE(expires.ok()) << m->expires;
  // Taken after publishing, so the expiry does not lie exactly 30 days ahead; the ten minutes of
  // tolerance absorb the difference.
  const auto now = std::chrono::system_clock::now();
  EXPECT_LT(std::chrono::abs(*expires - (now + std::chrono::hours(24 * 30))), std::chrono::minutes(10));
  EXPECT_TRUE(manifest::CheckNotExpired(*m, now).ok());
  EXPECT_FALSE(manifest::CheckNotExpired(*m, now + std::chrono::hours(24 * 31)).ok());
  // Refreshing signs the manifest again with a new expiry, 2d being 48 hours, and keeps the
  // version. Manifest and signature must be fetched again as a pair, since the old signature does
  // not fit the new text.
  auto refresh = RunServer(data_.Path(), db_.Target(), {"release", "refresh", "--expires", "2d"});
  ASSERT_EQ(refresh.status, 0) << refresh.err;
  auto refreshed = c->Get("/releases/gorvik-manifest.json");
  auto refreshed_sig = c->Get("/releases/gorvik-manifest.json.sig");
  ASSERT_TRUE(refreshed && refreshed_sig);
  EXPECT_TRUE(manifest::VerifyManifest(refreshed->body, refreshed_sig->body, public_key).ok());
  auto again = manifest::ParseManifest(refreshed->body);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->version, "v1.0.0");
  EXPECT_LT(std::chrono::abs(manifest::ParseTime(again->expires).value() - (now + std::chrono::hours(48))),
            std::chrono::minutes(10));
  // A zero time, an unknown unit, too long a time and no number at all; each message must name the
  // option.
  for (const char* bad : {"0d", "2w", "400d", "x"}) {
    auto r = RunServer(data_.Path(), db_.Target(), {"release", "refresh", "--expires", bad});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.err.find("--expires"), std::string::npos) << r.err;
  }
  // The pointer leads into m, the manifest read before the refresh, so m has to stay alive while
  // art is used. The archive it names must still be served.
  const manifest::Artifact* art = m->FindArtifact("windows-amd64");
  ASSERT_NE(art, nullptr);
  auto archive = c->Get(("/releases/" + art->url).c_str());
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->status, 200);
  EXPECT_EQ(digest::Sha256Hex(archive->body), art->sha256);
  // Needs the ETag of the refreshed manifest; the new expiry changed the content since the first
  // fetch.
  EXPECT_EQ(
      c->Get("/releases/gorvik-manifest.json", httplib::Headers{{"If-None-Match", refreshed->get_header_value("ETag")}})
          ->status,
      304);
  // Nothing hidden or outside the releases directory is served.
  for (const char* path : {"/releases/.publish.lock", "/releases/../release-signing.key",
                           "/releases/%2e%2e/release-signing.key", "/releases/v1.0.0/../../gorvik-server.db"}) {
    auto res = c->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_NE(res->status, 200) << path;
    // The body is searched even on a refusal, for the word that heads a private key in PEM form.
    EXPECT_EQ(res->body.find("PRIVATE"), std::string::npos);
  }
}

TEST_P(ServerTest, IdgamesSearchAnswersFromTheSyncedIndex) {
  testsupport::FakeIdgames archive;
  for (int i = 0; i < 40; ++i) {
    testsupport::IdgamesFile f;
    f.dir = "levels/doom2/m-o/";
    f.filename = "pd" + std::to_string(i) + ".zip";
    f.zip = "zip";
    // Only file 7 carries the searched title, while all forty share one author. That makes one
    // query with a single hit and one with more hits than its limit.
    f.txt = "Title : " + std::string(i == 7 ? "Project Damage" : "Filler " + std::to_string(i)) +
            "\nAuthor : Lainos\nAdvanced engine needed : Boom\n";
    archive.Add(f);
  }
  archive.Start();
  std::vector<std::string> sync = {"idgames", "sync", "--pause", "0"};
  for (const auto& m : archive.Mirrors()) {
    sync.push_back("--mirror");
    sync.push_back(m);
  }
  auto ops = RunServer(data_.Path(), db_.Target(), sync);
  ASSERT_EQ(ops.status, 0) << ops.err;
  // Matches the forty files added above, so none was skipped.
  EXPECT_NE(ops.err.find("read 40 text files"), std::string::npos) << ops.err;

  auto c = server_->Client();
  auto res = c->Get("/api/v1/idgames/search?q=project%20damage");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  json files = json::parse(res->body)["files"];
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["path"], "levels/doom2/m-o/pd7.zip");
  EXPECT_EQ(files[0]["dir"], "levels/doom2/m-o/");
  EXPECT_EQ(files[0]["filename"], "pd7.zip");
  EXPECT_EQ(files[0]["title"], "Project Damage");
  EXPECT_EQ(files[0]["advanced_engine"], "Boom");
  // Forty files match the author and the limit cuts them to five.
  EXPECT_EQ(json::parse(c->Get("/api/v1/idgames/search?q=lainos&limit=5")->body)["files"].size(), 5u);
  // Decodes to ') OR 1=1 --, which would match every file if it ran as SQL. As plain search text
  // it finds nothing.
  EXPECT_TRUE(json::parse(c->Get("/api/v1/idgames/search?q=%27%29%20OR%201%3D1%20--")->body)["files"].empty());
  // A missing query, a blank one, a limit of zero and a limit that is not a number.
  for (const char* bad : {"/api/v1/idgames/search", "/api/v1/idgames/search?q=%20",
                          "/api/v1/idgames/search?q=x&limit=0", "/api/v1/idgames/search?q=x&limit=abc"}) {
    EXPECT_EQ(c->Get(bad)->status, 400) << bad;
  }
}

// Runs each TEST_P above once per backend. GoogleTest puts the returned name into the test's name,
// so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, ServerTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const auto& info) { return testdb::BackendName(info.param); });

TEST(ServerTLS, ServesHttpsWithItsCertificate) {
  TempDir dir;
  auto cert = testsupport::MakeSelfSignedCert(dir.Path());
  ServerProcess server(dir.Join("data"), dir.Join("data/server.db"),
                       {"--tls-cert", cert.cert_file, "--tls-key", cert.key_file});
  httplib::SSLClient c("127.0.0.1", server.Port());
  // The certificate is self-signed, so it serves as its own authority: trusting this one file lets
  // full verification succeed.
  c.set_ca_cert_path(cert.cert_file.c_str());
  c.enable_server_certificate_verification(true);
  auto res = c.Get("/api/v1/wads");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  // Plain HTTP to the TLS port gets nothing useful.
  auto plain = server.Client()->Get("/api/v1/wads");
  EXPECT_TRUE(!plain || plain->status != 200);
  // RunProgram returns a result here because serve exits at once. The key file is valid and only
  // the certificate is missing.
  auto bad = testsupport::RunProgram({ServerBinary(), "serve", "--data", dir.Join("data"), "--listen", "127.0.0.1:0",
                                      "--tls-cert", dir.Join("missing.pem"), "--tls-key", cert.key_file},
                                     {});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("cannot load the TLS certificate"), std::string::npos) << bad.err;
}

// Pins the exit codes that scripts rely on: 0 for help and version, 2 for a command line that is
// wrong in form, 1 for a well-formed command that fails.
TEST(ServerCommandLine, HelpVersionAndUsageErrors) {
  TempDir data;
  auto help = testsupport::RunProgram({ServerBinary(), "--help"}, {});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("gorvik-server release publish"), std::string::npos);
  auto version = testsupport::RunProgram({ServerBinary(), "version"}, {});
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 looks only at the start of the text, so this is a prefix test.
  EXPECT_EQ(version.out.rfind("gorvik-server ", 0), 0u);
  for (const auto& cmd : std::vector<std::vector<std::string>>{{"serve", "--help"}, {"wad", "verify", "--help"}}) {
    std::vector<std::string> argv = {ServerBinary()};
    argv.insert(argv.end(), cmd.begin(), cmd.end());
    auto r = testsupport::RunProgram(argv, {});
    EXPECT_EQ(r.status, 0);
    // Only the first word of the command is compared, so "wad verify --help" has to show "Usage:
    // gorvik-server wad".
    EXPECT_NE(r.out.find("Usage: gorvik-server " + cmd[0]), std::string::npos) << r.out;
  }
  EXPECT_EQ(testsupport::RunProgram({ServerBinary(), "frobnicate"}, {}).status, 2);
  EXPECT_EQ(testsupport::RunProgram({ServerBinary(), "wad", "remove"}, {}).status, 2);
  EXPECT_EQ(testsupport::RunProgram({ServerBinary(), "--bogus", "version"}, {}).status, 2);
  // The option itself is well-formed and only its value is bad, so this exits with 1 and not with
  // the 2 of the usage errors above.
  auto bad_listen =
      testsupport::RunProgram({ServerBinary(), "serve", "--data", data.Path(), "--listen", "nowhere"}, {});
  EXPECT_EQ(bad_listen.status, 1);
  EXPECT_NE(bad_listen.err.find("must be <address>:<port>"), std::string::npos);
}

}  // namespace
}  // namespace gorvik::server::blackbox
