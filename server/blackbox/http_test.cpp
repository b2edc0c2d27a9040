// The server's HTTP layer under hostile clients, through the real binary:
// each bound refuses what is over it and lets through what is within it.
// Deadlines are shortened through the configuration file's [http] table.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "server/blackbox/raw_connection.h"
#include "server/blackbox/server_process.h"
#include "server/testdb/testdb.h"
#include "shared/base/strings.h"

namespace gorvik::server::blackbox {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;
using testdb::Backend;
using testsupport::TempDir;

std::string LoginBody(const std::string& user, const std::string& password) {
  return json{{"username", user}, {"password", password}}.dump();
}

bool IsJSONError(const std::string& body) { return json::accept(body) && json::parse(body).contains("error"); }

class HTTPLayerTest : public ::testing::TestWithParam<Backend> {
 protected:
  // Starts the server with an [http] table (TOML lines) in its configuration.
  void Start(const std::string& http_table = "") {
    if (!http_table.empty()) {
      testsupport::WriteFileOrDie(data_.Join("gorvik-server.toml"), "[http]\n" + http_table);
    }
    server_ = std::make_unique<ServerProcess>(data_.Path(), db_.Target());
  }
  int Port() const { return server_->Port(); }
  // One request on a connection of its own; the answer.
  RawResponse Once(const std::string& request, const std::string& from = "127.0.0.1") {
    RawConnection c(Port(), from);
    EXPECT_TRUE(c.Send(request));
    return c.Read();
  }
  // The list on a connection of its own, which the server closes at once.
  void ExpectListAnswers(const std::string& from = "127.0.0.1") {
    RawResponse r = Once(RawRequest("GET", "/api/v1/wads", "Connection: close\r\n"), from);
    EXPECT_EQ(r.status, 200) << r.head;
    EXPECT_TRUE(json::accept(r.body)) << r.body;
  }

