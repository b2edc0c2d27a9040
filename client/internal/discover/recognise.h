// What an IWAD file is: a known release by its digest, else a game by the
// lumps its directory names. Only the header and directory are read, and the
// whole file only when its length is that of a release known by digest.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/internal/sys/fs.h"

namespace gorvik::discover {

// A game whose IWADs are recognised.
struct Game {
  std::string_view id;
  std::string_view title;
  std::string_view usual_name;  // canonical name of the file it ships as
};

// The games recognised, in no particular order.
std::span<const Game> Games();
// The game with that id, or nullptr.
const Game* GameByID(std::string_view id);

// A release known by its MD5 (the digest these files are catalogued by).
struct KnownRelease {
  std::uint64_t size = 0;
  std::string_view md5;      // 32 lower-case hexadecimal digits
  std::string_view game_id;  // a Games() id
  std::string_view release;  // "1.9", for the reader
};

// The releases known by digest.
std::span<const KnownRelease> KnownReleases();

struct Recognition {
  // The game, or nullptr for an IWAD of a game not recognised (Heretic,
  // Hexen, a total conversion): game data, but no game gorvik can name.
  const Game* game = nullptr;
  bool by_digest = false;  // the file is a known release, byte for byte
};

// What the file at path is, given its base name's canonical name (which
// tells apart games whose IWADs hold the same lumps: Doom II and Final
// Doom). nullopt for what is not an IWAD: no "IWAD" header, a directory
// that does not fit the file, or no game data (a palette and a map) —
// the shape of an add-on given the wrong header. Unreadable files are not
// IWADs either.
std::optional<Recognition> Recognise(sys::FS& fs, const std::string& path, std::string_view canonical_name,
                                     std::span<const KnownRelease> known = KnownReleases());

}  // namespace gorvik::discover
