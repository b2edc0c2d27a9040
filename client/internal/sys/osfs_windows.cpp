// The Windows filesystem: wide-character calls on UTF-8 paths. Files are
// opened with every sharing mode (read, write, delete), so a file another
// part of the program holds open can still be replaced or removed.
#include <algorithm>
#include <chrono>
#include <thread>

#include "client/internal/sys/filepath.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/osfs.h"
#include "client/internal/sys/process.h"
#include "client/internal/sys/wide_windows.h"
#include "shared/base/format.h"

namespace gorvik::sys {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A temporary file or directory renamed into place is no longer the
// interrupt clean-up's to remove.
void Untracked(const std::string& from) {
  UntrackTemp(from);
  UntrackTempDir(from);
}

// Counts names and drives that Windows cannot resolve as not existing, along with plainly missing
// files. RemoveAll builds on this: a path with an invalid name is already gone as far as it is
// concerned.
bool IsNotExistCode(DWORD e) {
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME || e == ERROR_BAD_NETPATH ||
         e == ERROR_INVALID_DRIVE;
}

// The code is passed in, so callers must read GetLastError before another call replaces it. The
// two "exists" codes share one tag, as file and directory creation report a taken name
// differently.
Error PathErr(std::string_view op, const std::string& path, DWORD e) {
  std::string msg = Sprintf("%s %s: %s", op, path, win::Message(e));
  if (IsNotExistCode(e)) return Error::Tagged(std::move(msg), errs::kNotExist);
  if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) return Error::Tagged(std::move(msg), errs::kExist);
  return Error::New(std::move(msg));
}

// Owns one handle; INVALID_HANDLE_VALUE marks it as closed.
class OSFile : public File {
 public:
  OSFile(HANDLE h, std::string name) : h_(h), name_(std::move(name)) {}
  ~OSFile() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  const std::string& Name() const override { return name_; }
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so a request is cut to 1 GiB. A bare cast would turn 4 GiB
    // into 0, and the result would look like the end of the file.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (!::ReadFile(h_, buf, want, &got, nullptr)) {
      const DWORD e = GetLastError();
      // A pipe whose writer has closed reports an error where a file returns 0 bytes; both become
      // the 0 that readers take as the end.
      if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return std::size_t{0};
      return PathErr("read", name_, e);
    }
    return static_cast<std::size_t>(got);
  }
  Error Write(std::string_view data) override {
    while (!data.empty()) {
      DWORD put = 0;
      // Larger data goes out in pieces: 3 GiB takes at least three rounds.
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
      if (!::WriteFile(h_, data.data(), want, &put, nullptr)) return PathErr("write", name_, GetLastError());
      // Advances by what was written, not by what was asked for.
      data.remove_prefix(put);
    }
    return Error();
  }
  Error Seek(std::int64_t offset) override {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    return SetFilePointerEx(h_, to, nullptr, FILE_BEGIN) ? Error() : PathErr("seek", name_, GetLastError());
  }
  // FlushFileBuffers needs write access, so this fails on a file that came from Open.
  Error Sync() override { return FlushFileBuffers(h_) ? Error() : PathErr("sync", name_, GetLastError()); }
  Error Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return Errorf("close %s: file already closed", name_);
    const BOOL ok = CloseHandle(h_);
    // Cleared whatever CloseHandle said, so the destructor does not close the handle again.
    h_ = INVALID_HANDLE_VALUE;
    return ok ? Error() : PathErr("close", name_, GetLastError());
  }

 private:
  HANDLE h_;
  std::string name_;
};

// Permission bits as Windows knows them: read-only or writable.
std::uint32_t ModeOf(DWORD attrs) {
  const bool ro = (attrs & FILE_ATTRIBUTE_READONLY) != 0;
  // The read-only attribute has no notion of owner or group, so the same bits are given to each.
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) return ro ? 0555 : 0777;
  return ro ? 0444 : 0666;
}

