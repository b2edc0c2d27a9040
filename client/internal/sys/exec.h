// Process start: argument vectors only, never a shell.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/internal/sys/context.h"
#include "shared/base/result.h"

namespace gorvik::sys {

// Where a started program's standard streams go. Null writers discard the
// stream. With interactive set, the program shares this process's standard
// input, output and error (an editor, say) and out/err are ignored.
struct ProcIO {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  bool interactive = false;
};

class Process {
 public:
  virtual ~Process() = default;
  virtual int PID() const = 0;
  // Waits for exit; an error for a non-zero status ("exit status N") or a
  // signal ("signal: killed"). Called once.
  virtual Error Wait() = 0;
};

class Exec {
 public:
  virtual ~Exec() = default;
  // Starts argv and waits for it. Empty argv: the executable-not-found error.
  virtual Error Run(const Context& ctx, const std::vector<std::string>& argv, const ProcIO& io) = 0;
  // Starts argv without waiting. Empty argv: "sys.Spawn: empty argv".
  virtual Result<std::unique_ptr<Process>> Spawn(const Context& ctx, const std::vector<std::string>& argv,
                                                 const ProcIO& io) = 0;
};

std::unique_ptr<Exec> NewOSExec();

}  // namespace gorvik::sys
