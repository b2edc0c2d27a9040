// Linking an engine binary that lives elsewhere (a distribution package, an
// AppImage, a self-built binary) as an installed version.
#include <algorithm>
#include <chrono>
#include <sstream>
#include <streambuf>

#include "client/internal/engines/engine.h"
#include "client/internal/installer/installer.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"

namespace gorvik::installer {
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
  const std::string& text() const { return text_; }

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

// What the binary reports as its version: "" when the adapter does not know
// how to ask or the answer names none.
Result<std::string> askVersion(const engines::Identity& engine, const std::string& binary, sys::Exec& exec) {
  const auto* reporter = dynamic_cast<const engines::VersionReporter*>(&engine);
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
  if (!run.ok()) return Errorf("engine link: ask %s for its version: %w", binary, run);
  return reporter->VersionFromOutput(outBuf.text() + "\n" + errBuf.text());
}

}  // namespace

Result<Installed> Installer::Link(const engines::Identity& engine, const std::string& binary,
                                  const std::string& version, sys::Exec& exec) {
  const std::string id = engine.ID();
  if (!sys::filepath::IsAbs(binary)) return Errorf("engine link: %q is not an absolute path", binary);
  auto info = fs_->Stat(binary);
  if (!info.ok()) return Errorf("engine link: %w", info.error());
  if (!engines::IsExecutable(*fs_, binary)) return Errorf("engine link: %s is not an executable file", binary);

  auto reported = askVersion(engine, binary, exec);
  if (!reported.ok()) return reported.error();
  std::string v = *reported;
  if (!v.empty() && !version.empty() && v != version) {
    return Errorf("engine link: %s reports version %s, not %s", binary, v, version);
  }
  if (v.empty()) v = version;
  if (v.empty()) {
    return Errorf("engine link: cannot tell the version of %s; pass it with --version <version>", binary);
  }
  if (!usableVersion(v)) return Errorf("engine link: version %q cannot name a directory", v);

  const std::string dir = layout_.EngineVersionDir(id, v);
  const std::string at = sys::FormatRFC3339(now_->Now());
  // gorvik's own directory for the version is made first and, when it was
  // not there, taken away again if the record cannot be saved.
  const bool hadDir = fs_->Stat(dir).ok();
  if (Error e = fs_->MkdirAll(dir, 0755); !e.ok()) return Errorf("engine link: %w", e);
  Installed out{v, dir};
  Error err = state::Update(*fs_, layout_.StateFile(), [&](state::State& s) -> Error {
    if (auto e = s.engines.find(id); e != s.engines.end()) {
      for (const auto& inst : e->second.versions) {
        if (inst.version != v) continue;
        if (inst.binary == binary) {
          out.Path = inst.path;
          return Error();
        }
        return Errorf("engine link: %s@%s is already installed (uninstall it first)", id, v);
      }
    }
    s.AddInstall(id, state::EngineInstall{v, at, dir, binary});
    if (s.engines[id].current.empty()) s.SetCurrent(id, v);
    return Error();
  });
  if (!err.ok() && !hadDir) fs_->RemoveAll(dir).IgnoreError();
  if (!err.ok()) return err;
  return out;
}

}  // namespace gorvik::installer
