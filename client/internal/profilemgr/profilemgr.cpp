/*
 * Manages profiles as .toml files in one directory and starts an editor on a file. Manager's
 * methods go through the injected file system and share the same name lookup, so creating, finding
 * and removing agree on which file a name means. Remove also consults the configuration through
 * Default before it deletes. Editor and RunEditor stand apart from Manager: one builds the
 * command, the other runs it.
 */
#include "client/internal/profilemgr/profilemgr.h"

#include "client/internal/config/config.h"
#include "client/internal/namedfile/namedfile.h"
#include "client/internal/platform/notation.h"
#include "client/internal/profiles/file.h"
#include "client/internal/profiles/resolve.h"
#include "client/internal/profiles/validate.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::profilemgr {

Error ValidateName(const std::string& name) {
  if (name.empty()) return Error::New("profilemgr: empty profile name");
  // Both separators are refused on every host, so a name accepted on one system does not turn into
  // a path on another.
  if (name.find_first_of("/\\") != std::string::npos) {
    return Errorf("profilemgr: profile name %q must not contain a path separator", name);
  }
  if (name == "." || name == "..") return Errorf("profilemgr: invalid profile name %q", name);
  // System calls read paths as NUL-terminated text, so such a name would be cut short and mean a
  // different file.
  if (name.find('\0') != std::string::npos) return Error::New("profilemgr: profile name contains a NUL byte");
  if (sys::filepath::Base(name) != name) return Errorf("profilemgr: invalid profile name %q", name);
  return Error();
}

// Keeps a reference to fs, which must outlive the Manager; paths is owned.
Manager::Manager(platform::Paths paths, sys::FS& fs) : paths_(std::move(paths)), fs_(fs) {}

Manager New(platform::Paths paths, sys::FS& fs) { return Manager(std::move(paths), fs); }

Error Manager::Create(const std::string& raw_name, const std::string& parent) {
  // Trimming comes first so that the check, the lookup and the written file all use the same name:
  // " mine " creates "mine".
  const std::string name(strs::TrimSpace(raw_name));
  if (Error err = ValidateName(name); !err.ok()) return err;
  auto existing = namedfile::Resolve(fs_, paths_.ProfilesDir(), name, ".toml");
  if (existing.ok()) return Errorf("profilemgr: profile %q already exists", name);
  // Anything but "not there" means we cannot tell, so nothing is written.
  if (!sys::IsNotExist(existing.error())) return existing.error();

  profiles::Profile p;
  p.schema_version = profiles::kSchemaVersion;
  p.name = name;
  p.applies_to = {"*"};
  // The parent is stored as given; whether it exists is not checked here.
  if (!parent.empty()) p.extends = {parent};
  return profiles::Save(fs_, paths_.ProfileFile(name), p);
}

Error Manager::Remove(const std::string& raw_name) {
  const std::string name(strs::TrimSpace(raw_name));
  if (name.empty()) return Error::New("profilemgr: empty profile name");
  // Protection is tested before the lookup, so "default" is reported as protected even when it has
  // no file.
  if (strs::EqualFold(name, "default")) {
    return Errorf("profilemgr: %q: %w: it is recreated on the next launch", name, Error::Of(kErrProtected));
  }
  auto configured = Default();
  // If the configuration cannot be read, there is no telling whether the profile is the configured
  // one, so nothing is deleted.
  if (!configured.ok()) return configured.error();
  if (!configured->empty() && strs::EqualFold(name, *configured)) {
    return Errorf("profilemgr: %q: %w: it is the configured default_profile", name, Error::Of(kErrProtected));
  }
  auto path = Find(name);
  if (!path.ok()) return path.error();
  // Deletes the path the lookup found, not one built from name, because the file may differ from
  // it in letter case.
  return fs_.Remove(*path);
}

Result<std::string> Manager::Default() {
  const std::string path = paths_.ConfigFile();
  // Only a file that does not exist counts as "no default"; any other Stat failure goes on to
  // Load.
  if (auto st = fs_.Stat(path); !st.ok() && sys::IsNotExist(st.error())) return std::string();
  auto cfg = config::Load(fs_, path);
  if (!cfg.ok()) return Errorf("profilemgr: load config: %w", cfg.error());
  return cfg->default_profile;
}

Result<std::vector<std::string>> Manager::List() { return namedfile::List(fs_, paths_.ProfilesDir(), ".toml"); }

Result<std::string> Manager::Find(const std::string& name) {
  return namedfile::Resolve(fs_, paths_.ProfilesDir(), name, ".toml");
}

Result<profiles::Profile> Manager::Effective(const std::string& name) {
  auto p = profiles::Resolve(fs_, paths_.ProfilesDir(), name);
  if (!p.ok()) return p.error();
  if (Error err = profiles::Validate(*p); !err.ok()) return err;
  return p;
}

std::string ShowText(const profiles::Profile& p) { return profiles::Encode(p) + "\n"; }

Result<std::vector<std::string>> Editor(const sys::Env& env) {
  for (const char* var : {"EDITOR", "VISUAL"}) {
    const std::string value = env.Get(var);
    auto words = strs::SplitCommand(value);
    // A malformed EDITOR ends the search with an error instead of quietly moving on to VISUAL. A
    // value that splits into no words, such as blanks, does move on.
    if (!words.ok()) return Errorf("profilemgr: %s %q: %w", var, value, words.error());
    if (!words->empty()) return words;
  }
  return std::vector<std::string>{platform::DefaultEditor()};
}

Error RunEditor(sys::Exec& exec, const sys::Env& env, const std::string& file) {
  auto argv = Editor(env);
  if (!argv.ok()) return argv.error();
  // Editor returns at least one word whenever it succeeds, so front() has an element to read.
  const std::string editor = argv->front();
  // The path is added as one argument after splitting, so spaces in it need no quoting.
  argv->push_back(file);
  sys::ProcIO io;
  io.interactive = true;
  Error err = exec.Run(sys::Context(), *argv, io);
  if (err.ok()) return err;
  const std::string how = Sprintf("choose another editor with the EDITOR variable (`%s`)",
                                  platform::SetVariableCommand("EDITOR", platform::ExampleEditor()));
  return Errorf("the editor \"%s\" failed on %s: %w; %s", editor, file, err, how);
}

}  // namespace gorvik::profilemgr
