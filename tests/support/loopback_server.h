// A loopback HTTP(S) server for tests, on cpp-httplib: binds a free port on a
// loopback address at construction, serves from its own thread after Start,
// and records every request it answered.
#pragma once

#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace gorvik::testsupport {

struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // the raw query text after "?" ("" when none)
  httplib::Headers headers;
  std::string body;
  int status = 0;  // the status answered

  bool HasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }
  std::string Header(const std::string& name) const;
};

class LoopbackServer {
 public:
  // Plain HTTP on host ("127.0.0.1", "127.0.0.2", "::1", ...).
  explicit LoopbackServer(std::string host = "127.0.0.1");
  // HTTPS with a PEM certificate and key (see tls_cert.h).
  LoopbackServer(std::string host, const std::string& cert_file, const std::string& key_file);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Register handlers here before Start (Get, Post, set_mount_point, ...).
  httplib::Server& Http() { return *server_; }
  // Starts serving and waits until the server accepts requests.
  void Start();
  // Stops serving and joins the thread (also done by the destructor).
  void Stop();

  int Port() const { return port_; }
  const std::string& Host() const { return host_; }
  // "http://127.0.0.1:<port>" + path (https for a TLS server; IPv6 hosts in brackets).
  std::string URL(std::string_view path = "") const;
  // Same, with "localhost" as the host name (for certificate name checks).
  std::string LocalhostURL(std::string_view path = "") const;

  // Every request answered so far, oldest first.
  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();

 private:
  void Bind();

  std::string host_;
  bool tls_ = false;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  bool stopped_ = false;
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace gorvik::testsupport
