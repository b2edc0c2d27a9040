// The launcher: turns a launch request into a plan (engine install, IWAD,
// rendered configuration files, generated PWADs, save directories and the
// whole argument vector), carries the plan out (snapshot of the engine's
// configuration, one-time backup, atomic writes, save copies, process start)
// and, when the engine exits, reports which engine settings changed.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "client/internal/configdiff/configdiff.h"
#include "client/internal/engines/engine.h"
#include "client/internal/platform/paths.h"
#include "client/internal/profiles/profile.h"
#include "client/internal/quietplasma/quietplasma.h"
#include "client/internal/sys/context.h"
#include "client/internal/sys/exec.h"
#include "client/internal/sys/fs.h"
#include "shared/base/error.h"
#include "shared/base/result.h"

namespace gorvik::launcher {

// What a caller asks to launch.
struct Request {
  const engines::Runner* engine = nullptr;  // required
  std::string version;                      // empty: the engine's current version
  profiles::Profile profile;                // resolved, per-WAD overrides applied
  std::string iwad_name;                    // registered IWAD name; required
  std::vector<std::string> pwads;           // add-on WADs in load order
  std::vector<std::string> dehs;            // DeHackEd patches
  std::vector<std::string> extra_args;      // passed last
  std::string status_bar_wad;               // status-bar PWAD, or empty
  std::ostream* out = nullptr;              // null: this program's standard output
  std::ostream* err = nullptr;              // null: this program's standard error
};

// A fully resolved launch.
struct Plan {
  std::vector<std::string> argv;  // the engine binary, then its arguments
  std::vector<engines::ConfigFile> configs;
  std::string iwad_path;
  std::string config_path;  // its directory receives every file of Configs
  std::string save_dir;     // empty when none is planned
  std::vector<std::string> save_migrate_from;
  // The file that keeps the save root (SaveRoot) for the engine version once
  // a launch has used it, or empty.
  std::string save_root_record;
  std::string save_root;
  std::string version = {};  // the engine version launched
  // The player's own configuration file the engine version reads when gorvik
  // hands it none: the start of gorvik's file when that does not exist yet
  // (the first launch of the version), else empty. Only ever read.
  std::string player_config = {};
  bool operator==(const Plan&) const = default;
};

// What a finished run reports.
struct SessionResult {
  std::vector<configdiff::Entry> diff;  // sorted by key, all kinds
  std::string snapshot_warning;         // empty when there is nothing to warn about
  // Settings the engine was handed from the profile but dropped on exit:
  // this version of the engine does not know them, so they had no effect.
  std::vector<std::string> ignored;
  std::string version = {};  // the engine version that ran
  std::string engine = {};   // the engine id that ran
  bool operator==(const SessionResult&) const = default;
};

// The quiet-plasma PWAD for an IWAD and a loudness factor.
using QuietPlasmaSynth = std::function<Result<quietplasma::Synthesized>(const std::string& iwad_path, double factor)>;
// The host's display resolution ("WxH").
using ResolutionProbe = std::function<Result<std::string>()>;
// The optional save-directory face of an adapter.
using SaveMigrator = engines::SaveMigrationPlanner;

// A started engine process. Wait may be called any number of times, from
// any number of threads: the first call waits and diffs, every call returns
// that same outcome.
class Engine {
 public:
  Engine(std::unique_ptr<sys::Process> proc, sys::FS& fs, Plan plan, std::optional<std::string> preSnapshot,
         std::string snapWarn, const engines::Runner& engineRef);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  int PID() const;
  // The diff between what the engine was handed (preSnapshot) and the file
  // it left, and the process's exit error (empty on exit status 0).
  std::pair<SessionResult, Error> Wait();
  const Plan& GetPlan() const { return plan_; }

  // What the report counts as the player's. rendered: the settings keys the
  // profile put into the main configuration file. ownSnapshot: the file the
  // engine was handed grew from the file the engine itself left after an
  // earlier run of ours, so its other settings are already as the engine
  // holds them; otherwise (the player's own file, or one edited by hand)
  // the engine may rewrite them on load (0xf7 as 247, -1 as 0) and only the
  // rendered settings are compared.
  void ReportScope(std::set<std::string> rendered, bool ownSnapshot);

 private:
  // Drops what the player did not change from the diff (see ReportScope).
  void NarrowReport();

  std::unique_ptr<sys::Process> proc_;
  sys::FS* fs_;
  Plan plan_;
  std::optional<std::string> preSnapshot_;
  std::string snapWarn_;
  const engines::Runner* engineRef_;
  std::optional<std::set<std::string>> rendered_;
  bool ownSnapshot_ = true;
  std::once_flag once_;
  SessionResult result_;
  Error err_;
};

class Launcher {
 public:
  // fs, exec and whatever the hooks refer to must outlive the launcher.
  // Absent hooks: no quiet-plasma PWAD, the resolution as the profile has it.
  Launcher(sys::FS& fs, sys::Exec& exec, std::string stateFile, std::string iwadsDir, QuietPlasmaSynth synth = {},
           ResolutionProbe resProbe = {});

  // The plan, with nothing written and nothing started (the quiet-plasma
  // hook may create its cached PWAD); its main configuration file as the
  // engine would be handed it, laid over the file it stands on.
  Result<Plan> DryRun(const sys::Context& ctx, const Request& req) const;
  // Plans, snapshots the configuration file, writes the rendered files,
  // copies older saves and starts the engine.
  Result<std::unique_ptr<Engine>> Spawn(const sys::Context& ctx, const Request& req) const;
  // Spawn, then Wait.
  std::pair<SessionResult, Error> Launch(const sys::Context& ctx, const Request& req) const;

