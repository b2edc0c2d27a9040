/*
 * Serves registered bodies over HTTP so that tests can exercise resumed and interrupted downloads.
 * Both Serve overloads end in one table keyed by path, where a body is a size plus a generator
 * that fills any byte span. Handle looks the path up, settles status and headers, then streams the
 * body in chunks from the generator. The table is guarded by mu_, since tests may change it while
 * requests are being answered.
 */
#include "tests/support/range_server.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace gorvik::testsupport {
namespace {

// The start of an open-ended "bytes=<n>-" range; -1 for anything else.
std::int64_t RangeStart(const std::string& header) {
  constexpr std::string_view kPrefix = "bytes=";
  // The back() test also turns away a bare "bytes=", whose length would make the substr count
  // below wrap. "bytes=40-" gives 40, while "bytes=0-9" and "bytes=-5" give -1 and so get the
  // whole body.
  if (header.rfind(kPrefix, 0) != 0 || header.back() != '-') return -1;
  const std::string digits = header.substr(kPrefix.size(), header.size() - kPrefix.size() - 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoll(digits);
}

constexpr const char* kLastModified = "Tue, 01 Dec 2026 10:00:00 GMT";

}  // namespace

RangeServer::RangeServer(bool ranges) : ranges_(ranges) {}

void RangeServer::Start() {
  srv_.Http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); });
  srv_.Start();
}

void RangeServer::Serve(const std::string& path, std::string content, std::string etag) {
  // Shared because each response copies the generator: the copies use one buffer, which lives on
  // for a running response even if the path is served anew.
  auto data = std::make_shared<std::string>(std::move(content));
  const auto size = static_cast<std::int64_t>(data->size());
  Serve(
      path, size, [data](std::int64_t off, char* out, std::size_t n) { std::memcpy(out, data->data() + off, n); },
      std::move(etag));
}

void RangeServer::Serve(const std::string& path, std::int64_t size, Generator gen, std::string etag) {
  std::lock_guard<std::mutex> l(mu_);
  bodies_[path] = Body{size, std::move(gen), std::move(etag)};
}

void RangeServer::SetETag(const std::string& path, std::string etag) {
  std::lock_guard<std::mutex> l(mu_);
  bodies_[path].etag = std::move(etag);
}

void RangeServer::Handle(const httplib::Request& req, httplib::Response& res) {
  Body body;
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = bodies_.find(req.path);
    if (it == bodies_.end()) {
      res.status = 404;
      return;
    }
    // Copied so that the lock is not held while the body streams, and a later Serve or SetETag
    // leaves this response unchanged.
    body = it->second;
  }
  // httplib would cut the body to the requested range by itself; this
  // server decides, so the parsed ranges are dropped. The request object is
  // the server's own, not const.
  const_cast<httplib::Request&>(req).ranges.clear();
  if (!body.etag.empty()) res.set_header("ETag", body.etag);
  res.set_header("Last-Modified", kLastModified);
  std::int64_t start = 0;
  if (ranges_) {
    res.set_header("Accept-Ranges", "bytes");
    const std::int64_t from = req.has_header("Range") ? RangeStart(req.get_header_value("Range")) : -1;
    const std::string if_range = req.get_header_value("If-Range");
    // An If-Range that matches neither validator means the client's partial copy is stale, so it
    // gets the full body with status 200.
    const bool current = if_range.empty() || if_range == body.etag || if_range == kLastModified;
    if (from >= 0 && current) {
      if (from >= body.size) {
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(body.size));
        return;
      }
      start = from;
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body.size - 1) + "/" +
                                          std::to_string(body.size));
    }
  }
  // Taking the value resets it, so a cut hits one response and the retry runs through. The 404 and
  // 416 returns above leave it armed.
  const std::int64_t cut = cut_after_.exchange(-1);
  auto buf = std::make_shared<std::vector<char>>(1 << 16);
  res.set_content_provider(static_cast<std::size_t>(body.size - start), "application/octet-stream",
                           [body, start, cut, buf](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             std::size_t n = std::min(length, buf->size());
                             if (cut >= 0) {
                               if (static_cast<std::int64_t>(offset) >= cut) return false;  // drop the connection
                               // The cut counts bytes of this response, not file positions. A cut
                               // of 100000 sends 65536, then 34464, then drops the connection
                               // short of the announced length.
                               n = std::min<std::size_t>(n, static_cast<std::size_t>(cut) - offset);
                             }
                             body.gen(start + static_cast<std::int64_t>(offset), buf->data(), n);
                             return sink.write(buf->data(), n);
                           });
}

}  // namespace gorvik::testsupport