// Serves Stat and Lstat with one query that opens no handle; op is the word used in the error.
Result<FileInfo> StatOf(const std::string& path, bool follow, std::string_view op) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(win::WidePath(path).c_str(), GetFileExInfoStandard, &d))
    return PathErr(op, path, GetLastError());
  FileInfo fi;
  fi.name = filepath::Base(path);
  fi.is_dir = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Junctions are reparse points as well, so Lstat reports them as links and RemoveAll does not
  // walk into them.
  fi.is_symlink = !follow && (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296.
  fi.size = fi.is_dir ? 0 : (static_cast<std::int64_t>(d.nFileSizeHigh) << 32 | d.nFileSizeLow);
  fi.mode = ModeOf(d.dwFileAttributes);
  // FILETIME counts 100 ns steps since 1601-01-01.
  const std::int64_t ticks =
      static_cast<std::int64_t>(d.ftLastWriteTime.dwHighDateTime) << 32 | d.ftLastWriteTime.dwLowDateTime;
  // Moves the start from 1601 to 1970 and turns 100 ns steps into nanoseconds, the same scale as
  // the POSIX half. One tick past the start of 1970 gives 100.
  fi.mtime_ns = (ticks - 116444736000000000LL) * 100;
  return fi;
}

// Sharing violations (a virus scanner or indexer holding the file for a
// moment) are retried for about a second before an operation gives up.
template <class Op>
BOOL Retrying(Op op) {
  // At most 21 tries with 20 pauses of 50 ms between them. Errors other than the three listed
  // return at once. op must leave its reason in GetLastError, because callers read it after FALSE.
  for (int attempt = 0;; ++attempt) {
    if (op()) return TRUE;
    const DWORD e = GetLastError();
    if (attempt >= 20 || (e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED && e != ERROR_LOCK_VIOLATION))
      return FALSE;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SetLastError(e);
  }
}

