#include "client/internal/httpclient/client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "client/internal/httpclient/rules.h"
#include "shared/base/format.h"
#include "tests/support/loopback_server.h"

namespace gorvik::httpclient {
namespace {

using testsupport::LoopbackServer;
using namespace std::chrono_literals;

sys::HTTPRequest Get(const std::string& url) {
  sys::HTTPRequest r;
  r.url = url;
  return r;
}

// Sleeps in short steps until released (or a few seconds passed), so that a
// stalled handler never holds up the server's shutdown for long.
void StallUntil(const std::atomic<bool>& release, std::chrono::milliseconds most = 3s) {
  for (auto waited = 0ms; waited < most && !release; waited += 10ms) std::this_thread::sleep_for(10ms);
}

TEST(Client, GetAndPostCarryHeadersBodyAndStatus) {
  LoopbackServer srv;
  srv.Http().Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Echo", req.get_header_value("X-Custom"));
    res.set_content("hi there", "text/plain");
  });
  srv.Http().Post("/submit", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_content(req.body, "application/json");
  });
  srv.Start();
  Client c;

  auto req = Get(srv.URL("/hello"));
  req.headers = {{"X-Custom", "abc"}};
  auto got = c.Do(req);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "hi there");
  EXPECT_EQ(got->Header("x-echo"), "abc");
  EXPECT_EQ(got->Header("Content-Type"), "text/plain");
  EXPECT_EQ(got->url, srv.URL("/hello"));
  EXPECT_EQ(srv.Requests().back().Header("User-Agent"), "gorvik");

  // The program's agent names its version; a request may still send its own.
  Options opts;
  opts.user_agent = UserAgent("v1.4.0");
  Client versioned(opts);
  ASSERT_TRUE(versioned.Do(Get(srv.URL("/hello"))).ok());
  EXPECT_EQ(srv.Requests().back().Header("User-Agent"), "gorvik/1.4.0");
  auto own = Get(srv.URL("/hello"));
  own.headers = {{"User-Agent", "gorvik (+https://doomwiki.org)"}};
  ASSERT_TRUE(versioned.Do(own).ok());
  EXPECT_EQ(srv.Requests().back().Header("User-Agent"), "gorvik (+https://doomwiki.org)");

  sys::HTTPRequest post;
  post.method = "POST";
  post.url = srv.URL("/submit");
  post.body = R"({"a":1})";
  auto posted = c.Do(post);
  ASSERT_TRUE(posted.ok()) << posted.error().message();
  EXPECT_EQ(posted->status, 201);
  EXPECT_EQ(posted->body, R"({"a":1})");
  const auto seen = srv.Requests().back();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_FALSE(seen.HasHeader("Content-Type")) << "no form type invented for the body";
  EXPECT_FALSE(seen.HasHeader("Expect"));
}

TEST(Client, ErrorStatusesAreResponsesAndBodySinkGetsOnlySuccess) {
  LoopbackServer srv;
  srv.Http().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such release", "text/plain");
  });
  const std::string big(3 * 1024 * 1024 + 5, 'x');
  srv.Http().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "application/octet-stream");
  });
  srv.Start();
  Client c;

  std::string streamed;
  std::int64_t last_received = 0, last_total = 0;
  int progress_calls = 0;
  auto req = Get(srv.URL("/big"));
  req.body_sink = [&](std::string_view chunk) {
    streamed.append(chunk);
    return Error();
  };
  req.progress = [&](std::int64_t r, std::int64_t t) {
    EXPECT_GE(r, last_received);
    last_received = r;
    last_total = t;
    ++progress_calls;
  };
  auto got = c.Do(req);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_TRUE(got->body.empty());
  EXPECT_EQ(streamed.size(), big.size());
  EXPECT_EQ(last_received, static_cast<std::int64_t>(big.size()));
  EXPECT_EQ(last_total, static_cast<std::int64_t>(big.size()));
  EXPECT_GT(progress_calls, 1);

  req.url = srv.URL("/missing");
  streamed.clear();
  auto missing = c.Do(req);
  ASSERT_TRUE(missing.ok()) << missing.error().message();
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "no such release");
  EXPECT_TRUE(streamed.empty());

  // A failing sink stops the transfer with its own error.
  req.url = srv.URL("/big");
  int chunks = 0;
  req.progress = nullptr;
  req.body_sink = [&](std::string_view) {
    return ++chunks == 2 ? Error::New("write /x: no space left on device") : Error();
  };
  auto failed = c.Do(req);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "write /x: no space left on device");
  EXPECT_EQ(chunks, 2);
}

