/*
 * Starts programs through the platform's Start and ties each running one to its context. Run waits
 * in the same call, while Spawn hands the process back to be waited for. A watcher thread polls
 * the context and kills the process when it ends first; Wait goes once through Reap, which ends
 * that thread and joins the output pumps.
 */
#include "client/internal/sys/osexec.h"

#include <chrono>
#include <utility>

#include "shared/base/format.h"

namespace gorvik::sys {

Error OSExecBase::Run(const Context& ctx, const std::vector<std::string>& argv, const ProcIO& io) {
  // Reported like a program that cannot be found, with "" as its name.
  if (argv.empty()) return ExecutableNotFound("");
  auto p = Start(ctx, argv, io);
  if (!p.ok()) return p.error();
  return (*p)->Wait();
}

Result<std::unique_ptr<Process>> OSExecBase::Spawn(const Context& ctx, const std::vector<std::string>& argv,
                                                   const ProcIO& io) {
  if (argv.empty()) return Error::New("sys.Spawn: empty argv");
  return Start(ctx, argv, io);
}

OSProcessBase::OSProcessBase(Context ctx, std::vector<std::thread> pumps, std::function<void()> kill)
    : ctx_(std::move(ctx)), pumps_(std::move(pumps)), kill_(std::move(kill)) {
  // Started in the body, when the flags and kill_ it reads are already set up. It looks every 10
  // ms, so a kill can come that much after the context ends.
  watcher_ = std::thread([this] {
    while (!exited_.load()) {
      if (ctx_.Done()) {
        // Set before the kill, so that whoever sees the process die from it already finds Killed()
        // true.
        killed_.store(true);
        kill_();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
}

void OSProcessBase::WaitIfNeeded() {
  // An unwaited process would leave joinable threads behind, and destroying those ends the
  // program.
  if (!waited_) Wait().IgnoreError();
}

Error OSProcessBase::Wait() {
  if (waited_) return Error::New("wait: process already waited for");
  // Set before Reap, so a failed Reap is not run a second time.
  waited_ = true;
  return Reap();
}

void OSProcessBase::StopWatching() {
  // The flag goes first: joining before it is set would wait for the context to end.
  exited_.store(true);
  if (watcher_.joinable()) watcher_.join();
}

void OSProcessBase::JoinPumps() {
  for (auto& t : pumps_) t.join();
}

Error StartFailed(std::string_view path, StartFault fault, std::string_view system_text) {
  std::string_view what;
  switch (fault) {
    case StartFault::kMissing:
      what = "the file is not there";
      break;
    case StartFault::kNotAllowed:
      what = "it may not be run (it is not executable, or access is denied)";
      break;
    case StartFault::kNotAProgram:
      what = "it is not a program this system can run";
      break;
    case StartFault::kBadPath:
      what = "its path is not one this system accepts";
      break;
    case StartFault::kOther:
      // Returns here because there is no plain wording for this fault, just the system's text.
      return Errorf("could not start %s: %s", path, system_text);
  }
  return Errorf("could not start %s: %s (%s)", path, what, system_text);
}

Error ExecutableNotFound(std::string_view name) {
  return Errorf("exec: %q: executable file not found in %s", name, kSearchPathName);
}

}  // namespace gorvik::sys
