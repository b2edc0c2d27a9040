/*
 * Brings the recorded version, size and time of a linked binary up to date with the file on disk,
 * and words the advice for a binary that is gone. RefreshLinked loads the index, has CheckLinked
 * compare the file with the record, then finds the record again inside state::Update, because the
 * index may have changed since the load. Notices are written only after that update succeeds.
 */
#include "client/internal/installer/linked.h"

#include <ostream>

#include "client/internal/installer/installer.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/shell.h"
#include "shared/base/format.h"

namespace gorvik::installer {
namespace {

// The pointer leads into the given state's version list, so it holds only while that state lives
// and the list is unchanged. Null means an unknown id or an unknown version.
state::EngineInstall* FindInstall(state::State& s, const std::string& id, const std::string& version) {
  auto e = s.engines.find(id);
  if (e == s.engines.end()) return nullptr;
  for (auto& inst : e->second.versions) {
    if (inst.version == version) return &inst;
  }
  return nullptr;
}

}  // namespace

std::string MissingBinaryFix(const std::string& id, const state::EngineInstall& install) {
  const std::string remove = sys::shell::Command({"gorvik", "engine", "uninstall", id + "@" + install.version});
  // Only a version with a recorded binary path is told to link again; an empty path gets the
  // reinstall advice.
  if (!install.binary.empty()) {
    return Sprintf("link it again where it is now with `%s <path>`, or remove it with `%s`",
                   sys::shell::Command({"gorvik", "engine", "link", id}), remove);
  }
  return Sprintf("reinstall it with `%s`, or remove it with `%s`",
                 sys::shell::Command({"gorvik", "engine", "install", id + "@" + install.version}), remove);
}

Result<LinkedCheck> CheckLinked(sys::FS& fs, const engines::Identity& engine, const state::EngineInstall& install,
                                sys::Exec& exec) {
  auto info = fs.Stat(install.binary);
  if (!info.ok()) return info.error();
  LinkedCheck c;
  c.info = *info;
  // Both values must be recorded before a difference counts: a record with a size but no time
  // gives known false, so changed stays false and the binary is not asked.
  c.known = install.binary_size.has_value() && install.binary_mtime_ns.has_value();
  c.changed = c.known && (*install.binary_size != info->size || *install.binary_mtime_ns != info->mtime_ns);
  if (c.changed) {
    auto v = engines::AskVersion(engine, install.binary, exec);
    if (v.ok()) {
      c.reported = *v;
    } else {
      c.ask_error = v.error();
    }
  }
  return c;
}

Result<std::string> RefreshLinked(sys::FS& fs, const std::string& state_file, const engines::Identity& engine,
                                  const std::string& version, sys::Exec& exec, std::ostream& notices) {
  const std::string id = engine.ID();
  auto st = state::Load(fs, state_file);
  if (!st.ok()) return st.error();
  const state::EngineInstall* before = FindInstall(*st, id, version);
  if (before == nullptr || before->binary.empty()) return version;
  const state::EngineInstall inst = *before;
  auto check = CheckLinked(fs, engine, inst, exec);
  // A record without size and time gets past this line with changed false, so the update below
  // fills them in under the same version.
  if (!check.ok() || (check->known && !check->changed)) return version;

  std::string now = version;
  std::string note;
  if (check->changed) {
    if (!check->reported.empty()) {
      now = check->reported;
    } else {
      const std::string why = check->ask_error.ok() ? std::string("it cannot be asked for its version")
                                                    : Sprintf("it did not tell its version (%v)", check->ask_error);
      note = Sprintf(
          "note: %s at %s changed since gorvik last looked at it, and %s; its settings are still rendered for %s "
          "(if that is no longer its version, run `gorvik engine uninstall %s@%s` and link it again with --version "
          "<version>)\n",
          id, inst.binary, why, version, id, version);
    }
  }
  // The reported text becomes the last element of target, so it is checked before the path is
  // joined.
  if (now != version && !UsableVersion(now)) {
    return Errorf("%s at %s changed: it now reports version %q, which cannot name a directory", id, inst.binary, now);
  }

  const std::string target = sys::filepath::Join(sys::filepath::Dir(inst.path), now);
  bool renamed = false;
  Error err = state::Update(fs, state_file, [&](state::State& s) -> Error {
    state::EngineInstall* rec = FindInstall(s, id, version);
    if (rec == nullptr || rec->binary != inst.binary) return Error();  // changed meanwhile: left as it is
    if (now != version) {
      if (FindInstall(s, id, now) != nullptr) {
        return Errorf(
            "%s at %s changed: it is now version %s, which is installed too (run `gorvik engine uninstall %s@%s` to "
            "drop the old record)",
            id, inst.binary, now, id, version);
      }
      // gorvik's files for the version (its configuration, saves) go with
      // it, under the new version's name when that is free.
      if (!fs.Stat(target).ok() && fs.Rename(inst.path, target).ok()) {
        // Set only once the rename has worked. When the new name is taken, rec keeps its old path
        // and only its version changes.
        renamed = true;
        rec->path = target;
      }
      rec->version = now;
      if (s.engines[id].current == version) s.SetCurrent(id, now);
    }
    rec->binary_size = check->info.size;
    rec->binary_mtime_ns = check->info.mtime_ns;
    return Error();
  });
  if (!err.ok()) {
    // An error with renamed set comes from the update itself, after the callback finished, so the
    // directory goes back to the path it had when the index was loaded.
    if (renamed) fs.Rename(target, inst.path).IgnoreError();
    return err;
  }
  if (now != version) {
    // With 2.1 recorded and 2.2 reported, this names both. It cannot replace the note above, which
    // is written only when now still equals version.
    note =
        Sprintf("note: %s at %s changed: it is now version %s (was %s); its settings are rendered for %s from now on\n",
                id, inst.binary, now, version, now);
  }
  if (!note.empty()) {
    notices << note;
    notices.flush();
  }
  return now;
}

}  // namespace gorvik::installer