// Keeps no state; paths are converted to wide form at each call.
class OSFS : public OSFSBase {
 public:
  Result<FileInfo> Stat(const std::string& path) override { return StatOf(path, true, "stat"); }
  Result<FileInfo> Lstat(const std::string& path) override { return StatOf(path, false, "lstat"); }
  Result<std::unique_ptr<File>> Open(const std::string& path) override {
    const std::wstring w = win::WidePath(path);
    // CreateFileW would refuse a directory as "access denied", so it is checked for a clearer
    // message. A missing path passes this test and gets its error from CreateFileW.
    const DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
      return Error::New(Sprintf("open %s: is a directory", path));
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return PathErr("open", path, GetLastError());
    return std::unique_ptr<File>(new OSFile(h, path));
  }
  Result<std::unique_ptr<File>> Create(const std::string& path, std::uint32_t perm) override {
    // Of perm, only the owner's write bit counts: 0644 gives a normal file, 0444 a read-only one.
    // The handle opened here can still write, as the attribute affects later opens.
    const DWORD attrs = (perm & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    HANDLE h =
        CreateFileW(win::WidePath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, attrs, nullptr);
    if (h == INVALID_HANDLE_VALUE) return PathErr("open", path, GetLastError());
    return std::unique_ptr<File>(new OSFile(h, path));
  }
  Result<std::unique_ptr<File>> Append(const std::string& path, std::uint32_t perm) override {
    const DWORD attrs = (perm & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    // GENERIC_WRITE rather than append-only access: FlushFileBuffers needs it.
    HANDLE h = CreateFileW(win::WidePath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, attrs, nullptr);
    if (h == INVALID_HANDLE_VALUE) return PathErr("open", path, GetLastError());
    // OPEN_ALWAYS starts at offset 0, so without this the first write would replace the beginning
    // of the file.
    if (!SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_END)) {
      // Saved before CloseHandle, which may change it.
      const DWORD e = GetLastError();
      CloseHandle(h);
      return PathErr("seek", path, e);
    }
    return std::unique_ptr<File>(new OSFile(h, path));
  }
  // Creates parents first, then the directory itself. perm has no effect here, since
  // CreateDirectoryW is given no security settings.
  Error MkdirAll(const std::string& path, std::uint32_t perm) override {
    const std::wstring w = win::WidePath(path);
    const DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES) {
      if (attrs & FILE_ATTRIBUTE_DIRECTORY) return Error();
      return Error::New(Sprintf("mkdir %s: not a directory", path));
    }
    const std::string parent = filepath::Dir(path);
    // A root is its own parent, and comparing with the cleaned path ends the recursion there.
    if (parent != "." && parent != filepath::Clean(path)) {
      if (Error e = MkdirAll(parent, perm); !e.ok()) return e;
    }
    if (!CreateDirectoryW(w.c_str(), nullptr)) {
      // Read before the attribute query below, which may replace it.
      const DWORD e = GetLastError();
      const DWORD now = GetFileAttributesW(w.c_str());
      // Another process may have created the directory after the first check; a file of that name
      // is still an error.
      if (e == ERROR_ALREADY_EXISTS && now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY))
        return Error();
      return PathErr("mkdir", path, e);
    }
    return Error();
  }
  Result<std::vector<DirEntry>> ReadDir(const std::string& path) override {
    WIN32_FIND_DATAW fd{};
    // FindFirstFileW takes a pattern and returns the first match with the handle, hence the
    // do-while below.
    HANDLE h = FindFirstFileW(win::WidePath(filepath::Join(path, "*")).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD e = GetLastError();
      // Ordinary directories at least list "."; the root of an empty drive has no entries to
      // match.
      if (e == ERROR_FILE_NOT_FOUND) return std::vector<DirEntry>{};  // an empty directory
      return PathErr("open", path, e);
    }
    std::vector<DirEntry> out;
    do {
      const std::string name = win::Narrow(fd.cFileName);
      // continue in a do-while goes on to the condition, so FindNextFileW still moves ahead.
      if (name == "." || name == "..") continue;
      out.push_back({name, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    // The order found depends on the filesystem; sorting by name matches the POSIX half.
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return out;
  }
  Error Remove(const std::string& path) override {
    UntrackTemp(path);
    const std::wstring w = win::WidePath(path);
    // A directory (or a link to one) is removed as such, and a read-only
    // file made writable first: DeleteFileW refuses both as "access
    // denied", which would be retried as a held file for a second.
    const DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      // Takes just an empty directory; for a link to one it removes the link and leaves the
      // target.
      if (Retrying([&] { return RemoveDirectoryW(w.c_str()); })) return Error();
      return PathErr("remove", path, GetLastError());
    }
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
      SetFileAttributesW(w.c_str(), attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (Retrying([&] { return DeleteFileW(w.c_str()); })) return Error();
    const DWORD e1 = GetLastError();
    // Reached when the path was not seen as a directory above, for instance because its attributes
    // could not be read.
    if (RemoveDirectoryW(w.c_str())) return Error();
    const DWORD e2 = GetLastError();
    // ERROR_DIRECTORY says the path is no directory, so DeleteFileW's error is the one worth
    // reporting.
    return PathErr("remove", path, e2 == ERROR_DIRECTORY ? e1 : e2);
  }
  Error RemoveAll(const std::string& path) override {
    // Lstat, so that links can be told from real directories; a missing path is a success.
    auto st = Lstat(path);
    if (!st.ok()) return IsNotExist(st.error()) ? Error() : st.error();
    // A link to a directory has is_dir set too. Without the second test its target's contents
    // would be deleted.
    if (st->is_dir && !st->is_symlink) {
      auto entries = ReadDir(path);
      if (!entries.ok()) return entries.error();
      for (const auto& e : *entries) {
        if (Error err = RemoveAll(filepath::Join(path, e.name)); !err.ok()) return err;
      }
    }
    // Runs for files, links and directories emptied above, and brings the retries with it.
    Error err = Remove(path);
    // Something else may have removed it meanwhile, which is as good.
    if (!err.ok() && !IsNotExist(err)) return err;
    UntrackTempDir(path);
    return Error();
  }
  // Replaces an existing file at to, as rename does on POSIX. The plain move is tried first, with
  // retries, and ReplaceFileW is the fallback for a target that stays held.
  Error Rename(const std::string& from, const std::string& to) override {
    const std::wstring wf = win::WidePath(from), wt = win::WidePath(to);
    // MOVEFILE_WRITE_THROUGH returns only once the move is on disk.
    if (Retrying(
            [&] { return MoveFileExW(wf.c_str(), wt.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH); })) {
      Untracked(from);
      return Error();
    }
    // Must come straight after the failed move, while the last error is still the move's.
    DWORD e = GetLastError();
    // A target held open by another program without delete sharing: ReplaceFileW
    // swaps the contents in where the plain move is refused.
    if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION) {
      // The file to be replaced comes first, the new one second, the reverse of MoveFileExW.
      if (ReplaceFileW(wt.c_str(), wf.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        Untracked(from);
        return Error();
      }
      // From here the message gives the reason the fallback failed, not the move's.
      e = GetLastError();
    }
    std::string msg = Sprintf("rename %s %s: %s", from, to, win::Message(e));
    return IsNotExistCode(e) ? Error::Tagged(std::move(msg), errs::kNotExist) : Error::New(std::move(msg));
  }
  Error Chmod(const std::string& path, std::uint32_t perm) override {
    const std::wstring w = win::WidePath(path);
    DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return PathErr("chmod", path, GetLastError());
    // Only the owner's write bit matters: 0600 clears read-only and 0444 sets it. Other
    // attributes, such as hidden, are kept.
    if (perm & 0200) {
      attrs &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    } else {
      attrs |= FILE_ATTRIBUTE_READONLY;
    }
    // Clearing read-only when it was the sole attribute leaves 0; FILE_ATTRIBUTE_NORMAL is the
    // value that stands for no attributes.
    if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
    return SetFileAttributesW(w.c_str(), attrs) ? Error() : PathErr("chmod", path, GetLastError());
  }
  Result<std::unique_ptr<File>> CreateTemp(const std::string& dir, const std::string& pattern) override {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string p = TempPath(dir, pattern);
      // CREATE_NEW fails on an existing name, so checking and creating are one step and two
      // processes cannot share a file.
      HANDLE h = CreateFileW(win::WidePath(p).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        // Tracked after creation, so a file that already had this name is not put on the
        // clean-up's list.
        TrackTemp(p);
        return std::unique_ptr<File>(new OSFile(h, p));
      }
      const DWORD e = GetLastError();
      // A taken name gets a new random number, up to 100 times; other errors would not go away and
      // return at once.
      if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) return PathErr("open", p, e);
    }
    return Errorf("createtemp %s: too many attempts", filepath::Join(dir, pattern));
  }
  Result<std::string> MkdirTemp(const std::string& dir, const std::string& pattern) override {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string p = TempPath(dir, pattern);
      // Fails when the name exists, so success means this call made the directory.
      if (CreateDirectoryW(win::WidePath(p).c_str(), nullptr)) {
        TrackTempDir(p);
        return p;
      }
      const DWORD e = GetLastError();
      if (e != ERROR_ALREADY_EXISTS) return PathErr("mkdirtemp", p, e);
    }
    return Errorf("mkdirtemp %s: too many attempts", filepath::Join(dir, pattern));
  }
  Error Symlink(const std::string& target, const std::string& link) override {
    // This text goes into the link as given, so a relative target stays relative.
    const std::wstring wt = win::Widen(target);
    // Windows fixes at creation whether a link is for a file or a directory, so the target is
    // looked up. A relative one is taken from the link's directory: for link "a/b/l" and target
    // "../c", that is "../c" seen from "a/b". A target that does not exist yet gets a file link.
    const DWORD attrs = GetFileAttributesW(win::WidePath(filepath::Join(filepath::Dir(link), target)).c_str());
    // Lets an ordinary user create links when Developer Mode is on.
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (CreateSymbolicLinkW(win::WidePath(link).c_str(), wt.c_str(), flags)) return Error();
    return PathErr("symlink", link, GetLastError());
  }
  Error Link(const std::string& from, const std::string& to) override {
    // The new name comes first, then the existing file.
    if (CreateHardLinkW(win::WidePath(to).c_str(), win::WidePath(from).c_str(), nullptr)) return Error();
    return PathErr("link", to, GetLastError());
  }
  // Directories cannot be flushed on Windows; renames are made durable by
  // MOVEFILE_WRITE_THROUGH instead.
  Error SyncDir(const std::string&) override { return Error(); }
};

}  // namespace

// The Windows counterpart of the POSIX function of the same name; the caller owns the result.
std::unique_ptr<FS> NewOSFS() { return std::make_unique<OSFS>(); }

}  // namespace gorvik::sys
