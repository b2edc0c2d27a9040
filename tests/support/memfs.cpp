/*
 * Keeps a filesystem in one sorted map from cleaned path to node, where a node is a directory, a
 * file or a symbolic link. The path operations first ask Injected for a planned failure, then lock
 * mu_, check and change the map, and the changing ones add a line to the log. Open files work on
 * their own copy of the content and push it back through WriteBack. Injected, Record and WriteBack
 * lock mu_ themselves and must be called without it; ParentDirOK and direct use of the map need it
 * held.
 */
#include "tests/support/memfs.h"

#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"

namespace gorvik::sys {
namespace {
// The tag lets callers recognise a missing path without reading the message.
Error NotExist(std::string_view op, const std::string& path) {
  return Error::Tagged(Sprintf("%s %s: no such file or directory", op, path), errs::kNotExist);
}
Error Exist(std::string_view op, const std::string& path) {
  return Error::Tagged(Sprintf("%s %s: file exists", op, path), errs::kExist);
}
}  // namespace

// An open file is a snapshot taken when it was opened: a reader does not see later writes, and
// removing the path does not disturb it. It keeps a bare pointer to its MemFS, which must outlive
// it.
class MemFile : public File {
 public:
  MemFile(MemFS* fs, std::string name, std::string data, bool writable)
      : fs_(fs), name_(std::move(name)), data_(std::move(data)), writable_(writable) {}
  const std::string& Name() const override { return name_; }
  Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (Error e = fs_->Injected("read", name_); !e.ok()) return e;
    if (pos_ >= data_.size()) return std::size_t{0};
    // Clamped to what is left: with 10 bytes, pos_ at 8 and n of 4, two bytes are copied. The next
    // call returns 0, which means the end.
    const std::size_t k = std::min(n, data_.size() - pos_);
    data_.copy(buf, k, pos_);
    pos_ += k;
    return k;
  }
  Error Write(std::string_view d) override {
    if (!writable_) return Errorf("write %s: bad file descriptor", name_);
    if (Error e = fs_->Injected("write", name_); !e.ok()) return e;
    std::lock_guard<std::mutex> l(mu_);
    data_.append(d);
    // Pushes the whole content, not just the new part, so the node is up to date after each write.
    // The lock order is the file's mu_ first, then the filesystem's; taking them the other way
    // round elsewhere could deadlock.
    return fs_->WriteBack(name_, data_);
  }
  // Leaves pos_ alone, so it does not disturb a sequence of Read calls. An offset at or past the
  // end gives 0, and a range that runs over the end is cut short.
  Result<std::size_t> ReadAt(char* buf, std::size_t n, std::int64_t offset) override {
    // A read of no bytes only asks whether the file can be read.
    if (Error e = n > 0 ? fs_->Injected("readat", name_) : Error(); !e.ok()) return e;
    std::lock_guard<std::mutex> l(mu_);
    const auto at = static_cast<std::size_t>(offset);
    if (at >= data_.size()) return std::size_t{0};
    return data_.copy(buf, n, at);
  }
  // Through Read and Write, so that their injected failures apply.
  Result<std::size_t> CopyFrom(File& src, std::size_t n) override {
    if (Error e = fs_->Injected("copyfrom", name_); !e.ok()) return e;
    if (dynamic_cast<MemFile*>(&src) == nullptr) return File::CopyFrom(src, n);
    // Moves at most 1 MiB per call, so for a larger n the caller must go on from the returned
    // count. A count of 0 means the source is at its end.
    std::string buf(std::min<std::size_t>(n, 1 << 20), '\0');
    auto got = src.Read(buf.data(), buf.size());
    if (!got.ok()) return got.error();
    if (Error e = Write(std::string_view(buf.data(), *got)); !e.ok()) return e;
    return *got;
  }
  Error Seek(std::int64_t offset) override {
    if (offset < 0) return Errorf("seek %s: invalid argument", name_);
    if (Error e = fs_->Injected("seek", name_); !e.ok()) return e;
    // A position past the end is accepted; Read then reports the end.
    pos_ = static_cast<std::size_t>(offset);
    return Error();
  }
  Error Sync() override {
    if (Error e = fs_->Injected("sync", name_); !e.ok()) return e;
    // Logged only on success, so a failed sync is not counted by Syncs.
    fs_->Record("sync " + name_);
    return Error();
  }
  void StartFlush() override { fs_->Record("startflush " + name_); }
  Error Close() override {
    if (closed_) return Errorf("close %s: file already closed", name_);
    // Set before the injected failure is looked up, so a file whose close failed still counts as
    // closed and a second Close reports that.
    closed_ = true;
    if (Error e = fs_->Injected("close", name_); !e.ok()) return e;
    return Error();
  }