TEST(Client, RedirectsKeepSecretsAndBodiesOnTheirOrigin) {
  LoopbackServer other("127.0.0.2");
  other.Http().Get("/landing",
                   [](const httplib::Request&, httplib::Response& res) { res.set_content("landed", "text/plain"); });
  other.Start();
  LoopbackServer srv;
  srv.Http().Get("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/local-end", 302); });
  srv.Http().Get("/local-end",
                 [](const httplib::Request&, httplib::Response& res) { res.set_content("here", "text/plain"); });
  srv.Http().Get(
      "/away", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(other.URL("/landing"), 301); });
  srv.Http().Post(R"(/away/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(other.URL("/landing"), std::stoi(req.matches[1]));
  });
  srv.Http().Post("/near", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 307); });
  srv.Http().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("got [" + req.body + "]", "text/plain");
  });
  srv.Start();
  Client c;
  const sys::Headers creds = {{"Authorization", "Basic dXNlcjpwdw=="},
                              {"X-Gorvik-Token", "secret-token"},
                              {"Cookie", "session=1"},
                              {"Accept", "application/json"}};

  // Within the origin a secret goes on.
  auto req = Get(srv.URL("/hop"));
  req.headers = creds;
  auto local = c.Do(req);
  ASSERT_TRUE(local.ok()) << local.error().message();
  EXPECT_EQ(local->body, "here");
  EXPECT_EQ(local->url, srv.URL("/local-end"));
  const auto end = srv.Requests().back();
  EXPECT_EQ(end.path, "/local-end");
  EXPECT_EQ(end.Header("Authorization"), "Basic dXNlcjpwdw==");
  EXPECT_EQ(end.Header("X-Gorvik-Token"), "secret-token");
  sys::HTTPRequest same_origin;
  same_origin.method = "POST";
  same_origin.url = srv.URL("/near");
  same_origin.body = R"({"password": "pw"})";
  same_origin.secret_body = true;
  auto kept = c.Do(same_origin);
  ASSERT_TRUE(kept.ok()) << kept.error().message();
  EXPECT_EQ(kept->body, R"(got [{"password": "pw"}])");

  // To another origin it is refused, each kind of secret on its own, and
  // whatever the redirect does with the body.
  const std::string from = "http://127.0.0.1:" + std::to_string(srv.Port());
  for (const auto& header : creds) {
    if (header.first == "Accept") continue;
    req.url = srv.URL("/away");
    req.headers = {header};
    auto away = c.Do(req);
    ASSERT_FALSE(away.ok()) << header.first;
    EXPECT_EQ(away.error().message(),
              Sprintf("Get %q: refusing to follow a redirect from %s to another origin with a password or token",
                      other.URL("/landing"), from));
  }
  for (int status : {301, 302, 303, 307, 308}) {
    sys::HTTPRequest login = same_origin;
    login.url = srv.URL("/away/" + std::to_string(status));
    auto away = c.Do(login);
    ASSERT_FALSE(away.ok()) << status;
    EXPECT_NE(away.error().message().find("refusing to follow a redirect from " + from), std::string::npos)
        << away.error().message();
  }
  EXPECT_TRUE(other.Requests().empty());

  // A body that is no secret is still not sent on to another origin; one a
  // 303 drops is, as the GET it becomes.
  sys::HTTPRequest post;
  post.method = "POST";
  post.body = "payload";
  for (int status : {307, 308}) {
    post.url = srv.URL("/away/" + std::to_string(status));
    auto away = c.Do(post);
    ASSERT_FALSE(away.ok()) << status;
    EXPECT_EQ(away.error().message(), Sprintf("Post %q: refusing to send the request body on from %s to another origin",
                                              other.URL("/landing"), from));
  }
  EXPECT_TRUE(other.Requests().empty());
  post.url = srv.URL("/away/303");
  auto see_other = c.Do(post);
  ASSERT_TRUE(see_other.ok()) << see_other.error().message();
  EXPECT_EQ(see_other->body, "landed");

  // Without a secret the redirect is followed, the other headers kept.
  req.url = srv.URL("/away");
  req.headers = {{"Accept", "application/json"}};
  auto away = c.Do(req);
  ASSERT_TRUE(away.ok()) << away.error().message();
  EXPECT_EQ(away->status, 200);
  EXPECT_EQ(away->body, "landed");
  EXPECT_EQ(away->url, other.URL("/landing"));
  ASSERT_EQ(other.Requests().size(), 2u);
  const auto landed = other.Requests()[1];
  EXPECT_EQ(landed.method, "GET");
  EXPECT_EQ(landed.Header("Accept"), "application/json");
}

