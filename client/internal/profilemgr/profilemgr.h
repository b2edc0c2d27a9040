// The profile files under the profiles directory: listing, creating,
// finding, inspecting and deleting them, with the names guarded.
#pragma once

#include <string>
#include <vector>

#include "client/internal/platform/paths.h"
#include "client/internal/profiles/profile.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/exec.h"
#include "client/internal/sys/fs.h"
#include "shared/base/result.h"

namespace gorvik::profilemgr {

// Wrapped by deletion errors for the profiles that must stay.
inline constexpr Sentinel kErrProtected{"profile is protected"};

// Checks a (trimmed) new profile name: not empty, no path separator, not
// "." or "..", no NUL byte, and a plain file name on this host.
Error ValidateName(const std::string& name);

class Manager {
 public:
  Manager(platform::Paths paths, sys::FS& fs);

  // Writes a new profile file holding only schema_version 1, the name,
  // applies_to ["*"] and, when parent is not empty, extends [parent]. A
  // profile of the same name in any letter case already existing fails.
  Error Create(const std::string& name, const std::string& parent);

  // Deletes a profile file. "default" (any case) and the configured
  // default_profile are protected (errors wrap kErrProtected); a missing
  // profile gives the named-file lookup's not-exist error.
  Error Remove(const std::string& name);

  // The configured default_profile; empty when config.toml does not exist.
  Result<std::string> Default();

  // Profile names (file names without ".toml"), in byte order; a missing
  // directory gives none.
  Result<std::vector<std::string>> List();

  // The file of a profile (exact name first, then ignoring letter case), as
  // opened by the edit command.
  Result<std::string> Find(const std::string& name);

  // The profile as launches see it: resolved over the built-in layer and its
  // "extends" chain, then validated. Engine override blocks are checked by
  // the engine adapters, not here.
  Result<profiles::Profile> Effective(const std::string& name);

 private:
  platform::Paths paths_;
  sys::FS& fs_;
};

Manager New(platform::Paths paths, sys::FS& fs);

// What the show command prints for an effective profile: its TOML text and
// a line feed.
std::string ShowText(const profiles::Profile& p);

// The editor the edit commands start, as an argument vector to which the
// file's path is added: $EDITOR, else $VISUAL, else the platform's default editor ("notepad" on Windows, "vi"
// elsewhere), split into words as a shell would (strs::SplitCommand: "code --wait" and "emacs -nw" work, quotes keep a
// path with spaces whole) and never run through a shell. An unclosed quote: "profilemgr: EDITOR %q: unclosed quote".
Result<std::vector<std::string>> Editor(const sys::Env& env);

// Opens file in the player's editor (Editor) attached to the console and
// waits. An editor that cannot start or fails is named, with how to choose
// another: "the editor \"%s\" failed on %s: %v; choose another editor with the
// EDITOR variable (`export EDITOR=nano`)".
Error RunEditor(sys::Exec& exec, const sys::Env& env, const std::string& file);

}  // namespace gorvik::profilemgr
