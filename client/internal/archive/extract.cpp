/*
 * Feeds libarchive from the program's own file layer and turns one archive entry into one file on
 * disk. OpenFileSource registers callbacks that pull bytes out of a FileSource; a file error they
 * meet is kept in src.err, where ArchiveError looks first. TargetFor and RefuseDeviceName both
 * judge a stored name by its SafeName form, and WriteFile then copies the data of the entry the
 * handle stands on, with the Budget counting it.
 */
#include "client/internal/archive/extract.h"

#include <cstdio>

#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::archive::detail {
namespace {

// How much of a file is written between two starts of its writeback.
constexpr std::int64_t kStartFlushEvery = std::int64_t{8} << 20;

// Hands libarchive the next chunk; zero bytes mean end of file. ARCHIVE_FATAL carries no reason,
// so the file's error is kept in src.err.
la_ssize_t ReadCb(::archive*, void* data, const void** out) {
  auto& src = *static_cast<FileSource*>(data);
  auto n = src.file->Read(src.buf.data(), src.buf.size());
  if (!n.ok()) {
    src.err = n.error();
    return ARCHIVE_FATAL;
  }
  src.pos += static_cast<std::int64_t>(*n);
  *out = src.buf.data();
  return static_cast<la_ssize_t>(*n);
}

// Makes every whence an absolute offset: with size 1000, SEEK_END and -22 give 978. An offset
// below zero is refused before the file is touched.
la_int64_t SeekCb(::archive*, void* data, la_int64_t offset, int whence) {
  auto& src = *static_cast<FileSource*>(data);
  std::int64_t to = offset;
  if (whence == SEEK_CUR) to = src.pos + offset;
  if (whence == SEEK_END) to = src.size + offset;
  if (to < 0) return ARCHIVE_FATAL;
  if (Error err = src.file->Seek(to); !err.ok()) {
    src.err = err;
    return ARCHIVE_FATAL;
  }
  src.pos = to;
  return to;
}

}  // namespace

// Without a known size there is no seek callback and libarchive reads straight through. The handle
// holds src's address, so src must not move while h is read.
int OpenFileSource(const Handle& h, FileSource& src) {
  const ArchiveAPI& api = h.API();
  api.archive_read_set_read_callback(h.get(), ReadCb);
  if (src.size >= 0) api.archive_read_set_seek_callback(h.get(), SeekCb);
  api.archive_read_set_callback_data(h.get(), &src);
  return api.archive_read_open1(h.get());
}

Error ArchiveError(const Handle& h, const FileSource* src) {
  if (src != nullptr && !src->err.ok()) return src->err;
  const char* msg = h.API().archive_error_string(h.get());
  const std::string_view text = strs::TrimSpace(msg != nullptr ? msg : "");
  return Error::New(text.empty() ? "archive read error" : std::string(text));
}

std::string TargetFor(const std::string& dest, const std::string& stored) {
  const std::string name = SafeName(stored);
  // A name naming a drive or share (C:\x or \\host\share\x on Windows) never stays inside.
  if (!sys::filepath::VolumeName(name).empty()) return "";
  const std::string root = sys::filepath::Clean(dest);
  const std::string target = sys::filepath::Join(dest, name);
  // The separator in the prefix matters: "../x" is refused, while a file called "..x" stays
  // inside.
  if (root == ".") {
    // A relative "." destination: anything that does not climb out of it.
    if (sys::filepath::IsAbs(target) || target == ".." ||
        strs::HasPrefix(target, std::string("..") + sys::filepath::Separator()))
      return "";
    return target;
  }
  return sys::filepath::Within(root, target) ? target : "";
}

Error RefuseDeviceName(std::string_view prefix, const std::string& stored) {
  const std::string device = sys::filepath::ReservedDeviceName(SafeName(stored));
  if (device.empty()) return Error();
  return Errorf("%srefusing %s: \"%s\" is a device name on Windows and cannot name a file", prefix, stored, device);
}

// With null content, h must stand on the entry just after its header was read. A failure leaves
// the partial file in place; Budget::Undo removes it when the error is about size.
Error WriteFile(sys::FS& fs, const Handle& h, const std::string& target, std::uint32_t perm, const std::string* content,
                Budget& budget, const FileSource* src) {
  if (Error err = fs.MkdirAll(sys::filepath::Dir(target), 0755); !err.ok()) return err;
  auto f = fs.Create(target, perm);
  if (!f.ok()) return f.error();
  // Noted before the first byte, so that Undo also finds a file the budget cuts short.
  budget.Wrote(target);
  sys::File& out = **f;
  Error err;
  if (content != nullptr) {
    err = budget.Add(static_cast<std::int64_t>(content->size()));
    if (err.ok()) err = out.Write(*content);
  } else {
    // archive_read_data fills holes of sparse entries with zeros.
    std::vector<char> buf(256 * 1024);
    std::int64_t unflushed = 0;
    for (;;) {
      const la_ssize_t n = h.API().archive_read_data(h.get(), buf.data(), buf.size());
      if (n == 0) break;
      if (n < 0) {
        err = ArchiveError(h, src);
        break;
      }
      // Counted before the write, so a chunk over the limit never reaches the file.
      if (err = budget.Add(n); !err.ok()) break;
      if (err = out.Write(std::string_view(buf.data(), static_cast<std::size_t>(n))); !err.ok()) break;
      // A large file starts on its way to the disk while it is still written.
      if (budget.FlushesEarly() && (unflushed += n) >= kStartFlushEvery) {
        out.StartFlush();
        unflushed = 0;
      }
    }
  }
  if (err.ok() && budget.FlushesEarly()) out.StartFlush();
  Error cerr = out.Close();
  // The first error wins; a close error is reported only when everything before it went well.
  return !err.ok() ? err : cerr;
}

std::int64_t DeclaredSize(const ArchiveAPI& api, archive_entry* e) {
  if (api.archive_entry_filetype(e) == AE_IFDIR) return 0;
  if (api.archive_entry_filetype(e) == AE_IFLNK) {
    const char* t = api.archive_entry_symlink(e);
    return t != nullptr ? static_cast<std::int64_t>(std::string_view(t).size()) : 0;
  }
  // -1 keeps an unstated size apart from a real size of 0.
  if (api.archive_entry_size_is_set(e) == 0) return -1;
  return api.archive_entry_size(e);
}

}  // namespace gorvik::archive::detail

namespace gorvik::archive {

// ToValidUTF8 runs first, so the byte tests below see well-formed sequences only. A control
// character becomes one "_" even when it takes two bytes: "a\xC2\x85b" gives "a_b".
std::string SafeName(std::string_view name) {
  const std::string s = strs::ToValidUTF8(name, "_");
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
      out += '_';  // U+0080..U+009F, the C1 controls
      ++i;
    } else if (s.compare(i, 3, "\xEF\xBF\xBD") == 0) {
      // U+FFFD: what a reader decoding names to UTF-16 (the Windows build)
      // puts for a byte that is not UTF-8; "_" as here for the byte itself.
      out += '_';
      i += 2;
    } else {
      out += (c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace gorvik::archive
