// The Windows HTTP client on WinHTTP, with the redirect, header and
// credential rules of the libcurl client: redirects are followed here (the
// library's own following is off) so that credentials (Authorization,
// X-Gorvik-Token, Cookie) go only to the host the request was addressed to,
// and never from https down to http. Certificates are always verified
// against the system's store (Options::ca_file is not used here).
#include <windows.h>
// after windows.h
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "client/internal/httpclient/client.h"
#include "client/internal/httpclient/rules.h"
#include "client/internal/httpclient/winhttp_message_windows.h"
#include "client/internal/sys/wide_windows.h"
#include "client/internal/upstream/url.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::httpclient {
namespace {

using namespace std::string_view_literals;

struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
};

// The absolute address of a Location value relative to base (RFC 3986,
// section 5.2; dot segments of a relative path are removed).
std::string ResolveReference(const upstream::URL& base, const std::string& location) {
  auto ref = upstream::ParseURL(location);
  if (!ref.ok()) return "";
  // Another scheme is left for CheckRedirect to refuse by name.
  if (!ref->scheme.empty() && ref->scheme != "http" && ref->scheme != "https") return location;
  if (!ref->scheme.empty()) return ref->IsAbs() ? ref->String() : "";
  upstream::URL out = base;
  out.fragment = ref->fragment;
  if (strs::HasPrefix(location, "//")) {
    out.host = ref->host;
    out.port = ref->port;
    out.userinfo = ref->userinfo;
    out.path = ref->path;
    out.query = ref->query;
    return out.String();
  }
  if (ref->path.empty()) {
    if (!ref->query.empty() || strs::HasPrefix(location, "?")) out.query = ref->query;
    return out.String();
  }
  std::string path = ref->path;
  if (path[0] != '/') {
    const auto slash = base.path.rfind('/');
    path = (slash == std::string::npos ? "/" : base.path.substr(0, slash + 1)) + path;
  }
  std::vector<std::string> segs;
  std::size_t i = 1;
  while (i <= path.size()) {
    const auto next = path.find('/', i);
    const std::string seg = path.substr(i, next == std::string::npos ? std::string::npos : next - i);
    const bool last = next == std::string::npos;
    if (seg == "..") {
      if (!segs.empty()) segs.pop_back();
      if (last) segs.emplace_back();
    } else if (seg == ".") {
      if (last) segs.emplace_back();
    } else {
      segs.push_back(seg);
    }
    if (last) break;
    i = next + 1;
  }
  std::string joined;
  for (const auto& s : segs) joined += "/" + s;
  out.path = joined.empty() ? "/" : joined;
  out.query = ref->query;
  return out.String();
}

struct Hop {
  sys::HTTPResponse resp;
  bool will_redirect = false;
};

// Closes the request handle when the context is cancelled: closing is how a
// blocking WinHTTP call is interrupted from another thread. Deadlines are
// enforced by the request's own timeouts (see Wait).
class Watchdog {
 public:
  Watchdog(const sys::Context& ctx, HINTERNET request)
      : thread_([this, &ctx, request] {
          for (;;) {
            {
              std::unique_lock<std::mutex> l(mu_);
              cv_.wait_for(l, std::chrono::milliseconds(20), [this] { return stop_; });
              if (stop_) return;
              if (!ctx.Done()) continue;
              fired_ = true;
            }
            WinHttpCloseHandle(request);
            return;
          }
        }) {}
  ~Watchdog() {
    (void)Disarm();  // whether it had fired no longer matters
    thread_.join();
  }
  // Stops the watchdog; whether it closed (or is closing) the handle, which
  // the caller then must not close.
  bool Disarm() {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
    cv_.notify_all();
    return fired_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false, fired_ = false;
  std::thread thread_;
};

void ParseHeaders(const std::wstring& raw, sys::HTTPResponse& resp) {
  const std::string text = sys::win::Narrow(raw);
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + pos, end - pos);
    pos = end + 2;
    if (strs::HasPrefix(line, "HTTP/")) {
      resp.headers.clear();
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    resp.headers.emplace_back(strs::ToLower(strs::TrimSpace(line.substr(0, colon))),
                              std::string(strs::TrimSpace(line.substr(colon + 1))));
  }
}

