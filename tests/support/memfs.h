// MemFS: an in-memory filesystem for tests. It keeps a tree of files and
// directories, records every mutating operation in Log(), and can be told to
// fail a chosen operation on a chosen path.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "client/internal/sys/fs.h"

namespace gorvik::sys {

class MemFS : public FS {
 public:
  MemFS();

  Result<FileInfo> Stat(const std::string& path) override;
  Result<FileInfo> Lstat(const std::string& path) override;
  Result<std::unique_ptr<File>> Open(const std::string& path) override;
  Result<std::unique_ptr<File>> Create(const std::string& path, std::uint32_t perm) override;
  Result<std::unique_ptr<File>> Append(const std::string& path, std::uint32_t perm) override;
  Result<std::string> ReadFile(const std::string& path) override;
  Error WriteFile(const std::string& path, std::string_view data, std::uint32_t perm) override;
  Error MkdirAll(const std::string& path, std::uint32_t perm) override;
  Result<std::vector<DirEntry>> ReadDir(const std::string& path) override;
  Error Remove(const std::string& path) override;
  Error RemoveAll(const std::string& path) override;
  Error Rename(const std::string& from, const std::string& to) override;
  Error Chmod(const std::string& path, std::uint32_t perm) override;
  Result<std::unique_ptr<File>> CreateTemp(const std::string& dir, const std::string& pattern) override;
  Result<std::string> MkdirTemp(const std::string& dir, const std::string& pattern) override;
  Error Symlink(const std::string& target, const std::string& link) override;
  Error SyncDir(const std::string& dir) override;
  // Both copy the file's node (logged "clone from to", "link from to"); a
  // later write to one does not show in the other.
  Error Clone(const std::string& from, const std::string& to) override;
  Error Link(const std::string& from, const std::string& to) override;
  // Logged as "lock path" and, on release, "unlock path"; threads wait for
  // each other as with the OS's locks.
  Result<std::unique_ptr<Lock>> LockFile(const std::string& path) override;

  // Test helpers.
  // Every mutating call as "op path" (rename: "rename from to"), in order;
  // File::StartFlush, a hint, as "startflush path".
  std::vector<std::string> Log() const;
  void ClearLog();
  // How many "sync" and "syncdir" entries the log holds: the flushes made.
  int Syncs() const;
  // Makes the next calls of op ("open", "create", "write", "mkdir", "rename",
  // "remove", "chmod", "createtemp", "readdir", "stat", "sync", "close",
  // "read", "seek", "readat", "copyfrom") on path fail with err. An empty
  // path matches any path ("readat" fails reads of at least a byte). Files
  // copy between each other (CopyFrom) through Read and Write; an error
  // tagged errs::kNotSupported on "copyfrom" makes callers copy through
  // their own buffers.
  void FailOn(const std::string& op, const std::string& path, Error err);
  // All regular files and their contents.
  std::map<std::string, std::string> Files() const;
  std::uint32_t ModeOf(const std::string& path) const;
  bool Exists(const std::string& path) const;
  // Paths ever created and later removed (to check that nothing was left).
  std::vector<std::string> AllPaths() const;

 private:
  struct Node {
    bool is_dir = false;
    std::string data;
    std::string link;  // symlink target when non-empty
    std::uint32_t mode = 0;
    std::int64_t mtime = 0;  // a write counter standing in for the clock
  };
  friend class MemFile;
  friend class MemLock;
  struct Holder {
    std::thread::id owner;
    int depth = 0;
  };
  void Unlock(const std::string& path);

  Error Injected(const std::string& op, const std::string& path) const;
  void Record(const std::string& entry);
  Error ParentDirOK(const std::string& op, const std::string& path) const;
  Error WriteBack(const std::string& path, const std::string& data);
  Error CopyNode(const std::string& op, const std::string& from, const std::string& to);

  mutable std::mutex mu_;
  std::map<std::string, Node> nodes_;
  std::vector<std::string> log_;
  std::map<std::pair<std::string, std::string>, Error> fail_;
  unsigned long counter_ = 0;
  std::int64_t writes_ = 0;
  std::map<std::string, Holder> locks_;
  std::condition_variable lock_cv_;
};

}  // namespace gorvik::sys
