/*
 * Keeps sessions as ".toml" files in one directory, each named after its session's id, and lists,
 * records, changes and deletes them. The operations callers use take mu_ first and then call
 * helpers that expect it to be held; mu_ is not recursive, so a helper must not call back into
 * them. Edits go through Update, which applies a callback under the directory lock, saves, and
 * loads the file again. A new session gets its id from MintSlug under that same lock, while
 * lookups and listings take mu_ alone.
 */
#include "client/internal/sessions/manager.h"

#include <algorithm>
#include <array>
#include <climits>

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/wads/name.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::sessions {
namespace {

constexpr std::string_view kExt = ".toml";

// Names Windows keeps for devices, in lower case; "com"/"lpt" take one digit
// (or a superscript one, two or three).
bool IsDeviceName(std::string_view stem) {
  // The stem is cut at the first dot but may still end in spaces: "aux .txt" arrives as "aux " and
  // must match "aux".
  const std::string s = strs::ToLower(strs::TrimRight(stem, " "));
  static constexpr std::array<std::string_view, 6> kPlain = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  if (std::find(kPlain.begin(), kPlain.end(), s) != kPlain.end()) return true;
  if (s.size() < 4 || (s.substr(0, 3) != "com" && s.substr(0, 3) != "lpt")) return false;
  // Compared as a whole string because a superscript digit is two bytes in UTF-8. "com10" leaves
  // "10" here, which matches nothing, so it stays an ordinary name.
  const std::string_view digit = std::string_view(s).substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\u00b9" || digit == "\u00b2" ||
         digit == "\u00b3";
}

// The session in the file at path, which must hold the id its name gives:
// a copied or renamed file would otherwise be saved back under another name.
Result<Session> LoadAs(sys::FS& fs, const std::string& path, const std::string& id) {
  auto s = Load(fs, path);
  if (s.ok() && s->id != id) return Errorf("sessions: parse %s: holds session id %q, not %q", path, s->id, id);
  return s;
}

// Ids are unique within a directory, since LoadAs ties each to its file name, so the tie-break
// gives sessions with equal times a fixed order.
bool NewerFirst(const Session& a, const Session& b) {
  if (a.last_played_at != b.last_played_at) return a.last_played_at > b.last_played_at;
  return a.id < b.id;
}

}  // namespace

// Prints the id taken from the file name, not the one inside the file, because Delete finds the
// file by its name.
std::string DamagedWarning(const Damaged& d) {
  return Sprintf("gorvik: warning: skipped a damaged session file (fix it or run `gorvik session rm -y %s`): %s\n",
                 d.id, d.err.message());
}

Error CheckID(std::string_view id) {
  const char* reason = nullptr;
  if (id.empty()) {
    reason = "empty";
  } else if (id == "." || id == "..") {
    reason = "not a name";
  } else if (std::any_of(id.begin(), id.end(), [](char c) {
               // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be
               // negative, count as control characters and get names such as "Épée" refused.
               return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
             })) {
    reason = "must not contain a path separator, \":\" or a control character";
  } else if (id.back() == '.' || id.back() == ' ') {
    reason = "must not end in a dot or a space";
  } else if (IsDeviceName(id.substr(0, id.find('.')))) {
    // Only the part before the first dot counts, so "nul.txt" is refused as "nul", while "nul-wad"
    // has no dot and is compared whole.
    reason = "reserved device name";
  }
  if (reason == nullptr) return Error();
  return Errorf("sessions: invalid session id %q: %s", id, reason);
}

Result<std::string> MintSlug(sys::FS& fs, const std::string& dir, const std::string& wad) {
  if (wad.empty()) return Error::New("sessions: mintSlug: empty wad name");
  auto entries = fs.ReadDir(dir);
  // A directory that cannot be read counts as holding no sessions, so the plain WAD name is
  // returned instead of an error.
  if (!entries.ok()) return wad;
  const std::string base = wad + std::string(kExt);
  const std::string prefix = wad + "-";
  bool base_taken = false;
  // Starts at 1 so that a taken base name alone yields "-2", and so that 1 can also mean that no
  // numbered file was found.
  long long highest = 1;
  for (const auto& e : *entries) {
    if (e.is_dir) continue;
    if (e.name == base) {
      base_taken = true;
      continue;
    }
    if (!strs::HasPrefix(e.name, prefix) || !strs::HasSuffix(e.name, kExt)) continue;
    // The lengths are unsigned, so the subtraction below needs a name at least as long as prefix
    // and extension together. "scythe-.toml" just fits and leaves an empty middle.
    if (e.name.size() < prefix.size() + kExt.size()) continue;
    const std::string_view middle =
        std::string_view(e.name).substr(prefix.size(), e.name.size() - prefix.size() - kExt.size());
    long long n = 0;
    // A middle such as "2-5" or "bar" is not a number and is passed over. LLONG_MAX is left out so
    // that highest + 1 cannot overflow.
    if (strs::ParseInt(middle, &n) && n >= 2 && n < LLONG_MAX) highest = std::max(highest, n);
  }
  // The number follows the highest one seen and gaps are not filled: with only "scythe-7.toml"
  // present the result is "scythe-8".
  if (base_taken || highest != 1) return Sprintf("%s-%d", wad, highest + 1);
  return wad;
}

// Keeps references to fs and clock, so both must outlive the Manager.
Manager::Manager(sys::FS& fs, std::string dir, const sys::Clock& clock)
    : fs_(fs), dir_(std::move(dir)), clock_(clock) {}

// Does no checking of its own; the id must have passed CheckID or come from MintSlug with a
// checked WAD name.
std::string Manager::Path(const std::string& id) const { return sys::filepath::Join(dir_, id + std::string(kExt)); }

sys::TimePoint Manager::Now() const { return clock_.Now(); }

Error Manager::WithDirLock(const std::function<Error()>& change) {
  // Every write and every choice of a new id holds the sessions directory's
  // lock, so that other processes (and other Managers) never lose an update
  // or mint the same id.
  return fsutil::WithDirLock(fs_, dir_, change);
}

Result<Session> Manager::GetLocked(const std::string& id) {
  if (Error err = CheckID(id); !err.ok()) return err;
  return LoadAs(fs_, Path(id), id);
}

Result<Listing> Manager::ListLocked() {
  Listing out;
  auto entries = fs_.ReadDir(dir_);
  if (!entries.ok()) {
    // Before the first Record there may be no directory yet, which is an empty listing and not an
    // error.
    if (sys::IsNotExist(entries.error())) return out;
    return Errorf("sessions: list: %w", entries.error());
  }
  for (const auto& e : *entries) {
    if (e.is_dir || !strs::HasSuffix(e.name, kExt)) continue;
    const std::string id = e.name.substr(0, e.name.size() - kExt.size());
    const std::string p = sys::filepath::Join(dir_, e.name);
    auto s = LoadAs(fs_, p, id);
    if (s.ok()) {
      out.sessions.push_back(std::move(*s));
    } else {
      out.damaged.push_back({p, id, s.error()});
    }
  }
  // Only the readable sessions are sorted; the damaged files stay in the order ReadDir gave them.
  std::sort(out.sessions.begin(), out.sessions.end(), NewerFirst);
  return out;
}

Result<Listing> Manager::List() {
  std::lock_guard lock(mu_);
  return ListLocked();
}

Result<Listing> Manager::ListByWAD(const std::string& wad) {
  std::lock_guard lock(mu_);
  auto all = ListLocked();
  if (!all.ok()) return all;
  // Damaged files stay in the result, whichever WAD they belonged to, as their WAD name is not
  // known here.
  std::erase_if(all->sessions, [&](const Session& s) { return s.wad_name != wad; });
  return all;
}

Result<Listing> Manager::Filter(const std::string& query) {
  std::lock_guard lock(mu_);
  auto all = ListLocked();
  if (!all.ok() || query.empty()) return all;
  std::erase_if(all->sessions, [&](const Session& s) {
    return !wads::NameMatches(s.id, query) && !wads::NameMatches(s.display_name, query) &&
           !wads::NameMatches(s.wad_name, query);
  });
  return all;
}

Result<Session> Manager::Get(const std::string& id) {
  std::lock_guard lock(mu_);
  return GetLocked(id);
}

Result<Session> Manager::Update(const std::string& id, const std::function<bool(Session&)>& change) {
  // A missing or damaged session is reported the same way whatever the lock
  // needs of the directory.
  if (auto pre = GetLocked(id); !pre.ok()) return pre.error();
  Session result;
  Error err = WithDirLock([&]() -> Error {
    // Loaded again because another process may have changed or removed the file between the check
    // above and getting the lock.
    auto s = GetLocked(id);
    if (!s.ok()) return s.error();
    if (!change(*s)) {
      // A callback that returns false has found nothing to change, so the session is returned as
      // loaded and the file is not written.
      result = std::move(*s);
      return Error();
    }
    if (Error e = Save(fs_, Path(id), *s); !e.ok()) return e;
    // Returning what the file now holds, not what was passed to Save, gives callers the same
    // values a later Get would load.
    auto back = Load(fs_, Path(id));
    if (!back.ok()) return back.error();
    result = std::move(*back);
    return Error();
  });
  if (!err.ok()) return err;
  return result;
}

Result<Session> Manager::Record(const std::string& id, Session s) {
  std::lock_guard lock(mu_);
  const sys::TimePoint t = Now();
  s.schema_version = kSchemaVersion;
  if (!id.empty()) {
    return Update(id, [&](Session& old) {
      // The identity fields must be copied out of old before it is overwritten below. Everything
      // else comes from the caller, so a field left blank there, apart from the display name, is
      // blanked in the file too.
      s.id = old.id;
      s.created_at = old.created_at;
      s.last_played_at = t;
      s.play_count = old.play_count + 1;
      if (s.display_name.empty()) s.display_name = old.display_name;
      old = std::move(s);
      return true;
    });
  }
  if (s.wad_name.empty()) return Error::New("sessions: Record: WADName required for new session");
  // The WAD name becomes a file name.
  if (Error err = CheckID(s.wad_name); !err.ok()) return Errorf("sessions: Record: %w", err);
  // Comes after the name checks, so a refused WAD name leaves no directory behind.
  if (Error err = fs_.MkdirAll(dir_, 0755); !err.ok()) return Errorf("sessions: mkdir: %w", err);
  Session result;
  Error err = WithDirLock([&]() -> Error {
    // Choosing the id and saving the file happen under one lock; otherwise two processes could
    // both pick "scythe-2" and one would overwrite the other's session.
    auto minted = MintSlug(fs_, dir_, s.wad_name);
    if (!minted.ok()) return minted.error();
    s.id = *minted;
    s.created_at = s.last_played_at = t;
    s.play_count = 1;
    if (s.display_name.empty()) s.display_name = s.wad_name;
    if (Error e = Save(fs_, Path(s.id), s); !e.ok()) return e;
    auto back = Load(fs_, Path(s.id));
    if (!back.ok()) return back.error();
    result = std::move(*back);
    return Error();
  });
  if (!err.ok()) return err;
  return result;
}

Result<Session> Manager::Touch(const std::string& id) {
  std::lock_guard lock(mu_);
  const sys::TimePoint t = Now();
  return Update(id, [&](Session& s) {
    s.last_played_at = t;
    ++s.play_count;
    return true;
  });
}

Result<Session> Manager::SetChanges(const std::string& id, const std::map<std::string, std::string>& changes) {
  std::lock_guard lock(mu_);
  return Update(id, [&](Session& s) {
    if (s.changes == changes) return false;
    s.changes = changes;
    return true;
  });
}

Result<Session> Manager::SetStatusBar(const std::string& id, const std::string& statusbar) {
  std::lock_guard lock(mu_);
  return Update(id, [&](Session& s) {
    if (s.snapshot.wad.launch.statusbar == statusbar) return false;
    s.snapshot.wad.launch.statusbar = statusbar;
    return true;
  });
}

// Checks that the file exists but never loads it, which is what lets a damaged one be removed. A
// missing file is reported before the directory lock is taken.
Error Manager::Delete(const std::string& id) {
  if (Error err = CheckID(id); !err.ok()) return err;
  std::lock_guard lock(mu_);
  const std::string p = Path(id);
  if (auto st = fs_.Stat(p); !st.ok()) return Errorf("sessions: delete %s: %w", id, st.error());
  return WithDirLock([&] { return fs_.Remove(p); });
}

}  // namespace gorvik::sessions