class Exchange {
 public:
  Exchange(HINTERNET session, const Options& opts, const sys::HTTPRequest& req, std::string verb, Limits limits)
      : session_(session), opts_(opts), req_(req), verb_(std::move(verb)), limits_(limits) {}

  Result<Hop> Perform(const Chain& c, const upstream::URL& target) {
    if (Error cerr = req_.ctx.Err(); !cerr.ok()) return Errorf("%s %q: %w", verb_, upstream::Redact(c.url), cerr);
    const bool tls = target.scheme == "https";
    INTERNET_PORT port = tls ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    if (!target.port.empty()) port = static_cast<INTERNET_PORT>(std::stoi(target.port));
    const std::string host = target.HostPort();
    Handle conn;
    conn.h = WinHttpConnect(session_, sys::win::Widen(target.host).c_str(), port, 0);
    if (conn.h == nullptr) return Fail(c, GetLastError(), Phase::kConnect, host);
    std::string object = target.path.empty() ? "/" : target.path;
    if (!target.query.empty()) object += "?" + target.query;
    HINTERNET request =
        WinHttpOpenRequest(conn.h, sys::win::Widen(c.method).c_str(), sys::win::Widen(object).c_str(), nullptr,
                           WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, tls ? WINHTTP_FLAG_SECURE : 0);
    if (request == nullptr) return Fail(c, GetLastError(), Phase::kConnect, host);
    if (Error err = SetUp(request, c, target); !err.ok()) {
      WinHttpCloseHandle(request);
      return Errorf("%s %q: %w", verb_, upstream::Redact(c.url), err);
    }
    Result<Hop> hop = Error();
    bool closed = false;
    {
      Watchdog dog(req_.ctx, request);
      hop = Transfer(request, c, host);
      closed = dog.Disarm();
    }
    if (Error cerr = req_.ctx.Err(); !cerr.ok()) {
      if (!closed) WinHttpCloseHandle(request);
      return Errorf("%s %q: %w", verb_, upstream::Redact(c.url), cerr);
    }
    if (!closed) WinHttpCloseHandle(request);
    return hop;
  }

 private:
  // Which wait a WinHTTP call that failed was in: connecting (name lookup,
  // connection, TLS handshake, sending the request) or receiving.
  enum class Phase { kConnect, kReceive };

  Error Fail(const Chain& c, DWORD code, Phase phase, const std::string& host) {
    const std::string where = Sprintf("%s %q", verb_, upstream::Redact(c.url));
    // Wine reports the socket's WSAETIMEDOUT (10060) where Windows says ERROR_WINHTTP_TIMEOUT.
    const bool timed_out = code == ERROR_WINHTTP_TIMEOUT || code == 10060;
    const bool past_deadline = limits_.deadline && sys::Context::Clock::now() >= *limits_.deadline;
    const bool deadline_wait = phase == Phase::kConnect ? connect_by_deadline_ : receive_by_deadline_;
    if (past_deadline || (timed_out && deadline_wait))
      return Errorf("%s: %w", where, Error::Of(errs::kDeadlineExceeded));
    if (timed_out && phase == Phase::kConnect)
      return Errorf("%s: %w", where, ConnectTimeoutError(host, limits_.connect));
    if (timed_out) return Errorf("%s: %w", where, IdleTimeoutError(host, limits_.idle));
    return Errorf("%s: %s", where, WinHTTPMessage(code));
  }

  // A wait of at most limit, shortened to what is left before the deadline
  // (by_deadline then says so): closing the handle from the watchdog does
  // not interrupt a blocked call everywhere (Wine).
  int Wait(std::chrono::milliseconds limit, bool& by_deadline) const {
    long long ms = limit.count();
    by_deadline = false;
    if (limits_.deadline) {
      const long long left = std::max<long long>(
          1, std::chrono::duration_cast<std::chrono::milliseconds>(*limits_.deadline - sys::Context::Clock::now())
                     .count() +
                 1);
      if (left < ms) {
        ms = left;
        by_deadline = true;
      }
    }
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
  }

