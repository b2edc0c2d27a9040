// The WinHTTP client against a loopback server written on Winsock (the
// test servers of the Linux build need cpp-httplib): statuses, bodies,
// redirects with the credential rule, deadlines and the body cap.
#include <winsock2.h>
// after winsock2.h
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "client/internal/httpclient/client.h"
#include "client/internal/httpclient/winhttp_message_windows.h"
// after windows.h
#include <winhttp.h>
#include "shared/base/strings.h"

namespace gorvik::httpclient {
namespace {

// Tests of the Windows client against a small server that runs in the same process. One thread
// accepts connections in turn, records each request under a mutex and then sends whatever text the
// test's callback returns for the request line; an empty text leaves the client waiting. The tests
// judge a call by its result and often by the recorded requests as well, which show whether a
// refused hop was ever sent. Recording comes before answering, so once a call has its answer, its
// request is in the list.
struct Seen {
  std::string request_line;
  std::string head;  // the header lines, lower-cased
};

// Answers each connection with respond(request line) and closes it.
class TinyServer {
 public:
  using Respond = std::function<std::string(const std::string& request_line)>;
  // With drip set, an answer's body is sent one byte at a time, drip apart.
  explicit TinyServer(Respond respond, std::chrono::milliseconds drip = {})
      : respond_(std::move(respond)), drip_(drip) {
    // Winsock has to be started before the first socket call in the process.
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays zero, so the system picks a free one at bind and getsockname reads it back
    // for URL().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Listening starts before the constructor returns, so a client may connect at once: the
    // connection queues until the thread accepts it.
    listen(listener_, 16);
    // Started last, in the constructor's body: Serve uses the listener and also members declared
    // after thread_, which all exist by now.
    thread_ = std::thread([this] { Serve(); });
  }
  // The order matters. Closing the listener makes a blocked accept return, so that the thread can
  // end and be joined; only then are the held connections closed, since until that point the
  // thread may still add to them.
  ~TinyServer() {
    stop_ = true;
    closesocket(listener_);
    thread_.join();
    for (SOCKET c : silent_) closesocket(c);
  }
  std::string URL(const std::string& host, const std::string& path) const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }
  // Returns a copy taken under the lock, so a test can keep it while the server goes on recording.
  std::vector<Seen> Requests() {
    std::lock_guard<std::mutex> l(mu_);
    return seen_;
  }
  // Set before the first request: the connections whose answer is left
  // open after it is sent, as a server that stops sending without closing.
  std::function<bool(const std::string& request_line)> hold_open;

 private:
  // Connections are served one after another on this thread, so a slowly dripped answer holds up
  // the next client.
  void Serve() {
    while (!stop_) {
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      std::string in;
      char buf[4096];
      // Reads up to the blank line that ends the headers. A request body is not waited for, and
      // what arrives of it along with the headers is cut off below.
      while (in.find("\r\n\r\n") == std::string::npos) {
        const int n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, n);
      }
      Seen s;
      s.request_line = in.substr(0, in.find("\r\n"));
      // The text begins with the request line and stops before the blank line, so the last header
      // has no line break after it. A search that includes the break matches only a header with
      // another one behind it.
      s.head = strs::ToLower(in.substr(0, in.find("\r\n\r\n")));
      {
        std::lock_guard<std::mutex> l(mu_);
        seen_.push_back(s);
      }
      const std::string out = respond_(s.request_line);
      if (out.empty()) {
        silent_.push_back(c);  // held open without an answer until the server goes
        continue;
      }
      // Without a drip the whole answer counts as head and the loop below does nothing. With one,
      // the head ends after the blank line: in "HTTP/1.1 200 X\r\n\r\nabc" the break is found at
      // 14, so 18 bytes go out at once and "abc" follows byte by byte.
      const std::size_t head = drip_.count() > 0 ? out.find("\r\n\r\n") + 4 : out.size();
      send(c, out.data(), static_cast<int>(head), 0);
      // Checking stop_ on each byte lets the destructor finish soon, instead of waiting for a long
      // drip to run out.
      for (std::size_t i = head; i < out.size() && !stop_; ++i) {
        std::this_thread::sleep_for(drip_);
        // A failed send means the client has gone, as it does after giving up on a slow answer.
        if (send(c, out.data() + i, 1, 0) != 1) break;
      }
      if (hold_open && hold_open(s.request_line)) {
        silent_.push_back(c);
        continue;
      }
      // For an answer without a Content-Length, this close is what marks the end of the body.
      closesocket(c);
    }
  }

