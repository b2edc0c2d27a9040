// What a handler of the HTTP layer sees and fills: one parsed request (its
// header and body already held to the layer's limits) and one answer, a text
// or an open regular file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gorvik::server::http {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;       // "GET", "POST", ... as sent
  std::string target;       // the request target as sent
  std::string path;         // the target's path, percent-decoded
  std::string match;        // for a prefix route: the path after the prefix
  Fields params;            // the query, percent-decoded, in order
  Fields headers;           // as sent, in order
  std::string body;         // decoded (chunked bodies joined)
  std::string remote_addr;  // the peer's address

  // The first header of that name (any letter case); "" when there is none.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // The first query parameter of that name; "" when there is none.
  std::string Param(std::string_view name) const;
  bool HasParam(std::string_view name) const;
};

// An open file owned by the answer that serves it (closed with it).
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

struct Response {
  int status = 200;
  Fields headers;  // besides Content-Type, Content-Length and Connection
  std::string content_type;
  std::string body;
  // When set, the body is this file's first file_size bytes instead.
  std::shared_ptr<File> file;
  std::uint64_t file_size = 0;

  // Replaces a header of that name (any letter case) or adds it.
  void SetHeader(std::string_view name, std::string_view value);
  void SetContent(std::string text, std::string_view type);
  void SetFile(File f, std::uint64_t size, std::string_view type);
};

// Percent-decodes s; "+" stays "+" (paths) unless plus_is_space (queries).
// nullopt for a malformed escape or a decoded NUL.
std::optional<std::string> PercentDecode(std::string_view s, bool plus_is_space);
// Splits a target into its decoded path and query parameters; false when
// either does not decode.
bool SplitTarget(std::string_view target, std::string* path, Fields* params);

// One byte range of a body of a known size: the first byte and the length.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

enum class RangeKind {
  kWhole,          // no range, or one the layer ignores (several, malformed, too long): the whole body
  kPart,           // one satisfiable range
  kUnsatisfiable,  // one range wholly past the end: 416
};

struct RangeAnswer {
  RangeKind kind = RangeKind::kWhole;
  ByteRange range;
};

// Reads a Range header for a body of size bytes. Only a single range in
// bytes is served; several ranges are answered with the whole body once, so
// that a request can never make the answer larger than the body.
RangeAnswer ParseRange(std::string_view header, std::uint64_t size);

}  // namespace gorvik::server::http