  // The receive waits from now on: the idle timeout, or what is left of the
  // request's time when that is shorter.
  void ArmReceive(HINTERNET request) {
    DWORD ms = static_cast<DWORD>(Wait(limits_.idle, receive_by_deadline_));
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &ms, sizeof ms);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &ms, sizeof ms);
  }

  Error SetUp(HINTERNET request, const Chain& c, const upstream::URL& target) {
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
    DWORD no_cookies = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &no_cookies, sizeof no_cookies);
    const int connect_ms = Wait(limits_.connect, connect_by_deadline_);
    bool send_by_deadline = false;
    const int send_ms = Wait(limits_.idle, send_by_deadline);
    connect_by_deadline_ = connect_by_deadline_ || send_by_deadline;
    const int receive_ms = Wait(limits_.idle, receive_by_deadline_);
    WinHttpSetTimeouts(request, connect_ms, connect_ms, send_ms, receive_ms);
    ArmReceive(request);

    const bool same_origin = KeepsCredentials(c.origin, target);
    bool has_agent = false, has_auth = false;
    std::wstring lines;
    for (const auto& [name, value] : req_.headers) {
      if (name.empty() || name.find_first_of(":\r\n\0 "sv) != std::string::npos)
        return Errorf("invalid header field name %q", name);
      if (value.find_first_of("\r\n\0"sv) != std::string::npos)
        return Errorf("invalid header field value for %q", name);
      const std::string lower = strs::ToLower(name);
      if (IsCredentialHeader(lower) && !same_origin) continue;
      if (!c.send_body && (lower == "content-type" || lower == "content-length")) continue;
      has_agent = has_agent || lower == "user-agent";
      has_auth = has_auth || lower == "authorization";
      lines += sys::win::Widen(name + ": " + value + "\r\n");
    }
    if (!has_agent) lines += sys::win::Widen("User-Agent: " + opts_.user_agent + "\r\n");
    // A user name and password written in the address go as Basic
    // credentials to that address (libcurl does the same on its own).
    if (const std::string basic = BasicAuthFromAddress(target); !has_auth && !basic.empty())
      lines += sys::win::Widen("Authorization: " + basic + "\r\n");
    if (!lines.empty() && !WinHttpAddRequestHeaders(request, lines.c_str(), static_cast<DWORD>(-1L),
                                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
      return Error::New(WinHTTPMessage(GetLastError()));
    return Error();
  }

  Result<Hop> Transfer(HINTERNET request, const Chain& c, const std::string& host) {
    const DWORD body_len = c.send_body ? static_cast<DWORD>(c.body.size()) : 0;
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            body_len ? const_cast<char*>(c.body.data()) : WINHTTP_NO_REQUEST_DATA, body_len, body_len,
                            0))
      return Fail(c, GetLastError(), Phase::kConnect, host);
    ArmReceive(request);
    if (!WinHttpReceiveResponse(request, nullptr)) return Fail(c, GetLastError(), Phase::kReceive, host);
    Hop hop;
    hop.resp.url = c.url;
    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
    hop.resp.status = static_cast<int>(status);
    size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (size > 0) {
      std::wstring raw(size / sizeof(wchar_t), L'\0');
      if (WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                              WINHTTP_NO_HEADER_INDEX)) {
        raw.resize(size / sizeof(wchar_t));
        ParseHeaders(raw, hop.resp);
      }
    }
    hop.will_redirect =
        req_.follow_redirects && IsRedirectStatus(hop.resp.status) && !hop.resp.Header("location").empty();
    if (hop.will_redirect || c.method == "HEAD") return hop;  // a redirect's body is dropped

    std::int64_t total = -1;
    if (const std::string len = hop.resp.Header("content-length"); !len.empty()) {
      try {
        total = std::stoll(len);
      } catch (...) {
        total = -1;
      }
    }
    const std::string where = Sprintf("%s %q", verb_, upstream::Redact(c.url));
    const bool ok_status = hop.resp.status >= 200 && hop.resp.status < 300;
    // A declared length over the cap is refused before any of the body is read.
    if (ok_status && limits_.max_body > 0 && total > limits_.max_body)
      return Errorf("%s: %w", where, BodyTooLargeError(host, limits_.max_body));
    if (req_.on_head) {
      if (Error err = req_.on_head(hop.resp); !err.ok()) return err;
    }
    const bool stream = ok_status && req_.body_sink != nullptr;
    const auto keep = static_cast<std::size_t>(ErrorBodyKeep(limits_.max_body));
    std::int64_t received = 0;
    std::string buf(256 * 1024, '\0');
    // WinHTTP has no minimum rate: a sender trickling a byte now and then
    // never trips its receive timeout.
    RateFloor floor(limits_.min_rate, limits_.min_rate_window, RateFloor::Clock::now());
    for (;;) {
      ArmReceive(request);
      // Asked first how much has arrived, so that a read returns what is
      // there instead of waiting to fill the buffer (as Wine's does).
      DWORD avail = 0;
      if (!WinHttpQueryDataAvailable(request, &avail)) return Fail(c, GetLastError(), Phase::kReceive, host);
      if (avail == 0) break;
      DWORD n = 0;
      if (!WinHttpReadData(request, buf.data(), std::min(avail, static_cast<DWORD>(buf.size())), &n))
        return Fail(c, GetLastError(), Phase::kReceive, host);
      if (n == 0) break;
      if (limits_.deadline && sys::Context::Clock::now() >= *limits_.deadline)
        return Errorf("%s: %w", where, Error::Of(errs::kDeadlineExceeded));
      if (!floor.Add(n, RateFloor::Clock::now()))
        return Errorf("%s: %w", where, TooSlowError(host, limits_.min_rate, limits_.min_rate_window));
      const std::string_view chunk(buf.data(), n);
      if (!ok_status) {
        // Enough of an error page is kept to explain it; the rest is not read.
        hop.resp.body.append(chunk.substr(0, keep - std::min(keep, hop.resp.body.size())));
        if (hop.resp.body.size() >= keep) return hop;
        continue;
      }
      received += n;
      if (limits_.max_body > 0 && received > limits_.max_body)
        return Errorf("%s: %w", where, BodyTooLargeError(host, limits_.max_body));
      if (stream) {
        if (Error err = req_.body_sink(chunk); !err.ok()) return err;
      } else {
        hop.resp.body.append(chunk);
      }
      if (req_.progress) req_.progress(received, total);
    }
    // WinHTTP ends a body cut off by a closed connection as if it were whole.
    if (ok_status && total >= 0 && received < total)
      return Errorf("%s: the connection closed after %d of %d bytes", where, received, total);
    return hop;
  }

  HINTERNET session_;
  const Options& opts_;
  const sys::HTTPRequest& req_;
  std::string verb_;
  Limits limits_;
  // Whether the connect or receive wait was shortened to the deadline: a
  // timeout of that wait is the deadline passing.
  bool connect_by_deadline_ = false;
  bool receive_by_deadline_ = false;
};