  Respond respond_;
  std::chrono::milliseconds drip_;
  SOCKET listener_;
  int port_ = 0;
  // Atomic because the destructor sets it while the server thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<Seen> seen_;
  // Needs no lock: the server thread alone adds to it, and the destructor reads it after the join.
  std::vector<SOCKET> silent_;
};

// Each line in headers must bring its own line break, because the single break added after them
// forms the blank line. The length is taken from body: "not here" is declared as 8 bytes.
std::string Reply(int status, const std::string& headers, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body;
}

TEST(WinHTTPClient, StatusesBodiesAndHeaders) {
  TinyServer srv([](const std::string& line) {
    if (strs::HasPrefix(line, "GET /missing")) return Reply(404, "", "not here");
    return Reply(200, "X-Answer: 42\r\n", "hello");
  });
  auto c = New();
  sys::HTTPRequest req;
  req.url = srv.URL("127.0.0.1", "/a?q=1");
  auto r = c->Do(req);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hello");
  EXPECT_EQ(r->Header("X-Answer"), "42");
  EXPECT_EQ(srv.Requests().at(0).request_line, "GET /a?q=1 HTTP/1.1");
  // Set by no one in this test: the client adds its own User-Agent when the request has none.
  EXPECT_NE(srv.Requests().at(0).head.find("user-agent: gorvik\r\n"), std::string::npos);

  req.url = srv.URL("127.0.0.1", "/missing");
  r = c->Do(req);
  // An error status is still a successful call. Only a failed exchange makes the result an error,
  // so the caller has to look at status.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, "not here");
}

TEST(WinHTTPClient, RedirectsKeepSecretsAndBodiesOnTheirOrigin) {
  // The redirect targets need the server's own port, known once srv is built. The pointer is
  // filled in before the first request, so the callback does not meet it as null.
  TinyServer* self = nullptr;
  TinyServer srv([&](const std::string& line) {
    if (strs::HasPrefix(line, "GET /same")) return Reply(302, "Location: /other\r\n", "");
    if (strs::HasPrefix(line, "GET /away"))
      return Reply(301, "Location: " + self->URL("localhost", "/final") + "\r\n", "");
    if (strs::HasPrefix(line, "POST /away"))
      return Reply(307, "Location: " + self->URL("localhost", "/final") + "\r\n", "");
    return Reply(200, "", "done");
  });
  self = &srv;
  auto c = New();
  sys::HTTPRequest req;
  req.headers = {{"Authorization", "Bearer secret"}, {"X-Gorvik-Token", "t"}, {"Accept", "text/plain"}};
  req.url = srv.URL("127.0.0.1", "/same");
  auto r = c->Do(req);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The response carries the address of the last hop, not the one asked for.
  EXPECT_EQ(r->url, srv.URL("127.0.0.1", "/other"));
  auto seen = srv.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[1].head.find("authorization: bearer secret"), std::string::npos);

  // Another origin (localhost is not 127.0.0.1): refused with a secret.
  const std::string from = srv.URL("127.0.0.1", "");
  req.url = srv.URL("127.0.0.1", "/away");
  r = c->Do(req);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Get \"" + srv.URL("localhost", "/final") + "\": refusing to follow a redirect from " +
                                     from + " to another origin with a password or token");
  // Two requests from /same and one to /away make three; the refused hop to /final was never sent.
  EXPECT_EQ(srv.Requests().size(), 3u);

  // And with a body to send again.
  sys::HTTPRequest post;
  // A 307 keeps the method and body, so following it would mean sending "payload" to the other
  // origin. This request has no secret, which leaves the body as the one reason to refuse.
  post.method = "POST";
  post.url = srv.URL("127.0.0.1", "/away");
  post.body = "payload";
  r = c->Do(post);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Post \"" + srv.URL("localhost", "/final") +
                                     "\": refusing to send the request body on from " + from + " to another origin");
  EXPECT_EQ(srv.Requests().size(), 4u);

  // Without either it is followed, the other headers kept.
  req.headers = {{"Accept", "text/plain"}};
  r = c->Do(req);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->body, "done");
  seen = srv.Requests();
  // The four so far, plus /away and /final, make six, with /final at index 5.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[5].request_line, "GET /final HTTP/1.1");
  EXPECT_NE(seen[5].head.find("accept: text/plain"), std::string::npos);

  // The request holds no secrets by now, so the client's own rule lets the hop pass and the
  // refusal comes from this callback, whose text ends the message.
  req.check_redirect = [](const std::string&) { return Error::New("not there"); };
  r = c->Do(req);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Get \"" + srv.URL("localhost", "/final") + "\": not there");
}

