// Status bars: small add-on files (.wad, .pk3, .pk7) kept in a local store
// and loaded after every other PWAD. Which one a launch gets comes in layers:
// the WAD's own choice (or "none" to suppress every default), then defaults
// for the launch's IWAD, for its engine, and a global one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client/internal/config/config.h"
#include "client/internal/platform/paths.h"
#include "client/internal/sys/fs.h"
#include "shared/base/result.h"

namespace gorvik::statusbar {

// The per-WAD value that suppresses every default.
inline constexpr const char* kNone = "none";

// Whether a per-WAD value is the reserved word "none" (in any letter case).
bool IsNone(const std::string& value);

// Whether bytes (the start of a file) are those of a status-bar add-on: a
// WAD header ("IWAD" or "PWAD"), a zip archive (.pk3) or a 7z archive
// (.pk7). Otherwise "status bar <quoted what> is not a WAD, PK3 or PK7 file:
// it starts with neither a WAD header nor a zip or 7z signature".
Error CheckContent(const std::string& what, std::string_view bytes);

// Whether the store's file of that name can be loaded: a bare name, a
// regular file in the store, with the content CheckContent takes. Errors
// name the file ("status bar %q not found in store (<path>)", ...).
Error CheckStored(sys::FS& fs, const platform::Paths& paths, const std::string& name);

// Copies the file at src into the store under its base name and returns
// that name. Only .wad, .pk3 and .pk7 files (any letter case) whose content
// CheckContent takes are accepted. A
// store entry of the same name with the same bytes is kept as it is (nothing
// is written); one with other bytes, or a directory of that name, is an
// error and stays untouched. The store file is replaced atomically.
Result<std::string> ImportFile(sys::FS& fs, const platform::Paths& paths, const std::string& src);

// The status-bar name the layers give and whether it is the WAD's own
// (explicit) choice; an empty name means none. The first that applies: a
// per-WAD "none" (no name, explicit), a per-WAD name (explicit), then the
// per-IWAD, per-engine and global defaults (not explicit).
std::pair<std::string, bool> Effective(const std::string& per_wad, const std::string& per_iwad,
                                       const std::string& per_engine, const std::string& global);

// The store file to load, or nullopt for no status bar. A name that is not
// a bare file name is an error. An explicit choice CheckStored refuses
// (missing from the store, not a regular file there, not a WAD, PK3 or PK7)
// is an error naming the file; such a default is skipped silently, so a
// default never stops a launch.
Result<std::optional<std::string>> Resolve(const std::string& per_wad, const std::string& per_iwad,
                                           const std::string& per_engine, const std::string& global,
                                           const platform::Paths& paths, sys::FS& fs);

// Resolve with the configuration's defaults: the per-IWAD and per-engine
// entries looked up under iwad and engine exactly as given (the maps keep
// the keys as the user typed them), and the global default.
Result<std::optional<std::string>> ResolveFor(const config::Config& cfg, const std::string& per_wad,
                                              const std::string& iwad, const std::string& engine,
                                              const platform::Paths& paths, sys::FS& fs);

}  // namespace gorvik::statusbar
