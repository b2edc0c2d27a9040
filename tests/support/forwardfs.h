// A filesystem that passes every call to another one: tests derive from it
// and override the calls they watch or break (fail a rename, stop the
// process at a chosen change).
#pragma once

#include "client/internal/sys/fs.h"

namespace gorvik::testsupport {

// Hands each call with its arguments unchanged to the wrapped filesystem and returns that one's
// answer, so a derived class needs to override only the calls it cares about. Interception covers
// calls made on this object and nothing deeper. If the wrapped filesystem uses one of its own
// methods to do its work, the override here is not reached. File and lock objects come straight
// from the wrapped filesystem too, so to watch reads or writes on an open file, a test must wrap
// the File that Open or Create returns.
class ForwardFS : public sys::FS {
 public:
  explicit ForwardFS(sys::FS& inner) : inner_(inner) {}

  Result<sys::FileInfo> Stat(const std::string& path) override { return inner_.Stat(path); }
  Result<sys::FileInfo> Lstat(const std::string& path) override { return inner_.Lstat(path); }
  Result<std::unique_ptr<sys::File>> Open(const std::string& path) override { return inner_.Open(path); }
  Result<std::unique_ptr<sys::File>> Create(const std::string& path, std::uint32_t perm) override {
    return inner_.Create(path, perm);
  }
  Result<std::string> ReadFile(const std::string& path) override { return inner_.ReadFile(path); }
  Error WriteFile(const std::string& path, std::string_view data, std::uint32_t perm) override {
    return inner_.WriteFile(path, data, perm);
  }
  Error MkdirAll(const std::string& path, std::uint32_t perm) override { return inner_.MkdirAll(path, perm); }
  Result<std::vector<sys::DirEntry>> ReadDir(const std::string& path) override { return inner_.ReadDir(path); }
  Error Remove(const std::string& path) override { return inner_.Remove(path); }
  Error RemoveAll(const std::string& path) override { return inner_.RemoveAll(path); }
  Error Rename(const std::string& from, const std::string& to) override { return inner_.Rename(from, to); }
  Error Chmod(const std::string& path, std::uint32_t perm) override { return inner_.Chmod(path, perm); }
  Result<std::unique_ptr<sys::File>> CreateTemp(const std::string& dir, const std::string& pattern) override {
    return inner_.CreateTemp(dir, pattern);
  }
  Result<std::string> MkdirTemp(const std::string& dir, const std::string& pattern) override {
    return inner_.MkdirTemp(dir, pattern);
  }
  Result<std::unique_ptr<sys::File>> Append(const std::string& path, std::uint32_t perm) override {
    return inner_.Append(path, perm);
  }
  Error Symlink(const std::string& target, const std::string& link) override { return inner_.Symlink(target, link); }
  Error Clone(const std::string& from, const std::string& to) override { return inner_.Clone(from, to); }
  Error Link(const std::string& from, const std::string& to) override { return inner_.Link(from, to); }
  Error SyncDir(const std::string& dir) override { return inner_.SyncDir(dir); }
  Result<std::unique_ptr<sys::Lock>> LockFile(const std::string& path) override { return inner_.LockFile(path); }

 protected:
  // Held by reference, so the wrapped filesystem must outlive this object. It is protected so that
  // an override can do its own part and then pass the call on through it.
  sys::FS& inner_;
};

}  // namespace gorvik::testsupport
