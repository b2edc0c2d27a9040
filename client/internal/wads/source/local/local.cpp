/*
 * Turns a path on disk into one match, and that match into a file or directory ready for use.
 * Resolve checks that the path exists, accepts a file by its extension or else by its leading
 * bytes, and stores the absolute path as the match's id. Fetch works from that id alone:
 * directories and paths already inside the cache are handed back as they are, and other files are
 * copied into a cache folder derived from the id.
 */
#include "client/internal/wads/source/local/local.h"

#include "client/internal/archive/archive.h"
#include "client/internal/fsutil/fsutil.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/ospath.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"

namespace gorvik::wads::source::local {
namespace {

// Looks at the last path element only, so a dot in a folder name does not count: "maps.wad/readme"
// has no extension. Names such as "x.rar" or "x.7z" fail here and are left to Resolve's look at
// the content.
bool IsLoadable(std::string_view path) {
  const auto sep = path.find_last_of("/\\");
  const std::string_view base = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = strs::ToLower(base.substr(dot));
  return ext == ".wad" || ext == ".pk3" || ext == ".pk7" || ext == ".zip" || ext == ".deh" || ext == ".bex";
}

// Trailing separators go first, so "/w/maps/" gives "maps" and not an empty name. The loop keeps
// one character, and "/" alone therefore gives "".
std::string LastElement(std::string_view path) {
  std::string p(path);
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  const auto sep = p.find_last_of("/\\");
  return sep == std::string::npos ? p : p.substr(sep + 1);
}

// Copies source to target through a temporary file beside it.
Error CopyAtomically(sys::FS& fs, const std::string& source, const std::string& target) {
  auto in = fs.Open(source);
  if (!in.ok()) return in.error();
  fsutil::ReadCloser closer(**in);
  // The temporary file sits in the target's own directory, so the rename does not cross file
  // systems and a reader never sees a half-written target.
  auto tmp = fs.CreateTemp(sys::filepath::Dir(target), fsutil::TempPattern(sys::filepath::Base(target)));
  if (!tmp.ok()) return tmp.error();
  sys::File& out = **tmp;
  const std::string tmp_name = out.Name();
  // close is true only while out is still open. Cleanup errors are dropped so that the caller gets
  // the first cause.
  auto fail = [&](Error err, bool close) {
    if (close) out.Close().IgnoreError();
    fs.Remove(tmp_name).IgnoreError();
    return err;
  };
  if (Error err = fsutil::CopyContents(**in, out); !err.ok()) return fail(err, true);
  // Closing can report a write that failed late, so it must succeed before the rename.
  if (Error err = out.Close(); !err.ok()) return fail(err, false);
  if (Error err = fs.Chmod(tmp_name, 0644); !err.ok()) return fail(err, false);
  if (Error err = fs.Rename(tmp_name, target); !err.ok()) return fail(err, false);
  return Error();
}

// The first bytes of a file ("" when it cannot be read).
std::string Head(sys::FS& fs, const std::string& path, std::size_t n) {
  auto f = fs.Open(path);
  if (!f.ok()) return "";
  fsutil::ReadCloser closer(**f);
  std::string buf(n, '\0');
  std::size_t got = 0;
  // A read may return fewer bytes than asked, hence the loop. An error or the end of the file
  // keeps what has arrived, so the result can be shorter than n.
  while (got < n) {
    auto r = (*f)->Read(buf.data() + got, n - got);
    if (!r.ok() || *r == 0) break;
    got += *r;
  }
  buf.resize(got);
  return buf;
}

// Why an existing file that play cannot take is refused, by what it holds.
Error Unplayable(sys::FS& fs, const std::string& path) {
  const std::string head = Head(fs, path, 4);
  if (strs::HasPrefix(head, "IWAD") || strs::HasPrefix(head, "PWAD")) {
    return Errorf("%s is a WAD file without the .wad extension: rename it to end in .wad and play it again", path);
  }
  return Errorf(
      "%s is not a WAD, PK3/PK7, zip, 7z or RAR archive or DeHackEd patch (play takes .wad .pk3 .pk7 .zip .7z .rar "
      ".deh .bex)",
      path);
}

}  // namespace

Result<std::vector<Match>> Local::Resolve(const sys::Context&, std::string_view raw) {
  const std::string input(strs::TrimSpace(raw));
  auto info = fs_.Stat(input);
  if (!info.ok()) return std::vector<Match>{};
  auto abs_path = sys::AbsPath(input);
  if (!abs_path.ok()) return abs_path.error();
  const std::string& abs = *abs_path;
  std::string display;
  if (info->is_dir) {
    display = LastElement(abs);
  } else {
    // An archive is taken whatever its name says.
    if (!IsLoadable(input) && archive::Sniff(Head(fs_, input, archive::kSniffBytes)) == archive::Kind::kUnknown) {
      return Unplayable(fs_, input);
    }
    display = LastElement(input);
  }
  Match m;
  m.display_name = display;
  m.hint = abs;
  m.id = abs;
  return std::vector<Match>{m};
}

Result<FetchResult> Local::Fetch(const sys::Context&, const Match& m) {
  auto info = fs_.Stat(m.id);
  // A failed Stat is not reported here: a missing file falls through to the copy, whose open fails
  // and gives the error.
  if (info.ok() && info->is_dir) return FetchResult{m.id, m.id, "local"};
  // Without this, fetching a cached file again would copy it into a second cache folder.
  if (sys::filepath::Within(cache_dir_, m.id)) return FetchResult{m.id, m.id, "local"};
  // Hashing the whole path keeps a/map.wad and b/map.wad apart while both keep their name. The
  // same path always gives the same folder, so a later fetch replaces the earlier copy.
  const std::string dir = sys::filepath::Join(cache_dir_, "local-" + digest::Sha256Hex(m.id).substr(0, 16));
  if (Error err = fs_.MkdirAll(dir, 0755); !err.ok()) return Errorf("local.Fetch: %w", err);
  const std::string target = sys::filepath::Join(dir, sanitizeName(LastElement(m.id)));
  if (Error err = CopyAtomically(fs_, m.id, target); !err.ok()) return Errorf("local.Fetch: %w", err);
  return FetchResult{target, m.id, "local"};
}

}  // namespace gorvik::wads::source::local
