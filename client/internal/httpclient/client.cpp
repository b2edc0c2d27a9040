#include "client/internal/httpclient/client.h"

#include <algorithm>
#include <optional>

#include "client/internal/httpclient/curl_api.h"
#include "client/internal/httpclient/rules.h"
#include "client/internal/upstream/url.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::httpclient {
namespace {

using namespace std::string_view_literals;
using Clock = std::chrono::steady_clock;

// One request/response exchange (one hop of a redirect chain).
struct Hop {
  const CurlAPI* api = nullptr;
  const sys::HTTPRequest* req = nullptr;
  CURL* h = nullptr;
  std::string host;  // host[:port] of this hop, for error texts
  bool head = false;
  sys::HTTPResponse resp;
  bool will_redirect = false;  // decided at the end of the headers
  bool decided = false;
  bool stream = false;
  std::int64_t received = 0;
  std::int64_t total = -1;
  std::int64_t cap = 0;
  // Idle tracking: the clock starts once connected and restarts with every
  // byte received or sent.
  bool connected = false;
  Clock::time_point last_activity;
  curl_off_t sent = 0;
  // The transfer was stopped here on purpose with a complete enough answer
  // (a redirect's body, the rest of a long error page).
  bool stopped = false;
  Error fail;  // a limit broken: the request fails with it
  Error sink_err;
};

void Decide(Hop& hop) {
  if (hop.decided) return;
  long status = 0;
  hop.api->curl_easy_getinfo(hop.h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 && status != 0) return;  // an interim answer (100 Continue); the real one follows
  hop.decided = true;
  hop.resp.status = static_cast<int>(status);
  hop.will_redirect = hop.req->follow_redirects && IsRedirectStatus(status) && !hop.resp.Header("location").empty();
  const bool ok_status = status >= 200 && status < 300;
  hop.stream = ok_status && hop.req->body_sink != nullptr;
  curl_off_t len = -1;
  if (hop.api->curl_easy_getinfo(hop.h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK && len >= 0)
    hop.total = len;
  // A declared length over the cap is refused before any of the body is read.
  if (ok_status && !hop.head && hop.cap > 0 && hop.total > hop.cap) hop.fail = BodyTooLargeError(hop.host, hop.cap);
  if (hop.fail.ok() && !hop.will_redirect && hop.req->on_head) hop.sink_err = hop.req->on_head(hop.resp);
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const size_t bytes = size * n;
  hop.last_activity = Clock::now();
  std::string_view line(data, bytes);
  if (strs::HasPrefix(line, "HTTP/")) {
    hop.resp.headers.clear();  // a new response (after 100 Continue, say)
    return bytes;
  }
  if (strs::TrimSpace(line).empty()) {  // the end of a response's headers
    long status = 0;
    hop.api->curl_easy_getinfo(hop.h, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) Decide(hop);
    return !hop.fail.ok() || !hop.sink_err.ok() ? 0 : bytes;  // a short count aborts the transfer
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return bytes;
  hop.resp.headers.emplace_back(strs::ToLower(strs::TrimSpace(line.substr(0, colon))),
                                std::string(strs::TrimSpace(line.substr(colon + 1))));
  return bytes;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const size_t bytes = size * n;
  hop.last_activity = Clock::now();
  Decide(hop);
  if (!hop.fail.ok() || !hop.sink_err.ok()) return 0;
  if (hop.will_redirect) {  // a redirect's body is not read
    hop.stopped = true;
    return 0;
  }
  const std::string_view chunk(data, bytes);
  const bool ok_status = hop.resp.status >= 200 && hop.resp.status < 300;
  if (!ok_status) {
    // Enough of an error page is kept to explain it; the rest is not read.
    const std::int64_t keep = ErrorBodyKeep(hop.cap);
    const auto room = static_cast<std::size_t>(keep) - std::min(hop.resp.body.size(), static_cast<std::size_t>(keep));
    hop.resp.body.append(chunk.substr(0, room));
    if (chunk.size() >= room) {
      hop.stopped = true;
      return 0;
    }
    return bytes;
  }
  if (hop.cap > 0 && hop.received + static_cast<std::int64_t>(bytes) > hop.cap) {
    hop.fail = BodyTooLargeError(hop.host, hop.cap);
    return 0;
  }
  if (hop.stream) {
    if (Error err = hop.req->body_sink(chunk); !err.ok()) {
      hop.sink_err = err;
      return 0;  // aborts the transfer
    }
  } else {
    hop.resp.body.append(chunk);
  }
  hop.received += static_cast<std::int64_t>(bytes);
  if (hop.req->progress) hop.req->progress(hop.received, hop.total);
  hop.last_activity = Clock::now();  // time spent here writing is not the server's silence
  return bytes;
}

int OnXfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto& hop = *static_cast<Hop*>(user);
  if (ulnow != hop.sent) {  // a request body going out counts as activity too
    hop.sent = ulnow;
    hop.last_activity = Clock::now();
  }
  return hop.req->ctx.Done() ? 1 : 0;
}

// Called once the connection (and its TLS handshake) is up: the connect
// timeout is over, the idle clock starts.
int OnConnected(void* user, char*, char*, int, int) {
  auto& hop = *static_cast<Hop*>(user);
  hop.connected = true;
  hop.last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// The absolute address of a Location header relative to base ("" when it
// cannot be resolved). libcurl's URL API does the RFC 3986 resolution.
std::string Resolve(const CurlAPI& c, const std::string& base, const std::string& location) {
  std::string out;
  CURLU* u = c.curl_url();
  if (u == nullptr) return out;
  if (c.curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      c.curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* text = nullptr;
    if (c.curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK) out = text;
    c.curl_free(text);
  }
  c.curl_url_cleanup(u);
  return out;
}

struct SList {
  const CurlAPI& c;
  curl_slist* list = nullptr;
  ~SList() { c.curl_slist_free_all(list); }
  void Add(const std::string& line) { list = c.curl_slist_append(list, line.c_str()); }
};

class Exchange {
 public:
  Exchange(const CurlAPI& c, const Options& opts, const sys::HTTPRequest& req, std::string method, Limits limits)
      : c_(c), opts_(opts), req_(req), method_(std::move(method)), limits_(limits) {}

  // Performs one hop. An error is already in the `Get "url": reason` form.
  Result<Hop> Perform(const Chain& c, const upstream::URL& target) {
    const std::string where = Where(method_, c.url);
    if (Error cerr = req_.ctx.Err(); !cerr.ok()) return Errorf("%s: %w", where, cerr);
    CURL* h = c_.curl_easy_init();
    if (h == nullptr) return Errorf("%s: cannot start a transfer", where);
    Hop hop;
    hop.api = &c_;
    hop.req = &req_;
    hop.h = h;
    hop.host = target.HostPort();
    hop.head = c.method == "HEAD";
    hop.cap = limits_.max_body;
    SList headers{c_};
    if (Error err = SetUp(h, c, target, hop, headers); !err.ok()) {
      c_.curl_easy_cleanup(h);
      return Errorf("%s: %w", where, err);
    }
    char errbuf[CURL_ERROR_SIZE] = {};
    c_.curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    const Stop stop = Run(h, hop);
    hop.resp.url = c.url;
    if (!stop.done || !hop.sink_err.ok() || !hop.fail.ok() || req_.ctx.Done() ||
        (stop.rc != CURLE_OK && !hop.stopped)) {
      c_.curl_easy_cleanup(h);
      if (!hop.sink_err.ok()) return hop.sink_err;
      if (Error cerr = req_.ctx.Err(); !cerr.ok()) return Errorf("%s: %w", where, cerr);
      if (stop.deadline) return Errorf("%s: %w", where, Error::Of(errs::kDeadlineExceeded));
      if (stop.idle) return Errorf("%s: %w", where, IdleTimeoutError(hop.host, limits_.idle));
      if (!hop.fail.ok()) return Errorf("%s: %w", where, hop.fail);
      // No overall time limit is given to libcurl: its time-outs are the
      // connect one and, once connected, the minimum rate.
      if (stop.rc == CURLE_OPERATION_TIMEDOUT && hop.connected) {
        return Errorf("%s: %w", where, TooSlowError(hop.host, limits_.min_rate, limits_.min_rate_window));
      }
      if (stop.rc == CURLE_OPERATION_TIMEDOUT)
        return Errorf("%s: %w", where, ConnectTimeoutError(hop.host, limits_.connect));
      const std::string reason = errbuf[0] != '\0' ? std::string(errbuf) : c_.curl_easy_strerror(stop.rc);
      return Errorf("%s: %s", where, upstream::Redact(reason));
    }
    Decide(hop);  // for responses without a body
    c_.curl_easy_cleanup(h);
    return hop;
  }

 private:
  Error SetUp(CURL* h, const Chain& c, const upstream::URL& target, Hop& hop, SList& headers) {
    c_.curl_easy_setopt(h, CURLOPT_URL, c.url.c_str());
    c_.curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    c_.curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    c_.curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    c_.curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    c_.curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!opts_.ca_file.empty()) c_.curl_easy_setopt(h, CURLOPT_CAINFO, opts_.ca_file.c_str());
    c_.curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024);
    c_.curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
    c_.curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits_.min_rate));
    c_.curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits_.min_rate_window.count()));
    c_.curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    c_.curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
    c_.curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    c_.curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
    c_.curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    c_.curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnXfer);
    c_.curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
    c_.curl_easy_setopt(h, CURLOPT_PREREQDATA, &hop);
    if (c_.curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, OnConnected) != CURLE_OK) {
      // A libcurl older than 7.80 cannot say when it is connected: the idle
      // clock then starts with the request.
      hop.connected = true;
      hop.last_activity = Clock::now();
    }

    if (c.method == "HEAD") {
      c_.curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (c.send_body) {
      c_.curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(c.body.size()));
      c_.curl_easy_setopt(h, CURLOPT_POSTFIELDS, c.body.data());
      if (c.method != "POST") c_.curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, c.method.c_str());
    } else {
      c_.curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
      if (c.method != "GET") c_.curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, c.method.c_str());
    }

    const bool keep_credentials = KeepsCredentials(c.origin, target);
    bool has_agent = false, has_type = false;
    for (const auto& [name, value] : req_.headers) {
      if (name.empty() || name.find_first_of(":\r\n\0 "sv) != std::string::npos)
        return Errorf("invalid header field name %q", name);
      if (value.find_first_of("\r\n\0"sv) != std::string::npos)
        return Errorf("invalid header field value for %q", name);
      const std::string lower = strs::ToLower(name);
      if (IsCredentialHeader(lower) && !keep_credentials) continue;
      if (!c.send_body && (lower == "content-type" || lower == "content-length")) continue;
      has_agent = has_agent || lower == "user-agent";
      has_type = has_type || lower == "content-type";
      // "Name;" is how libcurl sends a header with an empty value.
      headers.Add(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!has_agent) c_.curl_easy_setopt(h, CURLOPT_USERAGENT, opts_.user_agent.c_str());
    if (!has_type) headers.Add("Content-Type:");  // libcurl would add a form type to bodies
    headers.Add("Expect:");                       // no 100-continue round trip for large bodies
    c_.curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
    return Error();
  }

  // Why the transfer loop ended.
  struct Stop {
    bool done = false;  // libcurl finished the transfer, with result rc
    CURLcode rc = CURLE_OK;
    bool deadline = false;
    bool idle = false;
  };

  // Drives the transfer, waking at least every 50 ms to notice cancellation,
  // the deadline and a silent server.
  Stop Run(CURL* h, const Hop& hop) {
    CURLM* m = c_.curl_multi_init();
    c_.curl_multi_add_handle(m, h);
    Stop stop;
    for (;;) {
      int running = 0;
      if (c_.curl_multi_perform(m, &running) != CURLM_OK) {
        stop.done = true;
        stop.rc = CURLE_FAILED_INIT;
        break;
      }
      if (running == 0) {
        stop.done = true;
        int left = 0;
        while (CURLMsg* msg = c_.curl_multi_info_read(m, &left))
          if (msg->msg == CURLMSG_DONE) stop.rc = msg->data.result;
        break;
      }
      if (req_.ctx.Done()) break;
      if (limits_.deadline && sys::Context::Clock::now() >= *limits_.deadline) {
        stop.deadline = true;
        break;
      }
      if (hop.connected && Clock::now() - hop.last_activity >= limits_.idle) {
        stop.idle = true;
        break;
      }
      c_.curl_multi_poll(m, nullptr, 0, 50, nullptr);
    }
    c_.curl_multi_remove_handle(m, h);
    c_.curl_multi_cleanup(m);
    return stop;
  }

  const CurlAPI& c_;
  const Options& opts_;
  const sys::HTTPRequest& req_;
  std::string method_;
  Limits limits_;
};

}  // namespace

Client::Client(Options opts) : opts_(std::move(opts)) {}

Result<sys::HTTPResponse> Client::Do(const sys::HTTPRequest& req) {
  auto chain = StartChain(req);
  if (!chain.ok()) return chain.error();
  Chain& c = *chain;
  const std::string method = c.method;

  const Limits limits = RequestLimits(opts_, req);

  // libcurl is opened at the first request, not at start-up.
  auto curl = Curl();
  if (!curl.ok()) return Errorf("%s: %w", Where(method, c.url), curl.error());
  Exchange ex(**curl, opts_, req, method, limits);
  return RunChain(
      req, c, opts_.max_redirects, [&](const upstream::URL& target) { return ex.Perform(c, target); },
      [&](const upstream::URL&, const std::string& location) { return Resolve(**curl, c.url, location); });
}

std::unique_ptr<sys::HTTPClient> New(Options opts) { return std::make_unique<Client>(std::move(opts)); }

}  // namespace gorvik::httpclient
