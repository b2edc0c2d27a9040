/*
 * Serves HTTP/1 requests, plain or over TLS, from one event loop and two worker pools. Bind
 * prepares the listener, the pools and the state shared by connections; Run then accepts until
 * Stop. Each connection is a Session that goes from ReadHeader through OnHeader, ReadBody and
 * Dispatch to Answer and Finish, and back to ReadHeader while it is kept alive. Handlers run on a
 * pool thread with their own request and response, and post the result back, so the connection's
 * reads and writes stay on the loop. Pending callbacks hold a shared pointer to the Session; when
 * none is left, it is destroyed and its socket closes.
 */
#include "server/http/server.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>

#include "server/http/pool.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::server::http {
namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using SteadyClock = std::chrono::steady_clock;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Sets the size of one file read, the room in the input buffer beyond the header limit, and the
// size of one read while draining.
constexpr std::size_t kFileChunk = 64 * 1024;
// After an answer that leaves part of a request unread, the rest is read and
// dropped for this long (up to kLingerBytes) before the socket closes, so
// the close does not reset the connection under the answer.
constexpr auto kLinger = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = 256 * 1024;
// Descriptors kept for everything but connections (database, files, logs).
constexpr int kSpareDescriptors = 64;

// Open connections, overall and per peer address.
class ConnectionCounter {
 public:
  // A max_per_address of 0 or less means no limit per address; max_total always applies.
  ConnectionCounter(int max_total, int max_per_address) : max_total_(max_total), max_per_address_(max_per_address) {}

  // Counts one more connection from address; false (nothing counted) when it
  // does not fit.
  bool TryAdd(const std::string& address) {
    std::lock_guard<std::mutex> lock(mu_);
    if (total_ >= max_total_) return false;
    int& n = per_address_[address];
    if (max_per_address_ > 0 && n >= max_per_address_) {
      if (n == 0) per_address_.erase(address);
      return false;
    }
    ++n;
    ++total_;
    return true;
  }

  void Remove(const std::string& address) {
    std::lock_guard<std::mutex> lock(mu_);
    --total_;
    auto it = per_address_.find(address);
    // Dropping the entry at zero keeps the map to addresses that have a connection open now.
    if (it != per_address_.end() && --it->second <= 0) per_address_.erase(it);
  }

 private:
  std::mutex mu_;
  int max_total_;
  int max_per_address_;
  int total_ = 0;
  std::map<std::string, int> per_address_;
};

// What every connection shares; it outlives them all.
struct Shared {
  // Routes are used through raw pointers into opts while handlers run, so opts must not change
  // once connections are served.
  Options opts;
  ConnectionCounter counter;
  net::io_context* ioc = nullptr;
  WorkerPool* general = nullptr;
  WorkerPool* hashing = nullptr;
};

std::string_view Reason(int status) {
  beast::string_view r = bhttp::obsolete_reason(static_cast<bhttp::status>(status));
  return std::string_view(r.data(), r.size());
}

// Header text an answer may carry: no line breaks (no header splitting).
bool SafeHeaderText(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

// The peer's address, an IPv4-mapped IPv6 address written as IPv4.
std::string PeerAddress(const tcp::socket& s) {
  beast::error_code ec;
  auto ep = s.remote_endpoint(ec);
  // A peer that has already gone has no address; such connections are counted together under "".
  if (ec) return "";
  auto a = ep.address();
  // Without this, one IPv4 peer could be counted under two spellings, depending on the kind of
  // socket that accepted it.
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6());
  return a.to_string();
}

// The entries of a coding list ("gzip, chunked"), in lower case.
std::vector<std::string> Codings(std::string_view value) {
  std::vector<std::string> out;
  for (const auto& part : strs::Split(value, ",")) {
    std::string c = strs::ToLower(strs::TrimSpace(part));
    // Empty entries vanish, so "gzip,, chunked" gives "gzip" and "chunked".
    if (!c.empty()) out.push_back(c);
  }
  return out;
}

