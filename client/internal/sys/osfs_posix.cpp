// The POSIX filesystem.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <linux/fs.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "client/internal/sys/filepath.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/osfs.h"
#include "client/internal/sys/process.h"
#include "shared/base/format.h"

namespace gorvik::sys {
namespace {

// Builds "<op> <path>: <reason>" and tags the kinds that callers test for. ENOTDIR counts as not
// existing, because a path that runs through a plain file leads nowhere. The errno value is passed
// in, so a caller must read it before making another call that could change it.
Error PathErr(std::string_view op, const std::string& path, int e) {
  std::string reason = std::strerror(e);
  // "Permission denied" becomes "permission denied" to read on after the colon; a reason starting
  // with two capitals is left alone.
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' &&
      !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z'))
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  std::string msg = Sprintf("%s %s: %s", op, path, reason);
  if (e == ENOENT || e == ENOTDIR) return Error::Tagged(std::move(msg), errs::kNotExist);
  if (e == EEXIST) return Error::Tagged(std::move(msg), errs::kExist);
  return Error::New(std::move(msg));
}

// Owns one descriptor; fd_ is -1 once Close has run.
class OSFile : public File {
 public:
  OSFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  // An error from this close is lost, so a writer that cares must call Close itself.
  ~OSFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& Name() const override { return name_; }
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    for (;;) {
      const ssize_t r = ::read(fd_, buf, n);
      // May be fewer bytes than asked for; 0 means the end of the file.
      if (r >= 0) return static_cast<std::size_t>(r);
      if (errno != EINTR) return PathErr("read", name_, errno);
    }
  }
  Error Write(std::string_view data) override {
    // write may take just part of the data: if 4 of 10 bytes go out, the next round sends the
    // other 6. A signal before the first byte simply repeats the call.
    while (!data.empty()) {
      const ssize_t r = ::write(fd_, data.data(), data.size());
      if (r < 0) {
        if (errno == EINTR) continue;
        return PathErr("write", name_, errno);
      }
      data.remove_prefix(static_cast<std::size_t>(r));
    }
    return Error();
  }
  Result<std::size_t> ReadAt(char* buf, std::size_t n, std::int64_t offset) override {
    for (;;) {
      // pread leaves the file position alone, so this does not disturb a sequence of Read calls.
      const ssize_t r = ::pread(fd_, buf, n, static_cast<off_t>(offset));
      if (r >= 0) return static_cast<std::size_t>(r);
      if (errno != EINTR) return PathErr("read", name_, errno);
    }
  }
  Result<std::size_t> CopyFrom(File& src, std::size_t n) override {
#ifdef __linux__
    // Null for another kind of File, which has no descriptor to hand to the kernel; the base class
    // then does the copy.
    auto* from = dynamic_cast<OSFile*>(&src);
    struct stat st {};
    // Only between regular files, and not from files whose size the system
    // does not know (those of /proc and /sys say 0 yet have bytes to read).
    if (from != nullptr && ::fstat(from->fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      for (;;) {
        // The null offsets make the kernel use and advance both files' own positions, as a read
        // and a write would. It may copy fewer than n bytes, so the caller goes by the count
        // returned.
        const ssize_t r = ::copy_file_range(from->fd_, nullptr, fd_, nullptr, n, 0);
        if (r >= 0) return static_cast<std::size_t>(r);
        if (errno == EINTR) continue;
        // Kernels, filesystems and file modes that cannot: the caller copies
        // through a buffer.
        if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) break;
        return PathErr("copy " + from->name_ + " to", name_, errno);
      }
    }
#endif
    // A refused copy_file_range has moved no bytes, so this starts from the same positions.
    return File::CopyFrom(src, n);
  }
  Error Seek(std::int64_t offset) override {
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0 ? Error() : PathErr("seek", name_, errno);
  }
  Error Sync() override { return ::fsync(fd_) == 0 ? Error() : PathErr("sync", name_, errno); }
  void StartFlush() override {
#ifdef __linux__
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: its failure changes nothing
#endif
  }
  Error Close() override {
    // Closing twice is an error here, not a second close of a number that may by now belong to
    // another file.
    if (fd_ < 0) return Errorf("close %s: file already closed", name_);
    const int r = ::close(fd_);
    // Cleared even when close fails: Linux has released the descriptor by then, and the destructor
    // must not close it again.
    fd_ = -1;
    return r == 0 ? Error() : PathErr("close", name_, errno);
  }

