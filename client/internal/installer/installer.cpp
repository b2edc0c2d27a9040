#include "client/internal/installer/installer.h"

#include <algorithm>

#include "client/internal/state/state.h"
#include "shared/base/format.h"
#include "shared/version/version.h"

namespace gorvik::installer {
namespace {

// Borrowed objects are held without ownership.
template <class T>
std::shared_ptr<T> borrow(T& t) {
  return std::shared_ptr<T>(&t, [](T*) {});
}

Result<engines::Release> pick(const std::vector<engines::Release>& releases, const std::string& version) {
  if (releases.empty()) return Error::New("installer: no releases available");
  if (version.empty()) {
    std::vector<engines::Release> sorted = releases;
    std::stable_sort(sorted.begin(), sorted.end(), [](const engines::Release& a, const engines::Release& b) {
      return version::Compare(a.Version, b.Version) > 0;
    });
    return sorted.front();
  }
  for (const auto& r : releases) {
    if (r.Version == version) return r;
  }
  return Errorf("installer: version %s not found", version);
}

}  // namespace

bool usableVersion(std::string_view v) {
  if (v.empty() || v == "." || v == "..") return false;
  for (unsigned char c : v) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

Option WithConfirmer(download::Confirmer& c) {
  return [&c](Installer& i) { i.confirm_ = borrow(c); };
}
Option WithFS(sys::FS& fs) {
  return [&fs](Installer& i) { i.fs_ = borrow(fs); };
}
Option WithClock(const sys::Clock& clock) {
  return [&clock](Installer& i) { i.now_ = borrow(clock); };
}

Installer New(const platform::Paths& layout, const std::vector<Option>& opts) {
  Installer i;
  i.layout_ = layout;
  i.fs_ = sys::NewOSFS();
  i.now_ = sys::NewOSClock();
  i.confirm_ = std::make_shared<download::AutoApprove>();
  for (const auto& o : opts) o(i);
  return i;
}

Result<Installed> Installer::Install(const sys::Context& ctx, engines::Installer& engine, const std::string& version,
                                     const platform::Platform& platform) {
  const std::string id = engine.ID();
  auto releases = engine.ListReleases(ctx);
  if (!releases) return Errorf("installer: list releases: %w", releases.error());
  auto rel = pick(*releases, version);
  if (!rel) return rel.error();

  auto st = state::Load(*fs_, layout_.StateFile());
  if (!st) return st.error();
  if (auto e = st->engines.find(id); e != st->engines.end()) {
    for (const auto& inst : e->second.versions) {
      if (inst.version == rel->Version) return Installed{inst.version, inst.path};
    }
  }
  // The version names a directory below the engine's: a feed must not be
  // able to point it anywhere else.
  if (!usableVersion(rel->Version)) {
    return Errorf("installer: release version %q cannot name an install directory", rel->Version);
  }

  auto asset = engine.AssetFor(*rel, platform);
  if (!asset) return asset.error();
  if (Error e = confirm_->Confirm(ctx, asset->URL, Sprintf("%s %s", id, rel->Version), asset->Size)) return e;

  const std::string dir = layout_.EngineVersionDir(id, rel->Version);
  auto rec = engine.Install(ctx, *asset, dir);
  if (!rec) return rec.error();

  Installed out;
  out.Version = usableVersion(rec->Version) ? rec->Version : rel->Version;
  out.Path = rec->Dir.empty() ? dir : rec->Dir;
  const std::string at = sys::FormatRFC3339(now_->Now());
  Error err = state::Update(*fs_, layout_.StateFile(), [&](state::State& s) -> Error {
    s.AddInstall(id, state::EngineInstall{out.Version, at, out.Path, ""});
    if (s.engines[id].current.empty()) s.SetCurrent(id, out.Version);
    return Error();
  });
  if (err) return err;
  return out;
}

Error Installer::Uninstall(const engines::Identity& engine, const std::string& version) {
  const std::string id = engine.ID();
  if (!usableVersion(version)) return Errorf("installer.Uninstall: %q is not a version", version);
  auto st = state::Load(*fs_, layout_.StateFile());
  if (!st) return st.error();
  auto e = st->engines.find(id);
  if (e == st->engines.end() || std::none_of(e->second.versions.begin(), e->second.versions.end(),
                                             [&](const state::EngineInstall& i) { return i.version == version; })) {
    return Errorf("installer.Uninstall: %s@%s is not installed", id, version);
  }
  // Only gorvik's own directory goes; a linked version's binary lives
  // elsewhere and is never touched.
  if (Error e = fs_->RemoveAll(layout_.EngineVersionDir(id, version))) return e;
  return state::Update(*fs_, layout_.StateFile(), [&](state::State& s) -> Error {
    s.RemoveInstall(id, version);
    return Error();
  });
}

Error Installer::SetCurrent(const std::string& engine, const std::string& version) {
  return state::Update(*fs_, layout_.StateFile(), [&](state::State& s) -> Error {
    auto e = s.engines.find(engine);
    const bool installed =
        e != s.engines.end() && std::any_of(e->second.versions.begin(), e->second.versions.end(),
                                            [&](const state::EngineInstall& i) { return i.version == version; });
    if (!installed) return Errorf("installer.SetCurrent: %s@%s is not installed", engine, version);
    s.SetCurrent(engine, version);
    return Error();
  });
}

}  // namespace gorvik::installer
