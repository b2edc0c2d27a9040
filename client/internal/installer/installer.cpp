#include "client/internal/installer/installer.h"

#include <algorithm>
#include <ostream>

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/version/version.h"

namespace gorvik::installer {
namespace {

// Borrowed objects are held without ownership.
template <class T>
std::shared_ptr<T> Borrow(T& t) {
  return std::shared_ptr<T>(&t, [](T*) {});
}

// Whether a release version is a plain version: a core of "."-separated
// numbers, optionally followed by "-" and a prerelease part.
bool IsVersion(std::string_view v) {
  const std::string_view core = v.substr(0, v.find('-'));
  if (core.empty() || core.front() == '.' || core.back() == '.') return false;
  for (std::size_t i = 0; i < core.size(); ++i) {
    const char c = core[i];
    if (c == '.' ? core[i - 1] == '.' : (c < '0' || c > '9')) return false;
  }
  return true;
}

// Whether a release may be taken as the latest: a stable release with a
// plain version. Prereleases (marked so, or carrying a prerelease part),
// drafts, nightlies and tags such as "latest" install only when named.
bool Stable(const engines::Release& r) { return Marks(r).empty(); }

Result<engines::Release> Pick(const std::vector<engines::Release>& releases, const std::string& id,
                              const std::string& version) {
  if (releases.empty()) return Error::New("installer: no releases available");
  if (version.empty()) {
    const engines::Release* best = nullptr;
    for (const auto& r : releases) {
      if (Stable(r) && (best == nullptr || version::Compare(r.version, best->version) > 0)) best = &r;
    }
    if (best == nullptr) {
      return Errorf(
          "installer: no stable release available (prereleases and tags that are not versions install only when "
          "named, e.g. %s@%s)",
          id, releases.front().version);
    }
    return *best;
  }
  for (const auto& r : releases) {
    if (r.version == version) return r;
  }
  return Errorf("installer: version %s not found", version);
}

}  // namespace

std::vector<std::string> Marks(const engines::Release& r) {
  std::vector<std::string> marks;
  if (r.draft) marks.push_back("draft");
  if (r.prerelease || (IsVersion(r.version) && r.version.find('-') != std::string::npos)) {
    marks.push_back("prerelease");
  }
  const bool saysNightly = strs::ToLower(r.tag + " " + r.name + " " + r.version).find("nightly") != std::string::npos;
  if (saysNightly) {
    marks.push_back("nightly");
  } else if (!IsVersion(r.version)) {
    marks.push_back("not a version");
  }
  return marks;
}

bool UsableVersion(std::string_view v) {
  if (v.empty() || v == "." || v == "..") return false;
  for (unsigned char c : v) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

Option WithConfirmer(download::Confirmer& c) {
  return [&c](Installer& i) { i.confirm_ = Borrow(c); };
}
Option WithFS(sys::FS& fs) {
  return [&fs](Installer& i) { i.fs_ = Borrow(fs); };
}
Option WithClock(const sys::Clock& clock) {
  return [&clock](Installer& i) { i.now_ = Borrow(clock); };
}
Option WithNotices(std::ostream& out) {
  return [&out](Installer& i) { i.notices_ = &out; };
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
  return InstallOrLink(ctx, engine, version, platform, false);
}

Result<Installed> Installer::Update(const sys::Context& ctx, engines::Installer& engine,
                                    const platform::Platform& platform) {
  return InstallOrLink(ctx, engine, "", platform, true);
}

Result<Installed> Installer::InstallOrLink(const sys::Context& ctx, engines::Installer& engine,
                                           const std::string& version, const platform::Platform& platform,
                                           bool linked_is_latest) {
  const std::string id = engine.ID();
  auto releases = engine.ListReleases(ctx);
  if (!releases.ok()) return Errorf("installer: list releases: %w", releases.error());
  auto rel = Pick(*releases, id, version);
  if (!rel.ok()) return rel.error();

  auto st = state::Load(*fs_, layout_.StateFile());
  if (!st.ok()) return st.error();
  if (auto e = st->engines.find(id); e != st->engines.end()) {
    for (const auto& inst : e->second.versions) {
      if (inst.version != rel->version) continue;
      if (!inst.binary.empty() && linked_is_latest) return Installed{inst.version, inst.path, true};
      if (!inst.binary.empty()) {
        return Errorf(
            "installer: %s@%s is linked to %s; gorvik does not install over a linked version (run `gorvik engine "
            "uninstall %s@%s` first to replace it with a download)",
            id, inst.version, inst.binary, id, inst.version);
      }
      return Installed{inst.version, inst.path};
    }
  }
  // The version names a directory below the engine's: a feed must not be
  // able to point it anywhere else.
  if (!UsableVersion(rel->version)) {
    return Errorf("installer: release version %q cannot name an install directory", rel->version);
  }

  auto asset = engine.AssetFor(*rel, platform);
  if (!asset.ok()) return asset.error();
  if (Error e = confirm_->Confirm(ctx, asset->url, Sprintf("%s %s", id, rel->version), asset->size); !e.ok()) return e;
  if (asset->digest.empty() && notices_ != nullptr) {
    *notices_ << Sprintf(
        "note: %s %s publishes no checksum for %s: the download could not be verified against a "
        "published checksum\n",
        id, rel->version, asset->name);
    notices_->flush();
  }

  // Unpacked beside its final place and renamed there only when complete,
  // so a failed install never leaves a half-filled version directory.
  const std::string dir = layout_.EngineVersionDir(id, rel->version);
  const std::string parent = sys::filepath::Dir(dir);
  if (Error e = fs_->MkdirAll(parent, 0755); !e.ok()) return Errorf("installer: %w", e);
  // Staging directories an interrupted install left (of any version) go first.
  auto staging = fsutil::MkdirTemp(*fs_, parent, "." + rel->version + ".staging", ".");
  if (!staging.ok()) return Errorf("installer: %w", staging.error());
  struct Cleanup {
    sys::FS& fs;
    std::string dir;
    ~Cleanup() {
      if (!dir.empty()) fs.RemoveAll(dir).IgnoreError();
    }
  } cleanup{*fs_, *staging};

  auto rec = engine.Install(ctx, *asset, *staging);
  if (!rec.ok()) return rec.error();
  // Whatever lies at the final place is not a recorded install (that was
  // answered above): leftovers of an interrupted run.
  if (Error e = fs_->RemoveAll(dir); !e.ok()) return Errorf("installer: %w", e);
  // A temporary directory is the user's alone; a version directory is as
  // readable as every other directory gorvik makes.
  if (Error e = fs_->Chmod(*staging, 0755); !e.ok()) return Errorf("installer: %w", e);
  // Its files and folders reach the disk before the index points at them:
  // each flushed once, all written first so that they go out together.
  if (Error e = fsutil::SyncTree(*fs_, *staging, true); !e.ok()) return Errorf("installer: %w", e);
  if (Error e = fs_->Rename(*staging, dir); !e.ok()) return Errorf("installer: %w", e);
  cleanup.dir = dir;  // until the index records it
  fs_->SyncDir(parent).IgnoreError();

  // Recorded under the release's version: an asset's file name may spell
  // it differently ("gzdoom-4-14-2-windows.zip" for 4.14.2).
  Installed out{rel->version, dir};
  const std::string at = sys::FormatRFC3339(now_->Now());
  Error err = state::Update(*fs_, layout_.StateFile(), [&](state::State& s) -> Error {
    s.AddInstall(id, state::EngineInstall{out.version, at, out.path, ""});
    if (s.engines[id].current.empty()) s.SetCurrent(id, out.version);
    return Error();
  });
  if (!err.ok()) return err;
  cleanup.dir.clear();
  return out;
}

Error Installer::Uninstall(const engines::Identity& engine, const std::string& version) {
  const std::string id = engine.ID();
  if (!UsableVersion(version)) return Errorf("%q is not a version", version);
  auto st = state::Load(*fs_, layout_.StateFile());
  if (!st.ok()) return st.error();
  auto e = st->engines.find(id);
  if (e == st->engines.end() || std::none_of(e->second.versions.begin(), e->second.versions.end(),
                                             [&](const state::EngineInstall& i) { return i.version == version; })) {
    return Errorf("%s@%s is not installed", id, version);
  }
  // Only gorvik's own directory goes; a linked version's binary lives
  // elsewhere and is never touched. A linked version whose binary was
  // upgraded may keep its directory under the older version's name.
  if (Error e = fs_->RemoveAll(layout_.EngineVersionDir(id, version)); !e.ok()) return e;
  for (const auto& inst : e->second.versions) {
    if (inst.version != version) continue;
    if (auto dir = state::InstallDir(layout_.EnginesDir(), id, inst); dir.ok()) {
      if (Error err = fs_->RemoveAll(*dir); !err.ok()) return err;
    }
  }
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