 private:
  MemFS* fs_;
  std::string name_;
  std::string data_;
  std::size_t pos_ = 0;
  std::mutex mu_;  // data_ between a writer and a reader at offsets
  bool writable_;
  bool closed_ = false;
};

// The root has to exist from the start, because new entries need a parent and MkdirAll stops short
// of "/".
MemFS::MemFS() { nodes_["/"] = Node{true, "", "", 0755}; }

// An entry for the exact path goes before the one stored under "", which covers the operation on
// every path. Entries are not used up: the failure repeats on each call.
Error MemFS::Injected(const std::string& op, const std::string& path) const {
  std::lock_guard<std::mutex> l(mu_);
  auto it = fail_.find({op, filepath::Clean(path)});
  if (it == fail_.end()) it = fail_.find({op, ""});
  return it == fail_.end() ? Error() : it->second;
}

void MemFS::Record(const std::string& entry) {
  std::lock_guard<std::mutex> l(mu_);
  log_.push_back(entry);
}

void MemFS::FailOn(const std::string& op, const std::string& path, Error err) {
  std::lock_guard<std::mutex> l(mu_);
  // Storing a success value lifts an earlier failure, and for a single path it also exempts that
  // path from a failure set for all paths.
  fail_[{op, path.empty() ? "" : filepath::Clean(path)}] = std::move(err);
}

// Expects mu_ to be held. It checks the immediate parent only and does not follow a link there.
Error MemFS::ParentDirOK(const std::string& op, const std::string& path) const {
  const std::string parent = filepath::Dir(path);
  auto it = nodes_.find(parent);
  if (it == nodes_.end() && filepath::Dir(parent) == parent) return Error();  // a volume's root: always there
  if (it == nodes_.end()) return NotExist(op, path);
  if (!it->second.is_dir) return Errorf("%s %s: not a directory", op, path);
  return Error();
}

// Fails when the path has been removed or renamed since the file was opened; a late write does not
// bring the file back.
Error MemFS::WriteBack(const std::string& path, const std::string& data) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return NotExist("write", path);
  it->second.data = data;
  // Modification times come from a counter, not a clock, so each of these writes gets a higher
  // value than the last, however quickly they follow each other.
  it->second.mtime = ++writes_;
  return Error();
}

Result<FileInfo> MemFS::Stat(const std::string& path0) {
  if (Error e = Injected("stat", path0); !e.ok()) return e;
  std::lock_guard<std::mutex> l(mu_);
  std::string path = filepath::Clean(path0);
  // Each link uses up one round: 15 links in a row ending at a file still resolve, while 16 links,
  // or a loop, give the error below.
  for (int hops = 0; hops < 16; ++hops) {
    auto it = nodes_.find(path);
    if (it == nodes_.end()) return NotExist("stat", path0);
    if (!it->second.link.empty()) {
      const std::string& t = it->second.link;
      // A relative target counts from the link's own directory: "/a/l" pointing to "b" leads to
      // "/a/b".
      path = filepath::IsAbs(t) ? filepath::Clean(t) : filepath::Join(filepath::Dir(path), t);
      continue;
    }
    FileInfo fi;
    // The name comes from the path asked for, not from the link's target.
    fi.name = filepath::Base(path0);
    fi.is_dir = it->second.is_dir;
    fi.size = static_cast<std::int64_t>(it->second.data.size());
    fi.mode = it->second.mode;
    fi.mtime_ns = it->second.mtime;
    return fi;
  }
  return Errorf("stat %s: too many levels of symbolic links", path0);
}

Result<FileInfo> MemFS::Lstat(const std::string& path0) {
  // Shares the "stat" operation with Stat, so one FailOn covers both.
  if (Error e = Injected("stat", path0); !e.ok()) return e;
  std::lock_guard<std::mutex> l(mu_);
  auto it = nodes_.find(filepath::Clean(path0));
  if (it == nodes_.end()) return NotExist("lstat", path0);
  FileInfo fi;
  fi.name = filepath::Base(path0);
  fi.is_dir = it->second.is_dir;
  fi.is_symlink = !it->second.link.empty();
  fi.size = static_cast<std::int64_t>(it->second.data.size());
  fi.mode = it->second.mode;
  fi.mtime_ns = it->second.mtime;
  return fi;
}

