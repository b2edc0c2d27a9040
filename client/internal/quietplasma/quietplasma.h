// A generated PWAD that makes the plasma rifle quieter: it replaces the
// IWAD's DSPLASMA sound lump with an attenuated copy of the same sample. Only
// IWADs whose DSPLASMA lump has a recognised digest are treated; anything
// else is skipped without error. Generated files are cached by digest prefix
// and percentage in the derived directory and reused as they are.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/sys/fs.h"
#include "client/internal/wadfile/wadfile.h"

namespace gorvik::quietplasma {

// SHA-256 digests (64 lower-case hexadecimal digits) of whole DSPLASMA lumps.
using HashSet = std::set<std::string>;

// The digests recognised by default, fixed when the program is built
// (GORVIK_QUIET_PLASMA_DIGESTS).
HashSet DefaultKnownPlasmaHashes();

// The digests of a comma-separated list; blanks around entries are ignored
// and letters lower-cased. Entries that are not 64 hexadecimal digits are an
// error naming the entry.
Result<HashSet> ParseDigestList(std::string_view list);

struct Synthesized {
  std::string path;  // the PWAD to load first; empty when not applied
  bool applied = false;
};

class Synthesizer {
 public:
  Synthesizer(sys::FS& fs, std::string derived_dir, HashSet known_hashes);

  // The quiet-plasma PWAD for the IWAD at iwad_path and a loudness factor
  // from 0 (silent) to 1 (unchanged). Not applied for a factor of 1 or more
  // (the IWAD is not read), for an IWAD without DSPLASMA and for an
  // unrecognised DSPLASMA.
  Result<Synthesized> Synthesize(const std::string& iwad_path, double factor) const;

 private:
  sys::FS* fs_;
  std::string derived_dir_;
  HashSet known_hashes_;
};

// A synthesizer writing into derived_dir with the default digests.
Synthesizer New(sys::FS& fs, std::string derived_dir);
Synthesizer NewWithHashes(sys::FS& fs, std::string derived_dir, HashSet known_hashes);

// The data of the first lump named name in the WAD (IWAD or PWAD) at path;
// nullopt when there is none.
Result<std::optional<std::string>> ReadLump(sys::FS& fs, const std::string& path, std::string_view name);

// A DMX sound lump (format 3, 8-bit unsigned samples) with every sample's
// distance from silence (128) scaled by factor.
Result<std::string> AttenuateDMXSound(std::string_view lump, double factor);

// Writes a PWAD of lumps to path, creating its directory; an existing file
// is replaced as a whole.
Error WritePWAD(sys::FS& fs, const std::string& path, const std::vector<wadfile::Lump>& lumps);

// Whether the SHA-256 of lump is in known (never for an empty set).
bool IsKnownPlasma(std::string_view lump, const HashSet& known);

}  // namespace gorvik::quietplasma
