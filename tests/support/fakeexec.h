// FakeExec: the process seam for tests.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/internal/sys/exec.h"

namespace gorvik::sys {

// FakeExec records every start and answers through a handler (by default:
// success). Handlers may write to io.out / io.err and touch files to stand in
// for what a program would do.
class FakeExec : public Exec {
 public:
  using Handler = std::function<Error(const std::vector<std::string>& argv, const ProcIO& io)>;

  Error Run(const Context& ctx, const std::vector<std::string>& argv, const ProcIO& io) override;
  Result<std::unique_ptr<Process>> Spawn(const Context& ctx, const std::vector<std::string>& argv,
                                         const ProcIO& io) override;

  void SetHandler(Handler h);
  std::vector<std::vector<std::string>> Calls() const;

 private:
  mutable std::mutex mu_;
  Handler handler_;
  std::vector<std::vector<std::string>> calls_;
  int next_pid_ = 1000;
};

}  // namespace gorvik::sys
