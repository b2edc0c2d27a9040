/*
 * Imports WAD, PK3 and PK7 add-ons into a store directory and decides which stored one a launch
 * loads. Both paths share the same checks: a name must be bare before it becomes a store path, and
 * the file's first bytes must carry a known signature. ResolveFor looks up the configured defaults
 * and hands them to Resolve, where Effective picks one name by layer and CheckStored tests it
 * against the store. Nothing is cached between calls; the store is read afresh each time.
 */
#include "client/internal/statusbar/statusbar.h"

#include <map>

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::statusbar {

namespace fp = sys::filepath;

namespace {

// The extension of src's last element as written: from its last '.' on,
// where both '/' and '\' end an element; "" when it has none.
std::string ExtOf(const std::string& src) {
  const std::size_t sep = src.find_last_of("/\\");
  const std::string_view last =
      sep == std::string::npos ? std::string_view(src) : std::string_view(src).substr(sep + 1);
  const std::size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(last.substr(dot));
}

bool AcceptedExt(const std::string& ext) {
  const std::string e = strs::ToLower(ext);
  return e == ".wad" || e == ".pk3" || e == ".pk7";
}

// Runs before a name reaches paths.StatusBarFile, so that names such as ".." or "bars/wide.wad"
// cannot lead out of the store directory.
Error CheckBare(const std::string& name) {
  if (!fp::IsPlainName(name)) return Errorf("status bar name %q must be a bare filename", name);
  return Error();
}

Error NotAFile(const std::string& name, const std::string& path) {
  return Errorf("status bar %q in the store is not a file (%s); remove it or rename the file", name, path);
}

// The first bytes of the file at path (fewer when it is shorter).
Result<std::string> Head(sys::FS& fs, const std::string& path) {
  auto f = fs.Open(path);
  if (!f.ok()) return f.error();
  // Eight bytes cover the longest signature CheckContent knows, which has six.
  std::string buf(8, '\0');
  std::size_t got = 0;
  // One Read may return fewer bytes than asked for, so reading goes on until the buffer is full or
  // a read of 0 marks the end of the file.
  while (got < buf.size()) {
    auto n = (*f)->Read(buf.data() + got, buf.size() - got);
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    got += *n;
  }
  (*f)->Close().IgnoreError();
  buf.resize(got);
  return buf;
}

}  // namespace

Error CheckContent(const std::string& name, std::string_view bytes) {
  static constexpr std::string_view kSignatures[] = {
      "IWAD",
      "PWAD",  // a WAD
      std::string_view("PK\x03\x04", 4),
      std::string_view("PK\x05\x06", 4),          // a zip: .pk3
      std::string_view("7z\xbc\xaf\x27\x1c", 6),  // a 7z archive: .pk7
  };
  for (std::string_view sig : kSignatures) {
    // Input shorter than a signature does not match it, so "PK" alone is refused, as is an empty
    // file.
    if (bytes.starts_with(sig)) return Error();
  }
  return Errorf(
      "status bar %q is not a WAD, PK3 or PK7 file: it starts with neither a WAD header nor a zip or 7z signature",
      name);
}

Error CheckStored(sys::FS& fs, const platform::Paths& paths, const std::string& name) {
  if (Error e = CheckBare(name); !e.ok()) return e;
  const std::string path = paths.StatusBarFile(name);
  auto st = fs.Stat(path);
  if (!st.ok()) {
    if (sys::IsNotExist(st.error())) return Errorf("status bar %q not found in store (%s)", name, path);
    return Errorf("status bar %q: %w", name, st.error());
  }
  if (st->is_dir) return NotAFile(name, path);
  auto bytes = Head(fs, path);
  if (!bytes.ok()) return Errorf("status bar %q: %w", name, bytes.error());
  return CheckContent(name, *bytes);
}

bool IsNone(const std::string& value) { return strs::EqualFoldASCII(value, kNone); }

Result<std::string> ImportFile(sys::FS& fs, const platform::Paths& paths, const std::string& src) {
  const std::string ext = ExtOf(src);
  if (!AcceptedExt(ext)) return Errorf("status bar must be a .wad/.pk3/.pk7 file, got %q", ext);
  // The read error goes back unwrapped, so a caller can still test it for a missing file.
  auto data = fs.ReadFile(src);
  if (!data.ok()) return data.error();
  const std::string name = fp::Base(src);
  if (Error e = CheckBare(name); !e.ok()) return e;
  // A text file set as a default would break every launch it applies to.
  if (Error e = CheckContent(src, *data); !e.ok()) return e;
  const std::string target = paths.StatusBarFile(name);
  if (auto st = fs.Stat(target); st.ok()) {
    if (st->is_dir) return NotAFile(name, target);
    // Whole contents are compared, since two different WADs can begin with the same bytes.
    auto have = fs.ReadFile(target);
    if (!have.ok()) return have.error();
    if (*have != *data) return Errorf("a different %q already exists in the status-bar store; rename the file", name);
    return name;  // already there, byte for byte
  } else if (!sys::IsNotExist(st.error())) {
    // Writing goes ahead only when the target is known to be absent. Another Stat failure leaves
    // open whether a file is there, so the import ends.
    return st.error();
  }
  if (Error e = fs.MkdirAll(paths.StatusBarsDir(), 0755); !e.ok()) return e;
  if (Error e = fsutil::WriteFileAtomic(fs, target, *data, 0644); !e.ok()) return e;
  return name;
}

std::pair<std::string, bool> Effective(const std::string& per_wad, const std::string& per_iwad,
                                       const std::string& per_engine, const std::string& global) {
  // Tested before the plain name below, because "None" is also a non-empty string and would
  // otherwise be returned as a file name.
  if (IsNone(per_wad)) return {"", true};
  if (!per_wad.empty()) return {per_wad, true};
  // A default of "none" is an ordinary name here: with per_iwad "none" and global "g.wad" the
  // result is {"none", false}.
  for (const std::string* d : {&per_iwad, &per_engine, &global}) {
    if (!d->empty()) return {*d, false};
  }
  return {"", false};
}

Result<std::optional<std::string>> Resolve(const std::string& per_wad, const std::string& per_iwad,
                                           const std::string& per_engine, const std::string& global,
                                           const platform::Paths& paths, sys::FS& fs) {
  const auto [name, explicitChoice] = Effective(per_wad, per_iwad, per_engine, global);
  if (name.empty()) return std::optional<std::string>();
  // CheckStored makes this check too, but its error is dropped for a default. Done here first, a
  // default such as "../../config/config.toml" is reported instead of skipped.
  if (Error e = CheckBare(name); !e.ok()) return e;
  Error usable = CheckStored(fs, paths, name);
  if (usable.ok()) return std::optional<std::string>(paths.StatusBarFile(name));
  // A default that cannot be used is skipped: it never stops a launch.
  if (!explicitChoice) return std::optional<std::string>();
  return usable;
}

Result<std::optional<std::string>> ResolveFor(const config::Config& cfg, const std::string& per_wad,
                                              const std::string& iwad, const std::string& engine,
                                              const platform::Paths& paths, sys::FS& fs) {
  // A key without an entry gives "", which Effective passes over as an unset layer.
  auto entry = [](const std::map<std::string, std::string>& defaults, const std::string& key) {
    auto it = defaults.find(key);
    return it == defaults.end() ? std::string() : it->second;
  };
  return Resolve(per_wad, entry(cfg.status_bar_by_iwad, iwad), entry(cfg.status_bar_by_engine, engine),
                 cfg.statusbar_default, paths, fs);
}

}  // namespace gorvik::statusbar
