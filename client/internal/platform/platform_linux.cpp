// Linux: XDG base directories, the build's OS and architecture.
#include "client/internal/platform/notation.h"
#include "client/internal/platform/paths.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"

namespace gorvik::platform {
namespace {
// An XDG value counts only when it is an absolute path.
std::string Base(const sys::Env& env, const char* var, const std::string& home, const char* fallback) {
  const std::string v = env.Get(var);
  // An absolute value is taken as it stands; "relative/cfg" falls through to the default under
  // home.
  if (sys::filepath::IsAbs(v)) return v;
  // Empty means that no base was found, which NewPaths turns into its error.
  if (home.empty()) return "";
  return sys::filepath::Join(home, fallback);
}
}  // namespace

Result<Paths> NewPaths(const sys::Env& env) {
  std::string home = env.Get("HOME");
  // A relative HOME is treated like a missing one, so the fallbacks in Base are absolute or empty.
  if (!sys::filepath::IsAbs(home)) home.clear();
  Paths p;
  const std::string data = Base(env, "XDG_DATA_HOME", home, ".local/share");
  const std::string config = Base(env, "XDG_CONFIG_HOME", home, ".config");
  const std::string cache = Base(env, "XDG_CACHE_HOME", home, ".cache");
  // HOME is needed only when one of the three variables gives no absolute path; with all three set
  // it may be missing.
  if (data.empty() || config.empty() || cache.empty())
    return Error::New(
        "paths: cannot determine the per-user directories: set HOME, or XDG_DATA_HOME, XDG_CONFIG_HOME and "
        "XDG_CACHE_HOME, to absolute paths");
  // The program's own folder is added after the check, since joining it to an empty base would
  // hide that the base is missing.
  p.data = sys::filepath::Join(data, "gorvik");
  p.config = sys::filepath::Join(config, "gorvik");
  p.cache = sys::filepath::Join(cache, "gorvik");
  return p;
}

// The architecture is fixed when the program is compiled, from the compiler's target macros.
Platform Detect() {
#if defined(__x86_64__)
  return {"linux", "amd64"};
#elif defined(__aarch64__)
  return {"linux", "arm64"};
#else
  return {"linux", "unknown"};
#endif
}

// No probe runs here: callers get an error on each call and have to manage without a resolution.
Result<std::string> NativeResolution() { return Errorf("native resolution probe: not implemented on %s", Detect().os); }

std::string DefaultEditor() { return "vi"; }
std::string VariableRef(const std::string& name) { return "$" + name; }
std::string SetVariableCommand(const std::string& name, const std::string& example) {
  return "export " + name + "=" + example;
}
std::string ExampleEditor() { return "nano"; }

std::string DocumentsFolder() { return ""; }

}  // namespace gorvik::platform