// One connection, which must already be counted by TryAdd before it is built. It has at most one
// asynchronous operation pending at a time, so its buffers and answer fields need no lock.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
 public:
  // buffer_ takes its size from shared_, so shared_ has to stay declared before it; the parameter
  // shared is already moved from by then.
  Session(std::shared_ptr<Shared> shared, Stream stream, std::string address)
      : shared_(std::move(shared)),
        stream_(std::move(stream)),
        address_(std::move(address)),
        buffer_(shared_->opts.limits.max_header_bytes + kFileChunk) {}

  // Gives back the place taken by TryAdd, however the connection ended.
  ~Session() { shared_->counter.Remove(address_); }

  void Start() {
    if constexpr (std::is_same_v<Stream, TlsStream>) {
      // The handshake has a deadline of its own; ReadHeader sets a new one for the first request.
      Lowest().expires_after(Limits().header_timeout);
      stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
        if (ec) return;  // not TLS, or too slow: nothing to answer
        self->ReadHeader();
      });
    } else {
      ReadHeader();
    }
  }

 private:
  const http::Limits& Limits() const { return shared_->opts.limits; }
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }

  void ReadHeader() {
    // A Beast parser reads a single message, so each request gets a new one; buffer_ stays, as it
    // may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(Limits().max_header_bytes));
    parser_->body_limit(Limits().max_body);
    // On later requests the one deadline covers both the idle wait and the reading of the header.
    Lowest().expires_after(served_ == 0 ? Limits().header_timeout : Limits().keep_alive_timeout);
    bhttp::async_read_header(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return OnReadError(ec);
    const auto& msg = parser_->get();
    if (msg.target().size() > Limits().max_target) return Refuse(414, "request target too long");
    std::size_t fields = 0;
    for (auto it = msg.begin(); it != msg.end(); ++it) ++fields;
    if (fields > Limits().max_header_fields) return Refuse(431, "too many header fields");
    // Only chunked framing is understood, and bodies are taken as sent:
    // a body in any other coding is refused before a byte of it is read.
    std::vector<std::string> transfer;
    for (const auto& f : msg) {
      std::string_view value(f.value().data(), f.value().size());
      if (f.name() == bhttp::field::transfer_encoding) {
        // Collects the codings of all Transfer-Encoding fields in order, so "gzip" in one field
        // and "chunked" in another are judged together as two codings and refused with 501.
        for (auto& c : Codings(value)) transfer.push_back(std::move(c));
      } else if (f.name() == bhttp::field::content_encoding) {
        for (const auto& c : Codings(value)) {
          if (c != "identity") return Refuse(415, "compressed request bodies are not accepted");
        }
      }
    }
    if (!transfer.empty() && transfer != std::vector<std::string>{"chunked"}) {
      return Refuse(501, "transfer coding not supported");
    }
    // A request without a body is complete here, so it waits for no body and gets no 100 Continue.
    if (parser_->is_done()) return Dispatch();
    auto expect = msg.find(bhttp::field::expect);
    if (expect != msg.end() &&
        strs::EqualFoldASCII(strs::TrimSpace(std::string_view(expect->value().data(), expect->value().size())),
                             "100-continue")) {
      // The client may hold back its body until it sees this line. The text is a member because
      // async_write refers to the bytes until it completes.
      continue_ = "HTTP/1.1 100 Continue\r\n\r\n";
      Lowest().expires_after(Limits().write_timeout);
      return net::async_write(stream_, net::buffer(continue_),
                              [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                if (!ec) self->ReadBody();
                              });
    }
    ReadBody();
  }

  void ReadBody() {
    // This is a single deadline for the whole body, not one that restarts with each piece
    // received.
    Lowest().expires_after(Limits().body_timeout);
    bhttp::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->OnReadError(ec);
      self->Dispatch();
    });
  }

  void OnReadError(beast::error_code ec) {
    // Deadlines passed, the peer went away, or the connection broke: there
    // is no one to answer.
    if (ec == beast::error::timeout || ec == bhttp::error::end_of_stream || ec == net::error::eof ||
        ec == net::error::connection_reset || ec == net::error::operation_aborted ||
        ec == bhttp::error::partial_message || ec.category() == net::error::get_ssl_category() ||
        ec == net::ssl::error::stream_truncated) {
      // Returning without starting another operation lets go of the last reference, which closes
      // the connection.
      return;
    }
    if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) {
      return Refuse(431, "request header too large");
    }
    if (ec == bhttp::error::body_limit) return Refuse(413, "request body too large");
    // Whatever is left is taken as input the parser could not accept.
    Refuse(400, "bad request");
  }

  // Answers with an error and closes: what is left of the request is not read.
  void Refuse(int status, std::string_view message) {
    Request req;
    // The request is rebuilt from what the parser has so far, so that the log can show it: at most
    // 200 bytes of target, and a path that is not decoded.
    if (parser_) {
      const auto& msg = parser_->get();
      req.method = std::string(msg.method_string());
      req.target = std::string(msg.target().substr(0, std::min<std::size_t>(msg.target().size(), 200)));
      req.path = req.target.substr(0, req.target.find('?'));
    }
    req.remote_addr = address_;
    Response res;
    shared_->opts.error(res, status, message);
    // Set after the callback, so the status sent does not depend on what the callback put there.
    res.status = status;
    request_done_ = SteadyClock::now();
    Answer(std::move(req), std::move(res), /*close=*/true, /*linger=*/true);
  }

  void Dispatch() {
    request_done_ = SteadyClock::now();
    auto& msg = parser_->get();
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    req.remote_addr = address_;
    for (const auto& f : msg) req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    req.body = std::move(msg.body());
    keep_alive_ = msg.keep_alive();
    http10_ = msg.version() < 11;
    // The target must start with "/", so the "*" and absolute-URL forms get 400 as well.
    if (req.target.empty() || req.target.front() != '/' || !SplitTarget(req.target, &req.path, &req.params)) {
      req.path = req.target.substr(0, req.target.find('?'));
      return Refuse(400, "bad request");
    }
    head_only_ = req.method == "HEAD";
    const Route* route = nullptr;
    // The first matching route wins, so the order of the table matters where an exact path and a
    // prefix overlap.
    for (const Route& r : shared_->opts.routes) {
      // A HEAD request may use a GET route; the handler still sees "HEAD" as the method, and
      // Answer leaves the body out.
      bool method = r.method == req.method || (head_only_ && r.method == "GET");
      if (!method) continue;
      if (!r.prefix && r.path == req.path) {
        route = &r;
        break;
      }
      // The path must be longer than the prefix: for "/files/", the path "/files/a" matches with
      // "a", while "/files/" itself does not.
      if (r.prefix && req.path.size() > r.path.size() && strs::HasPrefix(req.path, r.path)) {
        req.match = req.path.substr(r.path.size());
        route = &r;
        break;
      }
    }
    if (!route) {
      Response res;
      shared_->opts.error(res, 404, "not found");
      res.status = 404;
      return Answer(std::move(req), std::move(res), false, false);
    }
    WorkerPool* pool = route->pool == Pool::kHashing ? shared_->hashing : shared_->general;
    auto shared = shared_;
    // Shared because std::function needs a copyable task, and because the request is still needed
    // for the 503 answer when the pool refuses the task.
    auto req_ptr = std::make_shared<Request>(std::move(req));
    // No read or write is pending while the handler runs, so the stream's deadlines do not limit
    // how long it takes.
    bool queued = pool->TrySubmit([self = this->shared_from_this(), shared, route, req_ptr] {
      auto res = std::make_shared<Response>();
      try {
        route->handler(*req_ptr, *res);
      } catch (...) {
        *res = Response();
        shared->opts.error(*res, 500, "internal server error");
        res->status = 500;
      }
      // Answer touches the stream and the session's fields, so it must run on the loop and not on
      // this worker thread.
      net::post(*shared->ioc,
                [self, req_ptr, res] { self->Answer(std::move(*req_ptr), std::move(*res), false, false); });
    });
    if (!queued) {
      Response busy;
      shared_->opts.error(busy, 503, "the server is busy; try again shortly");
      busy.status = 503;
      busy.SetHeader("Retry-After", "1");
      Answer(std::move(*req_ptr), std::move(busy), false, false);
    }
  }

  // Writes an answer on the event loop, then reads the next request or closes.
  void Answer(Request req, Response res, bool close, bool linger) {
    req_ = std::move(req);
    res_ = std::move(res);
    ++served_;
    // served_ already counts this answer, so with a limit of 100 the 100th answer is the one that
    // announces the close.
    close_ = close || !keep_alive_ || served_ >= Limits().max_requests_per_connection;
    linger_ = linger;
    bool no_body = res_.status == 204 || res_.status == 304 || (res_.status >= 100 && res_.status < 200);
    // For a file this is the size noted when it was opened, not its size now.
    std::uint64_t length = res_.file ? res_.file_size : res_.body.size();
    file_pos_ = 0;
    std::string range_header;
    // Ranges apply to files answered with 200; a text body or another status is sent as it is.
    if (res_.file && res_.status == 200 && (req_.method == "GET" || req_.method == "HEAD")) {
      RangeAnswer r = ParseRange(req_.Header("Range"), res_.file_size);
      if (r.kind == RangeKind::kPart) {
        res_.status = 206;
        file_pos_ = r.range.first;
        length = r.range.length;
        // Content-Range names the last byte inclusively: first 900 and length 100 of 1000 give
        // "bytes 900-999/1000".
        range_header = Sprintf("bytes %d-%d/%d", r.range.first, r.range.first + r.range.length - 1, res_.file_size);
      } else if (r.kind == RangeKind::kUnsatisfiable) {
        // Saved first because replacing res_ drops the file and its size, along with the headers
        // the handler had set.
        auto size = res_.file_size;
        res_ = Response();
        shared_->opts.error(res_, 416, "range not satisfiable");
        res_.status = 416;
        range_header = Sprintf("bytes */%d", size);
        length = res_.body.size();
      }
    }
    // Stays an exclusive end: a part starting at 900 with length 100 runs from 900 up to 1000.
    file_end_ = file_pos_ + length;

    // The header text lives in a member because the write below refers to it after Answer has
    // returned.
    std::string& h = head_;
    h = Sprintf("HTTP/1.1 %d %s\r\n", res_.status, std::string(Reason(res_.status)));
    for (const auto& [k, v] : res_.headers) {
      // A field with an empty name or a line break is left out, and the rest of the answer is
      // still sent.
      if (k.empty() || !SafeHeaderText(k) || !SafeHeaderText(v)) continue;
      h += k + ": " + v + "\r\n";
    }
    if (!res_.content_type.empty() && SafeHeaderText(res_.content_type) && !no_body) {
      h += "Content-Type: " + res_.content_type + "\r\n";
    }
    if (!range_header.empty()) h += "Content-Range: " + range_header + "\r\n";
    if (res_.file || res_.status == 416) h += "Accept-Ranges: bytes\r\n";
    // For HEAD this is still the length a GET would have sent, though the body is dropped below.
    if (!no_body) h += Sprintf("Content-Length: %d\r\n", length);
    if (close_) {
      h += "Connection: close\r\n";
    } else if (http10_) {
      // An HTTP/1.0 client expects a close unless told otherwise; for HTTP/1.1 staying open is the
      // default and needs no header.
      h += "Connection: keep-alive\r\n";
    }
    h += "\r\n";
    bool body = !no_body && !head_only_;
    if (!body) res_.body.clear();
    Lowest().expires_after(Limits().write_timeout);
    if (res_.file && body && res_.status != 416) {
      // The header goes out alone, then WriteFilePart sends the file piece by piece, so a large
      // file is never held in memory whole.
      return net::async_write(stream_, net::buffer(head_),
                              [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                if (ec) return self->Finish(false);
                                self->WriteFilePart();
                              });
    }
    std::array<net::const_buffer, 2> out = {net::buffer(head_), net::buffer(res_.body)};
    net::async_write(stream_, out,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) { self->Finish(!ec); });
  }

  void WriteFilePart() {
    if (file_pos_ >= file_end_) return Finish(true);
    // A file of 153600 bytes goes out as 65536, 65536 and 22528.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kFileChunk, file_end_ - file_pos_));
    chunk_.resize(want);
    ssize_t n = ::pread(res_.file->Fd(), chunk_.data(), want, static_cast<off_t>(file_pos_));
    if (n <= 0) {
      // The file shrank or failed under us: the answer cannot be completed.
      close_ = true;
      linger_ = false;
      return Finish(false);
    }
    file_pos_ += static_cast<std::uint64_t>(n);
    // The deadline restarts for each piece: a long download may go on as long as it moves, while a
    // stalled peer is cut off.
    Lowest().expires_after(Limits().write_timeout);
    net::async_write(stream_, net::buffer(chunk_.data(), static_cast<std::size_t>(n)),
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->Finish(false);
                       self->WriteFilePart();
                     });
  }

  void Finish(bool written) {
    // Called for failed writes too, and before res_ is cleared; it sees the status as sent, such
    // as 206 where the handler had set 200.
    if (shared_->opts.log) {
      shared_->opts.log(req_, res_,
                        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - request_done_));
    }
    res_ = Response();  // closes a served file now
    // After a failed write the client cannot tell where the answer ends, so the connection is
    // dropped instead of reused.
    if (!written) return;
    if (!close_) return ReadHeader();
    Close();
  }

  void Close() {
    beast::error_code ignored;
    // Ends the sending side alone, so the peer sees the end of the answer while its remaining
    // bytes can still be read.
    Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
    if (!linger_) return;
    lingered_ = 0;
    // Set once for the whole drain and not renewed by Drain, so a slow trickle cannot stretch it.
    Lowest().expires_after(kLinger);
    Drain();
  }

  void Drain() {
    chunk_.resize(kFileChunk);
    // Reads below any TLS layer: the bytes are thrown away, so they need no decrypting.
    Lowest().async_read_some(net::buffer(chunk_),
                             [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                               self->lingered_ += n;
                               // The cap is checked after each read; four full reads of 64 KiB
                               // reach it.
                               if (!ec && self->lingered_ < kLingerBytes) self->Drain();
                             });
  }

  std::shared_ptr<Shared> shared_;
  Stream stream_;
  std::string address_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::string continue_;
  int served_ = 0;
  bool keep_alive_ = false;
  bool http10_ = false;
  bool head_only_ = false;
  // When the request was fully read or refused; the duration given to the log counts from here.
  SteadyClock::time_point request_done_;
  // The answer being written.
  Request req_;
  Response res_;
  std::string head_;
  bool close_ = false;
  bool linger_ = false;
  std::uint64_t file_pos_ = 0;
  std::uint64_t file_end_ = 0;
  std::vector<char> chunk_;
  std::size_t lingered_ = 0;
};