  // The planning steps shared by DryRun and Spawn.
  Result<Plan> GetPlan(const Request& req) const;
  // Refuses add-ons with UDMF maps the engine version cannot run, saying
  // which engine can.
  Error CheckMaps(const engines::Runner& engine, std::string_view version, const std::vector<std::string>& pwads) const;
  // Writes every rendered file beside ConfigPath atomically, keeping a
  // one-time backup of a file that was already there.
  Error WriteConfigsWithBackup(const Plan& p) const;
  // Creates saveDir and copies missing saves into it from each older
  // directory in order.
  Error MigrateSaves(const std::string& saveDir, const std::vector<std::string>& from) const;
  // Records the plan's save root in its record file unless one is there.
  Error KeepSaveRoot(const Plan& p) const;

 private:
  sys::FS* fs_;
  sys::Exec* exec_;
  std::shared_ptr<sys::Exec> ownedExec_;  // set by BuildDefault without a given seam
  std::string stateFile_;
  std::string iwadsDir_;
  QuietPlasmaSynth synth_;
  ResolutionProbe resProbe_;

  friend Launcher BuildDefault(sys::FS& fs, const platform::Paths& paths);
};

// The launcher of the program: the state index and IWAD directory of paths,
// the quiet-plasma synthesizer over DerivedDir with the default digests and
// the host's resolution probe. Without exec it starts real processes.
Launcher BuildDefault(sys::FS& fs, const platform::Paths& paths, sys::Exec& exec);
Launcher BuildDefault(sys::FS& fs, const platform::Paths& paths);

// The files gorvik keeps beside an engine's configuration file, named by
// suffix: the one-time backup of the player's own file (the player's data,
// kept for good), the copy taken before a launch, and the file the engine
// left after its last clean exit (what the next report compares against).
inline constexpr std::string_view kBackupSuffix = ".gorvik-backup";
inline constexpr std::string_view kPreSuffix = ".gorvik-pre";
inline constexpr std::string_view kLastSuffix = ".gorvik-last";
// The file beside an engine version's configuration file that names the
// player's own file its first launch started from.
inline constexpr std::string_view kPlayerConfigRecord = "gorvik-player-config";
// The player's file the configuration at configPath started from, or "".
std::string StartedFrom(sys::FS& fs, const std::string& configPath);
// The player's own file an engine version would read, when gorvik's file at
// configPath does not exist yet and the player's does; else "". Only stats.
std::string PlayerConfigToStartFrom(sys::FS& fs, const engines::Runner& engine, const std::string& binary,
                                    std::string_view version, const std::string& configPath);
// The copies (kPreSuffix, kLastSuffix) in dir, not below, whose
// configuration file is gone: they describe nothing any more. Backups are
// never among them.
std::vector<std::string> StaleConfigCopies(sys::FS& fs, const std::string& dir);

// Copies path to path + ".gorvik-backup" when path exists and no backup
// does yet; otherwise does nothing.
Error BackupOnce(sys::FS& fs, const std::string& path);
// Copies each ".dsg" file (any letter case) of from that to lacks; never
// replaces a file and never enters sub-directories. An unreadable from is
// no error.
Error CopyMissingSaves(sys::FS& fs, const std::string& from, const std::string& to);

// Extra engine arguments split into the files of every "-file" group, in
// order, and the other arguments, in order. A group runs from "-file" to the
// next argument that starts with "-".
struct FileGroups {
  std::vector<std::string> files;
  std::vector<std::string> rest;
  bool operator==(const FileGroups&) const = default;
};
FileGroups SplitFileGroups(const std::vector<std::string>& args);

// The configuration file's bytes before a launch (nullopt when there is no
// file or it could not be read) and a warning for a read failure other than
// a missing file. A copy is kept as path + ".gorvik-pre".
std::pair<std::optional<std::string>, std::string> SnapshotPre(sys::FS& fs, const std::string& configPath);
// The plan as the engine is handed it: where the adapter can, its main
// configuration file laid over the file the engine left last time
// (previous), and a warning when that failed (the rendered file is handed
// alone then).
std::pair<Plan, std::string> HandOver(const engines::Runner& engine, const Plan& plan,
                                      const std::optional<std::string>& previous);
// What the engine's main configuration file stands on before a launch: the
// file itself (its snapshot), else the player's own file of the plan; and a
// warning when the player's file could not be read.
std::pair<std::optional<std::string>, std::string> Underlay(sys::FS& fs, const Plan& plan,
                                                            const std::optional<std::string>& snapshot);
// One line of a line-by-line difference: '-' a line of before that goes, '+'
// a line of after that comes; line is its 1-based place in after.
struct DiffLine {
  std::size_t line = 0;
  char op = '+';
  std::string text;
  bool operator==(const DiffLine&) const = default;
};
// The lines that differ between two texts (any line endings), or nothing
// when they are too large to compare line by line.
std::optional<std::vector<DiffLine>> LineDiff(std::string_view before, std::string_view after);
// Writes a dry run: "DRY RUN", the argument vector, the player's file the
// first launch starts from, and each file of plan (as DryRun gives it) under
// the path it will be written to: whole with full or when nothing stands
// there, else its difference from what it replaces (the file there, or the
// player's file it starts from). Lines are shown without their endings,
// control characters and bytes that are not UTF-8 as escapes.
void WriteDryRun(std::ostream& out, sys::FS& fs, const Plan& plan, bool full);

// The adapter's diff between snapshot and the configuration file as it is now.
Result<std::vector<configdiff::Entry>> DiffSessionWith(sys::FS& fs, const engines::Runner& engine,
                                                       const std::string& configPath, const std::string& snapshot);

}  // namespace gorvik::launcher