Result<std::unique_ptr<File>> MemFS::Open(const std::string& path0) {
  if (Error e = Injected("open", path0); !e.ok()) return e;
  const std::string path = filepath::Clean(path0);
  std::lock_guard<std::mutex> l(mu_);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return NotExist("open", path0);
  if (it->second.is_dir) return Errorf("open %s: is a directory", path0);
  // Copies the content as it is now; the file is read-only, and Write on it fails.
  return std::unique_ptr<File>(new MemFile(this, path, it->second.data, false));
}

Result<std::unique_ptr<File>> MemFS::Create(const std::string& path0, std::uint32_t perm) {
  if (Error e = Injected("create", path0); !e.ok()) return e;
  const std::string path = filepath::Clean(path0);
  {
    std::lock_guard<std::mutex> l(mu_);
    if (Error e = ParentDirOK("open", path); !e.ok()) return e;
    auto it = nodes_.find(path);
    if (it != nodes_.end() && it->second.is_dir) return Errorf("open %s: is a directory", path0);
    if (it == nodes_.end()) {
      nodes_[path] = Node{false, "", "", perm, ++writes_};
    } else {
      // An existing file is emptied but keeps its mode; perm counts only for a new one.
      it->second.data.clear();
      it->second.mtime = ++writes_;
    }
    log_.push_back("create " + path);
  }
  return std::unique_ptr<File>(new MemFile(this, path, "", true));
}

Result<std::unique_ptr<File>> MemFS::Append(const std::string& path0, std::uint32_t perm) {
  // Uses the "create" operation for injected failures, as Create does.
  if (Error e = Injected("create", path0); !e.ok()) return e;
  const std::string path = filepath::Clean(path0);
  std::string data;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (Error e = ParentDirOK("open", path); !e.ok()) return e;
    auto it = nodes_.find(path);
    if (it != nodes_.end() && it->second.is_dir) return Errorf("open %s: is a directory", path0);
    if (it == nodes_.end()) {
      nodes_[path] = Node{false, "", "", perm};
    } else {
      // The file starts out with the old content because each write replaces the node's data as a
      // whole: "ab" followed by a write of "c" stores "abc". Starting empty would lose "ab".
      data = it->second.data;
    }
    log_.push_back("append " + path);
  }
  return std::unique_ptr<File>(new MemFile(this, path, std::move(data), true));
}

Result<std::string> MemFS::ReadFile(const std::string& path0) {
  // Checks both operations, so a failure planned for opening or for reading also reaches code that
  // reads a file in one call.
  if (Error e = Injected("open", path0); !e.ok()) return e;
  if (Error e = Injected("read", path0); !e.ok()) return e;
  std::lock_guard<std::mutex> l(mu_);
  auto it = nodes_.find(filepath::Clean(path0));
  if (it == nodes_.end()) return NotExist("open", path0);
  if (it->second.is_dir) return Errorf("read %s: is a directory", path0);
  return it->second.data;
}

Error MemFS::WriteFile(const std::string& path0, std::string_view data, std::uint32_t perm) {
  // Fails where a Create followed by a Write would, but both checks come before any change, so an
  // injected failure leaves the old content whole.
  if (Error e = Injected("create", path0); !e.ok()) return e;
  if (Error e = Injected("write", path0); !e.ok()) return e;
  const std::string path = filepath::Clean(path0);
  std::lock_guard<std::mutex> l(mu_);
  if (Error e = ParentDirOK("open", path); !e.ok()) return e;
  auto it = nodes_.find(path);
  if (it != nodes_.end() && it->second.is_dir) return Errorf("open %s: is a directory", path0);
  if (it == nodes_.end()) {
    nodes_[path] = Node{false, std::string(data), "", perm, ++writes_};
  } else {
    it->second.data = std::string(data);
    it->second.mtime = ++writes_;
  }
  log_.push_back("write " + path);
  return Error();
}

