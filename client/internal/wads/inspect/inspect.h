// A first guess of how to launch a set of gathered files: load order, engine
// and IWAD from the files' kinds and lump names, with the reasons for each
// choice and what the user should check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/sys/fs.h"
#include "shared/base/result.h"

namespace gorvik::inspect {

struct Draft {
  std::string name;  // catalog name guess
  std::string title;
  std::string engine;  // "gzdoom" or empty
  std::string engine_version;
  std::string iwad;                // "DOOM", "DOOM2" or empty
  std::vector<std::string> files;  // load order, relative to the directory
  std::vector<std::string> reasons;
  std::vector<std::string> warnings;
  std::string author;
  std::string year;
  std::string description{};  // one line
  // Namespaces of UDMF maps that only some versions of some engines run
  // ("zdoom", "dsda"): whoever fills in the engine checks them.
  std::vector<std::string> udmf_namespaces{};
  bool operator==(const Draft&) const = default;
};

// The first DSDA-Doom release that runs UDMF maps, and whether it reads a
// map namespace (lower case): "zdoom" and "dsda".
inline constexpr std::string_view kDSDAUDMFVersion = "0.29";
bool DSDAReadsNamespace(std::string_view ns);

// Inspects the loadable files (.wad .pk3 .pk7 .deh .bex) at the top of dir;
// subdirectories are ignored. Fails with "inspect: read <dir>: <cause>",
// "inspect: no loadable files in <dir>" and, for a .wad that is an IWAD, an
// error that names `gorvik iwad import`; an unreadable or malformed file
// becomes a warning and the rest is still inspected. UDMF maps in a
// namespace DSDA-Doom never reads make the engine "gzdoom". The IWAD comes
// from a GAMEINFO's IWAD key first, then from map lumps, then from the maps
// a MAPINFO, ZMAPINFO or UMAPINFO defines, then from the maps a patch names;
// files a GAMEINFO loads that are not among the files are warned about.
Result<Draft> Inspect(sys::FS& fs, const std::string& dir);

// The lump names of a WAD read from f, a file of file_size bytes, in
// directory order and stored case. Header fields are signed 32-bit values;
// errors start with "wadheader: " (bad magic, an implausible header, a
// directory beyond the end of the file, a short read). Memory grows with the
// entries actually read, never with the count the header claims.
Result<std::vector<std::string>> ReadLumpNames(sys::File& f, std::int64_t file_size);

// The entries of a .pk3 (zip) as lump names: the last path element without
// its extension, upper-cased ("maps/map01.wad" gives "MAP01"), in archive
// order; directories are left out.
Result<std::vector<std::string>> Pk3LumpNames(sys::FS& fs, const std::string& path);

}  // namespace gorvik::inspect
