// An output stream buffer that hands its sink whole lines: the Windows
// console shows a character written a byte at a time as replacement
// characters, so text reaches it a line (or a flushed prompt) at a time and a
// UTF-8 sequence is never split between two writes.
#pragma once

#include <functional>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

namespace gorvik::platform {

class LineBuf : public std::streambuf {
 public:
  // sink writes one piece of UTF-8 text; false when it failed.
  explicit LineBuf(std::function<bool(std::string_view)> sink) : sink_(std::move(sink)) {}
  ~LineBuf() override;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  // Writes what is held, but an unfinished UTF-8 sequence at its end.
  int sync() override;

 private:
  bool WriteUpTo(std::size_t n);

  std::function<bool(std::string_view)> sink_;
  std::mutex mu_;
  std::string held_;
};

}  // namespace gorvik::platform