Error MemFS::MkdirAll(const std::string& path0, std::uint32_t perm) {
  if (Error e = Injected("mkdir", path0); !e.ok()) return e;
  const std::string path = filepath::Clean(path0);
  std::lock_guard<std::mutex> l(mu_);
  std::vector<std::string> chain;
  // Up to the root: "/", or a volume's root ("C:\\") that is its own parent.
  for (std::string p = path; p != "/" && p != "."; p = filepath::Dir(p)) {
    chain.push_back(p);
    if (filepath::Dir(p) == p) break;
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    auto n = nodes_.find(*it);
    if (n != nodes_.end()) {
      if (!n->second.is_dir) return Errorf("mkdir %s: not a directory", *it);
      // Existing directories keep their mode and are not logged, so the log names only those that
      // were made.
      continue;
    }
    nodes_[*it] = Node{true, "", "", perm};
    log_.push_back("mkdir " + *it);
  }
  return Error();
}

Result<std::vector<DirEntry>> MemFS::ReadDir(const std::string& path0) {
  if (Error e = Injected("readdir", path0); !e.ok()) return e;
  const std::string path = filepath::Clean(path0);
  std::lock_guard<std::mutex> l(mu_);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return NotExist("open", path0);
  if (!it->second.is_dir) return Errorf("readdirent %s: not a directory", path0);
  std::vector<DirEntry> out;
  const char sep = filepath::Separator();
  // A root ("/", "C:\") already ends in the separator.
  const std::string prefix = !path.empty() && path.back() == sep ? path : path + sep;
  // Sorted order keeps all paths with one prefix together, so the scan can stop at the first that
  // lacks it. For "/a" the prefix is "/a/": "/a/x" is listed, "/a/x/y" is skipped as deeper, and
  // "/ab" does not match.
  for (auto n = nodes_.upper_bound(prefix); n != nodes_.end() && n->first.compare(0, prefix.size(), prefix) == 0; ++n) {
    const std::string rest = n->first.substr(prefix.size());
    if (rest.empty() || rest.find(sep) != std::string::npos) continue;
    out.push_back({rest, n->second.is_dir});
  }
  return out;  // std::map order is byte order
}

Error MemFS::Remove(const std::string& path0) {
  if (Error e = Injected("remove", path0); !e.ok()) return e;
  const std::string path = filepath::Clean(path0);
  std::lock_guard<std::mutex> l(mu_);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return NotExist("remove", path0);
  if (it->second.is_dir) {
    const std::string prefix = path + filepath::Separator();
    // One lookup is enough: if the directory has any content, the first path sorted after "/a/"
    // lies inside it.
    auto child = nodes_.upper_bound(prefix);
    if (child != nodes_.end() && child->first.compare(0, prefix.size(), prefix) == 0)
      return Errorf("remove %s: directory not empty", path0);
  }
  nodes_.erase(it);
  log_.push_back("remove " + path);
  return Error();
}

