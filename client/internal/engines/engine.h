// The engine adapter contract. Everything that differs between source ports
// sits behind it: the install side (upstream releases, the download for a
// platform, unpacking) and the run side (binary and configuration paths,
// rendering a profile, the argument vector, comparing configuration
// snapshots, checking raw override blocks). Callers take the narrowest face:
// an Identity, an Installer or a Runner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/configdiff/configdiff.h"
#include "client/internal/platform/paths.h"
#include "client/internal/profiles/profile.h"
#include "client/internal/sys/context.h"
#include "client/internal/sys/exec.h"
#include "client/internal/sys/fs.h"
#include "shared/base/error.h"
#include "shared/base/result.h"

namespace gorvik::engines {

// One installed engine version.
struct InstallRecord {
  std::string version;
  std::string dir;  // the directory the engine was unpacked into
  bool operator==(const InstallRecord&) const = default;
};

// One rendered configuration file.
struct ConfigFile {
  std::string name;      // bare file name, written beside the main configuration file
  std::string contents;  // the whole file
  bool operator==(const ConfigFile&) const = default;
};

// One downloadable file of an upstream release.
struct Asset {
  std::string name;
  std::string url;
  std::int64_t size = 0;
  std::string content_type;
  // The feed's checksum of the file, "sha256:<64 hex digits>", or "" when
  // the feed gives none. A download that does not match it is refused.
  std::string digest;
  bool operator==(const Asset&) const = default;
};

// One upstream release.
struct Release {
  std::string version;  // the tag without anything before its first digit
  std::string tag;      // as published
  std::string name;     // the release's title, as published
  std::vector<Asset> assets;
  std::string url;        // the release's web page
  std::string published;  // the feed's timestamp text
  // Marked by the feed as a prerelease or a draft: never taken as the
  // latest release, installed only when asked for by version.
  bool prerelease = false;
  bool draft = false;
  bool operator==(const Release&) const = default;
};

// Everything an adapter needs to build an argument vector.
struct LaunchRequest {
  std::string engine;
  std::string version;
  std::string install_dir;  // may be empty
  std::string iwad_name;
  std::string iwad_path;
  profiles::Profile profile;  // fully resolved
  std::vector<std::string> pwads;
  std::vector<std::string> dehs;
  // Appended verbatim at the end; the launcher puts the "-file" and "-deh"
  // groups here, so adapters never emit those options themselves.
  std::vector<std::string> extra_args;
  std::string save_dir;  // empty when no save directory is planned
};

// What the save-directory planner needs.
struct SaveDirInputs {
  std::string install_dir;
  std::string iwad_path;
  std::vector<std::string> gameplay_pwads;  // requested PWADs only
  std::string quiet_plasma_wad;             // generated quiet-plasma PWAD, or empty
  std::string status_bar_wad;               // status-bar PWAD, or empty
};

// The outcome of save-directory planning.
struct SaveMigration {
  std::string save_dir;                  // where this launch keeps its saves
  std::vector<std::string> legacy_dirs;  // older directories whose saves move into SaveDir
  // Where the adapter keeps its choice of save root (Root) once a launch
  // has used it; empty when nothing is to be kept.
  std::string root_record;
  std::string root;
  bool operator==(const SaveMigration&) const = default;
};

class Identity {
 public:
  virtual ~Identity() = default;
  // Human-readable name, e.g. "DSDA-Doom".
  virtual std::string DisplayName() const = 0;
  // The engine ID, lower case, e.g. "dsda-doom".
  virtual std::string ID() const = 0;
};

class Installer : public virtual Identity {
 public:
  // The download of release for a platform; an error when the platform has
  // no selector or no asset matches.
  virtual Result<Asset> AssetFor(const Release& release, const platform::Platform& platform) const = 0;
  // Downloads asset and unpacks it into dest (created). The record's Version
  // is read from the asset's name and may be empty (installs are recorded
  // under the release's version); Dir is dest.
  virtual Result<InstallRecord> Install(const sys::Context& ctx, const Asset& asset, const std::string& dest) = 0;
  // The upstream release feed, in feed order.
  virtual Result<std::vector<Release>> ListReleases(const sys::Context& ctx) = 0;
};

class Runner : public virtual Identity {
 public:
  // Path of the engine executable of an install.
  virtual std::string BinaryPath(const InstallRecord& rec) const = 0;
  // The arguments after the executable (never the executable itself).
  virtual Result<std::vector<std::string>> BuildArgs(const LaunchRequest& req) const = 0;
  // Path of the main configuration file; rendered files go into its
  // directory, and it is read before and after a run for the settings diff.
  virtual std::string ConfigPath(const InstallRecord& rec) const = 0;
  // Parses two snapshots of the configuration file and compares them. A
  // parse error of either snapshot is returned unchanged.
  virtual Result<std::vector<configdiff::Entry>> DiffConfig(std::string_view before, std::string_view after) const = 0;
  // The engine's files for a resolved profile; the first is always the main
  // configuration file.
  virtual Result<std::vector<ConfigFile>> RenderConfig(const profiles::Profile& profile) const = 0;
  // The same files for a given engine version, leaving out what that version
  // would refuse. An empty or unrecognised version gets the full files.
  virtual Result<std::vector<ConfigFile>> RenderConfigFor(const profiles::Profile& profile,
                                                          std::string_view /*version*/) const {
    return RenderConfig(profile);
  }
  // Checks one raw override block; each error text starts with the 1-based
  // line number of the offending line.
  virtual Error ValidateOverride(std::string_view raw) const = 0;
};

// Both faces: all eleven operations.
class Engine : public Installer, public Runner {};

// Optional capability: an adapter that plans where save games go and which
// older save directories feed it. Ask at run time with dynamic_cast.
class SaveMigrationPlanner {
 public:
  virtual ~SaveMigrationPlanner() = default;
  virtual SaveMigration PlanSaveMigration(const SaveDirInputs& in) const = 0;
};

// Optional capability: an adapter that can lay its rendered main
// configuration file over the file the engine left after its last run, so
// that settings the profile does not mention keep the values the player gave
// them. The result is what the engine is handed, and what the settings it
// writes on exit are compared with. Ask at run time with dynamic_cast.
class ConfigLayering {
 public:
  virtual ~ConfigLayering() = default;
  virtual Result<std::string> LayOver(std::string_view previous, std::string_view rendered) const = 0;
  // Whether the engine leaves out of the file it writes on exit every
  // setting its version does not know, so that a rendered setting missing
  // afterwards had no effect (rather than being removed by the player).
  virtual bool DropsUnknownSettings() const { return false; }
  // The profile setting a configuration key is rendered from ("" when
  // unknown), for messages.
  virtual std::string ProfileSettingOf(std::string_view /*key*/) const { return ""; }
  // The keys (as DiffConfig names them) under which the settings of rendered
  // stand in handed, the file LayOver made of it; empty when they are the
  // keys of rendered itself.
  virtual std::vector<std::string> HandedKeys(std::string_view /*handed*/, std::string_view /*rendered*/) const {
    return {};
  }

