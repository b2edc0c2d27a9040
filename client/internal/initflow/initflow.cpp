#include "client/internal/initflow/initflow.h"

#include "client/internal/config/config.h"
#include "client/internal/fsutil/fsutil.h"
#include "client/internal/profiles/embedded.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"

namespace gorvik::initflow {

Error Run(sys::FS& fs, const platform::Paths& paths) {
  using sys::filepath::Join;
  const std::string dirs[] = {
      paths.data,
      paths.config,
      paths.cache,
      Join(paths.data, "engines"),
      Join(paths.data, "iwads"),
      Join(paths.cache, "downloads"),
      Join(paths.config, "profiles"),
  };
  for (const auto& d : dirs) {
    if (Error e = fs.MkdirAll(d, 0755); !e.ok()) return Errorf("initflow: mkdir %s: %w", d, e);
  }
  // Written only when missing: checked again under the lock, so that a
  // concurrent command's new file is never replaced.
  Error err = fs.Stat(paths.ConfigFile()).ok() ? Error() : fsutil::WithDirLock(fs, paths.config, [&]() -> Error {
    if (fs.Stat(paths.ConfigFile()).ok()) return Error();
    config::Config cfg;
    cfg.schema_version = 1;
    cfg.default_engines = {"dsda-doom", "gzdoom"};
    cfg.default_profile = "default";
    return config::Save(fs, paths.ConfigFile(), cfg);
  });
  if (!err.ok()) return err;
  return EnsureDefaultProfile(fs, paths);
}

Error EnsureDefaultProfile(sys::FS& fs, const platform::Paths& paths) {
  if (!fs.Stat(paths.ConfigFile()).ok()) return Error();
  const std::string file = paths.ProfileFile("default");
  if (fs.Stat(file).ok()) return Error();
  if (Error e = fs.MkdirAll(paths.ProfilesDir(), 0755); !e.ok())
    return Errorf("initflow: mkdir %s: %w", paths.ProfilesDir(), e);
  if (Error e = fs.WriteFile(file, profiles::embedded::kTemplateTOML, 0644); !e.ok()) {
    return Errorf("initflow: write %s: %w", file, e);
  }
  return Error();
}

}  // namespace gorvik::initflow
