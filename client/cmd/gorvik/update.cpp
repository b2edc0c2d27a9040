// The "update" command: replace gorvik with the newest published build.
#include <istream>
#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/cmd/gorvik/repair.h"
#include "client/cmd/gorvik/server.h"
#include "client/internal/selfupdate/selfupdate.h"
#include "client/internal/state/state.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::cmd {
namespace {

// Records the newest release a manifest verified with key named, so that an
// older manifest is refused later. Failing to record it never fails the
// command.
void RememberRelease(Deps& d, const std::string& key, bool built_in, const std::string& v) {
  (void)state::Update(*d.fs, d.paths.StateFile(), [&](state::State& s) -> Error {
    // Works on the state handed in by Update, not on the copy RunUpdate loaded before the
    // download.
    selfupdate::RaiseReleaseFloor(s, key, built_in, v);
    return Error();
  });
}

// Settles the platform, manifest URL and signing key, then passes them on in one UpdateOptions.
// --check and a real update share all of this and part only at the call into selfupdate.
Error RunUpdate(Deps& d, cli::Invocation& inv) {
  std::ostream& out = *inv.out;
  if (inv.Changed("platform") && !inv.Switch("check")) {
    return Error::New("update: --platform only goes with --check (an update installs this system's build)");
  }
  auto exe = selfupdate::ExecutablePath();
  if (!exe.ok()) return exe.error();
  // The test above lets --platform through only with --check, so an update gets PlatformKey().
  const std::string platform = inv.Changed("platform") ? inv.Text("platform") : selfupdate::PlatformKey();

  // With --url the config is not loaded at all, so a damaged one does not get in the way.
  std::string url = inv.Text("url");
  if (url.empty()) {
    auto cfg = LoadOwnConfig(d);
    if (!cfg.ok()) return Errorf("update: load config: %w", cfg.error());
    url = cfg->ManifestURL();
    if (url.empty()) return NoServerError();
  }
  httpauth::ConfigStore& store = CredStore(d);
  if (inv.Switch("forget-credentials")) {
    // Credentials are stored per origin, which is why the URL had to be settled first. The command
    // ends here without contacting the server.
    if (Error err = store.Delete(httpauth::BasicKey(httpauth::OriginOf(url))); !err.ok()) {
      return Errorf("update: forget credentials: %w", err);
    }
    out << "Forgot stored update credentials.\n";
    return Error();
  }

  std::string key = ManifestPublicKey();
  if (inv.Changed("manifest-pubkey")) {
    key = inv.Text("manifest-pubkey");
    // A malformed key stops the command before the warning and before any request.
    if (Error err = manifest::CheckPublicKey(key); !err.ok()) return Errorf("update: --manifest-pubkey: %w", err);
    *inv.err << "gorvik: warning: trusting the release-signing key given by --manifest-pubkey for this run\n";
  }

  const bool yes = inv.Switch("yes");
  ServerClient sc(d, url, out);
  download::CLIConfirmer yes_confirm;
  selfupdate::UpdateOptions o;
  o.manifest_url = url;
  o.public_key = key;
  // Points into sc, which must outlive the Check or Update call below.
  o.http = &sc.client;
  o.clock = d.clock;
  o.fs = d.fs;
  o.exe_path = *exe;
  o.current_version = Version();
  o.platform = platform;
  o.binary_name = selfupdate::BinaryName(platform);
  // A key given for this run has a rollback floor of its own: what it signs
  // never moves the built-in key's.
  const bool built_in = key == ManifestPublicKey();
  if (auto st = state::Load(*d.fs, d.paths.StateFile()); st.ok()) {
    // Keys are compared by value: passing the built-in key through --manifest-pubkey still counts
    // as built in.
    o.newest_seen = selfupdate::ReleaseFloor(*st, key, built_in);
  }
  if (!yes) {
    o.confirm = [&](const std::string& question) {
      // Flushed so that the question is visible before getline waits.
      out << question << std::flush;
      std::string line;
      // End of input counts as no, and so does an empty line; " YES " is trimmed and lowered to
      // "yes" and accepted.
      if (!std::getline(*inv.in, line)) return false;
      const std::string a = strs::ToLower(strs::TrimSpace(line));
      return a == "y" || a == "yes";
    };
  }
  o.confirmer = ConfirmerFor(d, yes, yes_confirm);

  // Ten minutes bound the whole call, not each request.
  auto [ctx, cancel] = sys::Context::WithTimeout(sys::Context(), std::chrono::minutes(10));
  auto got = inv.Switch("check") ? selfupdate::Check(ctx, o) : selfupdate::Update(ctx, o);
  cancel();
  if (!got.ok()) return got.error();
  // Reached on every success, so a plain --check or a cancelled update raises the floor too.
  RememberRelease(d, key, built_in, got->version);
  // Manifest text goes to the terminal only in its Printable form.
  const std::string v = Printable(got->version), released = Printable(got->released_at);
  switch (got->status) {
    case selfupdate::Status::kAvailable:
      out << Sprintf("gorvik %s available (released %s); run `gorvik update` to install\n", v, released);
      break;
    case selfupdate::Status::kUpToDate:
      out << Sprintf("gorvik is up to date (%s)\n", Version());
      break;
    case selfupdate::Status::kUpdated:
      out << Sprintf("Updated gorvik %s -> %s. Relaunch gorvik to use the new version.\n", Version(), v);
      break;
    case selfupdate::Status::kCancelled:
      out << "update cancelled\n";
      break;
  }
  return Error();
}

}  // namespace

void AddUpdateActions(Actions& a, Deps& d) {
  // The action keeps a reference to d, which must outlive the map.
  a["update"] = [&d](cli::Invocation& inv) { return RunUpdate(d, inv); };
}

}  // namespace gorvik::cmd
