/*
 * Answers catalog requests from in-memory state that tests set through the setters and the HTTP
 * handlers read, all of it guarded by mu_. A request first meets the pre-routing handler, which
 * waits out the delay and then lets Gate answer it; what Gate declines goes on to the routes
 * registered in the constructor. Register and login hand out tokens, a submission needs a live
 * token, and logout deletes it. Because the handlers read the state anew for each request, a test
 * can change it while the server runs.
 */
#include "tests/support/fake_catalog.h"

#include <nlohmann/json.hpp>

#include <thread>

#include "shared/digest/digest.h"

namespace gorvik::testsupport {
namespace {

using json = nlohmann::json;

// Returns void, which lets a handler answer and leave in one statement with "return
// JSONAnswer(...)".
void JSONAnswer(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

}  // namespace

FakeCatalog::FakeCatalog(std::string host) : server_(std::move(host)) {
  auto& http = server_.Http();
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    std::chrono::milliseconds delay;
    {
      // The delay is copied and the lock released before sleeping; sleeping with mu_ held would
      // block the setters and the other requests too.
      std::lock_guard<std::mutex> l(mu_);
      delay = delay_;
    }
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    // Handled sends res as Gate filled it in; Unhandled lets httplib go on to the routes below.
    return Gate(req, res) ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
  });
  http.Get(R"(/api/v1/wads)", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard<std::mutex> l(mu_);
    res.set_content(wads_body_, "application/json");
  });
  http.Post("/api/v1/wads", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> l(mu_);
    // A request without the header looks up "", which is no token because tokens start with
    // "tok-". This check precedes the rate limit, so an unknown token gets 401 even while rate
    // limiting is on.
    if (!tokens_.count(req.get_header_value("X-Gorvik-Token"))) {
      return JSONAnswer(res, 401, {{"error", "not logged in"}});
    }
    if (rate_limited_) return JSONAnswer(res, 429, {{"error", "slow down"}});
    // With exceptions off, malformed JSON gives a discarded value that is not an object, so it
    // ends in the 400 below instead of a throw.
    json entry = json::parse(req.body, nullptr, false);
    if (!entry.is_object() || !entry.contains("name")) return JSONAnswer(res, 400, {{"error", "bad entry"}});
    const std::string name = entry["name"].is_string() ? entry["name"].get<std::string>() : "";
    // insert() tests and records the name in one step: a second "Scythe" gets 409 and its body is
    // not added to submissions_.
    if (!submitted_names_.insert(name).second) return JSONAnswer(res, 409, {{"error", "exists"}});
    submissions_.push_back(req.body);
    JSONAnswer(res, 201, {{"name", name}});
  });
  http.Post("/api/v1/register",
            [this](const httplib::Request& req, httplib::Response& res) { HandleAccount(req, res, true); });
  http.Post("/api/v1/login",
            [this](const httplib::Request& req, httplib::Response& res) { HandleAccount(req, res, false); });
  http.Post("/api/v1/logout", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> l(mu_);
    tokens_.erase(req.get_header_value("X-Gorvik-Token"));
    res.status = 204;
  });
  // This pattern matches every GET path and httplib tries routes in the order registered, so it
  // has to come after the "/api/v1/wads" route, which it would otherwise shadow.
  http.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> l(mu_);
    // req.path starts with "/" and has no query string, so the keys given to SetFile must look the
    // same.
    auto it = files_.find(req.path);
    if (it == files_.end()) {
      res.status = 404;
      return;
    }
    res.set_content(it->second, "application/octet-stream");
  });
}

// Returns true when res is already the whole answer. Authentication is checked first, so fixed
// answers and redirects need the credentials too.
bool FakeCatalog::Gate(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard<std::mutex> l(mu_);
  if (!basic_user_.empty()) {
    // User "u" with password "p" encodes "u:p", so the header must be exactly "Basic dTpw".
    const std::string want = "Basic " + digest::Base64Encode(basic_user_ + ":" + basic_pass_);
    if (req.get_header_value("Authorization") != want) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"gorvik\"");
      res.set_content("authentication required", "text/plain");
      return true;
    }
  }
  auto it = fixed_.find(req.path);
  if (it == fixed_.end()) return false;
  res.status = it->second.status;
  if (!it->second.location.empty()) res.set_header("Location", it->second.location);
  res.set_content(it->second.body, it->second.content_type);
  return true;
}

