#include "client/internal/wads/inspect/gather.h"

#include <string_view>
#include <vector>

#include "client/internal/archive/archive.h"
#include "client/internal/fsutil/fsutil.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/ospath.h"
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
  auto out = fs.Create(target, 0644);
  if (!out.ok()) return out.error();
  Error err = fsutil::CopyContents(**in, **out);
  if (err.ok()) err = (*out)->Sync();
  if (Error c = (*out)->Close(); err.ok()) err = c;
  return err;
}

// Puts source's bytes at target, writing none where the filesystem allows:
// a clone sharing its blocks, or, for gorvik's own downloads (below
// link_dir), a second name of the same file; else a copy. The file is
// flushed to disk once: a download was when it was fetched.
Error PlaceFile(sys::FS& fs, const std::string& source, const std::string& target, const std::string& link_dir) {
  if (Error err = fs.MkdirAll(sys::filepath::Dir(target), 0755); !err.ok()) return err;
  if (fs.Clone(source, target).ok()) return fsutil::SyncFile(fs, target);
  if (!link_dir.empty() && sys::filepath::Within(link_dir, source) && fs.Link(source, target).ok()) return Error();
  return CopyFile(fs, source, target);
}

Error CopyInto(sys::FS& fs, const std::string& staging, const std::string& source, const std::string& link_dir) {
  const std::string target = sys::filepath::Join(staging, archive::SafeName(sys::filepath::Base(source)));
  if (fs.Stat(target).ok()) return Error();
  return PlaceFile(fs, source, target, link_dir);
}

// The last path element's extension, "/" and "\" both counting as separators.
std::string ExtOf(const std::string& path) {
  const auto sep = path.find_last_of("/\\");
  const std::string base = sep == std::string::npos ? path : path.substr(sep + 1);
  const auto dot = base.rfind('.');
  return dot == std::string::npos ? "" : base.substr(dot);
}

}  // namespace

std::string SystemTempDir() { return sys::TempDir(); }

Result<std::string> Gatherer::UnpackArchive(const std::string& archive) const {
  auto staging = fsutil::MkdirTemp(fs, temp_dir.empty() ? SystemTempDir() : temp_dir, "gorvik-staged", "gorvik-");
  if (!staging.ok()) return staging.error();
  if (Error err = GatherInto(*staging, archive); !err.ok()) {
    fs.RemoveAll(*staging).IgnoreError();
    return err;
  }
  return staging;
}

Error Gatherer::GatherInto(const std::string& staging, const std::string& source) const {
  auto info = fs.Stat(source);
  if (!info.ok()) return info.error();
  if (info->is_dir) {
    auto entries = fs.ReadDir(source);
    if (!entries.ok()) return entries.error();
    for (const sys::DirEntry& e : *entries) {
      if (e.is_dir || !IsGatherable(strs::ToLower(ExtOf(e.name)))) continue;
      if (Error err = GatherInto(staging, sys::filepath::Join(source, e.name)); !err.ok()) return err;
    }
    return Error();
  }
  const std::string lower = strs::ToLower(ExtOf(source));
  if (lower == ".zip") return GatherZip(staging, source);
  if (lower == ".wad" || lower == ".pk3" || lower == ".pk7" || lower == ".deh" || lower == ".bex") {
    return CopyInto(fs, staging, source, link_dir);
  }
  // Other names are taken by what the file holds; a .7z or .rar that holds
  // neither is tried as one, so that the reason is given.
  archive::Kind kind = Sniff(fs, source);
  if (kind == archive::Kind::kUnknown && (lower == ".7z" || lower == ".rar")) kind = archive::Kind::k7z;
  switch (kind) {
    case archive::Kind::kZip:
      return GatherZip(staging, source);
    case archive::Kind::k7z:
    case archive::Kind::kRar:
      return Gather7zOrRar(staging, source);
    case archive::Kind::kUnknown:
      break;
  }
  return CopyInto(fs, staging, source, link_dir);
}

Error Gatherer::Gather7zOrRar(const std::string& staging, const std::string& path) const {
  return GatherArchive(staging, [&](const std::string& scratch, const archive::Limits& limits) -> Error {
    if (Error err = archive::Unpack7zOrRar(fs, path, scratch, limits); !err.ok()) {
      const archive::Kind kind = Sniff(fs, path);
      const char* what = kind == archive::Kind::kRar  ? "a RAR archive"
                         : kind == archive::Kind::k7z ? "a 7-Zip archive"
                                                      : "not a 7-Zip or RAR archive";
      return Errorf("unpack %s (%s): %w", sys::filepath::Base(path), what, err);
    }
    return Error();
  });
}

