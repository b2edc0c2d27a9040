// Planning a launch: every check against the state index and the adapter,
// in a fixed order, ending in the complete argument vector.
#include <iostream>

#include "client/internal/installer/linked.h"
#include "client/internal/launcher/fixes.h"
#include "client/internal/launcher/launcher.h"
#include "client/internal/profiles/validate.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/shell.h"
#include "client/internal/wadfile/wadfile.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::launcher {

// Chooses the advice put in the error when no registered IWAD matches the requested name. The name
// is upper-cased before the prefix test, so "freedoom2" is offered the install command as well as
// the import, while "TNT" is only told to import.
std::string ImportFix(const std::string& name) {
  if (strs::HasPrefix(strs::ToUpper(name), "FREEDOOM")) {
    return "run `gorvik iwad import <path>` or `gorvik iwad install freedoom`";
  }
  return "run `gorvik iwad import <path>`";
}

// Unlike ImportFix, this serves an entry that is registered but whose file is gone. A recorded
// source path is tried first, even for a Freedoom name, because it gives a complete command; the
// `<path>` form is the last resort.
std::string ReimportFix(const state::IWADEntry& iwad) {
  if (!iwad.source.empty()) {
    return Sprintf("import it again with `%s`", sys::shell::Command({"gorvik", "iwad", "import", iwad.source}));
  }
  if (strs::HasPrefix(strs::ToUpper(iwad.name), "FREEDOOM")) {
    return "install it again with `gorvik iwad install freedoom`";
  }
  return "import it again with `gorvik iwad import <path>`";
}

namespace fp = sys::filepath;

Launcher::Launcher(sys::FS& fs, sys::Exec& exec, std::string stateFile, std::string iwadsDir, QuietPlasmaSynth synth,
                   ResolutionProbe resProbe)
    : fs_(&fs),
      exec_(&exec),
      stateFile_(std::move(stateFile)),
      iwadsDir_(std::move(iwadsDir)),
      synth_(std::move(synth)),
      resProbe_(std::move(resProbe)) {}

Launcher BuildDefault(sys::FS& fs, const platform::Paths& paths, sys::Exec& exec) {
  // Held by shared_ptr because std::function needs a copyable callable: copies of the hook share
  // one synthesizer, which lives as long as any of them.
  auto synth = std::make_shared<quietplasma::Synthesizer>(quietplasma::New(fs, paths.DerivedDir()));
  return Launcher(
      fs, exec, paths.StateFile(), paths.IWADsDir(),
      [synth](const std::string& iwad, double factor) { return synth->Synthesize(iwad, factor); },
      [] { return platform::NativeResolution(); });
}

Launcher BuildDefault(sys::FS& fs, const platform::Paths& paths) {
  std::shared_ptr<sys::Exec> exec = sys::NewOSExec();
  Launcher l = BuildDefault(fs, paths, *exec);
  // The launcher already holds a raw pointer to this object. Moving the shared_ptr does not move
  // the object, so the pointer stays good; without this line the process starter would be
  // destroyed on return.
  l.ownedExec_ = std::move(exec);
  return l;
}

FileGroups SplitFileGroups(const std::vector<std::string>& args) {
  FileGroups out;
  bool inGroup = false;
  for (const std::string& a : args) {
    if (a == "-file") {
      inGroup = true;
    } else if (inGroup && !a.empty() && a[0] != '-') {
      out.files.push_back(a);
    } else {
      // An empty argument also ends a group, so {"-file", "a.wad", "", "b.wad"} gives the file
      // "a.wad" and the rest {"", "b.wad"}. The "-file" words themselves are dropped, and GetPlan
      // adds a single one back.
      inGroup = false;
      out.rest.push_back(a);
    }
  }
  return out;
}

Error Launcher::CheckMaps(const engines::Runner& engine, std::string_view version,
                          const std::vector<std::string>& pwads) const {
  // Map support is an optional face of an adapter; one without it is taken to accept every map.
  const auto* maps = dynamic_cast<const engines::MapSupport*>(&engine);
  if (maps == nullptr) return Error();
  for (const std::string& pwad : pwads) {
    if (!strs::EqualFoldASCII(sys::filepath::Ext(pwad), ".wad")) continue;
    // A file that cannot be read as a WAD is the engine's to report.
    auto spaces = wadfile::UDMFNamespaces(*fs_, pwad);
    if (!spaces.ok()) continue;
    for (const std::string& ns : *spaces) {
      if (Error e = maps->CheckUDMF(ns, version); !e.ok())
        return Errorf("launcher: %s: %w", sys::filepath::Base(pwad), e);
    }
  }
  return Error();
}