  testdb::TestDatabase db_{GetParam()};
  TempDir data_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_P(HTTPLayerTest, OversizedAndEncodedRequestsAreRefusedBeforeTheyAreRead) {
  Start();
  const std::string login = LoginBody("nobody", "a wrong password");
  std::string many_fields;
  for (int i = 0; i < 150; ++i) many_fields += "X-Filler-" + std::to_string(i) + ": x\r\n";
  struct Case {
    std::string what;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {.what = "header line over the cap",
       .request = RawRequest("GET", "/api/v1/wads", "X-Big: " + std::string(20 * 1024, 'a') + "\r\n"),
       .status = 431},
      {.what = "too many header lines", .request = RawRequest("GET", "/api/v1/wads", many_fields), .status = 431},
      {.what = "request target over the cap",
       .request = RawRequest("GET", "/api/v1/wads?q=" + std::string(5000, 'a')),
       .status = 414},
      {.what = "declared body over the cap",
       .request = "POST /api/v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: 300000000\r\n\r\n{",
       .status = 413},
      {.what = "chunked body over the cap",
       .request = "POST /api/v1/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                  "8000\r\n" +
                  std::string(0x8000, ' ') + "\r\n8001\r\n" + std::string(0x8001, ' ') + "\r\n0\r\n\r\n",
       .status = 413},
      {.what = "gzip body",
       .request = RawRequest("POST", "/api/v1/login", "Content-Encoding: gzip\r\n", std::string("\x1f\x8b\x08\x00", 4)),
       .status = 415},
      {.what = "brotli body",
       .request = RawRequest("POST", "/api/v1/login", "Content-Encoding: br\r\n", "\x0b\x02\x80"),
       .status = 415},
      {.what = "compressed transfer coding",
       .request =
           "POST /api/v1/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       .status = 501},
      {.what = "not HTTP", .request = "HELLO THERE\r\n\r\n", .status = 400},
  };
  for (const Case& k : cases) {
    RawConnection c(Port());
    c.Send(k.request);  // the server may answer and close before it has all
    RawResponse r = c.Read();
    EXPECT_EQ(r.status, k.status) << k.what << ": " << r.head;
    EXPECT_TRUE(IsJSONError(r.body)) << k.what << ": " << r.body;
    EXPECT_EQ(r.Header("Connection"), "close") << k.what;
    EXPECT_TRUE(c.ClosedWithin(seconds(5))) << k.what;
  }

  // Within the bounds: a body of exactly the cap, a chunked body, an
  // identity coding and 100 header lines are read whole and reach the handler.
  std::string padded = login;
  padded.insert(padded.size() - 1, std::string(64 * 1024 - login.size(), ' '));
  ASSERT_EQ(padded.size(), 64u * 1024u);
  EXPECT_EQ(Once(RawRequest("POST", "/api/v1/login", "", padded)).status, 401);
  std::string chunked = "POST /api/v1/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t i = 0; i < login.size(); i += 10) {
    std::string piece = login.substr(i, 10);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", piece.size());
    chunked += std::string(size) + "\r\n" + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  EXPECT_EQ(Once(chunked).status, 401);
  EXPECT_EQ(Once(RawRequest("POST", "/api/v1/login", "Content-Encoding: identity\r\n", login)).status, 401);
  std::string hundred;
  for (int i = 0; i < 98; ++i) hundred += "X-Filler-" + std::to_string(i) + ": x\r\n";  // + Host, + Connection
  EXPECT_EQ(Once(RawRequest("GET", "/api/v1/wads", hundred + "Connection: close\r\n")).status, 200);
  // Expect: 100-continue gets its interim answer, then the real one.
  RawConnection expecting(Port());
  ASSERT_TRUE(expecting.Send("POST /api/v1/login HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
                             std::to_string(login.size()) + "\r\n\r\n"));
  EXPECT_EQ(expecting.Read().status, 100);
  ASSERT_TRUE(expecting.Send(login));
  EXPECT_EQ(expecting.Read().status, 401);
}

TEST_P(HTTPLayerTest, SlowClientsAreCutAtTheDeadlinesWhileOthersAreServed) {
  Start("header_timeout = 1.0\nbody_timeout = 1.0\nkeep_alive_timeout = 0.5\n");
  // Slow-loris: a header byte every 200 ms never completes the header; the
  // total deadline cuts it although no pause is long.
  RawConnection loris(Port());
  ASSERT_TRUE(loris.Send("GET /api/v1/wads HTTP/1.1\r\nHost: x\r\n"));
  std::atomic<bool> cut{false};
  auto started = std::chrono::steady_clock::now();
  std::thread trickle([&] {
    for (int i = 0; i < 50 && !cut; ++i) {
      if (!loris.Send("X")) break;
      std::this_thread::sleep_for(milliseconds(200));
    }
  });
  ExpectListAnswers();  // served meanwhile
  bool closed = loris.ClosedWithin(seconds(6));
  cut = true;
  trickle.join();
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(6));

  // A body trickled after its header is cut at the body deadline.
  RawConnection slow_body(Port());
  ASSERT_TRUE(slow_body.Send("POST /api/v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{"));
  EXPECT_TRUE(slow_body.ClosedWithin(seconds(6)));

  // Keep-alive: several requests on one connection, then the idle
  // connection is closed at its short deadline.
  RawConnection kept(Port());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(kept.Send(RawRequest("GET", "/api/v1/wads")));
    RawResponse r = kept.Read();
    EXPECT_EQ(r.status, 200) << i;
    EXPECT_NE(r.Header("Connection"), "close");
  }
  EXPECT_TRUE(kept.ClosedWithin(seconds(5)));
}

TEST_P(HTTPLayerTest, ConnectionsArePerAddressAndOverallBounded) {
  Start("max_connections_per_address = 4\nmax_connections = 7\nkeep_alive_timeout = 60\n");
  // A connection that has been answered once and stays open: the server
  // counts it. (The server may take a moment to forget a closed one, so a
  // refusal right after a close is tried again.)
  std::vector<std::unique_ptr<RawConnection>> held;
  auto hold = [&](const std::string& from) {
    for (int attempt = 0; attempt < 60; ++attempt) {
      auto c = std::make_unique<RawConnection>(Port(), from);
      c->Send(RawRequest("GET", "/api/v1/wads"));
      if (c->Read(seconds(5)).status == 200) {
        held.push_back(std::move(c));
        return true;
      }
      std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
  };
  auto refused = [&](const std::string& from) {
    RawConnection c(Port(), from);
    c.Send(RawRequest("GET", "/api/v1/wads"));
    return c.Read(seconds(5)).status == 0;
  };
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(hold("127.0.0.2")) << i;
  // The fifth from that address is closed unanswered; another address is served.
  EXPECT_TRUE(refused("127.0.0.2"));
  ASSERT_TRUE(hold("127.0.0.3"));
  // Seven in all: two more fill the server, and an eighth from anywhere is refused.
  ASSERT_TRUE(hold("127.0.0.4"));
  ASSERT_TRUE(hold("127.0.0.4"));
  EXPECT_TRUE(refused("127.0.0.5"));
  // Freed slots serve again.
  held.erase(held.begin());
  EXPECT_TRUE(hold("127.0.0.2"));
  held.pop_back();
  EXPECT_TRUE(hold("127.0.0.5"));
}

TEST_P(HTTPLayerTest, PipelinedRequestsAfterAPostAreAllAnswered) {
  Start();
  RawConnection c(Port());
  ASSERT_TRUE(c.Send(RawRequest("POST", "/api/v1/login", "", LoginBody("nobody", "a wrong password")) +
                     RawRequest("POST", "/api/v1/register", "", LoginBody("piper", "a good password")) +
                     RawRequest("GET", "/api/v1/wads") + RawRequest("GET", "/nothing/here", "Connection: close\r\n")));
  EXPECT_EQ(c.Read().status, 401);
  EXPECT_EQ(c.Read().status, 201);
  EXPECT_EQ(c.Read().status, 200);
  RawResponse last = c.Read();
  EXPECT_EQ(last.status, 404);
  EXPECT_EQ(json::parse(last.body)["error"], "not found");
  EXPECT_TRUE(c.ClosedWithin(seconds(5)));
}

TEST_P(HTTPLayerTest, AFullHashingQueueAnswers503AtOnceWhileTheListAnswers) {
  Start("hashing_workers = 1\nhashing_queue = 1\n");
  auto reg = Once(RawRequest("POST", "/api/v1/register", "", LoginBody("hasher", "a good password")));
  ASSERT_EQ(reg.status, 201) << reg.body;
  constexpr int kClients = 24;
  std::vector<RawResponse> answers(kClients);
  std::atomic<int> ready{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      RawConnection c(Port());
      ++ready;
      while (ready < kClients) std::this_thread::yield();
      c.Send(RawRequest("POST", "/api/v1/login", "", LoginBody("hasher", "wrong guess " + std::to_string(i))));
      answers[i] = c.Read(seconds(60));
    });
  }
  while (ready < kClients) std::this_thread::yield();
  ExpectListAnswers();
  for (auto& t : clients) t.join();
  int busy = 0;
  for (const RawResponse& r : answers) {
    if (r.status == 503) {
      ++busy;
      long long retry = 0;
      EXPECT_TRUE(strs::ParseInt(r.Header("Retry-After"), &retry) && retry >= 1) << r.head;
      EXPECT_TRUE(IsJSONError(r.body)) << r.body;
    } else {
      EXPECT_TRUE(r.status == 401 || r.status == 429) << r.status;
    }
  }
  EXPECT_GE(busy, 1);
  EXPECT_LT(busy, kClients);
  // The queue drains: the right password works again.
  EXPECT_EQ(Once(RawRequest("POST", "/api/v1/login", "", LoginBody("hasher", "a good password"))).status, 200);
}

