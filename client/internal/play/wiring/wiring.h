// The concrete play collaborators: the catalog over the metadata files and
// the state index, engine and IWAD checks and installs, the launch bridge
// from WAD metadata to a launcher request, and the session recorder; and
// NewPlayer, which puts them together with the WAD sources.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/internal/download/download.h"
#include "client/internal/launcher/launcher.h"
#include "client/internal/platform/paths.h"
#include "client/internal/play/play.h"
#include "client/internal/prompt/prompt.h"
#include "client/internal/registry/registry.h"
#include "client/internal/seams/seams.h"
#include "client/internal/sessions/manager.h"
#include "client/internal/sys/clock.h"
#include "client/internal/sys/exec.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/http.h"

namespace gorvik::play::wiring {

// The process seams and settings every collaborator is built over: the
// program's one bundle. The flow needs prompter; out carries the dialogue,
// err the warnings (damaged session files).
using Seams = seams::Seams;

// Whether name is a catalog name: non-empty lower-case letters, digits and
// single inner hyphens, so that it names one file and one directory inside
// the catalog. Errors: "invalid WAD name %q: ...".
Error CheckWADName(const std::string& name);

// Whether a WAD name typed by the user can only name one entry of the
// catalog: path separators, ":", ".", "..", control characters and device
// names ("con", "nul", "com1", ...) are refused. Errors: "invalid WAD name
// %q: ...".
Error CheckTypedName(const std::string& name);

class Catalog : public play::Catalog {
 public:
  Catalog(sys::FS& fs, platform::Paths paths) : fs_(fs), paths_(std::move(paths)) {}
  // Moves the staged files into <Data>/wads/<name> (folders merge into
  // folders; a file is renamed over, or across file systems copied to a
  // temporary name beside its target and renamed), then writes the record
  // and the state entry. A name taken by another WAD (other archive bytes)
  // files the WAD under the first free "<name>-<n>", chosen and reserved
  // under the catalog's lock so that commits running together never share
  // one; the same WAD again keeps what the player set on the stored record.
  // A stored record that cannot be read is never committed over, and a new
  // name whose commit fails leaves no directory behind. The staged files'
  // data must already be on disk (gathering flushes it); the directories
  // they are moved into are flushed before the record is written.
  Result<std::string> Commit(const std::string& staging, const std::string& name, const wads::Metadata& m) override;
  std::string Dir(const std::string& name) override;
  Result<std::optional<wads::Metadata>> Exists(const std::string& name) override;
  Result<wads::Metadata> Read(const std::string& name) override;

 private:
  struct Reservation {
    std::string name;
    bool fresh = false;  // the directory was made for this commit
  };
  Result<Reservation> Reserve(const std::string& name, const wads::Metadata& m);
  // Adds to changed each directory whose entries it changed.
  Error MoveInto(const std::string& from, const std::string& to, std::vector<std::string>& changed);
  Error CopyAndRemove(const std::string& from, const std::string& to);
  sys::FS& fs_;
  platform::Paths paths_;
};

class EngineChecker : public play::EngineChecker {
 public:
  explicit EngineChecker(const Seams& s) : s_(s) {}
  bool EngineInstalled(const std::string& id) override;
  std::vector<std::string> EnginePriority() override;
  bool IWADRegistered(const std::string& name) override;
  Error InstallEngine(const sys::Context& ctx, const std::string& id) override;
  Error InstallFreedoom(const sys::Context& ctx) override;
  std::pair<std::string, bool> ResolveIWAD(const std::string& name) override;
  bool KnownEngine(const std::string& id) override;
  Error RunsUDMF(const std::string& id, const std::string& version, const std::string& ns) override;
  bool EngineVersionInstalled(const std::string& id, const std::string& version) override;
  Error InstallEngineVersion(const sys::Context& ctx, const std::string& id, const std::string& version) override;

 private:
  Seams s_;
};

// The launcher request for a cataloged WAD: the engine (looked up
// lower-cased), the profile with the WAD's overrides, the WAD's files sorted
// into PWADs (.wad .pk3 .pk7) and DeHackEd patches (.deh .bex), "-complevel"
// for DSDA-Doom, the WAD's extra arguments and then the request's, and the
// status bar the WAD's choice or the defaults for its IWAD, its engine or
// all WADs give (a missing default is skipped; a missing own choice fails).
Result<launcher::Request> BuildLauncherReq(const Seams& s, const wads::Metadata& m, const Request& req);

class LauncherBridge : public play::Launcher {
 public:
  explicit LauncherBridge(const Seams& s) : s_(s) {}
  std::pair<LaunchInfo, Error> Launch(const sys::Context& ctx, const wads::Metadata& m, const Request& req) override;
  Result<std::pair<LaunchInfo, std::unique_ptr<launcher::Engine>>> Spawn(const sys::Context& ctx,
                                                                         const wads::Metadata& m,
                                                                         const Request& req) override;
  Error DryRun(const sys::Context& ctx, const wads::Metadata& m, const Request& req) override;

 private:
  Seams s_;
};

class SessionRecorder : public play::SessionRecorder {
 public:
  explicit SessionRecorder(const Seams& s) : s_(s), mgr_(*s.fs, s.paths.SessionsDir(), *s.clock) {}
  Result<std::vector<SessionRef>> ListByWAD(const std::string& wad) override;
  Error Record(const std::string& id, const SessionBuild& b) override;
  std::pair<launcher::SessionResult, Error> Replay(const sys::Context& ctx, const std::string& id) override;
  Result<std::unique_ptr<launcher::Engine>> ReplaySpawn(const sys::Context& ctx, const std::string& id) override;
  Error Touch(const std::string& id) override;
  Error KeepChanges(const std::string& id, const std::vector<configdiff::Entry>& diff) override;

 private:
  Result<launcher::Request> PrepareReplay(const std::string& id);
  Seams s_;
  sessions::Manager mgr_;
};

// A ready player and everything it refers to.
class Wired {
 public:
  virtual ~Wired() = default;
  virtual Player& GetPlayer() = 0;
};

// Builds the player over the seams. Errors: a malformed upstream address
// override.
Result<std::unique_ptr<Wired>> NewPlayer(const Seams& s);

}  // namespace gorvik::play::wiring
