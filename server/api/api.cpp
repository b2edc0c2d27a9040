#include "server/api/api.h"

#include <chrono>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "server/http/open_file.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"
#include "shared/jsonx/jsonx.h"
#include "shared/wadmeta/wadmeta.h"

namespace gorvik::server::api {
namespace {

using nlohmann::json;

constexpr const char* kJSON = "application/json";
// The manifest and its signature are far smaller (clients refuse a manifest
// of 5 MiB); a larger file of those names is streamed like any other.
constexpr std::uint64_t kSmallFileMax = 8 << 20;

void Reply(http::Response& res, int status, const json& body) {
  res.status = status;
  res.SetContent(jsonx::Dump(body), kJSON);
}

// The token answer, keys in the order clients document: {"username", "token"}.
void ReplySession(http::Response& res, int status, const accounts::Session& s) {
  nlohmann::ordered_json body;
  body["username"] = s.username;  // validated: a-z, 0-9, "_", "-"
  body["token"] = s.token;        // hexadecimal
  res.status = status;
  res.SetContent(body.dump(), kJSON);
}

void ReplyError(http::Response& res, int status, std::string_view message) {
  Reply(res, status, json{{"error", std::string(message)}});
}

void ReplyLimited(http::Response& res, long long retry_after, std::string_view message) {
  res.SetHeader("Retry-After", std::to_string(retry_after < 1 ? 1 : retry_after));
  ReplyError(res, 429, message);
}

// A failure the client cannot fix: logged in full, answered plainly.
void ReplyInternal(http::Response& res, const Options& opts, const Error& err) {
  if (opts.log) opts.log("error: " + err.message());
  ReplyError(res, 500, "internal server error");
}

std::string ClientAddress(const http::Request& req, const Options& opts) {
  if (opts.trust_forwarded_for && req.HasHeader("X-Forwarded-For")) {
    auto parts = strs::Split(req.Header("X-Forwarded-For"), ",");
    std::string last(strs::TrimSpace(parts.back()));
    if (!last.empty() && last.size() <= 64) return last;
  }
  return req.remote_addr;
}

struct Creds {
  std::string username;
  std::string password;
};

Result<Creds> ParseCreds(const http::Request& req) {
  auto doc = jsonx::Parse(req.body);
  if (!doc.ok() || !doc->is_object()) return Error::New("body must be a JSON object with username and password");
  Creds c;
  if (Error e = jsonx::GetString(*doc, "username", &c.username); !e.ok()) return e;
  if (Error e = jsonx::GetString(*doc, "password", &c.password); !e.ok()) return e;
  return c;
}

// What an account call's error answers with, besides 429 for kErrLimited
// and 500 for anything else.
struct ErrorStatus {
  const Sentinel& error;
  int status;
};

// Register and login: the credentials from the body, then the account call;
// a session on success.
template <typename Call>
void HandleCredentials(const Options& opts, const http::Request& req, http::Response& res, int ok_status,
                       std::initializer_list<ErrorStatus> statuses, Call call) {
  auto creds = ParseCreds(req);
  if (!creds.ok()) return ReplyError(res, 400, creds.error().message());
  long long retry_after = 0;
  auto s = call(*creds, ClientAddress(req, opts), &retry_after);
  if (s.ok()) return ReplySession(res, ok_status, *s);
  const Error& e = s.error();
  for (const ErrorStatus& row : statuses) {
    if (e.Is(row.error)) return ReplyError(res, row.status, e.message());
  }
  if (e.Is(accounts::kErrLimited)) return ReplyLimited(res, retry_after, e.message());
  ReplyInternal(res, opts, e);
}

void HandleRegister(accounts::Accounts& accounts, const Options& opts, const http::Request& req, http::Response& res) {
  HandleCredentials(opts, req, res, 201, {{accounts::kErrInvalid, 400}, {accounts::kErrTaken, 409}},
                    [&](const Creds& c, const std::string& address, long long* retry_after) {
                      return accounts.Register(c.username, c.password, address, retry_after);
                    });
}

void HandleLogin(accounts::Accounts& accounts, const Options& opts, const http::Request& req, http::Response& res) {
  HandleCredentials(opts, req, res, 200, {{accounts::kErrBadCredentials, 401}, {accounts::kErrDisabled, 403}},
                    [&](const Creds& c, const std::string& address, long long* retry_after) {
                      return accounts.Login(c.username, c.password, address, retry_after);
                    });
}

void HandleLogout(accounts::Accounts& accounts, const Options& opts, const http::Request& req, http::Response& res) {
  Error e = accounts.Logout(req.Header("X-Gorvik-Token"));
  if (!e.ok()) return ReplyInternal(res, opts, e);
  res.status = 204;
}

// The last list answer and the catalog version it was made from: while the
// version stands, the answer is served without reading the entries again.
struct ListCache {
  std::mutex mu;
  long long version = -1;
  std::shared_ptr<const std::string> body;
  std::string etag;
};

void HandleList(catalog::Catalog& catalog, ListCache& cache, const Options& opts, const http::Request& req,
                http::Response& res) {
  auto version = catalog.Version();
  if (!version.ok()) return ReplyInternal(res, opts, version.error());
  std::shared_ptr<const std::string> body;
  std::string etag;
  {
    std::lock_guard<std::mutex> lock(cache.mu);
    if (cache.version == *version) {
      body = cache.body;
      etag = cache.etag;
    }
  }
  if (!body) {
    long long listed = 0;
    auto wads = catalog.List(&listed);
    if (!wads.ok()) return ReplyInternal(res, opts, wads.error());
    body = std::make_shared<const std::string>(wadmeta::EncodeWADsResponse(*wads));
    etag = ETagOf(*body);
    std::lock_guard<std::mutex> lock(cache.mu);
    if (listed > cache.version) {
      cache.version = listed;
      cache.body = body;
      cache.etag = etag;
    }
  }
  res.SetHeader("ETag", etag);
  res.SetHeader("Cache-Control", "no-cache");
  if (ETagMatches(req.Header("If-None-Match"), etag)) {
    res.status = 304;
    return;
  }
  res.status = 200;
  res.SetContent(*body, kJSON);
}

void HandleSubmit(accounts::Accounts& accounts, catalog::Catalog& catalog, const Options& opts,
                  const http::Request& req, http::Response& res) {
  auto user = accounts.Authenticate(req.Header("X-Gorvik-Token"));
  if (!user.ok()) {
    if (user.error().Is(accounts::kErrNoToken)) return ReplyError(res, 401, "not logged in");
    return ReplyInternal(res, opts, user.error());
  }
  auto entry = wadmeta::DecodeEntry(req.body);
  if (!entry.ok()) return ReplyError(res, 400, entry.error().message());
  long long retry_after = 0;
  Error e = catalog.Submit(*entry, user->id, &retry_after);
  if (e.ok()) return Reply(res, 201, json{{"name", entry->name}, {"installable", false}});
  if (e.Is(catalog::kErrInvalid)) return ReplyError(res, 400, e.message());
  if (e.Is(catalog::kErrExists)) return ReplyError(res, 409, e.message());
  if (e.Is(catalog::kErrDailyLimit)) return ReplyLimited(res, retry_after, e.message());
  ReplyInternal(res, opts, e);
}

// GET /api/v1/idgames/search?q=<words>[&limit=<1-100>]: archive files whose
// title, author or path hold every word (as a prefix), best first.
void HandleIdgamesSearch(idgames::Index& index, const Options& opts, const http::Request& req, http::Response& res) {
  std::string q = req.Param("q");
  if (strs::TrimSpace(q).empty()) return ReplyError(res, 400, "missing search text (q)");
  if (q.size() > 200) return ReplyError(res, 400, "search text too long (max 200 bytes)");
  long long limit = 25;
  if (req.HasParam("limit") && (!strs::ParseInt(req.Param("limit"), &limit) || limit < 1 || limit > 100)) {
    return ReplyError(res, 400, "limit must be 1 to 100");
  }
  auto found = index.Search(q, static_cast<int>(limit));
  if (!found.ok()) return ReplyInternal(res, opts, found.error());
  json files = json::array();
  for (const auto& f : *found) {
    auto slash = f.path.rfind('/');
    files.push_back(json{{"path", f.path},
                         {"dir", slash == std::string::npos ? "" : f.path.substr(0, slash + 1)},
                         {"filename", slash == std::string::npos ? f.path : f.path.substr(slash + 1)},
                         {"title", f.title},
                         {"author", f.author},
                         {"date", f.date},
                         {"size", f.size},
                         {"advanced_engine", f.advanced_engine}});
  }
  Reply(res, 200, json{{"files", files}});
}

// Files of the releases directory. Hidden names (staging directories, the
// publish lock), links and anything outside the directory are never served.
void HandleRelease(const Options& opts, const http::Request& req, http::Response& res) {
  const std::string& rel = req.match;
  for (const auto& seg : strs::Split(rel, "/")) {
    if (seg.empty() || seg.front() == '.' || strs::Contains(seg, "\\")) return ReplyError(res, 404, "not found");
  }
  auto opened = http::OpenBelow(opts.releases_dir, rel);
  if (!opened.ok()) return ReplyError(res, 404, "not found");
  std::string type = "application/octet-stream";
  if (strs::HasSuffix(rel, ".json")) type = kJSON;
  if (strs::HasSuffix(rel, ".sig")) type = "text/plain";
  bool small = (strs::HasSuffix(rel, ".json") || strs::HasSuffix(rel, ".sig")) && opened->size <= kSmallFileMax;
  if (small) {
    // The manifest and its signature: read whole, revalidated by ETag.
    auto body = http::ReadWhole(*opened, kSmallFileMax);
    if (!body.ok()) return ReplyInternal(res, opts, Errorf("read release file %s: %w", rel, body.error()));
    std::string etag = ETagOf(*body);
    res.SetHeader("ETag", etag);
    res.SetHeader("Cache-Control", "no-cache");
    if (ETagMatches(req.Header("If-None-Match"), etag)) {
      res.status = 304;
      return;
    }
    res.status = 200;
    res.SetContent(std::move(*body), type);
    return;
  }
  res.status = 200;
  res.SetFile(std::move(opened->file), opened->size, type);
}

}  // namespace

std::string ETagOf(std::string_view body) { return "\"" + digest::Sha256Hex(body).substr(0, 32) + "\""; }

bool ETagMatches(std::string_view if_none_match, std::string_view etag) {
  for (const auto& part : strs::Split(if_none_match, ",")) {
    std::string_view tag = strs::TrimSpace(part);
    if (strs::HasPrefix(tag, "W/")) tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
  }
  return false;
}

void Install(http::Options& server, Services services, Options opts) {
  accounts::Accounts& accounts = services.accounts;
  catalog::Catalog& catalog = services.catalog;
  idgames::Index& index = services.idgames;
  auto o = std::make_shared<Options>(std::move(opts));

  server.log = [o](const http::Request& req, const http::Response& res, std::chrono::milliseconds took) {
    if (!o->log) return;
    o->log(Sprintf("%s %s %d %dms", strs::ReplaceControls(req.method), strs::ReplaceControls(req.path), res.status,
                   static_cast<long long>(took.count())));
  };
  server.error = [o](http::Response& res, int status, std::string_view message) {
    if (status == 500) return ReplyInternal(res, *o, Error::New("unexpected exception in a handler"));
    ReplyError(res, status, message);
  };

  auto cache = std::make_shared<ListCache>();
  server.routes = {
      {.method = "POST",
       .path = "/api/v1/register",
       .prefix = false,
       .pool = http::Pool::kHashing,
       .handler = [&accounts, o](const http::Request& req,
                                 http::Response& res) { HandleRegister(accounts, *o, req, res); }},
      {.method = "POST",
       .path = "/api/v1/login",
       .prefix = false,
       .pool = http::Pool::kHashing,
       .handler = [&accounts, o](const http::Request& req,
                                 http::Response& res) { HandleLogin(accounts, *o, req, res); }},
      {.method = "POST",
       .path = "/api/v1/logout",
       .prefix = false,
       .pool = http::Pool::kGeneral,
       .handler = [&accounts, o](const http::Request& req,
                                 http::Response& res) { HandleLogout(accounts, *o, req, res); }},
      {.method = "GET",
       .path = "/api/v1/wads",
       .prefix = false,
       .pool = http::Pool::kGeneral,
       .handler = [&catalog, cache, o](const http::Request& req,
                                       http::Response& res) { HandleList(catalog, *cache, *o, req, res); }},
      {.method = "POST",
       .path = "/api/v1/wads",
       .prefix = false,
       .pool = http::Pool::kGeneral,
       .handler = [&accounts, &catalog, o](const http::Request& req,
                                           http::Response& res) { HandleSubmit(accounts, catalog, *o, req, res); }},
      {.method = "GET",
       .path = "/api/v1/idgames/search",
       .prefix = false,
       .pool = http::Pool::kGeneral,
       .handler = [&index, o](const http::Request& req,
                              http::Response& res) { HandleIdgamesSearch(index, *o, req, res); }},
      {.method = "GET",
       .path = "/releases/",
       .prefix = true,
       .pool = http::Pool::kGeneral,
       .handler = [o](const http::Request& req, http::Response& res) { HandleRelease(*o, req, res); }},
  };
}

}  // namespace gorvik::server::api
