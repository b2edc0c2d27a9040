// The start-up update check: at most once a day, beside the command, a
// quiet look at the release manifest that yields a one-line notice when a
// newer release exists.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "client/internal/sys/clock.h"
#include "client/internal/sys/context.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/http.h"

namespace gorvik::selfupdate {

struct StartupInputs {
  sys::FS* fs = nullptr;
  sys::HTTPClient* http = nullptr;  // no credentials, no prompts, a short timeout
  sys::Clock* clock = nullptr;
  std::string config_path;
  std::string state_path;
  std::string current_version;
  std::string public_key;  // empty: no check
};

// The notice ("" for none). Nothing is shown and nothing recorded when the
// check fails; a successful one sets last_update_check (and the newest
// release seen) under the state directory's lock, and writes nothing when
// state.json cannot be read.
std::string StartupCheck(const sys::Context& ctx, const StartupInputs& in, const std::string& command);

// The task the check runs as, beside the command: fn on a thread of its own,
// under a context that ends after limit or when the task goes away. The
// destructor ends that context and waits for fn to return, so that nothing
// fn uses (the program's statics among them) is destroyed under it.
class StartupTask {
 public:
  StartupTask(std::chrono::milliseconds limit, std::function<std::string(const sys::Context&)> fn);
  ~StartupTask();
  StartupTask(const StartupTask&) = delete;
  StartupTask& operator=(const StartupTask&) = delete;

  // What fn returned, when it returns within d; nullopt otherwise.
  std::optional<std::string> TakeWithin(std::chrono::milliseconds d);
  // Ends fn's context and waits up to d for fn to return; false when it is
  // still running (stuck where the context cannot reach, such as the
  // system's name lookup): the caller then must not let the program's
  // statics be destroyed (it ends the process at once).
  bool StopWithin(std::chrono::milliseconds d);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<std::string> value_;
  bool finished_ = false;
  std::function<void()> cancel_;
  std::thread thread_;  // last: started once the rest is in place
};

}  // namespace gorvik::selfupdate