TEST(Client, RedirectMethodRulesLimitsAndRefusals) {
  LoopbackServer srv;
  srv.Http().Post("/see-other",
                  [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/result", 303); });
  srv.Http().Post("/temporary",
                  [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 307); });
  srv.Http().Get("/result", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("got " + req.method + " [" + req.body + "]", "text/plain");
  });
  srv.Http().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("got " + req.method + " [" + req.body + "]", "text/plain");
  });
  srv.Http().Get(R"(/loop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect("/loop/" + std::to_string(std::stoi(req.matches[1]) + 1), 302);
  });
  srv.Http().Get("/to-file",
                 [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd", 302); });
  srv.Start();
  Client c;

  sys::HTTPRequest post;
  post.method = "POST";
  post.body = "payload";
  post.url = srv.URL("/see-other");
  auto seen = c.Do(post);
  ASSERT_TRUE(seen.ok()) << seen.error().message();
  EXPECT_EQ(seen->body, "got GET []");
  post.url = srv.URL("/temporary");
  auto kept = c.Do(post);
  ASSERT_TRUE(kept.ok()) << kept.error().message();
  EXPECT_EQ(kept->body, "got POST [payload]");

  auto loop = c.Do(Get(srv.URL("/loop/0")));
  ASSERT_FALSE(loop.ok());
  EXPECT_EQ(loop.error().message(), Sprintf("Get %q: stopped after 10 redirects", srv.URL("/loop/11")));

  auto no_follow = Get(srv.URL("/loop/0"));
  no_follow.follow_redirects = false;
  auto raw = c.Do(no_follow);
  ASSERT_TRUE(raw.ok()) << raw.error().message();
  EXPECT_EQ(raw->status, 302);
  EXPECT_EQ(raw->Header("location"), "/loop/1");

  auto file = c.Do(Get(srv.URL("/to-file")));
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().message(), R"(Get "file:///etc/passwd": unsupported protocol scheme "file")");

  auto checked = Get(srv.URL("/loop/0"));
  checked.check_redirect = [](const std::string& next) {
    return next.find("/loop/2") != std::string::npos ? Error::New("not a trusted host") : Error();
  };
  auto refused = c.Do(checked);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), Sprintf("Get %q: not a trusted host", srv.URL("/loop/2")));
}

TEST(Client, DeadlinesAndCancellationStopASilentServer) {
  std::atomic<bool> release{false};
  LoopbackServer srv;
  srv.Http().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 300 && !release; ++i) std::this_thread::sleep_for(10ms);
    res.set_content("late", "text/plain");
  });
  srv.Start();
  Client c;

  auto req = Get(srv.URL("/slow"));
  req.timeout = 200ms;
  auto start = std::chrono::steady_clock::now();
  auto timed = c.Do(req);
  ASSERT_FALSE(timed.ok());
  EXPECT_TRUE(timed.error().Is(errs::kDeadlineExceeded)) << timed.error().message();
  EXPECT_EQ(timed.error().message(), Sprintf("Get %q: context deadline exceeded", srv.URL("/slow")));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);

  auto [ctx, cancel] = sys::Context::WithCancel(sys::Context::Background());
  auto creq = Get(srv.URL("/slow"));
  creq.ctx = ctx;
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(150ms);
    cancel();
  });
  start = std::chrono::steady_clock::now();
  auto canceled = c.Do(creq);
  canceller.join();
  ASSERT_FALSE(canceled.ok());
  EXPECT_TRUE(canceled.error().Is(errs::kCanceled)) << canceled.error().message();