// Raises the soft limit on open descriptors to the hard one; the number of
// connections the process can hold.
int ConnectionCapacity() {
  rlimit lim{};
  // With the limit unknown, 1024 is assumed, which leaves 960 connections.
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024 - kSpareDescriptors;
  if (lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &lim);
    (void)::getrlimit(RLIMIT_NOFILE, &lim);
  }
  // Checked before the cast below, so a huge or infinite limit cannot overflow an int.
  if (lim.rlim_cur == RLIM_INFINITY || lim.rlim_cur > (1u << 20)) return 1 << 20;
  // A limit of 1024 gives 960; a limit of 70 would give 6 and is raised to 16.
  return std::max(16, static_cast<int>(lim.rlim_cur) - kSpareDescriptors);
}

}  // namespace

struct Server::Impl {
  // Declared first: destroyed last, after everything that uses it.
  net::io_context ioc{1};
  // Empty when the server speaks plain HTTP; OnAccept picks the kind of session by it.
  std::optional<ssl::context> tls;
  std::unique_ptr<WorkerPool> general;
  std::unique_ptr<WorkerPool> hashing;
  std::shared_ptr<Shared> shared;
  tcp::acceptor acceptor{ioc};
  net::steady_timer accept_pause{ioc};
  int port = 0;
  std::atomic<bool> stopped{false};

