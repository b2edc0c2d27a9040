#include "client/internal/selfupdate/startup.h"
#include "client/internal/config/config.h"
#include "client/internal/selfupdate/selfupdate.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/version/version.h"

namespace gorvik::selfupdate {

bool ShouldCheckOnStartup(const std::string& command, std::optional<bool> enabled, const std::string& last_check,
                          std::chrono::system_clock::time_point now) {
  for (const char* skip : {"", "help", "init", "reset", "update", "version"}) {
    if (command == skip) return false;
  }
  if (enabled.has_value() && !*enabled) return false;
  sys::TimePoint last;
  if (last_check.empty() || !sys::ParseRFC3339(last_check, &last)) return true;
  // A time in the future (a clock set back) counts as due.
  return last > now || now - last >= std::chrono::hours(24);
}

std::string StartupCheck(const sys::Context& ctx, const StartupInputs& in, const std::string& command) {
  if (in.public_key.empty()) return "";
  auto cfg = config::Load(*in.fs, in.config_path);
  if (!cfg.ok() || cfg->ManifestURL().empty()) return "";
  auto st = state::Load(*in.fs, in.state_path);
  if (!st.ok()) return "";
  const auto now = in.clock->Now();
  if (!ShouldCheckOnStartup(command, cfg->startup_update_check, st->last_update_check, now)) return "";
  auto exe = ExecutablePath();
  if (!exe.ok()) return "";
  UpdateOptions opts;
  opts.manifest_url = cfg->ManifestURL();
  opts.public_key = in.public_key;
  opts.http = in.http;
  opts.clock = in.clock;
  opts.fs = in.fs;
  opts.exe_path = *exe;
  opts.current_version = in.current_version;
  opts.platform = PlatformKey();
  opts.binary_name = sys::filepath::Base(*exe);
  opts.newest_seen = st->newest_release_seen;
  auto got = Check(ctx, opts);
  if (!got.ok()) return "";
  // Only the check's own fields change, on the index as it is now: a command
  // running beside the check may have changed the rest since it was read.
  (void)state::Update(*in.fs, in.state_path, [&](state::State& s) -> Error {
    s.last_update_check = sys::FormatRFC3339(now);
    if (s.newest_release_seen.empty() || version::Compare(s.newest_release_seen, got->version) < 0) {
      s.newest_release_seen = got->version;
    }
    return Error();
  });
  if (got->status != Status::kAvailable) return "";
  return Sprintf("gorvik: %s is available — run `gorvik update` (current: %s)", got->version, in.current_version);
}

}  // namespace gorvik::selfupdate