#ifndef _WIN32  // Wine's WinHTTP finishes a blocked call whose handle was closed only when it returns
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
#endif

  // An already finished context does not even connect.
  srv.ClearRequests();
  auto again = c.Do(creq);
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().Is(errs::kCanceled));
  release = true;
}

TEST(Client, IdleTimeoutEndsASilentServerButNotASlowSteadyOne) {
  std::atomic<bool> release{false};
  LoopbackServer srv;
  // Headers and a first piece, then nothing.
  srv.Http().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
      sink.write("first piece", 11);
      StallUntil(release);
      sink.done();
      return true;
    });
  });
  // No answer at all for a while.
  srv.Http().Get("/mute", [&](const httplib::Request&, httplib::Response& res) {
    StallUntil(release, 600ms);
    res.set_content("late", "text/plain");
  });
  // A byte every 100 ms for 800 ms: slow, never silent for long.
  srv.Http().Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= 8) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(100ms);
      return sink.write("x", 1);
    });
  });
  srv.Start();
  const std::string host = "127.0.0.1:" + std::to_string(srv.Port());

  for (const char* path : {"/stall", "/mute"}) {
    auto req = Get(srv.URL(path));
    req.idle_timeout = 250ms;
    std::string streamed;
    req.body_sink = [&](std::string_view chunk) {
      streamed.append(chunk);
      return Error();
    };
    const auto start = std::chrono::steady_clock::now();
    auto got = Client().Do(req);
    ASSERT_FALSE(got.ok()) << path;
    EXPECT_TRUE(got.error().Is(sys::kErrTimedOut)) << got.error().message();
    EXPECT_FALSE(got.error().Is(errs::kDeadlineExceeded));
    EXPECT_EQ(got.error().message(), Sprintf("Get %q: %s sent nothing for 250ms; giving up", srv.URL(path), host));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << path;
#ifndef _WIN32  // Wine's WinHTTP holds back a chunk while the next one does not come
    if (std::string(path) == "/stall") {
      EXPECT_EQ(streamed, "first piece");
    }
#endif
  }

  auto steady = Get(srv.URL("/trickle"));
  steady.idle_timeout = 400ms;
  auto got = Client().Do(steady);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->body, "xxxxxxxx");

  // The client's own idle timeout applies when the request sets none, and
  // a request's value replaces it.
  Options opts;
  opts.idle_timeout = 250ms;
  Client impatient(opts);
  auto mute = impatient.Do(Get(srv.URL("/mute")));
  ASSERT_FALSE(mute.ok());
  EXPECT_TRUE(mute.error().Is(sys::kErrTimedOut)) << mute.error().message();
  auto patient = Get(srv.URL("/mute"));
  patient.idle_timeout = 5s;
  auto late = impatient.Do(patient);
  ASSERT_TRUE(late.ok()) << late.error().message();
  EXPECT_EQ(late->body, "late");
  release = true;
}

TEST(Client, ATransferBelowTheMinimumRateEndsButAFastOneDoesNot) {
  std::atomic<bool> release{false};
  LoopbackServer srv;
  // A byte every 200 ms, for ever: never silent long enough to be idle.
  srv.Http().Get("/drip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(200ms);
      return !release && sink.write("x", 1);
    });
  });
  srv.Http().Get("/quick", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(64 << 10, 'q'), "application/octet-stream");
  });
  srv.Start();
  Options opts;
  opts.min_rate = 100;
  opts.min_rate_window = 1s;
  Client client(opts);
  const auto start = std::chrono::steady_clock::now();
  auto got = client.Do(Get(srv.URL("/drip")));
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Is(sys::kErrTimedOut)) << got.error().message();
  EXPECT_EQ(got.error().message(), Sprintf("Get %q: 127.0.0.1:%d sent less than 100 bytes a second for 1s; giving up",
                                           srv.URL("/drip"), srv.Port()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  auto quick = client.Do(Get(srv.URL("/quick")));
  ASSERT_TRUE(quick.ok()) << quick.error().message();
  EXPECT_EQ(quick->body.size(), 64u << 10);
  release = true;
}

#ifndef _WIN32
// A full listen queue drops further connections on Linux only: Windows
// refuses them at once.
TEST(Client, ConnectTimeoutNamesTheHost) {
  // A listener whose queue is full: the kernel drops further connection
  // attempts, so they hang as with an unreachable host.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int port = ntohs(addr.sin_port);
  const int filler = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/feed";
  auto req = Get(url);
  req.connect_timeout = 300ms;
  const auto start = std::chrono::steady_clock::now();
  auto got = Client().Do(req);
  const auto took = std::chrono::steady_clock::now() - start;
  close(filler);
  close(listener);
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().Is(sys::kErrTimedOut)) << got.error().message();
  EXPECT_EQ(got.error().message(), Sprintf("Get %q: could not connect to 127.0.0.1:%d within 300ms", url, port));
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 2s);
}
#endif