  void Accept() {
    // The callback uses a bare this: its operations belong to ioc, which is itself a member of
    // Impl.
    acceptor.async_accept([this](beast::error_code ec, tcp::socket sock) {
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors, or the peer left before it was accepted: wait
        // a moment rather than spin.
        accept_pause.expires_after(std::chrono::milliseconds(50));
        accept_pause.async_wait([this](beast::error_code) { Accept(); });
        return;
      }
      OnAccept(std::move(sock));
      Accept();
    });
  }

  void OnAccept(tcp::socket sock) {
    std::string address = PeerAddress(sock);
    // A connection over a limit is closed without an answer, before any handshake or read is spent
    // on it.
    if (!shared->counter.TryAdd(address)) {
      beast::error_code ignored;
      sock.close(ignored);
      return;
    }
    beast::error_code ignored;
    sock.set_option(tcp::no_delay(true), ignored);
    if (tls) {
      std::make_shared<Session<TlsStream>>(shared, TlsStream(beast::tcp_stream(std::move(sock)), *tls),
                                           std::move(address))
          ->Start();
    } else {
      std::make_shared<Session<PlainStream>>(shared, PlainStream(std::move(sock)), std::move(address))->Start();
    }
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  Stop();
  // Handlers still running post to ioc, so both pools must be finished before the members are
  // destroyed.
  if (impl_->general) impl_->general->Stop();
  if (impl_->hashing) impl_->hashing->Stop();
}

