/*
 * Writes, flushes, hashes and locks files through sys::FS, and clears away temporary files and
 * directories of ended processes. A replacement is written to a temporary file beside the target
 * and renamed over it; the two public writers differ only in whether they flush. Temporary names
 * carry a process ID, which TempPattern writes and TempOwner reads back, so that the sweeps pass
 * over what a running process still uses. CreateTemp and MkdirTemp sweep before they create, so
 * leftovers go away in ordinary use.
 */
#include "client/internal/fsutil/fsutil.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "client/internal/sys/filepath.h"
#include "client/internal/sys/process.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"

namespace gorvik::fsutil {

namespace {

// Flushes waiting at once in SyncFiles: a few more than one per core, as
// each thread mostly waits for the disk.
constexpr std::size_t kSyncThreads = 8;

Error Replace(sys::FS& fs, const std::string& path, std::string_view data, std::uint32_t perm, bool durable) {
  const std::string dir = sys::filepath::Dir(path);
  // Made in path's own directory, since a rename replaces a file atomically only within one
  // filesystem.
  auto tmp = CreateTemp(fs, dir, sys::filepath::Base(path));
  if (!tmp.ok()) return tmp.error();
  std::unique_ptr<sys::File> f = std::move(*tmp);
  const std::string tmp_name = f->Name();
  if (Error e = f->Write(data); !e.ok()) {
    f->Close().IgnoreError();
    fs.Remove(tmp_name).IgnoreError();
    return e;
  }
  // The data must reach the disk before the rename; otherwise a power cut could leave the new name
  // on a file without its contents.
  if (Error e = durable ? f->Sync() : Error(); !e.ok()) {
    f->Close().IgnoreError();
    fs.Remove(tmp_name).IgnoreError();
    return e;
  }
  if (Error e = f->Close(); !e.ok()) {
    fs.Remove(tmp_name).IgnoreError();
    return e;
  }
  // Set while the file still has its temporary name, so that path does not appear with other
  // permissions first.
  if (Error e = fs.Chmod(tmp_name, perm); !e.ok()) {
    fs.Remove(tmp_name).IgnoreError();
    return e;
  }
  Error rerr = fs.Rename(tmp_name, path);
  // A rename that worked has taken the temporary name away, so this cleans up after one that
  // failed.
  if (fs.Stat(tmp_name).ok()) fs.Remove(tmp_name).IgnoreError();
  if (rerr.ok() && durable) fs.SyncDir(dir).IgnoreError();  // best effort: the data itself is already durable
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

Error SyncFile(sys::FS& fs, const std::string& path) {
  auto f = fs.Append(path, 0644);
  // A read-only file: POSIX flushes through any descriptor.
  if (!f.ok()) f = fs.Open(path);
  if (!f.ok()) return f.error();
  Error err = (*f)->Sync();
  // Close runs whatever Sync gave, but its error counts only when the flush succeeded.
  if (Error c = (*f)->Close(); err.ok()) err = c;
  return err;
}

Error SyncFiles(sys::FS& fs, const std::vector<std::string>& paths) {
  // One slot for each path: the threads write without a lock, and the scan at the end finds the
  // first failure in path order, not in time.
  std::vector<Error> errs(paths.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) errs[i] = SyncFile(fs, paths[i]);
  };
  std::vector<std::thread> threads;
  const std::size_t n = std::min<std::size_t>(kSyncThreads, paths.size());
  // Starts at 1 because the calling thread works too: three paths start two threads, one path or
  // none starts no thread.
  for (std::size_t i = 1; i < n; ++i) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  for (Error& e : errs) {
    if (!e.ok()) return e;
  }
  return Error();
}

Error SyncTree(sys::FS& fs, const std::string& root, bool files) {
  std::vector<std::string> dirs;
  // The reversed loop below relies on a directory being listed here before the directories inside
  // it.
  Error err = sys::Walk(fs, root, [&](const std::string& path, bool is_dir) -> Error {
    if (is_dir) {
      dirs.push_back(path);
      return Error();
    }
    if (!files) return Error();
    // Lstat does not follow links, so a link is skipped rather than flushing its target, which may
    // lie outside the tree.
    auto info = fs.Lstat(path);
    if (!info.ok()) return info.error();
    return info->is_symlink ? Error() : SyncFile(fs, path);
  });
  if (!err.ok()) return err;
  // Deepest first: a directory is flushed after everything made in it.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
    if (Error e = fs.SyncDir(*it); !e.ok()) return e;
  }
  return Error();
}

Result<std::string> Sha256File(sys::FS& fs, const std::string& path) {
  auto f = fs.Open(path);
  if (!f.ok()) return f.error();
  digest::Sha256 h;
  // Left unfilled: a small file touches only the pages it is read into.
  constexpr std::size_t kBuf = 1 << 20;
  const auto buf = std::make_unique_for_overwrite<char[]>(kBuf);
  for (;;) {
    auto n = (*f)->Read(buf.get(), kBuf);
    if (!n.ok()) {
      (*f)->Close().IgnoreError();
      return n.error();
    }
    if (*n == 0) break;
    h.Update(std::string_view(buf.get(), *n));
  }
  if (Error err = (*f)->Close(); !err.ok()) return err;
  return h.HexFinal();
}

std::string LockPath(const std::string& dir) { return sys::filepath::Join(dir, ".gorvik.lock"); }

Error WithDirLock(sys::FS& fs, const std::string& dir, const std::function<Error()>& change) {
  if (Error e = fs.MkdirAll(dir, 0755); !e.ok()) return e;
  // The directory has to exist by now, as the lock file lies in it. The lock belongs to this
  // local, so it is held until change has returned.
  auto lock = fs.LockFile(LockPath(dir));
  if (!lock.ok()) return lock.error();
  return change();
}

// For base "a.cfg" in process 42 this gives "a.cfg.tmp-42-*"; the star stands for the random part.
std::string TempPattern(std::string_view base) {
  return std::string(base) + ".tmp-" + std::to_string(sys::CurrentPID()) + "-*";
}

int TempOwner(std::string_view name) {
  // The last marker counts, so a base that itself contains ".tmp-" still works; at 0 there would
  // be no base.
  const auto at = name.rfind(".tmp-");
  if (at == std::string_view::npos || at == 0) return 0;
  std::string_view rest = name.substr(at + 5);
  long long pid = 0;
  std::size_t i = 0;
  // At most ten digits are read, which cannot overflow pid; an eleventh is left at rest[i], where
  // the test for '-' refuses the name.
  for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i < 10; ++i) pid = pid * 10 + (rest[i] - '0');
  // "42-x" stops at i = 2 and gives 42, while "42-" is refused for its missing random part. The i
  // == 0 test also keeps rest[i] from being read when rest is empty.
  if (i == 0 || i >= rest.size() - 1 || rest[i] != '-' || pid <= 0 || pid > 0x7fffffff) return 0;
  return static_cast<int>(pid);
}

