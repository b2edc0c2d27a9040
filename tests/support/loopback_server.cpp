#include "tests/support/loopback_server.h"

#include <chrono>
#include <stdexcept>

namespace gorvik::testsupport {

std::string RecordedRequest::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer(std::string host)
    : host_(std::move(host)), server_(std::make_unique<httplib::Server>()) {
  Bind();
}

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
LoopbackServer::LoopbackServer(std::string host, const std::string& cert_file, const std::string& key_file)
    : host_(std::move(host)),
      tls_(true),
      server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())) {
  if (!server_->is_valid()) throw std::runtime_error("LoopbackServer: cannot load certificate " + cert_file);
  Bind();
}
#else
// A build of cpp-httplib without OpenSSL (the Windows one) serves no TLS.
LoopbackServer::LoopbackServer(std::string, const std::string&, const std::string&) {
  throw std::runtime_error("LoopbackServer: this build has no TLS");
}
#endif

void LoopbackServer::Bind() {
  // Recorded just before the response is written, so a client that has its
  // answer always finds its request here.
  server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    const auto q = req.target.find('?');
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    r.headers = req.headers;
    r.body = req.body;
    r.status = res.status;
    std::lock_guard<std::mutex> l(mu_);
    requests_.push_back(std::move(r));
  });
  // A client that keeps its connection for the next request (WinHTTP pools
  // them for the process) would hold up Stop for the whole keep-alive wait:
  // the server's threads only look for the stop between requests.
  server_->set_keep_alive_timeout(1);
  port_ = server_->bind_to_any_port(host_);
  if (port_ <= 0) throw std::runtime_error("LoopbackServer: cannot bind " + host_);
}

LoopbackServer::~LoopbackServer() { Stop(); }

void LoopbackServer::Start() {
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  for (int i = 0; i < 2000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server_->is_running()) throw std::runtime_error("LoopbackServer: server did not start");
}

void LoopbackServer::Stop() {
  if (stopped_) return;
  stopped_ = true;
  // httplib closes the listening socket only of a running server.
  if (!thread_.joinable()) Start();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::URL(std::string_view path) const {
  const std::string h = host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
  return (tls_ ? "https://" : "http://") + h + ":" + std::to_string(port_) + std::string(path);
}

std::string LoopbackServer::LocalhostURL(std::string_view path) const {
  return (tls_ ? "https://localhost:" : "http://localhost:") + std::to_string(port_) + std::string(path);
}

std::vector<RecordedRequest> LoopbackServer::Requests() const {
  std::lock_guard<std::mutex> l(mu_);
  return requests_;
}

void LoopbackServer::ClearRequests() {
  std::lock_guard<std::mutex> l(mu_);
  requests_.clear();
}

}  // namespace gorvik::testsupport