TEST(Client, BodyCapRefusesByDeclaredLengthAndWhileCounting) {
  const std::string body(100000, 'b');
  LoopbackServer srv;
  srv.Http().Get("/sized",
                 [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); });
  // No declared length: only counting can find the end.
  srv.Http().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/json", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= body.size()) {
        sink.done();
        return true;
      }
      return sink.write(body.data() + offset, std::min<std::size_t>(10000, body.size() - offset));
    });
  });
  srv.Http().Get("/error-page", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content(std::string(3 << 20, 'e'), "text/html");
  });
  srv.Start();
  Client c;
  const std::string host = "127.0.0.1:" + std::to_string(srv.Port());

  for (const char* path : {"/sized", "/chunked"}) {
    for (const bool stream : {false, true}) {
      SCOPED_TRACE(Sprintf("%s stream=%t", path, stream));
      std::int64_t sunk = 0;
      auto req = Get(srv.URL(path));
      if (stream) {
        req.body_sink = [&](std::string_view chunk) {
          sunk += static_cast<std::int64_t>(chunk.size());
          return Error();
        };
      }
      // At the cap: through.
      req.max_body_bytes = static_cast<std::int64_t>(body.size());
      auto whole = c.Do(req);
      ASSERT_TRUE(whole.ok()) << whole.error().message();
      EXPECT_EQ(stream ? sunk : static_cast<std::int64_t>(whole->body.size()), req.max_body_bytes);

      // One byte under: refused, naming the host and the cap.
      sunk = 0;
      req.max_body_bytes = static_cast<std::int64_t>(body.size()) - 1;
      auto over = c.Do(req);
      ASSERT_FALSE(over.ok());
      EXPECT_TRUE(over.error().Is(sys::kErrBodyTooLarge)) << over.error().message();
      EXPECT_EQ(over.error().message(),
                Sprintf("Get %q: the answer from %s is larger than the limit of 99999 bytes", srv.URL(path), host));
      EXPECT_LE(sunk, req.max_body_bytes);
      // A declared length is refused before any of the body is taken.
      if (std::string(path) == "/sized") {
        EXPECT_EQ(sunk, 0);
      }
    }
  }

  auto capped = Get(srv.URL("/sized"));
  capped.max_body_bytes = 16 << 20;
  ASSERT_TRUE(c.Do(capped).ok());
  capped.max_body_bytes = 64 << 10;
  EXPECT_NE(c.Do(capped).error().message().find("limit of 64 KiB"), std::string::npos);

  // An error page is an answer, kept in part; the rest is not read.
  auto page = c.Do(Get(srv.URL("/error-page")));
  ASSERT_TRUE(page.ok()) << page.error().message();
  EXPECT_EQ(page->status, 503);
  EXPECT_EQ(page->body.size(), static_cast<std::size_t>(kMaxErrorBody));
  auto small = Get(srv.URL("/error-page"));
  small.max_body_bytes = 100;
  page = c.Do(small);
  ASSERT_TRUE(page.ok()) << page.error().message();
  EXPECT_EQ(page->body, std::string(100, 'e'));
}

