// Catalog names: lower-case letters, digits and single hyphens, derived from
// whatever the user typed, a download path or a file name.
#pragma once

#include <string>
#include <string_view>

namespace gorvik::wads {

// The catalog name for a name, path, address or idgames reference, such as
// "sky-forge-2" for "C:\Games\Sky Forge 2.WAD". Empty when nothing usable is
// left. A name Windows reserves for a device ("con", "com1", ...) gets the
// suffix "-wad" so the files named after it can be created.
std::string CanonicalName(std::string_view input);

// The catalog name a typed name stands for: the name itself when it is one,
// or, for a name typed with the letters the catalog turned into ASCII
// ("prüfung-level", "Größe"), their ASCII form; empty for anything else.
std::string TypedCatalogName(std::string_view input);

// Whether text (a name, a title) contains query ignoring letter case, by
// the letters as typed or their nearest ASCII ("prüfung" finds
// "prufung-level" and "Prüfung Level", and the older "pr-fung-level").
bool NameMatches(std::string_view text, std::string_view query);

// CanonicalName of input, or, when that is empty, "wad-" and the first eight
// digits of the archive's SHA-256 (stable for the same download); empty when
// both are.
std::string NameOrDigest(std::string_view input, std::string_view sha256);

}  // namespace gorvik::wads
