// The "iwad install" command: Freedoom from its GitHub releases.
#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/internal/iwads/freedoom/freedoom.h"
#include "client/internal/upstream/upstream.h"
#include "shared/base/format.h"

namespace gorvik::cmd {

void AddIWADInstallActions(Actions& a, Deps& d) {
  a["iwad install"] = [&d](cli::Invocation& inv) -> Error {
    // Checked before any message or network access.
    if (inv.args[0] != "freedoom") return Errorf("unknown iwad set %q; only 'freedoom' is supported", inv.args[0]);
    *inv.out << "Fetching Freedoom from GitHub releases…\n";
    // Shows the line before the download work, which may take a while.
    inv.out->flush();
    auto addrs = upstream::Load(*d.env);
    if (!addrs.ok()) return addrs.error();
    download::AutoApprove silent;
    // Lives in this scope because ConfirmerFor may hand back a pointer to it, which must stay
    // valid until Install returns.
    download::CLIConfirmer storage;
    download::Confirmer* confirm = ConfirmerFor(d, inv.Switch("yes"), storage);
    iwads::Manager mgr(*d.fs, d.paths);
    // Install takes a reference, so silent stands in when ConfirmerFor returns null.
    auto got = iwads::freedoom::Install(sys::Context(), *d.http, confirm ? *confirm : silent, mgr, *d.fs,
                                        d.paths.DownloadsDir(),
                                        {.github_api = addrs->github_api, .temp_dir = d.paths.cache, .notices = d.err});
    if (!got.ok()) return got.error();
    // One install can register several IWADs, and each gets its own line.
    for (const auto& entry : *got) *inv.out << iwads::ImportedLine(entry) << "\n";
    return Error();
  };
}

}  // namespace gorvik::cmd
