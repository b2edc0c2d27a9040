/*
 * Stands in for starting programs: Run and Spawn record the command line, then call the handler on
 * the caller's thread. Spawn finishes that call before it returns, and the handler's error is kept
 * for Wait, so a failing program still spawns successfully. An empty command is refused before it
 * is recorded.
 */
#include "tests/support/fakeexec.h"

#include "shared/base/format.h"

namespace gorvik::sys {
namespace {
class FakeProcess : public Process {
 public:
  FakeProcess(int pid, Error result) : pid_(pid), result_(std::move(result)) {}
  int PID() const override { return pid_; }
  Error Wait() override { return result_; }

 private:
  int pid_;
  Error result_;
};
}  // namespace

Error FakeExec::Run(const Context&, const std::vector<std::string>& argv, const ProcIO& io) {
  if (argv.empty()) return Error::New("exec: no command");
  Handler h;
  {
    std::lock_guard<std::mutex> l(mu_);
    calls_.push_back(argv);
    // Copied so that the handler runs without mu_ and may itself call Calls or SetHandler.
    h = handler_;
  }
  return h ? h(argv, io) : Error();
}

Result<std::unique_ptr<Process>> FakeExec::Spawn(const Context&, const std::vector<std::string>& argv,
                                                 const ProcIO& io) {
  if (argv.empty()) return Error::New("sys.Spawn: empty argv");
  Handler h;
  int pid;
  {
    std::lock_guard<std::mutex> l(mu_);
    calls_.push_back(argv);
    h = handler_;
    pid = next_pid_++;
  }
  Error result = h ? h(argv, io) : Error();
  return std::unique_ptr<Process>(new FakeProcess(pid, result));
}

void FakeExec::SetHandler(Handler h) {
  std::lock_guard<std::mutex> l(mu_);
  handler_ = std::move(h);
}

std::vector<std::vector<std::string>> FakeExec::Calls() const {
  std::lock_guard<std::mutex> l(mu_);
  return calls_;
}

}  // namespace gorvik::sys
