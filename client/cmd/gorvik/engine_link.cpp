// The "engine link" command: an engine binary installed elsewhere becomes an
// installed version.
#include <filesystem>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/found.h"
#include "shared/base/format.h"

namespace gorvik::cmd {

void AddEngineLinkActions(Actions& a, Deps& d) {
  a["engine link"] = [&d](cli::Invocation& inv) -> Error {
    std::error_code ec;
    // The record keeps an absolute path: the binary must be found again
    // from any working directory.
    const std::filesystem::path binary = std::filesystem::absolute(inv.args[1], ec).lexically_normal();
    if (ec) return Errorf("engine link: %s: %s", inv.args[1], ec.message());
    return linkEngine(d, inv.args[0], binary.string(), inv.Text("version"), *inv.out);
  };
}

}  // namespace gorvik::cmd
