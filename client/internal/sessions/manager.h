// The session store: lists, finds, records and updates the session files of
// one sessions directory.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/platform/paths.h"
#include "client/internal/sessions/drift.h"
#include "client/internal/sessions/session.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/fs.h"
#include "shared/base/result.h"

namespace gorvik::sessions {

// A session file that could not be read, decoded, or that holds another id
// than its name says.
struct Damaged {
  std::string path;
  std::string id;  // the file name without ".toml"
  Error err;       // names the file
};

// The warning line (ending in a line feed) for a damaged session file a
// listing skipped; it names the fix.
std::string DamagedWarning(const Damaged& d);

// Sessions most recently played first (equal times in id order), and the
// files that were skipped because they are damaged.
struct Listing {
  std::vector<Session> sessions;
  std::vector<Damaged> damaged;
};

// Refuses an id that is not one plain file name: empty, ".", "..", path
// separators, ":", control characters, a trailing dot or space, or a name
// Windows keeps for a device ("con", "NUL.txt", "com1", ...). The error reads
// "sessions: invalid session id <quoted id>: <reason>".
Error CheckID(std::string_view id);

class Manager {
 public:
  // The store over dir (normally <Config>/sessions); times come from clock.
  Manager(sys::FS& fs, std::string dir, const sys::Clock& clock);

  Result<Listing> List();
  // The sessions whose WAD name equals wad exactly (case-sensitive).
  Result<Listing> ListByWAD(const std::string& wad);
  // The sessions whose id, display name or WAD name contains query, ignoring
  // case (Unicode lower-casing); an empty query matches all.
  Result<Listing> Filter(const std::string& query);
  // Loads <dir>/<id>.toml; the file must hold that id.
  Result<Session> Get(const std::string& id);

  // An empty id records a new session of s.wad_name under a fresh id;
  // otherwise the session id is recorded again from s, keeping its id,
  // creation time and (when s has none) display name. Returns the session as
  // read back from disk.
  Result<Session> Record(const std::string& id, Session s);
  // Counts one more play now.
  Result<Session> Touch(const std::string& id);
  // Records what the player changed in-game during the session's last run;
  // the file is left alone when it already holds them.
  Result<Session> SetChanges(const std::string& id, const std::map<std::string, std::string>& changes);
  // Sets the snapshot's status bar; the file is left alone when it already
  // has that value.
  Result<Session> SetStatusBar(const std::string& id, const std::string& statusbar);
  // Removes the session file. It need not be readable, so a damaged file can
  // be removed. A missing file: "sessions: delete <id>: <cause>".
  Error Delete(const std::string& id);

  // Compares the session's snapshot with the settings a fresh run would use
  // now (drift.h). Takes the lock only to read the session.
  Result<Drift> CheckDrift(const std::string& id, const platform::Paths& paths);
  // Makes current the session's snapshot settings and forgets a declined
  // hash; the rest of the session stays.
  Result<Session> AcceptDrift(const std::string& id, const profiles::Profile& current);
  // Remembers that the player kept the snapshot against the settings with
  // this hash; the file is left alone when it already holds it.
  Result<Session> RejectDrift(const std::string& id, const std::string& hash);

  const std::string& Dir() const { return dir_; }

 private:
  Result<Listing> ListLocked();
  Result<Session> GetLocked(const std::string& id);
  std::string Path(const std::string& id) const;
  sys::TimePoint Now() const;
  // Runs change while holding the sessions directory's lock, so that writes
  // and the choice of a new id are not interleaved with other processes'.
  Error WithDirLock(const std::function<Error()>& change);
  // Changes the session id under the directory lock, saves it and returns it
  // as read back.
  Result<Session> Update(const std::string& id, const std::function<bool(Session&)>& change);

  std::mutex mu_;
  sys::FS& fs_;
  std::string dir_;
  const sys::Clock& clock_;
};

// The id a new session of wad gets in dir: wad itself while neither
// <wad>.toml nor any <wad>-<n>.toml (n >= 2) exists, else <wad>-<highest n + 1>.
Result<std::string> MintSlug(sys::FS& fs, const std::string& dir, const std::string& wad);

}  // namespace gorvik::sessions
