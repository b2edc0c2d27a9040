// Pieces shared by the extractors: libarchive reading over sys::File, the
// destination check and writing one entry through sys::FS.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/archive/archive.h"
#include "client/internal/archive/archive_api.h"

namespace gorvik::archive::detail {

// A libarchive read handle, freed on every way out, with the library's
// functions beside it.
class Handle {
 public:
  explicit Handle(const ArchiveAPI& api) : api_(api), a_(api.archive_read_new()) {}
  ~Handle() { api_.archive_read_free(a_); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  const ArchiveAPI& API() const { return api_; }
  ::archive* get() const { return a_; }

 private:
  const ArchiveAPI& api_;
  ::archive* a_;
};

// Feeds libarchive from a sys::File; with a known size it can also seek.
// Reads are 128 KiB: the zip reader seeks to every entry it unpacks, and
// what a read brought in past that point is read again (1 MiB reads made a
// 100 MB zip cost 160-210 MB of reads, 128 KiB ones 118 MB).
struct FileSource {
  sys::File* file = nullptr;
  std::int64_t size = -1;  // -1: not seekable
  std::int64_t pos = 0;
  std::vector<char> buf = std::vector<char>(128 << 10);
  Error err;  // the file's own error, when a read or seek failed
};

// Opens h on src (callbacks registered; formats and filters set by the caller).
int OpenFileSource(const Handle& h, FileSource& src);

// libarchive's text for the last error of h.
Error ArchiveError(const Handle& h, const FileSource* src = nullptr);

// Keeps one extraction within its Limits: the declared total before any
// write, every written chunk while writing, and the files it made, so that
// an extraction stopped for its size can remove them. Add and Wrote may be
// called from several threads unpacking one archive.
class Budget {
 public:
  // prefix starts every error ("zip", "tar", "targz"). Free space is read
  // once, here; the destination's current top-level entries are noted.
  Budget(sys::FS& fs, std::string prefix, const Limits& limits, const std::string& dest);
  // Checks a total of declared sizes before anything is written.
  Error Declared(std::int64_t total) const;
  // Counts n more bytes about to be written.
  Error Add(std::int64_t n);
  // Notes a file extraction created or replaced.
  void Wrote(const std::string& path);
  // Whether each file is to start its way to the disk once complete.
  bool FlushesEarly() const { return start_flush_; }
  // Removes the files written and the top-level entries that did not exist
  // before, when err is a size error; returns err.
  Error Undo(Error err);

 private:
  sys::FS& fs_;
  std::string prefix_;
  std::string dest_;
  std::int64_t max_ = 0;    // 0: none
  std::int64_t room_ = -1;  // free space less the margin; -1: unknown
  bool start_flush_ = false;
  std::mutex mu_;  // guards used_ and written_
  std::int64_t used_ = 0;
  std::vector<std::string> before_;  // top-level names present at the start
  std::vector<std::string> written_;
};

// The target path for a stored entry name (written as its SafeName), or ""
// when it would leave dest.
std::string TargetFor(const std::string& dest, const std::string& stored);
// A stored entry name one of whose elements names a device on this host
// ("con.wad" on Windows) is refused by name before anything is opened:
// "<prefix>refusing <name>: \"<device>\" is a device name on Windows and
// cannot name a file". Nothing on POSIX.
Error RefuseDeviceName(std::string_view prefix, const std::string& stored);

// Creates the target's parent directories and the file with perm, then
// copies the entry's data from h into it, counting every chunk in budget.
// When content is non-null it is written instead of the entry's data. The
// file is closed on every way out; a close error is returned.
Error WriteFile(sys::FS& fs, const Handle& h, const std::string& target, std::uint32_t perm, const std::string* content,
                Budget& budget, const FileSource* src = nullptr);

// Extracts the entries of an opened archive the tar way: directories and
// regular files; links, devices and FIFOs are skipped. header_prefix starts
// an unreadable header's error, refusal_prefix the outside-destination
// refusal; extra_mode is or-ed into every file's permission bits.
Error ExtractTar(sys::FS& fs, const Handle& h, const std::string& dest, std::uint32_t extra_mode,
                 const char* header_prefix, const char* refusal_prefix, Budget& budget, const FileSource* src);

// The declared size of an entry's contents (the link text for a link), or
// -1 when the archive does not say.
std::int64_t DeclaredSize(const ArchiveAPI& api, archive_entry* e);

}  // namespace gorvik::archive::detail