 private:
  int fd_;
  std::string name_;
};

// Shared by Stat and Lstat. is_symlink can be true just for Lstat, as stat follows the link first.
FileInfo InfoOf(const std::string& path, const struct stat& st) {
  FileInfo fi;
  fi.name = filepath::Base(path);
  fi.is_dir = S_ISDIR(st.st_mode);
  fi.is_symlink = S_ISLNK(st.st_mode);
  fi.size = st.st_size;
  // Drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100644 becomes
  // 0644.
  fi.mode = st.st_mode & 07777;
  // Widened before multiplying so the product is 64-bit; 2 s and 5 ns give 2000000005.
  fi.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return fi;
}

class OSFS : public OSFSBase {
 public:
  Result<FileInfo> Stat(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return PathErr("stat", path, errno);
    return InfoOf(path, st);
  }
  Result<FileInfo> Lstat(const std::string& path) override {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return PathErr("lstat", path, errno);
    return InfoOf(path, st);
  }
  Result<std::unique_ptr<File>> Open(const std::string& path) override {
    // O_CLOEXEC, here and in the other opens, keeps started programs from inheriting the
    // descriptor.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return PathErr("open", path, errno);
    struct stat st {};
    // POSIX lets a directory be opened for reading, so open alone does not catch it.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      // Reading a directory fails later anyway; say so at once.
      ::close(fd);
      return PathErr("open", path, EISDIR);
    }
    return std::unique_ptr<File>(new OSFile(fd, path));
  }
  Result<std::unique_ptr<File>> Create(const std::string& path, std::uint32_t perm) override {
    // An existing file is emptied but keeps its mode; perm applies to a new file, less the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, perm);
    if (fd < 0) return PathErr("open", path, errno);
    return std::unique_ptr<File>(new OSFile(fd, path));
  }
  Result<std::unique_ptr<File>> Append(const std::string& path, std::uint32_t perm) override {
    // With O_APPEND the kernel moves to the current end at each write, so two writers do not
    // overwrite each other's data.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, perm);
    if (fd < 0) return PathErr("open", path, errno);
    return std::unique_ptr<File>(new OSFile(fd, path));
  }
  Error MkdirAll(const std::string& path, std::uint32_t perm) override {
    struct stat st {};
    // stat follows links, so a link to a directory is accepted as one.
    if (::stat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return Error();
      return PathErr("mkdir", path, ENOTDIR);
    }
    const std::string parent = filepath::Dir(path);
    // Parents are made first: for "a/b/c" with nothing there, "a", then "a/b", then the full path.
    // The recursion ends at ".", at "/" or at a path that is its own parent.
    if (parent != path && parent != "." && parent != "/") {
      if (Error e = MkdirAll(parent, perm); !e.ok()) return e;
    }
    if (::mkdir(path.c_str(), perm) != 0) {
      const int e = errno;
      // Another process may have made the directory since the check above; that counts as success.
      if (e == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error();
      return PathErr("mkdir", path, e);
    }
    return Error();
  }
  Result<std::vector<DirEntry>> ReadDir(const std::string& path) override {
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) return PathErr("open", path, errno);
    std::vector<DirEntry> out;
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      bool is_dir = e->d_type == DT_DIR;
      // Some filesystems do not report the type, so it is looked up. lstat keeps the answer the
      // same as d_type's: a link to a directory is not a directory.
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        is_dir = ::lstat(filepath::Join(path, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      out.push_back({name, is_dir});
    }
    ::closedir(d);
    // readdir returns entries in no set order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
  }
  Error Remove(const std::string& path) override {
    UntrackTemp(path);
    if (::unlink(path.c_str()) == 0) return Error();
    const int e1 = errno;
    // Tried without asking first what the path is: unlink refuses a directory, and rmdir takes an
    // empty one.
    if (::rmdir(path.c_str()) == 0) return Error();
    const int e2 = errno;
    // ENOTDIR from rmdir means the path is no directory, so unlink's error is the real reason.
    // Otherwise rmdir's is, such as ENOTEMPTY for a directory that still has entries.
    return PathErr("remove", path, e2 == ENOTDIR ? e1 : e2);
  }
  Error RemoveAll(const std::string& path) override {
    struct stat st {};
    // lstat, so that a link is removed itself and the tree it points to is left alone. A path that
    // is already gone is a success.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Error() : PathErr("unlinkat", path, errno);
    if (S_ISDIR(st.st_mode)) {
      auto entries = ReadDir(path);
      if (!entries.ok()) return entries.error();
      // The entries go first, since rmdir takes just an empty directory. The first failure stops
      // the walk and leaves the rest in place.
      for (const auto& e : *entries) {
        if (Error err = RemoveAll(filepath::Join(path, e.name)); !err.ok()) return err;
      }
      // ENOENT means someone else removed it in the meantime, which is the result wanted.
      if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return PathErr("unlinkat", path, errno);
      UntrackTempDir(path);
      return Error();
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return PathErr("unlinkat", path, errno);
    return Error();
  }
  Error Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) == 0) {
      // from may have been a temporary file or a temporary directory, so both records are cleared.
      UntrackTemp(from);
      UntrackTempDir(from);
      return Error();
    }
    // Kept because the calls below may change errno. The message is built here, as PathErr has
    // room for one path.
    const int e = errno;
    std::string reason = std::strerror(e);
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    std::string msg = Sprintf("rename %s %s: %s", from, to, reason);
    return e == ENOENT ? Error::Tagged(std::move(msg), errs::kNotExist) : Error::New(std::move(msg));
  }
  Error Chmod(const std::string& path, std::uint32_t perm) override {
    return ::chmod(path.c_str(), perm) == 0 ? Error() : PathErr("chmod", path, errno);
  }
  Result<std::unique_ptr<File>> CreateTemp(const std::string& dir, const std::string& pattern) override {
    // Only a name that is already taken leads to another try; an error such as a missing dir
    // returns at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string p = TempPath(dir, pattern);
      // O_EXCL makes the check for a free name and the creation one step, so two processes cannot
      // get the same file. 0600 keeps other users out.
      const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) {
        // Recorded after the file exists, so a name that belonged to someone else is never
        // tracked.
        TrackTemp(p);
        return std::unique_ptr<File>(new OSFile(fd, p));
      }
      if (errno != EEXIST) return PathErr("open", p, errno);
    }
    return Errorf("createtemp %s: too many attempts", filepath::Join(dir, pattern));
  }
  Result<std::string> MkdirTemp(const std::string& dir, const std::string& pattern) override {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string p = TempPath(dir, pattern);
      // mkdir fails on an existing path, so success means the directory is new and ours.
      if (::mkdir(p.c_str(), 0700) == 0) {
        TrackTempDir(p);
        return p;
      }
      if (errno != EEXIST) return PathErr("mkdirtemp", p, errno);
    }
    return Errorf("mkdirtemp %s: too many attempts", filepath::Join(dir, pattern));
  }
  Error Symlink(const std::string& target, const std::string& link) override {
    // The target is stored as given and need not exist; a relative one is resolved from the link's
    // directory.
    if (::symlink(target.c_str(), link.c_str()) == 0) return Error();
    return PathErr("symlink", link, errno);
  }
  Error Clone(const std::string& from, const std::string& to) override {
#ifdef FICLONE
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return PathErr("clone", from, errno);
    // O_EXCL: the target must be new. That is also what allows the unlink after a failure below,
    // as the file is then one made here.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
      const int e = errno;
      ::close(in);
      return PathErr("clone", to, e);
    }
    // FICLONE makes the new file share the source's blocks until one of them is changed;
    // filesystems without that support refuse it.
    const int r = ::ioctl(out, FICLONE, in);
    // Taken before the closes and the unlink, which may overwrite errno.
    const int e = errno;
    ::close(in);
    ::close(out);
    if (r == 0) return Error();
    ::unlink(to.c_str());
    return PathErr("clone", to, e);
#else
    return FS::Clone(from, to);
#endif
  }
  Error Link(const std::string& from, const std::string& to) override {
    if (::link(from.c_str(), to.c_str()) == 0) return Error();
    // Names the new link, though the cause may lie with from.
    return PathErr("link", to, errno);
  }
  Error SyncDir(const std::string& dir) override {
    // Flushing the directory makes entries just created or renamed in it last through a crash;
    // syncing the file alone does not promise that.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return PathErr("open", dir, errno);
    const int r = ::fsync(fd);
    const int e = errno;
    ::close(fd);
    return r == 0 ? Error() : PathErr("sync", dir, e);
  }
};

}  // namespace

// The filesystem object has no fields of its own, so separate instances behave alike.
std::unique_ptr<FS> NewOSFS() { return std::make_unique<OSFS>(); }

}  // namespace gorvik::sys