void FakeCatalog::HandleAccount(const httplib::Request& req, httplib::Response& res, bool create) {
  std::lock_guard<std::mutex> l(mu_);
  if (rate_limited_) return JSONAnswer(res, 429, {{"error", "too many"}});
  json body = json::parse(req.body, nullptr, false);
  // For a missing key, operator[] on an object inserts null, which fails is_string(). The
  // is_object() test has to come first because operator[] with a string key throws on arrays and
  // plain values.
  if (!body.is_object() || !body["username"].is_string() || !body["password"].is_string()) {
    return JSONAnswer(res, 400, {{"error", "username and password required"}});
  }
  const std::string user = body["username"], pass = body["password"];
  if (create) {
    if (accounts_.count(user)) return JSONAnswer(res, 409, {{"error", "taken"}});
    accounts_[user] = pass;
  } else if (auto it = accounts_.find(user); it == accounts_.end() || it->second != pass) {
    return JSONAnswer(res, 401, {{"error", "invalid"}});
  }
  // The counter keeps tokens distinct: if "ann" logs in twice on a new server she gets "tok-1-ann"
  // and "tok-2-ann", and both stay live until each is logged out.
  const std::string token = "tok-" + std::to_string(next_token_++) + "-" + user;
  tokens_[token] = user;
  JSONAnswer(res, create ? 201 : 200, {{"username", user}, {"token", token}});
}

void FakeCatalog::RequireBasicAuth(std::string user, std::string password) {
  std::lock_guard<std::mutex> l(mu_);
  basic_user_ = std::move(user);
  basic_pass_ = std::move(password);
}

void FakeCatalog::SetDelay(std::chrono::milliseconds d) {
  std::lock_guard<std::mutex> l(mu_);
  delay_ = d;
}

void FakeCatalog::SetRateLimited(bool on) {
  std::lock_guard<std::mutex> l(mu_);
  rate_limited_ = on;
}

void FakeCatalog::SetFixed(const std::string& path, int status, std::string body, std::string content_type) {
  std::lock_guard<std::mutex> l(mu_);
  // The whole entry is replaced, so a fixed answer also drops an earlier redirect for the same
  // path.
  fixed_[path] =
      Fixed{.status = status, .body = std::move(body), .content_type = std::move(content_type), .location = ""};
}

void FakeCatalog::SetRedirect(const std::string& path, std::string location, int status) {
  std::lock_guard<std::mutex> l(mu_);
  fixed_[path] = Fixed{.status = status, .body = "", .content_type = "text/plain", .location = std::move(location)};
}

void FakeCatalog::SetWADsBody(std::string body) {
  std::lock_guard<std::mutex> l(mu_);
  wads_body_ = std::move(body);
}

void FakeCatalog::SetFile(const std::string& path, std::string bytes) {
  std::lock_guard<std::mutex> l(mu_);
  files_[path] = std::move(bytes);
}

void FakeCatalog::AddAccount(const std::string& user, const std::string& password) {
  std::lock_guard<std::mutex> l(mu_);
  // Overwrites the password of an existing account; tokens already handed out to it stay valid.
  accounts_[user] = password;
}

void FakeCatalog::Start() { server_.Start(); }

std::vector<std::string> FakeCatalog::Submissions() const {
  std::lock_guard<std::mutex> l(mu_);
  return submissions_;
}

std::set<std::string> FakeCatalog::LiveTokens() const {
  std::lock_guard<std::mutex> l(mu_);
  std::set<std::string> out;
  for (const auto& [token, user] : tokens_) out.insert(token);
  return out;
}

}  // namespace gorvik::testsupport
