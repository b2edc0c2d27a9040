#include "client/internal/platform/linebuf.h"

namespace gorvik::platform {
namespace {

// Text held beyond this is written even without a line end.
constexpr std::size_t kMaxHeld = 64 * 1024;

// The length of s without an unfinished UTF-8 sequence at its end.
std::size_t CompleteUTF8(std::string_view s) {
  std::size_t start = s.size();
  // A sequence is at most 4 bytes: look back over at most 3 continuations.
  for (int back = 0; back < 4 && start > 0; ++back) {
    const auto c = static_cast<unsigned char>(s[start - 1]);
    --start;
    if ((c & 0xC0) != 0x80) {
      const std::size_t want = c < 0x80             ? 1
                               : (c & 0xE0) == 0xC0 ? 2
                               : (c & 0xF0) == 0xE0 ? 3
                               : (c & 0xF8) == 0xF0 ? 4
                                                    : 1;
      return s.size() - start >= want ? s.size() : start;
    }
  }
  return s.size();  // not UTF-8 at its end: nothing to wait for
}

}  // namespace

LineBuf::~LineBuf() {
  std::lock_guard lock(mu_);
  WriteUpTo(held_.size());
}

bool LineBuf::WriteUpTo(std::size_t n) {
  if (n == 0) return true;
  const bool ok = sink_(std::string_view(held_).substr(0, n));
  held_.erase(0, n);
  return ok;
}

LineBuf::int_type LineBuf::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize LineBuf::xsputn(const char* s, std::streamsize n) {
  std::lock_guard lock(mu_);
  held_.append(s, static_cast<std::size_t>(n));
  std::size_t end = held_.rfind('\n');
  end = end == std::string::npos ? 0 : end + 1;
  if (held_.size() > kMaxHeld) end = CompleteUTF8(held_);
  return WriteUpTo(end) ? n : 0;
}

int LineBuf::sync() {
  std::lock_guard lock(mu_);
  return WriteUpTo(CompleteUTF8(held_)) ? 0 : -1;
}

}  // namespace gorvik::platform
