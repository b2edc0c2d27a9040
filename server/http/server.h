// The server's HTTP/1.1 layer (Boost.Beast on Asio, see ARCHITECTURE.md):
// one event loop holds every connection and enforces the limits below before
// a handler runs; handlers run on worker pools with bounded queues, so that
// neither slow clients nor one costly kind of request can take the server's
// threads from the others.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/http/message.h"
#include "shared/base/result.h"

namespace gorvik::server::http {

struct Limits {
  std::size_t max_target = 4096;             // request target bytes (414)
  std::size_t max_header_bytes = 16 * 1024;  // request line and header fields together (431)
  std::size_t max_header_fields = 100;       // (431)
  std::size_t max_body = 64 * 1024;          // body bytes, received and decoded (413)
  // The whole header of a request must arrive within this time of the
  // connection's start (a byte now and then does not extend it) ...
  std::chrono::milliseconds header_timeout{10'000};
  // ... and a kept-alive connection's next request within this time of the
  // last answer.
  std::chrono::milliseconds keep_alive_timeout{5'000};
  std::chrono::milliseconds body_timeout{20'000};   // the whole body, once the header is in
  std::chrono::milliseconds write_timeout{30'000};  // each piece (up to 64 KiB) of an answer
  int max_requests_per_connection = 1000;
  int max_connections = 1000;            // open at once; more are closed at once
  int max_connections_per_address = 64;  // 0: no limit (behind a proxy every peer is the proxy)
  int workers = 8;                       // threads running handlers of the general pool
  std::size_t queue = 256;               // requests waiting for one of them; more answer 503
  int hashing_workers = 4;               // threads of the hashing pool
  std::size_t hashing_queue = 32;        // requests waiting for one of them; more answer 503
};

// Which workers run a route's handler. Password hashing takes tens of
// milliseconds of CPU and 64 MiB each: it has its own threads (at a lower
// priority) and its own queue, so requests of other routes never wait for it.
enum class Pool { kGeneral, kHashing };

using Handler = std::function<void(const Request&, Response&)>;

struct Route {
  std::string method;  // "GET" also answers HEAD
  // The exact path, or with prefix set the path's start (the rest, never
  // empty, is Request::match).
  std::string path;
  bool prefix = false;
  Pool pool = Pool::kGeneral;
  Handler handler;
};

struct Options {
  Limits limits;
  std::vector<Route> routes;
  // Fills the answer the layer gives by itself (404, 413, 503, ...) from its
  // status and a short text.
  std::function<void(Response&, int status, std::string_view message)> error;
  // Called after each answer is written or fails, with the time from the
  // complete request to the answer.
  std::function<void(const Request&, const Response&, std::chrono::milliseconds took)> log;
  // PEM files of the certificate chain and the key; both empty: plain HTTP.
  std::string tls_cert;
  std::string tls_key;
};

class Server {
 public:
  // Loads the TLS files and binds host:port (port 0 picks a free one).
  static Result<std::unique_ptr<Server>> Bind(Options opts, const std::string& host, int port);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int Port() const;
  // Serves on the calling thread until Stop; then drops every connection and
  // waits for the handlers still running.
  void Run();
  // Safe from any thread, before or during Run.
  void Stop();

  struct Impl;

 private:
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace gorvik::server::http