Error Gatherer::GatherZip(const std::string& staging, const std::string& zip) const {
  return GatherArchive(staging, [&](const std::string& scratch, const archive::Limits& limits) {
    return archive::UnzipFile(fs, zip, scratch, false, limits);
  });
}

Error Gatherer::GatherArchive(const std::string& staging, const Unpacker& unpack) const {
  archive::Limits limits;
  limits.max_bytes = max_bytes;
  // Every unpacked file is flushed before it is used: the disk starts on
  // each as soon as it is written, and the flushes at the end find little
  // left to do.
  limits.start_flush = true;
  auto present = fs.ReadDir(staging);
  if (!present.ok()) return present.error();
  if (present->empty()) return UnpackInto(staging, unpack, limits);

  // Files already gathered stay: the archive goes to a scratch directory
  // beside staging first, and only names staging lacks are moved over.
  auto scratch = fsutil::MkdirTemp(fs, temp_dir.empty() ? SystemTempDir() : temp_dir, "gorvik-unzip", "gorvik-");
  if (!scratch.ok()) return scratch.error();
  struct Cleanup {
    sys::FS& fs;
    std::string dir;
    ~Cleanup() { fs.RemoveAll(dir).IgnoreError(); }
  } cleanup{fs, *scratch};
  if (Error err = unpack(*scratch, limits); !err.ok()) return err;
  if (Error err = archive::FlattenSingleSubdir(fs, *scratch); !err.ok()) return err;
  const std::string root = sys::filepath::Clean(*scratch);
  std::vector<std::string> moved;
  Error err = sys::Walk(fs, root, [&](const std::string& path, bool is_dir) -> Error {
    if (path == root) return Error();
    // Extraction wrote every name as its safe name already.
    const std::string target = sys::filepath::Join(staging, path.substr(root.size() + 1));
    if (is_dir) return fs.MkdirAll(target, 0755);
    if (fs.Stat(target).ok()) return Error();
    // The scratch directory lies beside staging: a rename moves the
    // unpacked file without writing it again.
    if (fs.Rename(path, target).ok()) {
      moved.push_back(target);
      return Error();
    }
    return CopyFile(fs, path, target);
  });
  if (!err.ok()) return err;
  return fsutil::SyncFiles(fs, moved);
}

// An empty staging directory takes the archive's files where they are
// unpacked, none moved; a failure leaves it empty again.
Error Gatherer::UnpackInto(const std::string& staging, const Unpacker& unpack, const archive::Limits& limits) const {
  Error err = unpack(staging, limits);
  if (err.ok()) err = archive::FlattenSingleSubdir(fs, staging);
  std::vector<std::string> files;
  if (err.ok()) {
    err = sys::Walk(fs, staging, [&](const std::string& path, bool is_dir) -> Error {
      if (is_dir) return Error();
      auto info = fs.Lstat(path);
      if (!info.ok()) return info.error();
      if (!info->is_symlink) files.push_back(path);  // a link is an entry, no data
      return Error();
    });
  }
  if (err.ok()) err = fsutil::SyncFiles(fs, files);
  if (!err.ok()) {
    if (auto entries = fs.ReadDir(staging); entries.ok()) {
      for (const sys::DirEntry& e : *entries) fs.RemoveAll(sys::filepath::Join(staging, e.name)).IgnoreError();
    }
  }
  return err;
}

archive::Kind Sniff(sys::FS& fs, const std::string& path) {
  auto f = fs.Open(path);
  if (!f.ok()) return archive::Kind::kUnknown;
  char head[archive::kSniffBytes];
  std::size_t got = 0;
  while (got < sizeof head) {
    auto n = (*f)->Read(head + got, sizeof head - got);
    if (!n.ok() || *n == 0) break;
    got += *n;
  }
  (*f)->Close().IgnoreError();
  return archive::Sniff(std::string_view(head, got));
}

Result<std::string> HashFile(sys::FS& fs, const std::string& path) {
  if (path.empty()) return std::string();
  return fsutil::Sha256File(fs, path);
}

Result<std::string> HashAndCheckPin(sys::FS& fs, const std::string& path, const std::string& pin) {
  auto got = HashFile(fs, path);
  if (!got.ok()) return got.error();
  if (!pin.empty() && strs::ToLower(pin) != *got) {
    fs.Remove(path).IgnoreError();
    return Errorf("sha256 mismatch for %s: got %s, want %s", path, *got, pin);
  }
  return got;
}

}  // namespace gorvik::inspect