// One WinHTTP session for the process; requests open their own handles.
HINTERNET Session() {
  static HINTERNET session = [] {
    HINTERNET s =
        WinHttpOpen(L"gorvik", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (s == nullptr)
      s = WinHttpOpen(L"gorvik", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (s != nullptr) {
      DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
      if (!WinHttpSetOption(s, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        WinHttpSetOption(s, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
      }
    }
    return s;
  }();
  return session;
}

}  // namespace

Client::Client(Options opts) : opts_(std::move(opts)) {}

Result<sys::HTTPResponse> Client::Do(const sys::HTTPRequest& req) {
  auto chain = StartChain(req);
  if (!chain.ok()) return chain.error();
  Chain& c = *chain;
  const std::string method = c.method;
  const std::string verb = Verb(method);
  HINTERNET session = Session();
  if (session == nullptr) return Errorf("%s %q: %s", verb, upstream::Redact(c.url), WinHTTPMessage(GetLastError()));
  Exchange ex(session, opts_, req, verb, RequestLimits(opts_, req));
  return RunChain(
      req, c, opts_.max_redirects, [&](const upstream::URL& target) { return ex.Perform(c, target); },
      [](const upstream::URL& target, const std::string& location) { return ResolveReference(target, location); });
}

std::unique_ptr<sys::HTTPClient> New(Options opts) { return std::make_unique<Client>(std::move(opts)); }

}  // namespace gorvik::httpclient