TEST(WinHTTPClient, DeadlineCancellationAndBodyCap) {
  TinyServer srv([](const std::string& line) {
    if (strs::HasPrefix(line, "GET /silent")) return std::string();
    return Reply(200, "", std::string(5000, 'x'));
  });
  auto c = New();
  sys::HTTPRequest req;
  req.url = srv.URL("127.0.0.1", "/silent");
  // The server never answers /silent and keeps the connection open, so only this timeout can end
  // the call.
  req.timeout = std::chrono::milliseconds(300);
  auto r = c->Do(req);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(errs::kDeadlineExceeded)) << r.error().message();

  auto [ctx, cancel] = sys::Context::WithCancel(sys::Context());
  // Cancelled before the call, so it fails without opening a connection. The timeout is cleared as
  // well, so that the error can only come from the cancellation.
  cancel();
  req.ctx = ctx;
  req.timeout = {};
  r = c->Do(req);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(errs::kCanceled)) << r.error().message();

  sys::HTTPRequest big;
  big.url = srv.URL("127.0.0.1", "/big");
  // The answer declares 5000 bytes, so it is refused on its Content-Length, before any of the body
  // is read.
  big.max_body_bytes = 1000;
  r = c->Do(big);
  EXPECT_FALSE(r.ok());
  std::string streamed;
  big.max_body_bytes = 0;
  big.body_sink = [&](std::string_view chunk) {
    streamed.append(chunk);
    return Error();
  };
  r = c->Do(big);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(streamed.size(), 5000u);
  // Chunks given to a sink are not collected in the response too.
  EXPECT_EQ(r->body, "");
}

// Answers without a declared length, whose body ends when the connection
// closes (as some HTTPS servers send them): taken whole, counted against the
// cap, and a sender that stops without closing, or trickles, is let go
// naming the host.
TEST(WinHTTPClient, BodiesWithoutALengthKeepEveryLimit) {
  const std::string body(50000, 'n');
  TinyServer srv([&](const std::string& line) {
    if (strs::HasPrefix(line, "GET /stop")) return std::string("HTTP/1.1 200 X\r\n\r\nfirst part");
    return "HTTP/1.1 200 X\r\nConnection: close\r\n\r\n" + body;
  });
  srv.hold_open = [](const std::string& line) { return strs::HasPrefix(line, "GET /stop"); };
  const std::string url = srv.URL("127.0.0.1", "/whole");
  const std::string host = url.substr(std::string("http://").size(), url.find("/whole") - 7);
  auto c = New();
  sys::HTTPRequest req;
  req.url = url;
  // A cap equal to the size still passes, since only more than the cap is refused. One byte less,
  // below, fails, and without a declared length that shows only while counting what arrives.
  req.max_body_bytes = static_cast<std::int64_t>(body.size());
  auto r = c->Do(req);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->body, body);
  req.max_body_bytes -= 1;
  r = c->Do(req);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(sys::kErrBodyTooLarge)) << r.error().message();
  EXPECT_EQ(r.error().message(),
            "Get \"" + url + "\": the answer from " + host + " is larger than the limit of 49999 bytes");

  // Stopped without closing: the idle timeout of the request, else the
  // client's own.
  sys::HTTPRequest stop;
  stop.url = srv.URL("127.0.0.1", "/stop");
  stop.idle_timeout = std::chrono::milliseconds(300);
  std::string streamed;
  // The sink shows that what came before the stall was handed over, even though the call then ends
  // in an error.
  stop.body_sink = [&](std::string_view chunk) {
    streamed.append(chunk);
    return Error();
  };
  const auto start = std::chrono::steady_clock::now();
  r = c->Do(stop);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(sys::kErrTimedOut)) << r.error().message();
  EXPECT_EQ(r.error().message(), "Get \"" + stop.url + "\": " + host + " sent nothing for 300ms; giving up");
  EXPECT_EQ(streamed, "first part");
  // A loose bound for a slow machine, yet short enough to show that the 300 ms wait ended the
  // call.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  stop.idle_timeout = {};
  Options impatient;
  impatient.idle_timeout = std::chrono::milliseconds(300);
  r = New(impatient)->Do(stop);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(sys::kErrTimedOut)) << r.error().message();

  // A trickle, a byte every 200 ms.
  TinyServer drip(
      [](const std::string&) { return "HTTP/1.1 200 X\r\nConnection: close\r\n\r\n" + std::string(100, 'd'); },
      std::chrono::milliseconds(200));
  // One byte every 200 ms is about 5 bytes a second, far below the floor of 100. Each byte starts
  // a new receive wait, so the idle timeout would not end this call.
  Options slow;
  slow.min_rate = 100;
  slow.min_rate_window = std::chrono::seconds(1);
  req.url = drip.URL("127.0.0.1", "/drip");
  req.max_body_bytes = 0;
  r = New(slow)->Do(req);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(sys::kErrTimedOut)) << r.error().message();
  EXPECT_NE(r.error().message().find("sent less than 100 bytes a second for 1s; giving up"), std::string::npos)
      << r.error().message();
}

