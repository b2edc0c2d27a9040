// The WAD catalog on disk: <Config>/wads/<name>.toml records, the files
// under <Data>/wads/<name>, and the state index entries.
#include <utility>

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/namedfile/namedfile.h"
#include "client/internal/play/wiring/wiring.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/wads/name.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::play::wiring {

namespace fp = sys::filepath;

Error CheckWADName(const std::string& name) {
  if (name.empty()) return Errorf("invalid WAD name %q: empty", name);
  if (wads::CanonicalName(name) != name) {
    return Errorf("invalid WAD name %q: use lower-case letters, digits and single hyphens", name);
  }
  return Error();
}

Error CheckTypedName(const std::string& name) {
  if (name.empty()) return Errorf("invalid WAD name %q: empty", name);
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':' || c == '.') {
      return Errorf("invalid WAD name %q: a WAD name is one plain name (no '/', '\\', ':' or '.')", name);
    }
  }
  static const char* const kDevices[] = {"con", "prn", "aux", "nul"};
  const std::string lower = strs::ToLower(name);
  bool device = false;
  for (const char* dev : kDevices) device = device || lower == dev;
  if (lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '0' &&
      lower[3] <= '9') {
    device = true;
  }
  if (device) return Errorf("invalid WAD name %q: reserved for a device", name);
  return Error();
}

std::string Catalog::Dir(const std::string& name) { return paths_.WADDataDir(name); }

Result<std::optional<wads::Metadata>> Catalog::Exists(const std::string& name) {
  auto file = namedfile::Resolve(fs_, paths_.WADsDir(), name, ".toml");
  if (!file.ok()) {
    if (file.error().Is(errs::kNotExist)) return std::optional<wads::Metadata>();
    return file.error();
  }
  auto m = wads::Load(fs_, *file);
  if (!m.ok()) return m.error();
  return std::optional<wads::Metadata>(std::move(*m));
}

Result<wads::Metadata> Catalog::Read(const std::string& name) {
  auto file = namedfile::Resolve(fs_, paths_.WADsDir(), name, ".toml");
  if (!file.ok()) return file.error();
  return wads::Load(fs_, *file);
}

namespace {

// Whether a stored record is the same WAD as a new one: the same archive
// bytes; without a digest on either side (a local folder), the same place.
bool SameWAD(const wads::Metadata& stored, const wads::Metadata& m) {
  if (!stored.source.sha256.empty() && !m.source.sha256.empty()) return stored.source.sha256 == m.source.sha256;
  return !stored.source.url.empty() && stored.source.url == m.source.url;
}

// The new record with what the user set on the stored one kept: fields
// inspection only guesses (title, engine, its version, IWAD) lose to what the
// stored record says, and fields only a player sets are carried over.
wads::Metadata KeepUserFields(const wads::Metadata& stored, wads::Metadata m) {
  for (auto [from, to] : {std::pair{&stored.title, &m.title},
                          {&stored.author, &m.author},
                          {&stored.year, &m.year},
                          {&stored.launch.engine, &m.launch.engine},
                          {&stored.launch.iwad, &m.launch.iwad}}) {
    if (!from->empty()) *to = *from;
  }
  if (!stored.launch.engine.empty()) m.launch.engine_version = stored.launch.engine_version;
  m.authors = stored.authors;
  m.description = stored.description;
  m.warp = stored.warp;
  m.gameplay = stored.gameplay;
  m.engine_overrides = stored.engine_overrides;
  m.launch.complevel = stored.launch.complevel;
  m.launch.extra_args = stored.launch.extra_args;
  m.launch.statusbar = stored.launch.statusbar;
  return m;
}

}  // namespace

// The name is chosen under the lock of the records' directory, which every
// commit takes: a name is free when no record holds it and no data
// directory of that name exists, and taking it creates that directory before
// the lock is let go, so no two commits ever choose the same free name.
// Files move outside the lock (they may be copied across file systems).
Result<Catalog::Reservation> Catalog::Reserve(const std::string& name, const wads::Metadata& m) {
  Reservation r;
  Error err = fsutil::WithDirLock(fs_, paths_.WADsDir(), [&]() -> Error {
    for (int n = 1;; ++n) {
      const std::string candidate = n == 1 ? name : Sprintf("%s-%d", name, n);
      if (Error e = CheckWADName(candidate); !e.ok()) return e;
      auto stored = Exists(candidate);
      if (!stored.ok()) {
        return Errorf(
            "catalog: %q is already taken by a record that cannot be read (%w); repair it with `gorvik wad "
            "edit %s` or remove it with `gorvik wad remove %s`",
            candidate, stored.error(), candidate, candidate);
      }
      const std::string dir = paths_.WADDataDir(candidate);
      if (*stored) {
        if (!SameWAD(**stored, m)) continue;
        r.name = candidate;
        return fs_.MkdirAll(dir, 0755);
      }
      // A directory without a record is another commit's, still moving its
      // files, or what a failed one left: either way not this WAD's.
      if (auto st = fs_.Lstat(dir); st.ok() || !sys::IsNotExist(st.error())) continue;
      if (Error e = fs_.MkdirAll(dir, 0755); !e.ok()) return e;
      r.name = candidate;
      r.fresh = true;
      return Error();
    }
  });
  if (!err.ok()) return err;
  return r;
}

