// The OS's process seam, its portable half: Run and Spawn check argv once
// and go through Start, which exec_posix.cpp and exec_windows.cpp supply
// with the system calls.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/internal/sys/exec.h"

namespace gorvik::sys {

class OSExecBase : public Exec {
 public:
  Error Run(const Context& ctx, const std::vector<std::string>& argv, const ProcIO& io) final;
  Result<std::unique_ptr<Process>> Spawn(const Context& ctx, const std::vector<std::string>& argv,
                                         const ProcIO& io) final;

 protected:
  // Starts argv, which is never empty.
  virtual Result<std::unique_ptr<Process>> Start(const Context& ctx, const std::vector<std::string>& argv,
                                                 const ProcIO& io) = 0;
};

// A started process's portable half: a watcher that calls kill once the
// context ends before the process does (kill must use only what it
// captured: it may run before the derived object is built), the pumps that copy its output,
// and Wait answering once. exec_posix.cpp and exec_windows.cpp supply Reap.
class OSProcessBase : public Process {
 public:
  OSProcessBase(const OSProcessBase&) = delete;
  OSProcessBase& operator=(const OSProcessBase&) = delete;
  Error Wait() final;

 protected:
  OSProcessBase(Context ctx, std::vector<std::thread> pumps, std::function<void()> kill);
  // The derived destructor calls this, while Reap can still run.
  void WaitIfNeeded();
  // Blocks until the process has exited and returns its outcome; calls
  // StopWatching once it has exited and JoinPumps when its output is done.
  virtual Error Reap() = 0;
  void StopWatching();
  void JoinPumps();
  // Whether the watcher killed the process.
  bool Killed() const { return killed_.load(); }

 private:
  Context ctx_;
  std::vector<std::thread> pumps_;
  std::function<void()> kill_;
  std::atomic<bool> exited_{false};
  std::atomic<bool> killed_{false};
  std::thread watcher_;
  bool waited_ = false;
};

// The error for a program the search path does not have:
// "exec: \"<name>\": executable file not found in $PATH" (%PATH% on Windows).
Error ExecutableNotFound(std::string_view name);

// Why a program could not be started, in the player's words.
enum class StartFault { kMissing, kNotAllowed, kNotAProgram, kBadPath, kOther };
// "could not start <path>: <what happened> (<the system's own text>)".
Error StartFailed(std::string_view path, StartFault fault, std::string_view system_text);

// How the platform names the search path: "$PATH", "%PATH%".
extern const char* const kSearchPathName;

}  // namespace gorvik::sys
