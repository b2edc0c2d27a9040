#include "client/cmd/gorvik/repair.h"

#include "client/internal/namedfile/namedfile.h"
#include "client/internal/profiles/file.h"
#include "client/internal/profiles/resolve.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/shell.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::cmd {

std::string RepairText(const platform::Paths& paths, OwnFile kind, const std::string& name) {
  switch (kind) {
    case OwnFile::kConfig:
      return Sprintf("to repair it, correct %s in a text editor, or delete it to go back to the default settings",
                     paths.ConfigFile());
    case OwnFile::kState:
      return Sprintf(
          "to repair it, correct %s in a text editor, or delete it and set engines and IWADs up again (`gorvik init` "
          "offers those it finds)",
          paths.StateFile());
    case OwnFile::kWADRecord:
      return Sprintf("to repair it, fix the record with `%s`, or remove it with `%s` and play the WAD again",
                     sys::shell::Command({"gorvik", "wad", "edit", name}),
                     sys::shell::Command({"gorvik", "wad", "remove", name}));
    case OwnFile::kProfile:
      // The default profile cannot be deleted by command, but a missing one
      // is written afresh by the next command.
      if (strs::EqualFoldASCII(name, "default")) {
        return Sprintf("to repair it, fix it with `%s`, or delete %s to get a fresh one",
                       sys::shell::Command({"gorvik", "profile", "edit", name}), paths.ProfileFile("default"));
      }
      return Sprintf("to repair it, fix it with `%s`, or delete it with `%s`",
                     sys::shell::Command({"gorvik", "profile", "edit", name}),
                     sys::shell::Command({"gorvik", "profile", "delete", name}));
  }
  return "";
}

Error WithRepair(const platform::Paths& paths, OwnFile kind, const std::string& name, const Error& cause) {
  if (cause.ok() || cause.Is(errs::kNotExist)) return cause;
  // A file a newer gorvik wrote is whole: this build is what is too old.
  // (The loaders give no sentinel for it; their texts all say "newer".)
  if (cause.message().find(" newer ") != std::string::npos) {
    return Errorf("%w; a newer gorvik wrote it: update gorvik (`gorvik update`) rather than edit it", cause);
  }
  return Errorf("%w; %s", cause, RepairText(paths, kind, name));
}

Result<config::Config> LoadOwnConfig(const Deps& d) {
  auto cfg = d.LoadConfig();
  if (!cfg.ok()) return WithRepair(d.paths, OwnFile::kConfig, "", cfg.error());
  return cfg;
}

Result<state::State> LoadOwnState(const Deps& d) {
  auto st = state::Load(*d.fs, d.paths.StateFile());
  if (!st.ok()) return WithRepair(d.paths, OwnFile::kState, "", st.error());
  return st;
}

Result<wads::Metadata> LoadOwnRecord(const Deps& d, const std::string& name, const std::string& path) {
  auto m = wads::Load(*d.fs, path);
  if (!m.ok()) return WithRepair(d.paths, OwnFile::kWADRecord, name, m.error());
  return m;
}

Error CheckProfile(const Deps& d, const config::Config& cfg, const std::string& name) {
  const std::string wanted = name.empty() ? cfg.default_profile : name;
  auto file = namedfile::Resolve(*d.fs, d.paths.ProfilesDir(), wanted, ".toml");
  // The configured default missing (gorvik not set up here yet) is left to
  // the launch to report: a search that finds nothing must still say so.
  if (!file.ok() && name.empty()) return Error();
  if (file.ok()) {
    if (auto p = profiles::Load(*d.fs, *file); !p.ok())
      return WithRepair(d.paths, OwnFile::kProfile, wanted, p.error());
  }
  auto p = profiles::Resolve(*d.fs, d.paths.ProfilesDir(), wanted);
  return p.ok() ? Error() : p.error();
}

}  // namespace gorvik::cmd