Error MemFS::RemoveAll(const std::string& path0) {
  if (Error e = Injected("remove", path0); !e.ok()) return e;
  const std::string path = filepath::Clean(path0);
  std::lock_guard<std::mutex> l(mu_);
  const std::string prefix = path + filepath::Separator();
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    // The separator in the prefix keeps "/ab" when "/a" is removed.
    if (it->first == path || it->first.compare(0, prefix.size(), prefix) == 0) {
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
  // A missing path is not an error, and the call is logged even when nothing was removed.
  log_.push_back("removeall " + path);
  return Error();
}

Error MemFS::Rename(const std::string& from0, const std::string& to0) {
  // A failure can be planned on either end of the rename.
  if (Error e = Injected("rename", from0); !e.ok()) return e;
  if (Error e = Injected("rename", to0); !e.ok()) return e;
  const std::string from = filepath::Clean(from0), to = filepath::Clean(to0);
  std::lock_guard<std::mutex> l(mu_);
  auto it = nodes_.find(from);
  if (it == nodes_.end())
    return Error::Tagged(Sprintf("rename %s %s: no such file or directory", from0, to0), errs::kNotExist);
  if (Error e = ParentDirOK("rename", to); !e.ok())
    return Errorf("rename %s %s: no such file or directory", from0, to0);
  auto dst = nodes_.find(to);
  // A file replaces a file, but a file and a directory cannot take each other's place.
  if (dst != nodes_.end() && dst->second.is_dir != it->second.is_dir)
    return Errorf("rename %s %s: file exists", from0, to0);
  // Renaming a path to itself succeeds without a log entry.
  if (from == to) return Error();
  // Move the node and, for a directory, everything under it.
  std::vector<std::pair<std::string, Node>> moved;
  const std::string prefix = from + filepath::Separator();
  // Nodes are taken out first and put back after the scan, so the loop cannot meet a path it has
  // just added. From "/a" to "/b", "/a/x" keeps its tail "/x" and becomes "/b/x". The iterator
  // found above is no longer valid after this loop.
  for (auto n = nodes_.begin(); n != nodes_.end();) {
    if (n->first == from || n->first.compare(0, prefix.size(), prefix) == 0) {
      moved.emplace_back(to + n->first.substr(from.size()), n->second);
      n = nodes_.erase(n);
    } else {
      ++n;
    }
  }
  // Assignment replaces a file already at the target; mode and modification time move along with
  // the node.
  for (auto& [p, node] : moved) nodes_[p] = node;
  log_.push_back("rename " + from + " " + to);
  return Error();
}

Error MemFS::Chmod(const std::string& path0, std::uint32_t perm) {
  if (Error e = Injected("chmod", path0); !e.ok()) return e;
  std::lock_guard<std::mutex> l(mu_);
  auto it = nodes_.find(filepath::Clean(path0));
  if (it == nodes_.end()) return NotExist("chmod", path0);
  it->second.mode = perm;
  log_.push_back("chmod " + filepath::Clean(path0));
  return Error();
}

Result<std::unique_ptr<File>> MemFS::CreateTemp(const std::string& dir, const std::string& pattern) {
  if (Error e = Injected("createtemp", dir); !e.ok()) return e;
  std::string path;
  {
    std::lock_guard<std::mutex> l(mu_);
    const auto star = pattern.rfind('*');
    // A counter instead of a random part makes the names repeatable: with the counter at 7,
    // "x-*.tmp" gives "x-7.tmp", and a pattern without a star gets the number at its end.
    // MkdirTemp draws on the same counter.
    const std::string suffix = std::to_string(++counter_);
    const std::string name =
        star == std::string::npos ? pattern + suffix : pattern.substr(0, star) + suffix + pattern.substr(star + 1);
    path = filepath::Join(dir, name);
    if (Error e = ParentDirOK("open", path); !e.ok()) return e;
    if (nodes_.count(path)) return Exist("open", path);
    nodes_[path] = Node{false, "", "", 0600};
    log_.push_back("createtemp " + path);
  }
  return std::unique_ptr<File>(new MemFile(this, path, "", true));
}

Result<std::string> MemFS::MkdirTemp(const std::string& dir, const std::string& pattern) {
  if (Error e = Injected("mkdirtemp", dir); !e.ok()) return e;
  std::lock_guard<std::mutex> l(mu_);
  const auto star = pattern.rfind('*');
  const std::string suffix = std::to_string(++counter_);
  const std::string name =
      star == std::string::npos ? pattern + suffix : pattern.substr(0, star) + suffix + pattern.substr(star + 1);
  const std::string path = filepath::Join(dir, name);
  if (Error e = ParentDirOK("mkdir", path); !e.ok()) return e;
  nodes_[path] = Node{true, "", "", 0700};
  log_.push_back("mkdirtemp " + path);
  return path;
}

Error MemFS::Symlink(const std::string& target, const std::string& link0) {
  if (Error e = Injected("symlink", link0); !e.ok()) return e;
  const std::string link = filepath::Clean(link0);
  std::lock_guard<std::mutex> l(mu_);
  if (Error e = ParentDirOK("symlink", link); !e.ok()) return e;
  if (nodes_.count(link)) return Exist("symlink", link0);
  // The target is stored as given and not checked, so a link may point to nothing. A non-empty
  // target is what marks a node as a link.
  nodes_[link] = Node{false, "", target, 0777};
  log_.push_back("symlink " + link);
  return Error();
}

Error MemFS::SyncDir(const std::string& dir) {
  // Shares the "sync" operation with files; the path tells the two apart.
  if (Error e = Injected("sync", dir); !e.ok()) return e;
  Record("syncdir " + filepath::Clean(dir));
  return Error();
}

// Does the work of both Clone and Link, with op naming the failure to look up, the error text and
// the log entry. The failure is looked up for the destination, and unlike Rename an existing
// destination is refused.
Error MemFS::CopyNode(const std::string& op, const std::string& from0, const std::string& to0) {
  if (Error e = Injected(op, to0); !e.ok()) return e;
  const std::string from = filepath::Clean(from0), to = filepath::Clean(to0);
  std::lock_guard<std::mutex> l(mu_);
  auto it = nodes_.find(from);
  if (it == nodes_.end()) return NotExist(op, from0);
  if (it->second.is_dir) return Errorf("%s %s: is a directory", op, from0);
  if (Error e = ParentDirOK(op, to); !e.ok()) return e;
  if (nodes_.count(to)) return Exist(op, to0);
  // Copies the node by value for either operation, so a later write to one path does not show at
  // the other.
  nodes_[to] = it->second;
  log_.push_back(op + " " + from + " " + to);
  return Error();
}

Error MemFS::Clone(const std::string& from, const std::string& to) { return CopyNode("clone", from, to); }

Error MemFS::Link(const std::string& from, const std::string& to) { return CopyNode("link", from, to); }

int MemFS::Syncs() const {
  std::lock_guard<std::mutex> l(mu_);
  int n = 0;
  // Tests for a prefix; the space after "sync" keeps "syncdir" lines from matching the first test.
  // Entries from StartFlush are not counted.
  for (const auto& e : log_) n += e.rfind("sync ", 0) == 0 || e.rfind("syncdir ", 0) == 0;
  return n;
}

// Gives up one level of the lock when destroyed, so the MemFS must still exist at that point.
class MemLock : public Lock {
 public:
  MemLock(MemFS* fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  ~MemLock() override { fs_->Unlock(path_); }

 private:
  MemFS* fs_;
  std::string path_;
};

// Blocks while another thread holds the path, but lets the holding thread take it again. Two locks
// by one thread make depth 2 and one "lock" entry; the "unlock" entry comes with the second
// release.
Result<std::unique_ptr<Lock>> MemFS::LockFile(const std::string& path0) {
  if (Error e = Injected("lock", path0); !e.ok()) return e;
  const std::string path = filepath::Clean(path0);
  std::unique_lock<std::mutex> l(mu_);
  if (Error e = ParentDirOK("open", path); !e.ok()) return e;
  const auto me = std::this_thread::get_id();
  lock_cv_.wait(l, [&] {
    auto it = locks_.find(path);
    return it == locks_.end() || it->second.owner == me;
  });
  Holder& h = locks_[path];
  h.owner = me;
  if (h.depth++ == 0) {
    // The lock file stays in the map after the release, so it shows up in Files and AllPaths.
    if (!nodes_.count(path)) nodes_[path] = Node{false, "", "", 0644};
    log_.push_back("lock " + path);
  }
  return std::unique_ptr<Lock>(new MemLock(this, path));
}

void MemFS::Unlock(const std::string& path) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = locks_.find(path);
  if (it == locks_.end() || --it->second.depth > 0) return;
  locks_.erase(it);
  log_.push_back("unlock " + path);
  // One condition variable serves all paths, so every waiter is woken and checks its own path
  // again.
  lock_cv_.notify_all();
}

std::vector<std::string> MemFS::Log() const {
  std::lock_guard<std::mutex> l(mu_);
  return log_;
}

void MemFS::ClearLog() {
  std::lock_guard<std::mutex> l(mu_);
  log_.clear();
}

// Leaves out directories and links, so a test can compare the result with exactly the files it
// expects.
std::map<std::string, std::string> MemFS::Files() const {
  std::lock_guard<std::mutex> l(mu_);
  std::map<std::string, std::string> out;
  for (const auto& [p, n] : nodes_)
    if (!n.is_dir && n.link.empty()) out[p] = n.data;
  return out;
}

std::uint32_t MemFS::ModeOf(const std::string& path) const {
  std::lock_guard<std::mutex> l(mu_);
  auto it = nodes_.find(filepath::Clean(path));
  // A missing path gives 0, the same answer as a node whose mode is 0.
  return it == nodes_.end() ? 0 : it->second.mode;
}

bool MemFS::Exists(const std::string& path) const {
  std::lock_guard<std::mutex> l(mu_);
  return nodes_.count(filepath::Clean(path)) > 0;
}

// Includes directories, links and the root itself, in byte order.
std::vector<std::string> MemFS::AllPaths() const {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<std::string> out;
  for (const auto& [p, n] : nodes_) out.push_back(p);
  return out;
}

}  // namespace gorvik::sys
