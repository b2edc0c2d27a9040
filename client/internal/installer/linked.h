// Linked binaries that change under gorvik: a distribution upgrade replaces
// the binary a version was linked from, and settings rendered for the old
// version can make the new one refuse to start.
#pragma once

#include <iosfwd>
#include <string>

#include "client/internal/engines/engine.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/exec.h"
#include "client/internal/sys/fs.h"

namespace gorvik::installer {

// A linked binary compared with its record.
struct LinkedCheck {
  sys::FileInfo info;  // the binary as it is now
  // The record holds a size and a modification time to compare with (older
  // records do not: they get them at the next check, without asking).
  bool known = false;
  // Its size or modification time differ from the record's.
  bool changed = false;
  // When changed: the version it reports now ("" when the adapter cannot
  // ask or the answer names none), or why asking failed.
  std::string reported;
  Error ask_error;
};

// What to do about a version whose binary is gone: for a linked version,
// link the engine again where it is now or remove the version; for one
// gorvik installed, install it again. One clause, starting "link it again"
// or "reinstall it".
std::string MissingBinaryFix(const std::string& id, const state::EngineInstall& install);

// Compares a linked install's binary with its record and asks a changed
// binary for its version. A binary that cannot be looked at is an error.
Result<LinkedCheck> CheckLinked(sys::FS& fs, const engines::Identity& engine, const state::EngineInstall& install,
                                sys::Exec& exec);

// Before settings are rendered for engine@version: when that version is
// linked and its binary changed since the record was made, asks the binary
// for its version and updates the record under the index's lock. A new
// version takes over the record (gorvik's directory for it is renamed when
// the new name is free, and the current pointer follows), said once on
// notices; the same version, or an answer that names none, only updates the
// recorded size and time (the latter said once too). A record without size
// and time gets them without asking. Returns the version the binary is
// recorded under now; a binary that cannot be looked at is left for the
// launch to report. A new version that is already installed otherwise is
// an error naming the fix.
Result<std::string> RefreshLinked(sys::FS& fs, const std::string& state_file, const engines::Identity& engine,
                                  const std::string& version, sys::Exec& exec, std::ostream& notices);

}  // namespace gorvik::installer