TEST_P(HTTPLayerTest, ReleaseFilesAreRegularFilesInsideTheFolderServedOneRangeAtATime) {
  Start();
  std::string releases = data_.Join("releases");
  std::string mib;
  for (int i = 0; i < (1 << 20); ++i) mib.push_back(static_cast<char>('a' + i % 26));
  testsupport::WriteFileOrDie(releases + "/v1.0.0/gorvik.zip", mib);
  testsupport::WriteFileOrDie(data_.Join("outside.txt"), "PRIVATE outside");
  ASSERT_EQ(::symlink(data_.Join("outside.txt").c_str(), (releases + "/leak.zip").c_str()), 0);
  ASSERT_EQ(::symlink("/etc/passwd", (releases + "/passwd.zip").c_str()), 0);
  ASSERT_EQ(::symlink(data_.Path().c_str(), (releases + "/up").c_str()), 0);
  ASSERT_EQ(::symlink("v1.0.0/gorvik.zip", (releases + "/latest.zip").c_str()), 0);
  ASSERT_EQ(::mkfifo((releases + "/pipe.zip").c_str(), 0600), 0);
  for (const char* path : {"/releases/leak.zip", "/releases/passwd.zip", "/releases/up/outside.txt",
                           "/releases/latest.zip", "/releases/pipe.zip", "/releases/v1.0.0"}) {
    RawResponse r = Once(RawRequest("GET", path));
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body.find("PRIVATE"), std::string::npos) << path;
    EXPECT_EQ(r.body.find("root:"), std::string::npos) << path;
  }

  RawResponse whole = Once(RawRequest("GET", "/releases/v1.0.0/gorvik.zip"));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, mib);
  RawResponse part = Once(RawRequest("GET", "/releases/v1.0.0/gorvik.zip", "Range: bytes=26-51\r\n"));
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, mib.substr(26, 26));
  EXPECT_EQ(part.Header("Content-Range"), "bytes 26-51/1048576");
  RawResponse tail = Once(RawRequest("GET", "/releases/v1.0.0/gorvik.zip", "Range: bytes=1048570-\r\n"));
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, mib.substr(1048570));
  // Many overlapping ranges get the file once, never more.
  std::string many = "bytes=0-1048575";
  for (int i = 0; i < 400; ++i) many += ",0-1048575";
  RawResponse amplified = Once(RawRequest("GET", "/releases/v1.0.0/gorvik.zip", "Range: " + many + "\r\n"));
  EXPECT_EQ(amplified.status, 200);
  EXPECT_EQ(amplified.body.size(), mib.size());
  RawResponse past = Once(RawRequest("GET", "/releases/v1.0.0/gorvik.zip", "Range: bytes=2000000-\r\n"));
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.Header("Content-Range"), "bytes */1048576");
  // HEAD: the length, no body.
  RawConnection head(Port());
  ASSERT_TRUE(head.Send(RawRequest("HEAD", "/releases/v1.0.0/gorvik.zip") + RawRequest("GET", "/api/v1/wads")));
  RawResponse h = head.Read(seconds(10), /*to_head=*/true);
  EXPECT_EQ(h.status, 200);
  EXPECT_EQ(h.Header("Content-Length"), "1048576");
  EXPECT_EQ(head.Read().status, 200);  // the next answer follows at once: no body was sent
}

TEST_P(HTTPLayerTest, SigtermStopsTheServerWhileAttackersHoldConnections) {
  Start();
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 40; ++i) {
    held.push_back(std::make_unique<RawConnection>(Port(), "127.0.0." + std::to_string(2 + i % 8)));
    if (i % 2 == 0) held.back()->Send("GET /api/v1/wads HTTP/1.1\r\nX-Slow: ");
  }
  ExpectListAnswers();
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(server_->Stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(5));
  EXPECT_NE(server_->Log().find("gorvik-server: stopped"), std::string::npos) << server_->Log();
  for (auto& c : held) EXPECT_TRUE(c->ClosedWithin(seconds(1)));
}

INSTANTIATE_TEST_SUITE_P(Backends, HTTPLayerTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const auto& info) { return testdb::BackendName(info.param); });

}  // namespace
}  // namespace gorvik::server::blackbox
