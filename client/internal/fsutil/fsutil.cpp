#include "client/internal/fsutil/fsutil.h"

#include "client/internal/sys/filepath.h"

namespace gorvik::fsutil {

namespace {

Error Replace(sys::FS& fs, const std::string& path, std::string_view data, std::uint32_t perm, bool durable) {
  const std::string dir = sys::filepath::Dir(path);
  auto tmp = fs.CreateTemp(dir, sys::filepath::Base(path) + ".tmp-*");
  if (!tmp) return tmp.error();
  std::unique_ptr<sys::File> f = std::move(*tmp);
  const std::string tmp_name = f->Name();
  if (Error e = f->Write(data)) {
    (void)f->Close();
    (void)fs.Remove(tmp_name);
    return e;
  }
  if (Error e = durable ? f->Sync() : Error()) {
    (void)f->Close();
    (void)fs.Remove(tmp_name);
    return e;
  }
  if (Error e = f->Close()) {
    (void)fs.Remove(tmp_name);
    return e;
  }
  if (Error e = fs.Chmod(tmp_name, perm)) {
    (void)fs.Remove(tmp_name);
    return e;
  }
  Error rerr = fs.Rename(tmp_name, path);
  if (fs.Stat(tmp_name)) (void)fs.Remove(tmp_name);
  if (!rerr && durable) (void)fs.SyncDir(dir);  // best effort: the data itself is already durable
  return rerr;
}

}  // namespace

Error WriteFileAtomic(sys::FS& fs, const std::string& path, std::string_view data, std::uint32_t perm) {
  return Replace(fs, path, data, perm, true);
}

Error ReplaceFile(sys::FS& fs, const std::string& path, std::string_view data, std::uint32_t perm) {
  return Replace(fs, path, data, perm, false);
}

bool Exists(sys::FS& fs, const std::string& path) { return fs.Stat(path).ok(); }

}  // namespace gorvik::fsutil
