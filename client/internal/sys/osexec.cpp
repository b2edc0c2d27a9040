#include "client/internal/sys/osexec.h"

#include "shared/base/format.h"

namespace gorvik::sys {

Error OSExecBase::Run(const Context& ctx, const std::vector<std::string>& argv, const ProcIO& io) {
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

Error ExecutableNotFound(std::string_view name) {
  return Errorf("exec: %q: executable file not found in %s", name, kSearchPathName);
}

}  // namespace gorvik::sys
