// Linking an engine binary that lives elsewhere (a distribution package, an
// AppImage, a self-built binary) as an installed version.
#include "client/internal/engines/engine.h"
#include "client/internal/installer/installer.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"

namespace gorvik::installer {

// Everything that can refuse the link, up to the version check, runs before the first write, so a
// refused binary leaves neither a directory nor a record.
Result<Installed> Installer::Link(const engines::Identity& engine, const std::string& binary,
                                  const std::string& version, sys::Exec& exec) {
  const std::string id = engine.ID();
  if (!sys::filepath::IsAbs(binary)) return Errorf("engine link: \"%s\" is not an absolute path", binary);
  auto info = fs_->Stat(binary);
  if (!info.ok()) return Errorf("engine link: %w", info.error());
  if (!engines::IsExecutable(*fs_, binary)) return Errorf("engine link: %s is not an executable file", binary);

  auto reported = engines::AskVersion(engine, binary, exec);
  if (!reported.ok()) return Errorf("engine link: %w", reported.error());
  std::string v = *reported;
  // A typed version may fill a gap but not contradict the binary: an answer of 0.26.2 with 0.27.0
  // given is an error.
  if (!v.empty() && !version.empty() && v != version) {
    return Errorf("engine link: %s reports version %s, not %s", binary, v, version);
  }
  if (v.empty()) v = version;
  if (v.empty()) {
    return Errorf("engine link: cannot tell the version of %s; pass it with --version <version>", binary);
  }
  // The version becomes a path component below, so "../x" must be stopped here.
  if (!UsableVersion(v)) return Errorf("engine link: version %q cannot name a directory", v);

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
          // The recorded path can differ from dir, because a refreshed record may keep a directory
          // named after its earlier version.
          out.path = inst.path;
          return Error();
        }
        return Errorf("engine link: %s@%s is already installed (uninstall it first)", id, v);
      }
    }
    // Size and time were read before the binary was asked, so a replacement made in between shows
    // up as a change later.
    s.AddInstall(id, state::EngineInstall{v, at, dir, binary, info->size, info->mtime_ns});
    if (s.engines[id].current.empty()) s.SetCurrent(id, v);
    return Error();
  });
  // A directory that was there before may hold the player's files, so it is kept.
  if (!err.ok() && !hadDir) fs_->RemoveAll(dir).IgnoreError();
  if (!err.ok()) return err;
  return out;
}

}  // namespace gorvik::installer
