// Running a plan: the engine process and the settings diff after it exits.
#include <algorithm>
#include <iostream>

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/launcher/launcher.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/shell.h"
#include "shared/base/format.h"

namespace gorvik::launcher {

namespace {

bool IsMain(const Plan& plan, const engines::ConfigFile& f) {
  return sys::filepath::Join(sys::filepath::Dir(plan.config_path), f.name) == plan.config_path;
}

// The settings keys of the main configuration file of a plan, as the
// adapter names them in its diffs of the file the engine was handed.
std::set<std::string> RenderedKeys(const engines::Runner& engine, const Plan& plan, const Plan& handed) {
  std::set<std::string> keys;
  const auto* layering = dynamic_cast<const engines::ConfigLayering*>(&engine);
  for (std::size_t i = 0; i < plan.configs.size() && i < handed.configs.size(); ++i) {
    const engines::ConfigFile& f = plan.configs[i];
    if (!IsMain(plan, f)) continue;
    if (layering != nullptr) {
      std::vector<std::string> moved = layering->HandedKeys(handed.configs[i].contents, f.contents);
      if (!moved.empty()) {
        keys.insert(moved.begin(), moved.end());
        continue;
      }
    }
    auto entries = engine.DiffConfig("", f.contents);
    if (!entries.ok()) continue;
    for (const configdiff::Entry& e : *entries) keys.insert(e.key);
  }
  return keys;
}
}  // namespace

std::pair<std::optional<std::string>, std::string> Underlay(sys::FS& fs, const Plan& plan,
                                                            const std::optional<std::string>& snapshot) {
  if (snapshot || plan.player_config.empty()) return {snapshot, ""};
  auto data = fs.ReadFile(plan.player_config);
  if (!data.ok())
    return {std::nullopt, Sprintf("could not read your settings in %s: %v", plan.player_config, data.error())};
  return {std::move(*data), ""};
}

std::pair<Plan, std::string> HandOver(const engines::Runner& engine, const Plan& plan,
                                      const std::optional<std::string>& previous) {
  Plan out = plan;
  const auto* layering = dynamic_cast<const engines::ConfigLayering*>(&engine);
  if (!layering || !previous) return {std::move(out), ""};
  for (engines::ConfigFile& f : out.configs) {
    if (sys::filepath::Join(sys::filepath::Dir(plan.config_path), f.name) != plan.config_path) continue;
    auto layered = layering->LayOver(*previous, f.contents);
    if (!layered.ok())
      return {std::move(out), Sprintf("could not keep the engine's other settings: %v", layered.error())};
    f.contents = std::move(*layered);
  }
  return {std::move(out), ""};
}

Result<std::unique_ptr<Engine>> Launcher::Spawn(const sys::Context& ctx, const Request& req) const {
  auto p = GetPlan(req);
  if (!p.ok()) return p.error();
  const std::string& binary = p->argv.front();
  if (!fs_->Stat(binary).ok()) {
    // A linked binary that is gone is caught while planning; this one is
    // gorvik's own copy.
    return Errorf("launcher: engine binary missing at %s \u2014 try reinstalling the engine (`%s`)", binary,
                  sys::shell::Command({"gorvik", "engine", "install",
                                       req.engine->ID() + (p->version.empty() ? "" : "@" + p->version)}));
  }
  auto [snapshot, warning] = SnapshotPre(*fs_, p->config_path);
  // The first launch of a version starts from the player's own settings,
  // which are only ever read.
  auto [under, underWarning] = Underlay(*fs_, *p, snapshot);
  if (!underWarning.empty()) warning = underWarning;
  auto [handed, handWarning] = HandOver(*req.engine, *p, under);
  if (!handWarning.empty()) warning = handWarning;
  if (Error e = WriteConfigsWithBackup(handed); !e.ok()) return e;
  std::ostream& out = req.out ? *req.out : std::cout;
  if (!p->player_config.empty() && under) {
    out << Sprintf("Starting from your settings in %s\n", p->player_config);
    out.flush();
    // Only for doctor to name it; losing it costs that line.
    fsutil::WriteFileAtomic(*fs_, sys::filepath::Join(sys::filepath::Dir(p->config_path), kPlayerConfigRecord),
                            p->player_config + "\n", 0644)
        .IgnoreError();
  }
  // The settings the engine writes on exit are compared with what it was
  // handed, so that only the player's changes show, never the profile's.
  std::optional<std::string> baseline = snapshot;
  for (const engines::ConfigFile& f : handed.configs) {
    if (IsMain(*p, f)) baseline = f.contents;
  }
  if (Error e = MigrateSaves(p->save_dir, p->save_migrate_from); !e.ok()) return e;
  if (Error e = KeepSaveRoot(*p); !e.ok()) return e;
  sys::ProcIO io;
  io.out = req.out ? req.out : &std::cout;
  io.err = req.err ? req.err : &std::cerr;
  const bool own = snapshot && [&] {
    auto last = fs_->ReadFile(p->config_path + std::string(kLastSuffix));
    return last.ok() && *last == *snapshot;
  }();
  std::set<std::string> rendered = RenderedKeys(*req.engine, *p, handed);
  auto proc = exec_->Spawn(ctx, p->argv, io);
  if (!proc.ok()) return proc.error();
  auto eng = std::make_unique<Engine>(std::move(*proc), *fs_, std::move(*p), std::move(baseline), std::move(warning),
                                      *req.engine);
  eng->ReportScope(std::move(rendered), own);
  return eng;
}

std::pair<SessionResult, Error> Launcher::Launch(const sys::Context& ctx, const Request& req) const {
  auto eng = Spawn(ctx, req);
  if (!eng.ok()) return {SessionResult{}, eng.error()};
  return (*eng)->Wait();
}

Engine::Engine(std::unique_ptr<sys::Process> proc, sys::FS& fs, Plan plan, std::optional<std::string> preSnapshot,
               std::string snapWarn, const engines::Runner& engineRef)
    : proc_(std::move(proc)),
      fs_(&fs),
      plan_(std::move(plan)),
      preSnapshot_(std::move(preSnapshot)),
      snapWarn_(std::move(snapWarn)),
      engineRef_(&engineRef) {}

int Engine::PID() const { return proc_->PID(); }

void Engine::ReportScope(std::set<std::string> rendered, bool ownSnapshot) {
  rendered_ = std::move(rendered);
  ownSnapshot_ = ownSnapshot;
}

std::pair<SessionResult, Error> Engine::Wait() {
  std::call_once(once_, [this] {
    err_ = proc_->Wait();
    result_.version = plan_.version;
    result_.engine = engineRef_->ID();
    result_.snapshot_warning = snapWarn_;
    if (preSnapshot_) {
      auto diff = DiffSessionWith(*fs_, *engineRef_, plan_.config_path, *preSnapshot_);
      if (diff.ok()) {
        result_.diff = std::move(*diff);
      } else {
        result_.snapshot_warning = Sprintf("session diff failed: %v", diff.error());
      }
    }
    if (rendered_) NarrowReport();
    // Only a clean exit writes the engine's file; after any other the file
    // still holds what the engine was handed, not what it made of it.
    if (err_.ok() && rendered_) {
      if (auto now = fs_->ReadFile(plan_.config_path); now.ok()) {
        // Only a record for the next report; losing it costs a narrower report.
        fs_->WriteFile(plan_.config_path + std::string(kLastSuffix), *now, 0644).IgnoreError();
      }
    }
  });
  return {result_, err_};
}

void Engine::NarrowReport() {
  const auto* layering = dynamic_cast<const engines::ConfigLayering*>(engineRef_);
  const bool drops = layering != nullptr && layering->DropsUnknownSettings() && err_.ok();
  std::vector<configdiff::Entry> kept;
  for (configdiff::Entry& e : result_.diff) {
    const bool ours = rendered_->contains(e.key);
    if (drops && ours && e.kind == configdiff::Kind::kRemoved) {
      const std::string field = layering->ProfileSettingOf(e.key);
      const std::string name = field.empty() ? e.key : Sprintf("%s (%s)", field, e.key);
      if (std::find(result_.ignored.begin(), result_.ignored.end(), name) == result_.ignored.end())
        result_.ignored.push_back(name);
    } else if (ours || ownSnapshot_) {
      kept.push_back(std::move(e));
    }
  }
  result_.diff = std::move(kept);
}

std::pair<std::optional<std::string>, std::string> SnapshotPre(sys::FS& fs, const std::string& configPath) {
  if (configPath.empty()) return {std::nullopt, ""};
  auto data = fs.ReadFile(configPath);
  if (data.ok()) {
    // Only a copy for the user to look at; failing to keep it costs nothing.
    fs.WriteFile(configPath + std::string(kPreSuffix), *data, 0644).IgnoreError();
    return {std::move(*data), ""};
  }
  if (sys::IsNotExist(data.error())) return {std::nullopt, ""};
  return {std::nullopt, Sprintf("could not snapshot config for session diff: %v", data.error())};
}

Result<std::vector<configdiff::Entry>> DiffSessionWith(sys::FS& fs, const engines::Runner& engine,
                                                       const std::string& configPath, const std::string& snapshot) {
  auto now = fs.ReadFile(configPath);
  if (!now.ok()) return Errorf("read post-exit config: %w", now.error());
  return engine.DiffConfig(snapshot, *now);
}

}  // namespace gorvik::launcher