Result<std::string> Catalog::Commit(const std::string& staging, const std::string& name, const wads::Metadata& in) {
  if (Error e = CheckWADName(name); !e.ok()) return e;
  auto r = Reserve(name, in);
  if (!r.ok()) return r.error();
  const std::string target = r->name;
  const std::string dir = paths_.WADDataDir(target);
  const std::string file = paths_.WADFile(target);
  wads::Metadata m = in;
  m.name = target;
  bool recorded = false;
  std::vector<std::string> changed;
  Error err = MoveInto(staging, dir, changed);
  // The record may point at the files only once they and their directory
  // entries are on disk; a new directory's own entry is in its parent.
  if (r->fresh) changed.push_back(fp::Dir(dir));
  for (std::size_t i = 0; err.ok() && i < changed.size(); ++i) err = fs_.SyncDir(changed[i]);
  // The record is written under the lock again, keeping what the user set
  // on the stored one as it is now (a `wad statusbar set` or `wad edit` may
  // have changed it while the files were moved).
  if (err.ok()) {
    err = fsutil::WithDirLock(fs_, fp::Dir(file), [&]() -> Error {
      auto now = wads::Load(fs_, file);
      if (!now.ok() && !sys::IsNotExist(now.error())) return now.error();
      if (now.ok()) {
        if (!SameWAD(*now, m)) return Errorf("catalog: %s now holds another WAD; nothing was recorded", file);
        m = KeepUserFields(*now, std::move(m));
      }
      recorded = true;
      return wads::Save(fs_, file, m);
    });
  }
  if (err.ok()) {
    err = state::Update(fs_, paths_.StateFile(), [&](state::State& st) {
      st.AddWad({target, dir, m.source.sha256});
      return Error();
    });
  }
  if (!err.ok() && r->fresh) {
    // A new name that did not make it into the catalog leaves nothing
    // behind: not its record, not its directory.
    if (recorded) fs_.Remove(file).IgnoreError();
    fs_.RemoveAll(dir).IgnoreError();
  }
  if (!err.ok()) return err;
  return target;
}

// Moves every entry of the directory from into the directory to.
Error Catalog::MoveInto(const std::string& from, const std::string& to, std::vector<std::string>& changed) {
  auto entries = fs_.ReadDir(from);
  if (!entries.ok()) return entries.error();
  if (!entries->empty()) changed.push_back(to);
  for (const auto& e : *entries) {
    const std::string src = fp::Join(from, e.name);
    const std::string dst = fp::Join(to, e.name);
    auto existing = fs_.Stat(dst);
    if (e.is_dir) {
      if (existing.ok() && existing->is_dir) {
        if (Error err = MoveInto(src, dst, changed); !err.ok()) return err;  // folders merge
        continue;
      }
      if (existing.ok()) return Errorf("catalog: cannot replace file %s with a folder", dst);
      // A folder moved whole brings entries made in staging, never flushed.
      if (fs_.Rename(src, dst).ok()) {
        if (Error err = fsutil::SyncTree(fs_, dst, false); !err.ok()) return err;
        continue;
      }
      if (Error err = fs_.MkdirAll(dst, 0755); !err.ok()) return err;
      if (Error err = MoveInto(src, dst, changed); !err.ok()) return err;
      continue;
    }
    if (existing.ok() && existing->is_dir) return Errorf("catalog: cannot replace folder %s with a file", dst);
    if (fs_.Rename(src, dst).ok()) continue;
    if (Error err = CopyAndRemove(src, dst); !err.ok()) return err;
  }
  return Error();
}

// Across file systems: the bytes go to a temporary file beside the target,
// which replaces the target only once it is complete, so a failure never
// leaves a truncated file in the catalog.
Error Catalog::CopyAndRemove(const std::string& from, const std::string& to) {
  {
    auto in = fs_.Open(from);
    if (!in.ok()) return Errorf("catalog: move %s: %w", from, in.error());
    auto out = fs_.CreateTemp(fp::Dir(to), ".gorvik-move-*");
    if (!out.ok()) return Errorf("catalog: move %s: %w", from, out.error());
    const std::string tmp = (*out)->Name();
    Error err = fsutil::CopyContents(**in, **out);
    if (err.ok()) err = (*out)->Sync();
    if (Error c = (*out)->Close(); err.ok()) err = c;
    (*in)->Close().IgnoreError();
    if (err.ok()) err = fs_.Chmod(tmp, 0644);
    if (err.ok()) err = fs_.Rename(tmp, to);
    if (!err.ok()) {
      fs_.Remove(tmp).IgnoreError();
      return Errorf("catalog: move %s: %w", from, err);
    }
  }
  return fs_.Remove(from);
}

}  // namespace gorvik::play::wiring