TEST(Client, UserAndPasswordInAnAddressAreUsedButNeverShown) {
  std::atomic<bool> release{false};
  const auto echo_auth = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Authorization"), "text/plain");
  };
  LoopbackServer other("127.0.0.2");
  other.Http().Get("/private", echo_auth);
  other.Start();
  LoopbackServer srv;
  srv.Http().Get("/private", echo_auth);
  srv.Http().Get("/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/private", 302); });
  srv.Http().Get(
      "/away", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(other.URL("/private"), 302); });
  srv.Http().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
  srv.Http().Get("/to-file",
                 [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd", 302); });
  srv.Http().Get("/mute", [&](const httplib::Request&, httplib::Response& res) {
    StallUntil(release);
    res.set_content("late", "text/plain");
  });
  srv.Http().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(5000, 'x'), "text/plain");
  });
  srv.Start();
  Client c;
  const auto with_password = [&](std::string_view path) {
    return "http://gamer:s3cret@127.0.0.1:" + std::to_string(srv.Port()) + std::string(path);
  };

  auto ok = c.Do(Get(with_password("/private")));
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->body, "Basic Z2FtZXI6czNjcmV0") << "the address's credentials are sent";
  // ... on a redirect within the host too; one to another host is refused.
  ok = c.Do(Get(with_password("/hop")));
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->body, "Basic Z2FtZXI6czNjcmV0");
  auto away = c.Do(Get(with_password("/away")));
  ASSERT_FALSE(away.ok());
  EXPECT_NE(away.error().message().find("refusing to follow a redirect"), std::string::npos) << away.error().message();
  EXPECT_EQ(away.error().message().find("s3cret"), std::string::npos) << away.error().message();
  EXPECT_TRUE(other.Requests().empty());

  LoopbackServer closed;
  const std::string closed_url = "http://gamer:s3cret@127.0.0.1:" + std::to_string(closed.Port()) + "/x";
  closed.Stop();
  std::vector<sys::HTTPRequest> failing = {Get(with_password("/loop")),
                                           Get(with_password("/to-file")),
                                           Get(with_password("/mute")),
                                           Get(with_password("/big")),
                                           Get(closed_url),
                                           Get("ftp://gamer:s3cret@example.org/")};
  failing[2].idle_timeout = 200ms;
  failing[3].max_body_bytes = 100;
  failing.push_back(Get(with_password("/private")));
  failing.back().check_redirect = [](const std::string&) { return Error(); };
  failing.back().headers = {{"X-Bad", "a\nb"}};
  for (const auto& req : failing) {
    auto got = c.Do(req);
    ASSERT_FALSE(got.ok()) << req.url;
    EXPECT_EQ(got.error().message().find("s3cret"), std::string::npos) << got.error().message();
    EXPECT_EQ(got.error().message().find("gamer"), std::string::npos) << got.error().message();
  }
  release = true;
}

TEST(Client, TransportErrorsNameMethodAndAddress) {
  LoopbackServer srv;
  const std::string url = srv.URL("/x");
  srv.Stop();  // the port is closed now: connections are refused
  Client c;
  sys::HTTPRequest post;
  post.method = "POST";
  post.url = url;
  auto refused = c.Do(post);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message().rfind(Sprintf("Post %q: ", url), 0), 0u) << refused.error().message();

  const struct {
    std::string url;
    sys::Headers headers;
    std::string want;
  } cases[] = {
      {"ftp://example.org/f", {}, R"(Get "ftp://example.org/f": unsupported protocol scheme "ftp")"},
      {"http://127.0.0.1:1/",
       {{"X-Bad", "a\r\nInjected: yes"}},
       R"(Get "http://127.0.0.1:1/": invalid header field value for "X-Bad")"},
  };
  for (const auto& tc : cases) {
    auto req = Get(tc.url);
    req.headers = tc.headers;
    auto r = c.Do(req);
    ASSERT_FALSE(r.ok()) << tc.url;
    EXPECT_EQ(r.error().message(), tc.want);
  }
}

TEST(Client, ConcurrentRequestsDoNotInterfere) {
  LoopbackServer srv;
  srv.Http().Get(R"(/n/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(100000, static_cast<char>('a' + std::stoi(req.matches[1]) % 26)), "text/plain");
  });
  srv.Start();
  Client c;
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const int n = t * 5 + i;
        auto r = c.Do(Get(srv.URL("/n/" + std::to_string(n))));
        if (r.ok() && r->body == std::string(100000, static_cast<char>('a' + n % 26))) ++good;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good, 40);
}

}  // namespace
}  // namespace gorvik::httpclient
