#include "client/internal/httpclient/client.h"

#include <algorithm>
#include <optional>

#include "client/internal/httpclient/curl_api.h"
#include "client/internal/upstream/url.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::httpclient {
namespace {

using namespace std::string_view_literals;

constexpr std::size_t kMaxErrorBody = 1 << 20;

// Header names (lower case) that carry credentials.
bool IsCredentialHeader(std::string_view lower_name) {
  return lower_name == "authorization" || lower_name == "x-gorvik-token" || lower_name == "cookie";
}

bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "GET" -> "Get", as error texts name the operation.
std::string Verb(std::string_view method) {
  if (method.empty()) return "Get";
  return strs::ToUpper(method.substr(0, 1)) + strs::ToLower(method.substr(1));
}

// One request/response exchange (one hop of a redirect chain).
struct Hop {
  const CurlAPI* api = nullptr;
  const sys::HTTPRequest* req = nullptr;
  CURL* h = nullptr;
  sys::HTTPResponse resp;
  bool will_redirect = false;  // decided at the first body byte
  bool decided = false;
  bool stream = false;
  std::int64_t received = 0;
  std::int64_t total = -1;
  Error sink_err;
};

void Decide(Hop& hop) {
  if (hop.decided) return;
  hop.decided = true;
  long status = 0;
  hop.api->curl_easy_getinfo(hop.h, CURLINFO_RESPONSE_CODE, &status);
  hop.resp.status = static_cast<int>(status);
  hop.will_redirect = hop.req->follow_redirects && IsRedirectStatus(status) && !hop.resp.Header("location").empty();
  hop.stream = status >= 200 && status < 300 && hop.req->body_sink != nullptr;
  curl_off_t len = -1;
  if (hop.api->curl_easy_getinfo(hop.h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK && len >= 0)
    hop.total = len;
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const size_t bytes = size * n;
  std::string_view line(data, bytes);
  if (strs::HasPrefix(line, "HTTP/")) {
    hop.resp.headers.clear();  // a new response (after 100 Continue, say)
    return bytes;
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
  Decide(hop);
  if (hop.will_redirect) return bytes;  // a redirect's body is dropped
  const std::string_view chunk(data, bytes);
  const bool ok_status = hop.resp.status >= 200 && hop.resp.status < 300;
  if (hop.stream) {
    if (Error err = hop.req->body_sink(chunk)) {
      hop.sink_err = err;
      return 0;  // aborts the transfer
    }
  } else if (ok_status) {
    hop.resp.body.append(chunk);
  } else if (hop.resp.body.size() < kMaxErrorBody) {
    hop.resp.body.append(chunk.substr(0, kMaxErrorBody - hop.resp.body.size()));
  }
  hop.received += static_cast<std::int64_t>(bytes);
  if (ok_status && hop.req->progress) hop.req->progress(hop.received, hop.total);
  return bytes;
}

int OnXfer(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Hop*>(user)->req->ctx.Done() ? 1 : 0;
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

// The state carried from hop to hop.
struct Chain {
  std::string method;
  std::string url;
  std::string body;
  bool send_body = false;
  upstream::URL origin;
};

using Deadline = std::optional<sys::Context::Clock::time_point>;

class Exchange {
 public:
  Exchange(const CurlAPI& c, const Options& opts, const sys::HTTPRequest& req, std::string verb, Deadline deadline)
      : c_(c), opts_(opts), req_(req), verb_(std::move(verb)), deadline_(deadline) {}

  // Performs one hop. An error is already in the `Get "url": reason` form.
  Result<Hop> Perform(const Chain& c, const upstream::URL& target) {
    const std::string& verb = verb_;
    if (Error cerr = req_.ctx.Err()) return Errorf("%s %q: %w", verb, c.url, cerr);
    CURL* h = c_.curl_easy_init();
    if (h == nullptr) return Errorf("%s %q: cannot start a transfer", verb, c.url);
    Hop hop;
    hop.api = &c_;
    hop.req = &req_;
    hop.h = h;
    SList headers{c_};
    if (Error err = SetUp(h, c, target, hop, headers)) {
      c_.curl_easy_cleanup(h);
      return Errorf("%s %q: %w", verb, c.url, err);
    }
    char errbuf[CURL_ERROR_SIZE] = {};
    c_.curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    const CURLcode rc = Run(h);
    hop.resp.url = c.url;
    if (rc != CURLE_OK || hop.sink_err || req_.ctx.Done() || timed_out_) {
      c_.curl_easy_cleanup(h);
      if (hop.sink_err) return hop.sink_err;
      if (Error cerr = req_.ctx.Err()) return Errorf("%s %q: %w", verb, c.url, cerr);
      if (timed_out_ || rc == CURLE_OPERATION_TIMEDOUT)
        return Errorf("%s %q: %w", verb, c.url, Error::Of(errs::kDeadlineExceeded));
      const std::string reason = errbuf[0] != '\0' ? std::string(errbuf) : c_.curl_easy_strerror(rc);
      return Errorf("%s %q: %s", verb, c.url, reason);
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
    c_.curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    c_.curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
    c_.curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    c_.curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
    c_.curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    c_.curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnXfer);
    c_.curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);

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

    // Credentials go only to the host the caller addressed, and never from
    // https down to plain http.
    const bool same_origin = target.host == c.origin.host && !(c.origin.scheme == "https" && target.scheme != "https");
    bool has_agent = false, has_type = false;
    for (const auto& [name, value] : req_.headers) {
      if (name.empty() || name.find_first_of(":\r\n\0 "sv) != std::string::npos)
        return Errorf("invalid header field name %q", name);
      if (value.find_first_of("\r\n\0"sv) != std::string::npos)
        return Errorf("invalid header field value for %q", name);
      const std::string lower = strs::ToLower(name);
      if (IsCredentialHeader(lower) && !same_origin) continue;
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

  // Drives the transfer, waking at least every 50 ms to notice cancellation
  // and the deadline even while the server is silent.
  CURLcode Run(CURL* h) {
    CURLM* m = c_.curl_multi_init();
    c_.curl_multi_add_handle(m, h);
    CURLcode result = CURLE_OK;
    for (;;) {
      int running = 0;
      if (c_.curl_multi_perform(m, &running) != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        break;
      }
      if (running == 0) {
        int left = 0;
        while (CURLMsg* msg = c_.curl_multi_info_read(m, &left))
          if (msg->msg == CURLMSG_DONE) result = msg->data.result;
        break;
      }
      if (req_.ctx.Done()) {
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      if (deadline_ && sys::Context::Clock::now() >= *deadline_) {
        timed_out_ = true;
        result = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      c_.curl_multi_poll(m, nullptr, 0, 50, nullptr);
    }
    c_.curl_multi_remove_handle(m, h);
    c_.curl_multi_cleanup(m);
    return result;
  }

  const CurlAPI& c_;
  const Options& opts_;
  const sys::HTTPRequest& req_;
  std::string verb_;
  Deadline deadline_;
  bool timed_out_ = false;
};

}  // namespace

Client::Client(Options opts) : opts_(std::move(opts)) {}

Result<sys::HTTPResponse> Client::Do(const sys::HTTPRequest& req) {
  Chain c;
  c.method = req.method.empty() ? "GET" : strs::ToUpper(req.method);
  c.url = req.url;
  c.body = req.body;
  c.send_body = !req.body.empty() || c.method == "POST" || c.method == "PUT" || c.method == "PATCH";
  const std::string verb = Verb(c.method);

  Deadline deadline = req.ctx.Deadline();
  if (req.timeout.count() > 0) {
    const auto t = sys::Context::Clock::now() + req.timeout;
    if (!deadline || t < *deadline) deadline = t;
  }

  auto origin = upstream::ParseURL(c.url);
  if (!origin) return Errorf("%s %q: %w", verb, c.url, origin.error());
  if (origin->scheme != "http" && origin->scheme != "https")
    return Errorf("%s %q: unsupported protocol scheme %q", verb, c.url, origin->scheme);
  if (origin->host.empty()) return Errorf("%s %q: no host in request URL", verb, c.url);
  c.origin = *origin;
  upstream::URL target = *origin;

  // libcurl is opened at the first request, not at start-up.
  auto curl = Curl();
  if (!curl) return Errorf("%s %q: %w", verb, c.url, curl.error());
  Exchange ex(**curl, opts_, req, verb, deadline);
  for (int redirects = 0;; ++redirects) {
    auto hop = ex.Perform(c, target);
    if (!hop) return hop.error();
    if (!hop->will_redirect) return std::move(hop->resp);

    const std::string next = Resolve(**curl, c.url, hop->resp.Header("location"));
    if (next.empty())
      return Errorf("%s %q: failed to follow redirect: bad Location %q", verb, c.url, hop->resp.Header("location"));
    if (redirects >= opts_.max_redirects)
      return Errorf("%s %q: stopped after %d redirects", verb, next, opts_.max_redirects);
    auto parsed = upstream::ParseURL(next);
    if (!parsed) return Errorf("%s %q: %w", verb, next, parsed.error());
    if (parsed->scheme != "http" && parsed->scheme != "https")
      return Errorf("%s %q: unsupported protocol scheme %q", verb, next, parsed->scheme);
    if (req.check_redirect) {
      if (Error err = req.check_redirect(next)) return Errorf("%s %q: %w", verb, next, err);
    }
    const int status = hop->resp.status;
    if ((status == 301 || status == 302 || status == 303) && c.method != "GET" && c.method != "HEAD") {
      c.method = "GET";
      c.body.clear();
      c.send_body = false;
    }
    c.url = next;
    target = *parsed;
  }
}

std::unique_ptr<sys::HTTPClient> New(Options opts) { return std::make_unique<Client>(std::move(opts)); }

}  // namespace gorvik::httpclient
