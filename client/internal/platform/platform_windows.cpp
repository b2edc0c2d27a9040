// Windows: the Local AppData folder (XDG variables still honoured), the
// build's OS and architecture.
#include <shlobj.h>
#include <windows.h>

#include "client/internal/platform/notation.h"
#include "client/internal/platform/paths.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/sys/wide_windows.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::platform {
namespace {

// Returns "" when the shell gives no folder, which sends NewPaths on to the environment.
std::string KnownLocalAppData() {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) out = sys::win::Narrow(path);
  // The shell allocates path and the caller frees it, after a failure too; CoTaskMemFree accepts
  // null.
  CoTaskMemFree(path);
  return out;
}

// The user's profile folder: USERPROFILE, else the shell's Profile folder.
std::string ProfileFolder(const sys::Env& env) {
  std::string v = env.Get("USERPROFILE");
  if (!v.empty()) return v;
  PWSTR path = nullptr;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path))) v = sys::win::Narrow(path);
  CoTaskMemFree(path);
  return v;
}

// An XDG value, "%USERPROFILE%" expanded at its start, when it is absolute.
std::string XDG(const sys::Env& env, const char* var, const std::string& profile) {
  std::string v = env.Get(var);
  constexpr std::string_view kPrefix = "%USERPROFILE%";
  if (v.size() > kPrefix.size() && strs::HasPrefix(v, kPrefix)) v = profile + v.substr(kPrefix.size());
  return sys::filepath::IsAbs(v) ? v : "";
}

}  // namespace

Result<Paths> NewPaths(const sys::Env& env) {
  const std::string profile = ProfileFolder(env);
  // The shell's answer comes first, then LOCALAPPDATA, then AppData\Local below the profile; each
  // is tried only while local is still empty.
  std::string local = KnownLocalAppData();
  if (local.empty()) local = env.Get("LOCALAPPDATA");
  if (local.empty()) local = sys::filepath::Join(profile, "AppData", "Local");
  std::string data = XDG(env, "XDG_DATA_HOME", profile);
  std::string config = XDG(env, "XDG_CONFIG_HOME", profile);
  std::string cache = XDG(env, "XDG_CACHE_HOME", profile);
  Paths p;
  // Without XDG values data and config are the same folder, so WADDataDir's folders and WADFile's
  // TOML files then lie side by side in "wads".
  p.data = sys::filepath::Join(data.empty() ? local : data, "gorvik");
  p.config = sys::filepath::Join(config.empty() ? local : config, "gorvik");
  // The extra "cache" segment keeps the default cache apart from data and config, which would
  // otherwise share its folder.
  p.cache = sys::filepath::Join(cache.empty() ? sys::filepath::Join(local, "cache") : cache, "gorvik");
  return p;
}

Platform Detect() { return {"windows", "amd64"}; }

Result<std::string> NativeResolution() { return Errorf("native resolution probe: not implemented on %s", Detect().os); }

std::string DefaultEditor() { return "notepad"; }
std::string VariableRef(const std::string& name) { return "%" + name + "%"; }
std::string SetVariableCommand(const std::string& name, const std::string& example) {
  // In cmd everything after "=" belongs to the value, so no quotes are put around example.
  return "set " + name + "=" + example;
}
std::string ExampleEditor() { return "notepad"; }

// Asks the shell because the user can move Documents out of the profile folder; "" when the shell
// has no answer.
std::string DocumentsFolder() {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path))) out = sys::win::Narrow(path);
  CoTaskMemFree(path);
  return out;
}

}  // namespace gorvik::platform