Result<Plan> Launcher::DryRun(const sys::Context&, const Request& req) const {
  auto p = GetPlan(req);
  if (!p.ok()) return p.error();
  std::optional<std::string> current;
  // Read directly and not through SnapshotPre, which would leave a copy on disk. A failed read
  // leaves current empty, and Underlay then turns to the player's own file if the plan names one.
  if (auto data = fs_->ReadFile(p->config_path); data.ok()) current = std::move(*data);
  auto [under, warning] = Underlay(*fs_, *p, current);
  return HandOver(*req.engine, *p, under).first;
}

// Any doubt ends in "": a stat of gorvik's file that fails for a reason other than absence counts
// as if the file were there, so the player's file is not taken as a fresh start by mistake. A
// player path that is a directory, or is gorvik's own file, is refused too.
std::string PlayerConfigToStartFrom(sys::FS& fs, const engines::Runner& engine, const std::string& binary,
                                    std::string_view version, const std::string& configPath) {
  const auto* locator = dynamic_cast<const engines::PlayerConfigLocator*>(&engine);
  if (locator == nullptr) return "";
  // Only the first launch of a version starts from the player's file; from
  // then on gorvik's file carries the player's settings on.
  if (auto own = fs.Stat(configPath); own.ok() || !sys::IsNotExist(own.error())) return "";
  const std::string path = locator->PlayerConfigPath(binary, version);
  if (path.empty() || path == configPath) return "";
  auto info = fs.Stat(path);
  if (!info.ok() || info->is_dir) return "";
  return path;
}

std::string StartedFrom(sys::FS& fs, const std::string& configPath) {
  auto record = fs.ReadFile(fp::Join(fp::Dir(configPath), kPlayerConfigRecord));
  if (!record.ok()) return "";
  return std::string(strs::TrimSpace(*record));
}