TEST(WinHTTPClient, ATransferBelowTheMinimumRateEndsNamingTheHost) {
  // Sent in full, 1000 bytes at 200 ms each would take 200 seconds. Unlike the trickle in the test
  // before, this answer declares its length.
  TinyServer srv([](const std::string&) { return Reply(200, "", std::string(1000, 'x')); },
                 std::chrono::milliseconds(200));
  Options opts;
  opts.min_rate = 100;
  opts.min_rate_window = std::chrono::seconds(1);
  auto c = New(opts);
  sys::HTTPRequest req;
  req.url = srv.URL("127.0.0.1", "/drip");
  const auto start = std::chrono::steady_clock::now();
  auto r = c->Do(req);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(sys::kErrTimedOut)) << r.error().message();
  const std::string host = req.url.substr(std::string("http://").size(), req.url.find("/drip") - 7);
  EXPECT_EQ(r.error().message(),
            "Get \"" + req.url + "\": " + host + " sent less than 100 bytes a second for 1s; giving up");
  // Well under those 200 seconds, so the call must have been given up rather than completed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace gorvik::httpclient

namespace gorvik::httpclient {
namespace {

TEST(WinHTTPClient, FailuresReadAsTextNotCodes) {
  std::string url;
  {
    // The server lives just long enough to be given a port; once the block ends, connecting to
    // that address fails.
    TinyServer srv([](const std::string&) { return Reply(200, "", ""); });
    url = srv.URL("127.0.0.1", "/gone");
  }  // nothing listens on the port any more
  auto c = New();
  sys::HTTPRequest req;
  req.url = url;
  auto r = c->Do(req);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find(url), std::string::npos) << r.error().message();
  EXPECT_EQ(r.error().message().find("WinHTTP error"), std::string::npos) << r.error().message();

  // The common failures have texts that say what to check.
  EXPECT_NE(WinHTTPMessage(ERROR_WINHTTP_SECURE_FAILURE).find("certificate"), std::string::npos);
  EXPECT_NE(WinHTTPMessage(ERROR_WINHTTP_NAME_NOT_RESOLVED).find("resolved"), std::string::npos);
  EXPECT_NE(WinHTTPMessage(ERROR_WINHTTP_CANNOT_CONNECT).find("connect"), std::string::npos);
  EXPECT_NE(WinHTTPMessage(ERROR_WINHTTP_TIMEOUT).find("in time"), std::string::npos);
  // For less common codes it is enough that there is some text.
  EXPECT_FALSE(WinHTTPMessage(ERROR_WINHTTP_HEADER_NOT_FOUND).empty());
  EXPECT_FALSE(WinHTTPMessage(ERROR_ACCESS_DENIED).empty());
}

}  // namespace
}  // namespace gorvik::httpclient
