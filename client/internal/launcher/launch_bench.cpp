// Measures what a launch costs before the engine runs: planning (state
// index, profile rendering, quiet-plasma check, argument vector), the
// snapshot, the backup check, the durable configuration writes and the
// process start, with a stand-in engine that exits at once (after touching
// its configuration file, so every launch rewrites it). Real files in a
// temporary directory, the built-in profile, DSDA-Doom's adapter. Prints the
// median of repeated launches and of planning alone; the goal is <= 10 ms.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/internal/engines/dsda/dsda.h"
#include "client/internal/launcher/launcher.h"
#include "client/internal/profiles/resolve.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/clock.h"
#include "tests/support/fakeenv.h"

namespace {

using namespace gorvik;
using Clock = std::chrono::steady_clock;

// Exits at once, having changed its configuration file as an engine does.
constexpr const char* kStandIn =
    "#!/bin/sh\nwhile [ \"$1\" != -config ]; do shift; done\necho 'screen_width 640' >> \"$2\"\n";

bool Check(const Error& e, const char* what) {
  if (!e.ok()) std::fprintf(stderr, "%s: %s\n", what, e.message().c_str());
  return e.ok();
}

void Report(const char* label, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%s: median %.2f ms (min %.2f, max %.2f, %zu runs)\n", label, ms[ms.size() / 2], ms.front(), ms.back(),
              ms.size());
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/gorvik-launch-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string root = tmpl;
  auto fs = sys::NewOSFS();
  const platform::Paths paths{root + "/data", root + "/config", root + "/cache"};
  const std::string engineDir = root + "/engine";

  state::State st = state::New();
  st.AddInstall("dsda-doom", {"0.29.0", "2026-01-01T00:00:00Z", engineDir, ""});
  st.SetCurrent("dsda-doom", "0.29.0");
  st.AddIWAD({"DOOM2", "doom2.wad", std::string(64, 'a'), ""});
  if (!Check(state::Save(*fs, paths.StateFile(), st), "state") ||
      !Check(fs->MkdirAll(paths.IWADsDir(), 0755), "iwads") ||
      !Check(fs->WriteFile(paths.IWADsDir() + "/doom2.wad", std::string("IWAD\0\0\0\0\x0c\0\0\0", 12), 0644), "iwad") ||
      !Check(fs->MkdirAll(engineDir, 0755), "engine dir") ||
      !Check(fs->WriteFile(engineDir + "/dsda-doom", kStandIn, 0755), "engine")) {
    return 1;
  }

  sys::FakeEnv env({{"HOME", root + "/home"}});
  engines::dsda::Engine dsda(*fs, env);
  auto profile = profiles::Builtin();
  if (!profile.ok()) return 1;
  launcher::Launcher l = launcher::BuildDefault(*fs, paths);
  launcher::Request req;
  req.engine = &dsda;
  req.profile = *profile;
  req.iwad_name = "doom2";
  req.extra_args = {"-skill", "4"};

  constexpr int kRuns = 200;
  std::vector<double> launch, plan, snapshot, write, saves, start;
  auto since = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
  auto exec = sys::NewOSExec();
  for (int i = 0; i < kRuns; ++i) {
    auto t = Clock::now();
    auto eng = l.Spawn(sys::Context(), req);
    launch.push_back(since(t));
    if (!eng.ok()) {
      std::fprintf(stderr, "spawn: %s\n", eng.error().message().c_str());
      return 1;
    }
    if (!Check((*eng)->Wait().second, "engine")) return 1;

    // The same steps one by one.
    t = Clock::now();
    auto p = l.DryRun(sys::Context(), req);
    plan.push_back(since(t));
    if (!p.ok()) return 1;
    t = Clock::now();
    (void)launcher::SnapshotPre(*fs, p->config_path);
    snapshot.push_back(since(t));
    t = Clock::now();
    if (!Check(l.WriteConfigsWithBackup(*p), "write")) return 1;
    write.push_back(since(t));
    t = Clock::now();
    if (!Check(l.MigrateSaves(p->save_dir, p->save_migrate_from), "saves")) return 1;
    saves.push_back(since(t));
    t = Clock::now();
    auto proc = exec->Spawn(sys::Context(), p->argv, {});
    start.push_back(since(t));
    if (!proc.ok() || !Check((*proc)->Wait(), "engine")) return 1;
  }
  Report("launch overhead up to the engine's start (plan + render + write + spawn)", launch);
  Report("  planning (DryRun)", plan);
  Report("  snapshot", snapshot);
  Report("  configuration writes (atomic)", write);
  Report("  save directories", saves);
  Report("  process start", start);
  std::printf("goal: launch overhead <= 10 ms\n");
  fs->RemoveAll(root).IgnoreError();
  return 0;
}
