/*
 * Holds the parts of HTTP message handling that need no socket: field lookup, response bodies,
 * target decoding and Range parsing. Request's accessors share one linear search, which ignores
 * case for headers but not for parameters. A Response carries either text or an open file, and
 * setting one clears the other. SplitTarget cuts a target apart and decodes each piece with
 * PercentDecode, while ParseRange turns a header and a file size into a byte range that lies
 * within the file.
 */
#include "server/http/message.h"

#include <unistd.h>

#include "shared/base/strings.h"

namespace gorvik::server::http {
namespace {

// The first match wins when a name is repeated. The pointer refers into fields and is valid only
// while they are unchanged.
const std::string* Find(const Fields& fields, std::string_view name, bool fold) {
  for (const auto& [k, v] : fields) {
    if (fold ? strs::EqualFoldASCII(k, name) : k == name) return &v;
  }
  return nullptr;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A decimal byte position: digits only, no sign, no overflow.
bool ParsePosition(std::string_view s, std::uint64_t* out) {
  // Nineteen digits always fit in 64 bits, since 9999999999999999999 is below 2^64, so the loop
  // needs no overflow check.
  if (s.empty() || s.size() > 19) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *out = v;
  return true;
}

// A Range header longer than this is not one range anyone needs.
constexpr std::size_t kMaxRangeHeader = 100;

}  // namespace

// An absent header and an empty one both give ""; HasHeader tells them apart.
std::string Request::Header(std::string_view name) const {
  const std::string* v = Find(headers, name, true);
  return v ? *v : "";
}

bool Request::HasHeader(std::string_view name) const { return Find(headers, name, true) != nullptr; }

std::string Request::Param(std::string_view name) const {
  const std::string* v = Find(params, name, false);
  return v ? *v : "";
}

bool Request::HasParam(std::string_view name) const { return Find(params, name, false) != nullptr; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before the new one is taken over. The source is left at
    // -1, so its destructor closes nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

// Replaces the value in place if the name is present in any case, and otherwise appends, so a name
// set only through here appears once.
void Response::SetHeader(std::string_view name, std::string_view value) {
  for (auto& [k, v] : headers) {
    if (strs::EqualFoldASCII(k, name)) {
      v = std::string(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::string(value));
}

void Response::SetContent(std::string text, std::string_view type) {
  body = std::move(text);
  content_type = std::string(type);
  file.reset();
  file_size = 0;
}

void Response::SetFile(File f, std::uint64_t size, std::string_view type) {
  body.clear();
  content_type = std::string(type);
  // The response takes over the descriptor; it is closed when the last copy of the shared pointer
  // goes.
  file = std::make_shared<File>(std::move(f));
  file_size = size;
}

// Hand-written: Beast leaves targets undecoded, and Boost.URL would add a
// compiled library for these few lines.
std::optional<std::string> PercentDecode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      // Two characters must follow the percent sign: "%4" at the end is an error, "%41" is not.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = HexDigit(s[i + 1]);
      int lo = HexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%2F" gives 2 * 16 + 15 = 47, a slash.
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      c = ' ';
    }
    // Refuses a NUL byte whether it came raw or as "%00", since it would cut the string short in C
    // functions such as those that open files.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

// The target is split before decoding, so an encoded "%26" or "%3D" stays part of a name or value.
// On failure the outputs may be partly filled and must not be used.
bool SplitTarget(std::string_view target, std::string* path, Fields* params) {
  auto q = target.find('?');
  // A plus sign stays a plus in the path; it means a space only in the query. Without a question
  // mark, q is npos and the whole target is the path.
  auto decoded = PercentDecode(target.substr(0, q), false);
  if (!decoded) return false;
  *path = std::move(*decoded);
  params->clear();
  if (q == std::string_view::npos) return true;
  for (std::string_view pair : strs::Split(target.substr(q + 1), "&")) {
    if (pair.empty()) continue;
    // Only the first equals sign separates: "a=b=c" gives "a" and "b=c", and a bare "a" gets an
    // empty value.
    auto eq = pair.find('=');
    auto key = PercentDecode(pair.substr(0, eq), true);
    auto value = PercentDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
    if (!key || !value) return false;
    params->emplace_back(std::move(*key), std::move(*value));
  }
  return true;
}

// Syntax it does not accept, including a list of several ranges, gives the default answer; a
// well-formed range that selects no byte is unsatisfiable.
RangeAnswer ParseRange(std::string_view header, std::uint64_t size) {
  std::string_view h = strs::TrimSpace(header);
  if (h.empty() || h.size() > kMaxRangeHeader || !strs::HasPrefix(h, "bytes=")) return {};
  h.remove_prefix(6);
  if (h.find(',') != std::string_view::npos) return {};
  auto dash = h.find('-');
  if (dash == std::string_view::npos) return {};
  std::string_view a = strs::TrimSpace(h.substr(0, dash));
  std::string_view b = strs::TrimSpace(h.substr(dash + 1));
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  if (a.empty()) {
    // "-n": the last n bytes.
    std::uint64_t n = 0;
    if (!ParsePosition(b, &n)) return {};
    if (n == 0) return {.kind = RangeKind::kUnsatisfiable, .range = {}};
    if (size == 0) return {.kind = RangeKind::kUnsatisfiable, .range = {}};
    // Asking for more than there is gives the whole file: "bytes=-500" of 200 bytes starts at 0
    // with length 200.
    n = std::min(n, size);
    return {.kind = RangeKind::kPart, .range = {.first = size - n, .length = n}};
  }
  if (!ParsePosition(a, &first)) return {};
  if (b.empty()) {
    last = size == 0 ? 0 : size - 1;
  } else if (!ParsePosition(b, &last) || last < first) {
    return {};
  }
  // Also catches every range on an empty file, so that size - 1 below cannot wrap around.
  if (first >= size) return {.kind = RangeKind::kUnsatisfiable, .range = {}};
  last = std::min(last, size - 1);
  // Both ends are inclusive: "bytes=100-299" of 250 bytes is cut to last = 249, giving length 150.
  return {.kind = RangeKind::kPart, .range = {.first = first, .length = last - first + 1}};
}

}  // namespace gorvik::server::http
