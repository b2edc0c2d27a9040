// Catalog entries: what a WAD is, which IWAD and engine it wants and where to
// install it from. Shared by the client (recommended list, submissions) and
// the catalog server, which hold entries to the same rules: validation, the
// catalog TOML file and the JSON forms exchanged over the API.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/base/result.h"

namespace gorvik::wadmeta {

struct Link {
  std::string type{};  // one of KnownLinkTypes()
  std::string url{};   // absolute https
  std::string label{};

  bool operator==(const Link&) const = default;
};

struct Entry {
  std::string name{};  // lower-kebab slug
  std::string title{};
  std::string author{};
  std::string year{};
  std::string iwad{};
  std::string engine{};
  std::string install{};  // idgames://<path> or https://...
  std::string sha256{};   // of the archive; required for https installs
  std::string blurb{};
  std::string description{};
  std::map<std::string, std::string> settings{};  // setting id -> value
  std::string source{};
  std::vector<Link> links{};

  bool operator==(const Entry&) const = default;
};

// A server catalog item: an entry, whether the server verified its download
// for one-step install, and when it last changed. submitted_by stays on the
// server: it is never written to JSON.
struct WAD {
  Entry entry{};
  bool installable = false;
  std::string updated_at{};
  std::string submitted_by{};

  bool operator==(const WAD&) const = default;
};

// Limits a valid entry keeps to (bytes of UTF-8).
inline constexpr std::size_t kMaxNameLen = 64;
inline constexpr std::size_t kMaxTitleLen = 120;
inline constexpr std::size_t kMaxAuthorLen = 200;
inline constexpr std::size_t kMaxBlurbLen = 300;
inline constexpr std::size_t kMaxShortFieldLen = 64;  // year, iwad
inline constexpr std::size_t kMaxInstallLen = 2048;
inline constexpr std::size_t kMaxSourceLen = 200;
inline constexpr std::size_t kMaxDescriptionLen = 4000;
inline constexpr std::size_t kMaxLinks = 8;
inline constexpr std::size_t kMaxLabelLen = 60;

const std::vector<std::string>& KnownEngines();
const std::vector<std::string>& KnownLinkTypes();

// One row of the setting table: the id, its label and its values in order,
// each with its label.
struct SettingValue {
  const char* value;
  const char* label;
};
struct Setting {
  const char* id;
  const char* label;
  std::vector<SettingValue> values;
};
const std::vector<Setting>& Settings();
// The label of a setting id, or of one of its values ("" when unknown).
std::string SettingLabel(std::string_view id);
std::string SettingValueLabel(std::string_view id, std::string_view value);

Error ValidateSettingID(std::string_view id);
Error ValidateSetting(std::string_view id, std::string_view value);

// Everything but the install rules: slug, required fields, engine, digest,
// no control characters or bidirectional overrides in any text, lengths,
// settings and links.
Error ValidateMetadata(const Entry& e);
// ValidateMetadata, then install: idgames:// or https://, and an https
// install needs a sha256.
Error Validate(const Entry& e);
// Validate for each entry in order, then no name twice.
Error ValidateAll(const std::vector<Entry>& entries);

// True when s holds a character no catalog text may hold: C0 controls
// (except line feed and tab where multi_line), DEL, C1 controls, the
// bidirectional embedding/override/isolate marks, or invalid UTF-8.
bool HasForbiddenChar(std::string_view s, bool multi_line);

// The catalog file: an array of tables "entry", links nested as
// "entry.links". ParseTOML validates every entry (ValidateAll).
Result<std::vector<Entry>> ParseTOML(std::string_view text);
std::string EncodeTOML(const std::vector<Entry>& entries);

// JSON forms. An entry is one object; a WAD is the entry's fields plus
// "installable" (always) and "updated_at" (when set). Unknown keys are
// ignored; a key of the wrong type is an error naming it. Decoding does not
// validate.
nlohmann::json ToJSON(const Entry& e);
nlohmann::json ToJSON(const WAD& w);
Result<Entry> EntryFromJSON(const nlohmann::json& j);
Result<WAD> WADFromJSON(const nlohmann::json& j);

// {"wads": [...]}: the answer of GET /api/v1/wads and the client's cache.
std::string EncodeWADsResponse(const std::vector<WAD>& wads);
// The items of a {"wads": [...]} document, each decoded but not validated;
// an item that does not decode is reported in its slot's error.
Result<std::vector<Result<WAD>>> DecodeWADsResponse(std::string_view body);
// One submitted entry (the body of POST /api/v1/wads), decoded, not validated.
Result<Entry> DecodeEntry(std::string_view body);
std::string EncodeEntry(const Entry& e);

}  // namespace gorvik::wadmeta