// Runs from checks of the request alone, through the state index, the install, the IWAD and the
// maps, to the resolution probe, rendering and the quiet-plasma hook. The hook may write a cached
// PWAD, so it comes after everything that can refuse the launch cheaply. Callers see the first
// failure only, which makes the order part of the behaviour.
Result<Plan> Launcher::GetPlan(const Request& req) const {
  if (!req.engine) return Error::New("launcher: nil engine");
  const engines::Runner& engine = *req.engine;
  if (req.iwad_name.empty()) return Error::New("launcher: IWAD not specified (set --iwad or default_iwad)");
  // A copy, since the probed resolution is filled in below and the request is const.
  profiles::Profile profile = req.profile;
  if (Error e = profiles::Validate(profile); !e.ok()) return Errorf("launcher: %w", e);

  const std::string id = engine.ID();
  if (auto it = profile.engine_overrides.find(id); it != profile.engine_overrides.end()) {
    if (Error e = engine.ValidateOverride(it->second.raw); !e.ok())
      return Errorf("launcher: engine_overrides.%s: %w", id, e);
  }

  auto st = state::Load(*fs_, stateFile_);
  if (!st.ok()) return st.error();
  auto entry = st->engines.find(id);
  if (entry == st->engines.end()) {
    return Errorf("launcher: engine %s is not installed (run `gorvik engine install %s`)", id, id);
  }
  std::string version = req.version.empty() ? entry->second.current : req.version;
  if (version.empty()) return Errorf("launcher: no version specified and no current pointer for %s", id);
  // A linked binary replaced since gorvik last looked at it (a distribution
  // upgrade) is asked for its version before anything is rendered for it.
  auto refreshed = installer::RefreshLinked(*fs_, stateFile_, engine, version, *exec_, req.err ? *req.err : std::cerr);
  if (!refreshed.ok()) return Errorf("launcher: %w", refreshed.error());
  if (*refreshed != version) {
    // The refresh changed the index on disk, so the loaded one is out of date. Assigning to st
    // also invalidates entry, which must be looked up again before its versions are read.
    st = state::Load(*fs_, stateFile_);
    if (!st.ok()) return st.error();
    entry = st->engines.find(id);
    if (entry == st->engines.end()) return Errorf("launcher: engine %s is not installed", id);
    // The record and its directory now go by the version the binary
    // reports; there is no other binary to run for the old one.
    version = *refreshed;
  }
  // Points into st, so st must not be reloaded from here on.
  const state::EngineInstall* install = nullptr;
  for (const auto& v : entry->second.versions) {
    if (v.version == version) {
      install = &v;
      break;
    }
  }
  if (!install || install->path.empty()) return Errorf("launcher: %s@%s is not installed", id, version);
  if (!install->binary.empty() && !fs_->Stat(install->binary).ok()) {
    return Errorf("launcher: %s@%s is linked to %s, which is gone: %s", id, version, install->binary,
                  installer::MissingBinaryFix(id, *install));
  }

  auto iwad = st->FindIWAD(req.iwad_name);
  if (!iwad) return Errorf("launcher: IWAD %s not registered (%s)", req.iwad_name, ImportFix(req.iwad_name));
  auto checkedPath = state::IWADPath(iwadsDir_, *iwad);
  if (!checkedPath.ok()) return Errorf("launcher: %w", checkedPath.error());
  const std::string iwadPath = *checkedPath;
  if (!fs_->Stat(iwadPath).ok()) {
    return Errorf("launcher: IWAD file missing on disk: %s; %s", iwadPath, ReimportFix(*iwad));
  }
  // Returned as it is, because CheckMaps has already put "launcher: " and the WAD's name in front.
  if (Error e = CheckMaps(engine, version, req.pwads); !e.ok()) return e;

  // Must come before rendering, which reads the resolution. A probe that fails or finds nothing is
  // no error: the adapter then renders with the field still empty.
  if (profile.video.resolution.empty() && resProbe_) {
    auto res = resProbe_();
    if (res.ok() && !res->empty()) profile.video.resolution = *res;
  }

  auto configs = engine.RenderConfigFor(profile, version);
  if (!configs.ok()) return Errorf("launcher: render config: %w", configs.error());

  // Load order matters, as a later WAD's lumps replace earlier ones of the same name. The
  // generated WAD goes first so that a requested add-on can still override it, and the status bar
  // goes after the add-ons: qp.wad, a.wad, sb.wad.
  std::vector<std::string> pwads = req.pwads;
  std::string quietPlasmaWAD;
  if (synth_ && profile.audio.quiet_plasma) {
    auto qp = synth_(iwadPath, *profile.audio.quiet_plasma);
    if (!qp.ok()) return Errorf("launcher: quiet-plasma synth: %w", qp.error());
    if (qp->applied) {
      quietPlasmaWAD = qp->path;
      pwads.insert(pwads.begin(), quietPlasmaWAD);
    }
  }
  if (!req.status_bar_wad.empty()) pwads.push_back(req.status_bar_wad);

  const engines::InstallRecord record{version, install->path};
  // A linked version runs the binary it was linked from; gorvik's own files
  // for it still live in its directory.
  const std::string binary = install->binary.empty() ? engine.BinaryPath(record) : install->binary;
  const std::string configPath = engine.ConfigPath(record);

  // Engines honour only one "-file" group, so the caller's own "-file"
  // files join gorvik's, after them.
  const FileGroups caller = SplitFileGroups(req.extra_args);
  // Only the argument list gets the caller's files; pwads itself goes to the adapter without them.
  std::vector<std::string> files = pwads;
  files.insert(files.end(), caller.files.begin(), caller.files.end());
  std::vector<std::string> extra;
  if (!files.empty()) {
    extra.push_back("-file");
    extra.insert(extra.end(), files.begin(), files.end());
  }
  if (!req.dehs.empty()) {
    extra.push_back("-deh");
    extra.insert(extra.end(), req.dehs.begin(), req.dehs.end());
  }
  extra.insert(extra.end(), caller.rest.begin(), caller.rest.end());

  engines::SaveMigration saves;
  // Planned before the arguments are built, because the adapter receives the save directory in its
  // launch request. It is given the requested PWADs apart from the generated and status-bar ones,
  // so it can tell them from each other. Without this face the directory stays empty and nothing
  // is copied.
  if (const auto* migrator = dynamic_cast<const SaveMigrator*>(&engine)) {
    saves = migrator->PlanSaveMigration({install->path, iwadPath, req.pwads, quietPlasmaWAD, req.status_bar_wad});
  }

  engines::LaunchRequest lr;
  lr.engine = id;
  lr.version = version;
  lr.install_dir = install->path;
  lr.iwad_name = req.iwad_name;
  lr.iwad_path = iwadPath;
  lr.profile = std::move(profile);
  lr.pwads = std::move(pwads);
  lr.dehs = req.dehs;
  lr.extra_args = std::move(extra);
  lr.save_dir = saves.save_dir;
  auto args = engine.BuildArgs(lr);
  if (!args.ok()) return Errorf("launcher: build args: %w", args.error());

  Plan p;
  p.version = version;
  p.argv.reserve(args->size() + 1);
  p.argv.push_back(binary);
  p.argv.insert(p.argv.end(), args->begin(), args->end());
  p.configs = std::move(*configs);
  p.iwad_path = iwadPath;
  p.config_path = configPath;
  p.save_dir = std::move(saves.save_dir);
  p.save_migrate_from = std::move(saves.legacy_dirs);
  p.save_root_record = std::move(saves.root_record);
  p.save_root = std::move(saves.root);
  p.player_config = PlayerConfigToStartFrom(*fs_, engine, binary, version, configPath);
  return p;
}

}  // namespace gorvik::launcher