std::vector<TempFile> StaleTemps(sys::FS& fs, const std::string& dir, const std::function<bool(int)>& alive) {
  std::vector<TempFile> out;
  auto entries = fs.ReadDir(dir);
  if (!entries.ok()) return out;
  for (const auto& e : *entries) {
    const int pid = e.is_dir ? 0 : TempOwner(e.name);
    // 0 stands for a directory or a name of another form. Without alive, the system is asked about
    // the process.
    if (pid == 0 || (alive ? alive(pid) : sys::ProcessAlive(pid))) continue;
    const std::string path = sys::filepath::Join(dir, e.name);
    auto info = fs.Lstat(path);
    // A file whose size cannot be had, perhaps because it has just gone, is still listed, with
    // size 0.
    out.push_back({path, info.ok() ? info->size : 0});
  }
  return out;
}

std::int64_t RemoveStaleTemps(sys::FS& fs, const std::string& dir, const std::function<bool(int)>& alive) {
  std::int64_t freed = 0;
  for (const auto& t : StaleTemps(fs, dir, alive)) {
    // Another process may be sweeping the same directory, so only what this call removes is
    // counted.
    if (fs.Remove(t.path).ok()) freed += t.size;
  }
  return freed;
}

std::vector<TempFile> StaleTempDirs(sys::FS& fs, const std::string& dir, std::string_view prefix,
                                    const std::function<bool(int)>& alive) {
  std::vector<TempFile> out;
  auto entries = fs.ReadDir(dir);
  if (!entries.ok()) return out;
  for (const auto& e : *entries) {
    const int pid = e.is_dir && strs::HasPrefix(e.name, prefix) ? TempOwner(e.name) : 0;
    if (pid == 0 || (alive ? alive(pid) : sys::ProcessAlive(pid))) continue;
    TempFile t{sys::filepath::Join(dir, e.name), 0};
    sys::Walk(fs, t.path, [&](const std::string& path, bool is_dir) -> Error {
      // A symbolic link adds its own size, not its target's. Entries that cannot be read are
      // passed over, so the sum may be too low.
      if (auto info = fs.Lstat(path); info.ok() && !is_dir) t.size += info->size;
      return Error();
    }).IgnoreError();
    out.push_back(std::move(t));
  }
  return out;
}

// Repeats the test of StaleTempDirs instead of calling it, which spares a walk through each tree
// for a size not needed here.
void RemoveStaleTempDirs(sys::FS& fs, const std::string& dir, std::string_view prefix,
                         const std::function<bool(int)>& alive) {
  auto entries = fs.ReadDir(dir);
  if (!entries.ok()) return;
  for (const auto& e : *entries) {
    const int pid = e.is_dir && strs::HasPrefix(e.name, prefix) ? TempOwner(e.name) : 0;
    if (pid == 0 || (alive ? alive(pid) : sys::ProcessAlive(pid))) continue;
    fs.RemoveAll(sys::filepath::Join(dir, e.name)).IgnoreError();
  }
}

Result<std::string> MkdirTemp(sys::FS& fs, const std::string& dir, std::string_view base,
                              std::string_view sweep_prefix) {
  // sweep_prefix may be shorter than base to clear leftovers of related names too: "a" also
  // matches "ab.tmp-7-x". An empty one matches every name.
  RemoveStaleTempDirs(fs, dir, sweep_prefix);
  return fs.MkdirTemp(dir, TempPattern(base));
}

Result<std::unique_ptr<sys::File>> CreateTemp(sys::FS& fs, const std::string& dir, std::string_view base) {
  // Sweeps the stale files of every base in dir, not just those made for this one.
  RemoveStaleTemps(fs, dir);  // best effort: the count is not needed here
  return fs.CreateTemp(dir, TempPattern(base));
}

}  // namespace gorvik::fsutil
