// Asking an engine binary for its version.
#include <algorithm>
#include <chrono>
#include <ostream>
#include <streambuf>

#include "client/internal/engines/engine.h"
#include "shared/base/format.h"

namespace gorvik::engines {
namespace {

// Long enough for a cold start from a slow disk; an engine that opens a
// window instead of answering is stopped.
constexpr auto kVersionTimeout = std::chrono::seconds(10);
// Only the start of the answer is looked at.
constexpr std::size_t kVersionOutputCap = 4096;

// An output stream that keeps the first cap bytes written to it and drops
// the rest, so that a binary printing without end costs no memory.
class CappedBuffer : public std::streambuf {
 public:
  explicit CappedBuffer(std::size_t cap) : cap_(cap) {}
  const std::string& Text() const { return text_; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::size_t room = cap_ - text_.size();
    text_.append(s, std::min(room, static_cast<std::size_t>(n)));
    return n;
  }
  int_type overflow(int_type c) override {
    if (c != traits_type::eof() && text_.size() < cap_) text_.push_back(static_cast<char>(c));
    return traits_type::not_eof(c);
  }

 private:
  std::size_t cap_;
  std::string text_;
};

}  // namespace

bool CanAskVersion(const Identity& engine) { return dynamic_cast<const VersionReporter*>(&engine) != nullptr; }

Result<std::string> AskVersion(const Identity& engine, const std::string& binary, sys::Exec& exec) {
  const auto* reporter = dynamic_cast<const VersionReporter*>(&engine);
  if (!reporter) return std::string();
  std::vector<std::string> argv = {binary};
  for (const std::string& a : reporter->VersionArgs()) argv.push_back(a);
  CappedBuffer outBuf(kVersionOutputCap);
  CappedBuffer errBuf(kVersionOutputCap);
  std::ostream out(&outBuf);
  std::ostream err(&errBuf);
  auto [ctx, cancel] = sys::Context::WithTimeout(sys::Context(), kVersionTimeout);
  Error run = exec.Run(ctx, argv, sys::ProcIO{.out = &out, .err = &err, .interactive = false, .ownGroup = true});
  cancel();
  if (!run.ok()) return Errorf("ask %s for its version: %w", binary, run);
  return reporter->VersionFromOutput(outBuf.Text() + "\n" + errBuf.Text());
}

}  // namespace gorvik::engines
