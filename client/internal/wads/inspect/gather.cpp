#include "client/internal/wads/inspect/gather.h"

#include <filesystem>

#include "client/internal/archive/archive.h"
#include "client/internal/fsutil/fsutil.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"

namespace gorvik::inspect {
namespace {

bool IsGatherable(const std::string& ext) {
  return ext == ".wad" || ext == ".zip" || ext == ".pk3" || ext == ".pk7" || ext == ".deh" || ext == ".bex";
}

Error CopyFile(sys::FS& fs, const std::string& source, const std::string& target) {
  auto in = fs.Open(source);
  if (!in.ok()) return in.error();
  fsutil::ReadCloser closer(**in);
  if (Error err = fs.MkdirAll(sys::filepath::Dir(target), 0755); !err.ok()) return err;
  auto out = fs.Create(target, 0644);
  if (!out.ok()) return out.error();
  if (Error err = fsutil::CopyContents(**in, **out); !err.ok()) {
    (*out)->Close().IgnoreError();
    return err;
  }
  return (*out)->Close();
}

Error CopyInto(sys::FS& fs, const std::string& staging, const std::string& source) {
  const std::string target = sys::filepath::Join(staging, sys::filepath::Base(source));
  if (fs.Stat(target).ok()) return Error();
  return CopyFile(fs, source, target);
}

// The last path element's extension, "/" and "\" both counting as separators.
std::string ExtOf(const std::string& path) {
  const auto sep = path.find_last_of("/\\");
  const std::string base = sep == std::string::npos ? path : path.substr(sep + 1);
  const auto dot = base.rfind('.');
  return dot == std::string::npos ? "" : base.substr(dot);
}

}  // namespace

std::string SystemTempDir() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  return ec ? std::string(".") : p.string();
}

Result<std::string> Gatherer::UnpackArchive(const std::string& archive) const {
  auto staging = fsutil::MkdirTemp(fs, temp_dir.empty() ? SystemTempDir() : temp_dir, "gorvik-staged", "gorvik-");
  if (!staging.ok()) return staging.error();
  if (Error err = gatherInto(*staging, archive); !err.ok()) return err;
  return staging;
}

Error Gatherer::gatherInto(const std::string& staging, const std::string& source) const {
  auto info = fs.Stat(source);
  if (!info.ok()) return info.error();
  if (info->is_dir) {
    auto entries = fs.ReadDir(source);
    if (!entries.ok()) return entries.error();
    for (const sys::DirEntry& e : *entries) {
      if (e.is_dir || !IsGatherable(strs::ToLower(ExtOf(e.name)))) continue;
      if (Error err = gatherInto(staging, sys::filepath::Join(source, e.name)); !err.ok()) return err;
    }
    return Error();
  }
  const std::string ext = ExtOf(source);
  const std::string lower = strs::ToLower(ext);
  if (lower == ".7z" || lower == ".rar") return Errorf("unpack: %s archives are not supported", ext);
  if (lower == ".zip") return gatherZip(staging, source);
  if (lower == ".wad" || lower == ".pk3" || lower == ".pk7" || lower == ".deh" || lower == ".bex") {
    return CopyInto(fs, staging, source);
  }
  return looksLikeZip(fs, source) ? gatherZip(staging, source) : CopyInto(fs, staging, source);
}

Error Gatherer::gatherZip(const std::string& staging, const std::string& zip) const {
  auto scratch = fsutil::MkdirTemp(fs, temp_dir.empty() ? SystemTempDir() : temp_dir, "gorvik-unzip", "gorvik-");
  if (!scratch.ok()) return scratch.error();
  struct Cleanup {
    sys::FS& fs;
    std::string dir;
    ~Cleanup() { fs.RemoveAll(dir).IgnoreError(); }
  } cleanup{fs, *scratch};
  if (Error err = archive::UnzipFile(fs, zip, *scratch, false); !err.ok()) return err;
  if (Error err = archive::FlattenSingleSubdir(fs, *scratch); !err.ok()) return err;
  const std::string root = sys::filepath::Clean(*scratch);
  return sys::Walk(fs, root, [&](const std::string& path, bool is_dir) -> Error {
    if (path == root) return Error();
    const std::string rel = path.substr(root.size() + 1);
    const std::string target = sys::filepath::Join(staging, rel);
    if (is_dir) return fs.MkdirAll(target, 0755);
    if (fs.Stat(target).ok()) return Error();
    return CopyFile(fs, path, target);
  });
}

bool looksLikeZip(sys::FS& fs, const std::string& path) {
  auto f = fs.Open(path);
  if (!f.ok()) return false;
  char head[4];
  std::size_t got = 0;
  while (got < sizeof head) {
    auto n = (*f)->Read(head + got, sizeof head - got);
    if (!n.ok() || *n == 0) break;
    got += *n;
  }
  (*f)->Close().IgnoreError();
  if (got < sizeof head || head[0] != 'P' || head[1] != 'K') return false;
  return (head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6) || (head[2] == 7 && head[3] == 8);
}

Result<std::string> hashFile(sys::FS& fs, const std::string& path) {
  if (path.empty()) return std::string();
  return fsutil::Sha256File(fs, path);
}

Result<std::string> HashAndCheckPin(sys::FS& fs, const std::string& path, const std::string& pin) {
  auto got = hashFile(fs, path);
  if (!got.ok()) return got.error();
  if (!pin.empty() && strs::ToLower(pin) != *got) {
    fs.Remove(path).IgnoreError();
    return Errorf("sha256 mismatch for %s: got %s, want %s", path, *got, pin);
  }
  return got;
}

}  // namespace gorvik::inspect
