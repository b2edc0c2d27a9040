// A loopback stand-in for gorvik's catalog server: the release manifest and
// its signature, release artifacts, the recommended-WAD list, accounts
// (register, login, logout with tokens) and WAD submissions, with the
// statuses the client maps (401, 409, 429). It can sit behind HTTP Basic
// authentication, answer slowly, or answer one path with a fixed status or
// a redirect.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

namespace gorvik::testsupport {

class FakeCatalog {
 public:
  explicit FakeCatalog(std::string host = "127.0.0.1");

  // Requires Basic authentication with user and password on every request.
  void RequireBasicAuth(std::string user, std::string password);
  // Every answer waits this long first.
  void SetDelay(std::chrono::milliseconds d);
  // Answers login, register and submit with 429.
  void SetRateLimited(bool on);
  // Answers path (any method) with status and body instead of its handler.
  void SetFixed(const std::string& path, int status, std::string body, std::string content_type = "text/plain");
  // Answers path (any method) with a redirect to location.
  void SetRedirect(const std::string& path, std::string location, int status = 302);

  // The body GET /api/v1/wads answers (a {"wads": [...]} document).
  void SetWADsBody(std::string body);
  // Serves bytes at path (the manifest, its ".sig", artifacts).
  void SetFile(const std::string& path, std::string bytes);
  // An existing account.
  void AddAccount(const std::string& user, const std::string& password);

  void Start();
  LoopbackServer& Server() { return server_; }
  // The base address (no trailing "/").
  std::string URL(const std::string& path = "") const { return server_.URL(path); }
  std::vector<RecordedRequest> Requests() const { return server_.Requests(); }

  // The bodies of accepted submissions, oldest first.
  std::vector<std::string> Submissions() const;
  // Tokens handed out and not logged out.
  std::set<std::string> LiveTokens() const;

 private:
  bool Gate(const httplib::Request& req, httplib::Response& res);
  void HandleAccount(const httplib::Request& req, httplib::Response& res, bool create);

  LoopbackServer server_;
  mutable std::mutex mu_;
  std::string basic_user_, basic_pass_;
  std::chrono::milliseconds delay_{0};
  bool rate_limited_ = false;
  struct Fixed {
    int status;
    std::string body, content_type, location;
  };
  std::map<std::string, Fixed> fixed_;
  std::string wads_body_ = R"({"wads":[]})";
  std::map<std::string, std::string> files_;
  std::map<std::string, std::string> accounts_;  // user -> password
  std::map<std::string, std::string> tokens_;    // token -> user
  std::vector<std::string> submissions_;
  std::set<std::string> submitted_names_;
  int next_token_ = 1;
};

}  // namespace gorvik::testsupport