  // Reading a setting back, so that a change the player made in-game can be
  // kept in the profile: the profile setting ("mouse.sensitivity",
  // "keys.fire") and its value in the profile's form ("20", "true", "w")
  // that this adapter renders as key = value (as the file holds them);
  // nullopt when no profile setting does.
  struct ProfileValue {
    std::string setting;
    std::string value;
    bool operator==(const ProfileValue&) const = default;
  };
  virtual std::optional<ProfileValue> ProfileValueOf(std::string_view /*key*/, std::string_view /*value*/) const {
    return std::nullopt;
  }
  // The line of this engine's override block that sets key to value, or ""
  // when an override block cannot hold it.
  virtual std::string OverrideLine(std::string_view /*key*/, std::string_view /*value*/) const { return ""; }
};

// Optional capability: an adapter that knows which configuration file an
// engine version reads for this user when it is not handed one (the
// player's own settings from before gorvik). Ask at run time with
// dynamic_cast.
class PlayerConfigLocator {
 public:
  virtual ~PlayerConfigLocator() = default;
  // The file the engine version, run from binary, would read; "" when it
  // cannot be told. The file need not exist.
  virtual std::string PlayerConfigPath(const std::string& binary, std::string_view version) const = 0;
};

// Optional capability: an adapter whose engine runs UDMF maps only in some
// namespaces or from some version on. Ask at run time with dynamic_cast;
// an adapter without it runs every map.
class MapSupport {
 public:
  virtual ~MapSupport() = default;
  // Nothing when the engine version runs UDMF maps of namespace ns (lower
  // case; "" when the map text names none), else why not and what does.
  virtual Error CheckUDMF(std::string_view ns, std::string_view version) const = 0;
};

// Optional capability: an adapter that knows how to ask an engine binary for
// its version. Ask at run time with dynamic_cast.
class VersionReporter {
 public:
  virtual ~VersionReporter() = default;
  // The arguments after the binary that make it print its version and exit.
  virtual std::vector<std::string> VersionArgs() const = 0;
  // The version in what the binary printed, or "" when there is none.
  virtual std::string VersionFromOutput(std::string_view output) const = 0;
};

// Whether the adapter knows how to ask its binaries for their version.
bool CanAskVersion(const Identity& engine);
// What the binary reports as its version, asked the adapter's way: "" when
// the adapter does not know how to ask or the answer names none. The binary
// runs in a process group of its own, stopped with everything it started
// after 10 seconds; only the first 4 KiB of its output is read. Errors read
// "ask <binary> for its version: <cause>".
Result<std::string> AskVersion(const Identity& engine, const std::string& binary, sys::Exec& exec);

// The engine executable's file name on this host for a base name:
// "dsda-doom.exe" on Windows, "dsda-doom" elsewhere.
std::string ExecutableName(std::string_view base);

// Whether path names a program this host can run: on Windows a regular file
// named "*.exe" that starts with a PE header (mode bits mean nothing there);
// elsewhere a regular file with an execute bit.
bool IsExecutable(sys::FS& fs, const std::string& path);

// Whether the file at path starts with a Windows PE image header: "MZ", and
// "PE\0\0" where the DOS header's e_lfanew field points.
bool HasPEHeader(sys::FS& fs, const std::string& path);

}  // namespace gorvik::engines
