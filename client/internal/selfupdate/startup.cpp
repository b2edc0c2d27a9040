/*
 * Decides whether a command should look for a newer release, does the look, and runs such work on
 * a thread beside the command. StartupCheck passes through cheap local gates first, and reaches
 * Check only when the stored time says one is due. StartupTask hands the resulting string from its
 * worker to the caller through fields guarded by one mutex.
 */
#include "client/internal/selfupdate/startup.h"
#include "client/internal/config/config.h"
#include "client/internal/selfupdate/selfupdate.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"

namespace gorvik::selfupdate {

bool ShouldCheckOnStartup(const std::string& command, std::optional<bool> enabled, const std::string& last_check,
                          std::chrono::system_clock::time_point now) {
  for (const char* skip : {"", "help", "init", "reset", "update", "version"}) {
    if (command == skip) return false;
  }
  // An unset option counts as enabled; only an explicit false turns the check off.
  if (enabled.has_value() && !*enabled) return false;
  sys::TimePoint last;
  // A missing or unreadable time is due at once. With a last check at 09:00, 08:59 the next day is
  // too early and 09:00 is due.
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
  opts.newest_seen = ReleaseFloor(*st, in.public_key, true);
  auto got = Check(ctx, opts);
  // Leaving before the state update keeps the old time, so the next eligible command tries again.
  if (!got.ok()) return "";
  // Only the check's own fields change, on the index as it is now: a command
  // running beside the check may have changed the rest since it was read.
  (void)state::Update(*in.fs, in.state_path, [&](state::State& s) -> Error {
    // The time was taken before Check ran, and is stored even when no newer release was found.
    s.last_update_check = sys::FormatRFC3339(now);
    RaiseReleaseFloor(s, in.public_key, true, got->version);
    return Error();
  });
  if (got->status != Status::kAvailable) return "";
  return Sprintf("gorvik: %s is available — run `gorvik update` (current: %s)", got->version, in.current_version);
}

StartupTask::StartupTask(std::chrono::milliseconds limit, std::function<std::string(const sys::Context&)> fn) {
  auto [ctx, cancel] = sys::Context::WithTimeout(sys::Context(), limit);
  cancel_ = std::move(cancel);
  thread_ = std::thread([this, ctx = std::move(ctx), fn = std::move(fn)] {
    std::string v = fn(ctx);
    std::lock_guard<std::mutex> l(mu_);
    value_ = std::move(v);
    finished_ = true;
    cv_.notify_all();
  });
}

StartupTask::~StartupTask() {
  cancel_();
  if (thread_.joinable()) thread_.join();
}

bool StartupTask::StopWithin(std::chrono::milliseconds d) {
  cancel_();
  {
    std::unique_lock<std::mutex> l(mu_);
    // On false the thread stays joinable, so the destructor would still block on it.
    if (!cv_.wait_for(l, d, [&] { return finished_; })) return false;
  }
  if (thread_.joinable()) thread_.join();
  return true;
}

std::optional<std::string> StartupTask::TakeWithin(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> l(mu_);
  // An empty string still counts as a value, which tells "no notice" from "not finished".
  cv_.wait_for(l, d, [&] { return value_.has_value(); });
  return value_;
}

}  // namespace gorvik::selfupdate