Result<std::unique_ptr<Server>> Server::Bind(Options opts, const std::string& host, int port) {
  auto impl = std::make_unique<Impl>();
  if (!opts.tls_cert.empty()) {
    impl->tls.emplace(ssl::context::tls_server);
    impl->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                           ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    beast::error_code ec;
    impl->tls->use_certificate_chain_file(opts.tls_cert, ec);
    if (!ec) impl->tls->use_private_key_file(opts.tls_key, ssl::context::pem, ec);
    if (ec)
      return Errorf("cannot load the TLS certificate %s and key %s: %s", opts.tls_cert, opts.tls_key, ec.message());
  }
  beast::error_code ec;
  tcp::resolver resolver(impl->ioc);
  auto found = resolver.resolve(host, std::to_string(port), net::ip::resolver_base::passive, ec);
  if (ec || found.empty()) return Errorf("cannot resolve %s: %s", host, ec ? ec.message() : "no address");
  // Only the first address found is listened on, even when the host name has several.
  tcp::endpoint where = found.begin()->endpoint();
  impl->acceptor.open(where.protocol(), ec);
  if (!ec) impl->acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(where, ec);
  if (!ec) impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return Errorf("cannot listen on %s:%d: %s", host, port, ec.message());
  // Asked from the socket because with port 0 the system picks the number.
  impl->port = impl->acceptor.local_endpoint(ec).port();

  Limits& l = opts.limits;
  // Held between 1 and what the descriptor limit allows: a setting of 5000 with a capacity of 960
  // becomes 960.
  l.max_connections = std::max(1, std::min(l.max_connections, ConnectionCapacity()));
  impl->general = std::make_unique<WorkerPool>("http-worker", l.workers, l.queue);
  impl->hashing = std::make_unique<WorkerPool>("http-hashing", l.hashing_workers, l.hashing_queue, true);
  // Copied out because l refers into opts, which is moved into Shared before the counter is built.
  int max_connections = l.max_connections;
  int per_address = l.max_connections_per_address;
  impl->shared = std::shared_ptr<Shared>(new Shared{.opts = std::move(opts),
                                                    .counter = ConnectionCounter(max_connections, per_address),
                                                    .ioc = &impl->ioc,
                                                    .general = impl->general.get(),
                                                    .hashing = impl->hashing.get()});
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

int Server::Port() const { return impl_->port; }

void Server::Run() {
  if (!impl_->stopped) {
    impl_->Accept();
    // Blocks here until Stop; a pending accept keeps the loop from running out of work.
    impl_->ioc.run();
  }
  // Handlers still running finish; queued ones are dropped with their
  // connections.
  impl_->general->Stop();
  impl_->hashing->Stop();
}

void Server::Stop() {
  // Set before the loop is stopped, so a later Run does not accept. If Run is already past its
  // check, ioc.run still returns at once, as a stopped io_context stays stopped.
  impl_->stopped = true;
  net::post(impl_->ioc, [impl = impl_.get()] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
  });
  impl_->ioc.stop();
}

}  // namespace gorvik::server::http
