/*
 * Maps HTTP requests to the account, catalog and archive index services and serves files from the
 * releases directory. Install sets the server's limits and hooks and binds each route to a
 * handler, which parses the request, calls a service and turns its Result into a status with a
 * JSON body. Errors the client can act on carry their own message, while others are logged and
 * answered with a plain 500. Handlers run in parallel on worker threads; the state they share here
 * is the cached list answer, guarded by its own mutex, and the options, which they only read.
 */
#include "server/api/api.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"
#include "shared/jsonx/jsonx.h"
#include "shared/wadmeta/wadmeta.h"

namespace gorvik::server::api {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* kJSON = "application/json";

void Reply(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(jsonx::Dump(body), kJSON);
}

// The token answer, keys in the order clients document: {"username", "token"}.
void ReplySession(httplib::Response& res, int status, const accounts::Session& s) {
  // ordered_json keeps the order of insertion; the plain json type sorts its keys and would put
  // "token" first.
  nlohmann::ordered_json body;
  body["username"] = s.username;  // validated: a-z, 0-9, "_", "-"
  body["token"] = s.token;        // hexadecimal
  res.status = status;
  res.set_content(body.dump(), kJSON);
}

void ReplyError(httplib::Response& res, int status, std::string_view message) {
  Reply(res, status, json{{"error", std::string(message)}});
}

void ReplyLimited(httplib::Response& res, long long retry_after, std::string_view message) {
  // Sends at least 1, since a wait of 0 would invite the client to retry at once.
  res.set_header("Retry-After", std::to_string(retry_after < 1 ? 1 : retry_after));
  ReplyError(res, 429, message);
}

// A failure the client cannot fix: logged in full, answered plainly.
void ReplyInternal(httplib::Response& res, const Options& opts, const Error& err) {
  if (opts.log) opts.log("error: " + err.message());
  ReplyError(res, 500, "internal server error");
}

std::string ClientAddress(const httplib::Request& req, const Options& opts) {
  if (opts.trust_forwarded_for && req.has_header("X-Forwarded-For")) {
    auto parts = strs::Split(req.get_header_value("X-Forwarded-For"), ",");
    std::string last(strs::TrimSpace(parts.back()));
    if (!last.empty() && last.size() <= 64) return last;
  }
  return req.remote_addr;
}

// A header's value byte for byte: get_header_value stops at a NUL byte, so a
// token with one appended would pass as the token.
std::string HeaderBytes(const httplib::Request& req, const char* name) {
  auto it = req.headers.find(name);
  return it == req.headers.end() ? std::string() : it->second;
}

struct Creds {
  std::string username;
  std::string password;
};

// The messages of these errors are sent to the client with status 400, so they must not carry
// internal details.
Result<Creds> ParseCreds(const httplib::Request& req) {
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
  // Holds a reference, so rows must name sentinels that outlive the call, such as the namespace
  // constants.
  const Sentinel& error;
  int status;
};

// Register and login: the credentials from the body, then the account call;
// a session on success.
template <typename Call>
void HandleCredentials(const Options& opts, const httplib::Request& req, httplib::Response& res, int ok_status,
                       std::initializer_list<ErrorStatus> statuses, Call call) {
  auto creds = ParseCreds(req);
  if (!creds.ok()) return ReplyError(res, 400, creds.error().message());
  long long retry_after = 0;
  auto s = call(*creds, ClientAddress(req, opts), &retry_after);
  if (s.ok()) return ReplySession(res, ok_status, *s);
  const Error& e = s.error();
  // The caller's table comes first, then the limit, which needs the Retry-After header. An error
  // in no row ends as a logged 500, so a new error of an account call needs a row in its handler.
  for (const ErrorStatus& row : statuses) {
    if (e.Is(row.error)) return ReplyError(res, row.status, e.message());
  }
  if (e.Is(accounts::kErrLimited)) return ReplyLimited(res, retry_after, e.message());
  ReplyInternal(res, opts, e);
}

void HandleRegister(accounts::Accounts& accounts, const Options& opts, const httplib::Request& req,
                    httplib::Response& res) {
  HandleCredentials(opts, req, res, 201, {{accounts::kErrInvalid, 400}, {accounts::kErrTaken, 409}},
                    [&](const Creds& c, const std::string& address, long long* retry_after) {
                      return accounts.Register(c.username, c.password, address, retry_after);
                    });
}

void HandleLogin(accounts::Accounts& accounts, const Options& opts, const httplib::Request& req,
                 httplib::Response& res) {
  HandleCredentials(opts, req, res, 200, {{accounts::kErrBadCredentials, 401}, {accounts::kErrDisabled, 403}},
                    [&](const Creds& c, const std::string& address, long long* retry_after) {
                      return accounts.Login(c.username, c.password, address, retry_after);
                    });
}

void HandleLogout(accounts::Accounts& accounts, const Options& opts, const httplib::Request& req,
                  httplib::Response& res) {
  // A missing header reads as an empty string. Unknown tokens are no error for Logout, so logging
  // out twice answers 204 both times.
  Error e = accounts.Logout(HeaderBytes(req, "X-Gorvik-Token"));
  if (!e.ok()) return ReplyInternal(res, opts, e);
  res.status = 204;
}

// The last list answer and the catalog version it was made from: while the
// version stands, the answer is served without reading the entries again.
struct ListCache {
  // Guards the three fields below, which are replaced together so that body and etag always belong
  // to version.
  std::mutex mu;
  // Below any version List reports from 0 up, so the first answer made is stored.
  long long version = -1;
  // Shared and const: a request can go on sending this text after another thread has put a newer
  // one in the cache.
  std::shared_ptr<const std::string> body;
  std::string etag;
};

void HandleList(catalog::Catalog& catalog, ListCache& cache, const Options& opts, const httplib::Request& req,
                httplib::Response& res) {
  auto version = catalog.Version();
  if (!version.ok()) return ReplyInternal(res, opts, version.error());
  std::shared_ptr<const std::string> body;
  std::string etag;
  {
    // Held just long enough to copy a pointer and a short string; the catalog is read and the
    // answer encoded without the lock. Several requests may therefore rebuild the same list at
    // once.
    std::lock_guard<std::mutex> lock(cache.mu);
    if (cache.version == *version) {
      body = cache.body;
      etag = cache.etag;
    }
  }
  if (!body) {
    // The version the entries were read at. It can be newer than the one asked for above, and the
    // cache must record this one.
    long long listed = 0;
    auto wads = catalog.List(&listed);
    if (!wads.ok()) return ReplyInternal(res, opts, wads.error());
    body = std::make_shared<const std::string>(wadmeta::EncodeWADsResponse(*wads));
    etag = ETagOf(*body);
    std::lock_guard<std::mutex> lock(cache.mu);
    // A slow request must not replace a newer answer: if one thread listed version 7 while another
    // has stored 8, the 7 is sent to its own client but not cached.
    if (listed > cache.version) {
      cache.version = listed;
      cache.body = body;
      cache.etag = etag;
    }
  }
  res.set_header("ETag", etag);
  // "no-cache" lets clients keep the answer but makes them ask again before each use; the ETag
  // then turns an unchanged list into a 304 without a body.
  res.set_header("Cache-Control", "no-cache");
  if (ETagMatches(req.get_header_value("If-None-Match"), etag)) {
    res.status = 304;
    return;
  }
  res.status = 200;
  res.set_content(*body, kJSON);
}

void HandleSubmit(accounts::Accounts& accounts, catalog::Catalog& catalog, const Options& opts,
                  const httplib::Request& req, httplib::Response& res) {
  // The token is checked before the body is decoded, so a caller who is not logged in gets 401
  // whatever the body holds.
  auto user = accounts.Authenticate(HeaderBytes(req, "X-Gorvik-Token"));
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
void HandleIdgamesSearch(idgames::Index& index, const Options& opts, const httplib::Request& req,
                         httplib::Response& res) {
  std::string q = req.get_param_value("q");
  if (strs::TrimSpace(q).empty()) return ReplyError(res, 400, "missing search text (q)");
  if (q.size() > 200) return ReplyError(res, 400, "search text too long (max 200 bytes)");
  long long limit = 25;
  // An absent limit keeps the default of 25. ParseInt runs before the range checks, so text that
  // is not a number is refused without its value being used.
  if (req.has_param("limit") && (!strs::ParseInt(req.get_param_value("limit"), &limit) || limit < 1 || limit > 100)) {
    return ReplyError(res, 400, "limit must be 1 to 100");
  }
  auto found = index.Search(q, static_cast<int>(limit));
  if (!found.ok()) return ReplyInternal(res, opts, found.error());
  json files = json::array();
  for (const auto& f : *found) {
    // Splits after the last slash: "levels/a/map.zip" gives dir "levels/a/" and filename
    // "map.zip". A path without a slash has an empty dir.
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
// publish lock) and anything outside the directory are never served.
void HandleRelease(const Options& opts, const httplib::Request& req, httplib::Response& res) {
  std::string rel = req.matches[1];
  // The leading-dot test covers "." and ".." along with hidden names. Empty segments must go too:
  // a rel that starts with "/" would be an absolute path, and joining it below would discard
  // releases_dir.
  for (const auto& seg : strs::Split(rel, "/")) {
    if (seg.empty() || seg.front() == '.' || strs::Contains(seg, "\\")) return ReplyError(res, 404, "not found");
  }
  fs::path path = fs::path(opts.releases_dir) / rel;
  std::error_code ec;
  // The overload with an error_code does not throw, so a missing or unreadable path simply answers
  // 404, as does a directory.
  if (!fs::is_regular_file(path, ec)) return ReplyError(res, 404, "not found");
  std::string type = "application/octet-stream";
  if (strs::HasSuffix(rel, ".json")) type = kJSON;
  if (strs::HasSuffix(rel, ".sig")) type = "text/plain";
  bool small = strs::HasSuffix(rel, ".json") || strs::HasSuffix(rel, ".sig");
  if (small) {
    // The manifest and its signature: read whole, revalidated by ETag.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string etag = ETagOf(body);
    res.set_header("ETag", etag);
    res.set_header("Cache-Control", "no-cache");
    if (ETagMatches(req.get_header_value("If-None-Match"), etag)) {
      res.status = 304;
      return;
    }
    res.status = 200;
    res.set_content(body, type);
    return;
  }
  auto size = fs::file_size(path, ec);
  // The provider runs after this function has returned, so it owns the stream. The pointer is
  // shared because a std::function must be copyable and an ifstream is not.
  auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (ec || !*in) return ReplyError(res, 404, "not found");
  res.status = 200;
  res.set_content_provider(size, type, [in](size_t offset, size_t length, httplib::DataSink& sink) {
    // httplib calls the provider again with a new offset until the announced size is sent. With at
    // most 65536 bytes per call, a file of 200000 bytes takes four calls, the last for 3392 bytes.
    std::string buf(std::min<size_t>(length, 1 << 16), '\0');
    in->seekg(static_cast<std::streamoff>(offset));
    in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
    auto n = in->gcount();
    // Nothing could be read before the announced size was reached, for example because the file
    // was truncated. Returning false ends the transfer.
    if (n <= 0) return false;
    return sink.write(buf.data(), static_cast<size_t>(n));
  });
}

// Set by the pre-routing handler and read by the logger, which run on the same worker thread for a
// request, so no lock is needed.
thread_local std::chrono::steady_clock::time_point request_start;

}  // namespace

// The first 32 hexadecimal digits, 128 bits, of the body's SHA-256, within the double quotes an
// ETag requires. Equal bodies get equal tags, also across restarts and server processes.
std::string ETagOf(std::string_view body) { return "\"" + digest::Sha256Hex(body).substr(0, 32) + "\""; }

bool ETagMatches(std::string_view if_none_match, std::string_view etag) {
  for (const auto& part : strs::Split(if_none_match, ",")) {
    std::string_view tag = strs::TrimSpace(part);
    // Dropping W/ makes this the weak comparison that If-None-Match calls for: the list W/"x", "y"
    // matches both "x" and "y". Tags are compared with their quotes, so etag must include them.
    if (strs::HasPrefix(tag, "W/")) tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
  }
  return false;
}

void Install(httplib::Server& server, Services services, Options opts) {
  // The handlers capture these by reference, so the services must outlive the server. The options
  // and the list cache are held by shared pointers inside the handlers instead.
  accounts::Accounts& accounts = services.accounts;
  catalog::Catalog& catalog = services.catalog;
  idgames::Index& index = services.idgames;
  auto o = std::make_shared<Options>(std::move(opts));
  server.set_payload_max_length(o->body_limit);
  server.set_read_timeout(10, 0);
  server.set_write_timeout(30, 0);
  server.set_keep_alive_timeout(5);
  server.set_keep_alive_max_count(1000);
  server.set_tcp_nodelay(true);  // headers and body go out as separate writes
  // The server takes ownership of the pool and deletes it.
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };

  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    request_start = std::chrono::steady_clock::now();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_logger([o](const httplib::Request& req, const httplib::Response& res) {
    if (!o->log) return;
    long long ms = 0;
    // A zero time means the pre-routing handler did not run for this request; it is then logged
    // with 0 ms. The reset below keeps the next request on this thread from inheriting an old
    // start.
    if (request_start.time_since_epoch().count() != 0) {
      ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - request_start)
               .count();
    }
    request_start = {};
    // Method and path come from the client; replacing control characters keeps a request from
    // adding lines of its own to the log.
    o->log(
        Sprintf("%s %s %d %dms", strs::ReplaceControls(req.method), strs::ReplaceControls(req.path), res.status, ms));
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // httplib also calls this for error statuses set by the handlers above, whose JSON bodies must
    // be kept. Only bare errors, such as an unknown route or a body over the limit, get a text
    // here.
    if (!res.body.empty()) return;
    if (res.status == 404) return ReplyError(res, 404, "not found");
    if (res.status == 413) return ReplyError(res, 413, "request body too large");
    ReplyError(res, res.status, Sprintf("request failed with status %d", res.status));
  });
  server.set_exception_handler([o](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    ReplyInternal(res, *o, Error::New("unexpected exception in a handler"));
  });

  server.Post("/api/v1/register", [&accounts, o](const httplib::Request& req, httplib::Response& res) {
    HandleRegister(accounts, *o, req, res);
  });
  server.Post("/api/v1/login", [&accounts, o](const httplib::Request& req, httplib::Response& res) {
    HandleLogin(accounts, *o, req, res);
  });
  server.Post("/api/v1/logout", [&accounts, o](const httplib::Request& req, httplib::Response& res) {
    HandleLogout(accounts, *o, req, res);
  });
  auto cache = std::make_shared<ListCache>();
  server.Get("/api/v1/wads", [&catalog, cache, o](const httplib::Request& req, httplib::Response& res) {
    HandleList(catalog, *cache, *o, req, res);
  });
  server.Post("/api/v1/wads", [&accounts, &catalog, o](const httplib::Request& req, httplib::Response& res) {
    HandleSubmit(accounts, catalog, *o, req, res);
  });
  server.Get("/api/v1/idgames/search", [&index, o](const httplib::Request& req, httplib::Response& res) {
    HandleIdgamesSearch(index, *o, req, res);
  });
  // The group becomes req.matches[1] in HandleRelease; it may contain slashes, so files in
  // subdirectories are reachable.
  server.Get("/releases/(.+)",
             [o](const httplib::Request& req, httplib::Response& res) { HandleRelease(*o, req, res); });
}

}  // namespace gorvik::server::api
