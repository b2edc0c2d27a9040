/*
 * Holds the fixed tables of engines, link types and settings, and checks entries against them.
 * ValidateAll calls Validate for each entry, which runs ValidateMetadata and then the install
 * rules; every level returns the first error it meets. Text checks decode UTF-8 rune by rune, so
 * malformed bytes are refused along with control characters. The tables are built on first use and
 * never change, so references and pointers into them stay valid while the program runs normally.
 */
#include <algorithm>
#include <set>

#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/base/utf8.h"
#include "shared/idgames/idgames.h"
#include "shared/wadmeta/wadmeta.h"

namespace gorvik::wadmeta {

const std::vector<std::string>& KnownEngines() {
  static const std::vector<std::string> engines = {"dsda-doom", "gzdoom"};
  return engines;
}

const std::vector<std::string>& KnownLinkTypes() {
  static const std::vector<std::string> types = {"idgames", "doomwiki", "doomworld", "other"};
  return types;
}

const std::vector<Setting>& Settings() {
  // Three settings share these values; each takes its own copy when the table below is built.
  static const std::vector<SettingValue> movement = {
      {.value = "not-allowed", .label = "not allowed"},
      {.value = "discouraged", .label = "allowed but not recommended"},
      {.value = "allowed", .label = "allowed"},
      {.value = "required", .label = "required"},
  };
  static const std::vector<Setting> settings = {
      {.id = "jumping", .label = "Jumping", .values = movement},
      {.id = "crouching", .label = "Crouching", .values = movement},
      {.id = "freelook", .label = "Freelook", .values = movement},
      {.id = "pistol-start",
       .label = "Pistol start",
       .values = {{.value = "continuous", .label = "continuous"},
                  {.value = "recommended", .label = "recommended"},
                  {.value = "required", .label = "required"}}},
      {.id = "difficulty",
       .label = "Difficulty levels",
       .values = {{.value = "implemented", .label = "implemented"},
                  {.value = "partial", .label = "partial"},
                  {.value = "not-implemented", .label = "not implemented"}}},
  };
  return settings;
}

namespace {

// Returns a pointer into the static table, or null for an unknown id; callers must test it before
// use.
const Setting* FindSetting(std::string_view id) {
  for (const Setting& s : Settings()) {
    if (id == s.id) return &s;
  }
  return nullptr;
}

bool Contains(const std::vector<std::string>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

bool IsSlug(std::string_view s) {
  if (s.empty()) return false;
  auto lowerDigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  // The first character must be a letter or digit; a dash is allowed only after it.
  if (!lowerDigit(s[0])) return false;
  return std::all_of(s.begin(), s.end(), [&](char c) { return lowerDigit(c) || c == '-'; });
}

// Uppercase hex is refused, so a digest has just one accepted spelling.
bool IsDigest(std::string_view s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An absolute https URL with a host: "https://" (any letter case), then an
// authority holding a host, and no white space or control characters.
bool IsHTTPSURL(std::string_view u) {
  if (u.size() < 8 || !strs::EqualFoldASCII(u.substr(0, 8), "https://")) return false;
  if (HasForbiddenChar(u, false) || u.find_first_of(" \t") != std::string_view::npos) return false;
  // Without a "/", "?" or "#" the search gives npos; npos - 8 is still a huge count, which substr
  // cuts to the end of the text.
  std::string_view authority = u.substr(8, u.find_first_of("/?#", 8) - 8);
  // Drops user information up to the last "@": "user@host:443" becomes "host:443", and the port is
  // cut off further down.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (strs::HasPrefix(host, "[")) {
    // A bracketed IPv6 host contains colons, so it ends at "]" and not at the first colon:
    // "[::1]:443" gives "[::1]". Without a closing bracket the host becomes empty and is refused.
    host = host.substr(0, host.find(']') == std::string_view::npos ? 0 : host.find(']') + 1);
  } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  return !host.empty() && host != "[]";
}

// Decodes one UTF-8 sequence at s[i]; -1 when it is not valid.
long DecodeRune(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length: 110 means two bytes, 1110 three, 11110 four. A
  // stray continuation byte (10...) matches none and gets 0. The caller must pass i below
  // s.size().
  int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return -1;
  long cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c >> 6) != 0x2) return -1;
    // Each continuation byte adds six bits. For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is 0xE9,
    // "é".
    cp = (cp << 6) | (c & 0x3F);
  }
  // Smallest code point for each length, indexed by len. It refuses overlong forms: C0 80 decodes
  // to 0, below the 0x80 a two-byte sequence must reach. Surrogates and values above 0x10FFFF are
  // refused too.
  static const long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  // The index moves only on success; after -1 it still points at the bad sequence.
  i += len;
  return cp;
}

// One row of the text checks in ValidateMetadata. The value points into the entry being checked,
// so a row must not outlive it.
struct TextField {
  const char* key;
  const std::string* value;
  std::size_t max;
  bool multi_line;
};

}  // namespace

bool HasForbiddenChar(std::string_view s, bool multi_line) {
  // The loop has no increment because DecodeRune advances i. Returning on a negative result is
  // therefore also what keeps bad bytes from looping forever.
  for (std::size_t i = 0; i < s.size();) {
    const long cp = DecodeRune(s, i);
    if (cp < 0) return true;
    // Line feed and tab are control characters themselves, so they must be let through before the
    // general test.
    if (multi_line && (cp == '\n' || cp == '\t')) continue;
    if (strs::IsHiddenControl(static_cast<utf8proc_int32_t>(cp))) return true;
  }
  return false;
}

std::string SettingLabel(std::string_view id) {
  const Setting* s = FindSetting(id);
  return s ? s->label : "";
}

std::string SettingValueLabel(std::string_view id, std::string_view value) {
  if (const Setting* s = FindSetting(id)) {
    for (const SettingValue& v : s->values) {
      if (value == v.value) return v.label;
    }
  }
  return "";
}

Error ValidateSettingID(std::string_view id) {
  if (!FindSetting(id)) return Errorf("wadmeta: unknown setting %q", id);
  return Error();
}

Error ValidateSetting(std::string_view id, std::string_view value) {
  const Setting* s = FindSetting(id);
  if (!s) return Errorf("wadmeta: unknown setting %q", id);
  for (const SettingValue& v : s->values) {
    if (value == v.value) return Error();
  }
  return Errorf("wadmeta: setting %q has no value %q", id, value);
}

Error ValidateMetadata(const Entry& e) {
  // The name is checked first, as the later messages quote it to identify the entry.
  if (!IsSlug(e.name) || e.name.size() > kMaxNameLen) {
    return Errorf("wadmeta: entry name %q must be a lower-kebab slug", e.name);
  }
  if (e.title.empty() || e.iwad.empty()) return Errorf("wadmeta: entry %q missing title or iwad", e.name);
  // Name, engine and sha256 are absent here because their own checks already confine them to plain
  // characters or fixed values.
  const TextField texts[] = {
      {.key = "title", .value = &e.title, .max = kMaxTitleLen, .multi_line = false},
      {.key = "author", .value = &e.author, .max = kMaxAuthorLen, .multi_line = false},
      {.key = "year", .value = &e.year, .max = kMaxShortFieldLen, .multi_line = false},
      {.key = "iwad", .value = &e.iwad, .max = kMaxShortFieldLen, .multi_line = false},
      {.key = "install", .value = &e.install, .max = kMaxInstallLen, .multi_line = false},
      {.key = "blurb", .value = &e.blurb, .max = kMaxBlurbLen, .multi_line = false},
      {.key = "description", .value = &e.description, .max = kMaxDescriptionLen, .multi_line = true},
      {.key = "source", .value = &e.source, .max = kMaxSourceLen, .multi_line = false},
  };
  if (!Contains(KnownEngines(), e.engine)) return Errorf("wadmeta: entry %q has unknown engine %q", e.name, e.engine);
  if (!e.sha256.empty() && !IsDigest(e.sha256)) {
    return Errorf("wadmeta: entry %q sha256 must be 64 lowercase hex chars", e.name);
  }
  // Characters are checked in all fields before any length, so an entry with both faults reports
  // the character.
  for (const TextField& f : texts) {
    if (HasForbiddenChar(*f.value, f.multi_line)) {
      return Errorf("wadmeta: entry %q %s contains a control character or invalid UTF-8", e.name, f.key);
    }
  }
  for (const TextField& f : texts) {
    // Lengths count bytes, not characters: "é" uses two.
    if (f.value->size() > f.max) return Errorf("wadmeta: entry %q %s too long (max %d)", e.name, f.key, f.max);
  }
  for (const auto& [id, value] : e.settings) {
    // The inner message already starts with "wadmeta:", so the wrapper adds only the entry.
    if (Error err = ValidateSetting(id, value); !err.ok()) return Errorf("entry %q: %w", e.name, err);
  }
  if (e.links.size() > kMaxLinks) return Errorf("wadmeta: entry %q has too many links (max %d)", e.name, kMaxLinks);
  for (const Link& l : e.links) {
    if (!Contains(KnownLinkTypes(), l.type))
      return Errorf("wadmeta: entry %q has unknown link type %q", e.name, l.type);
    // The URL check refuses control characters and invalid UTF-8 itself, so only the label needs a
    // separate test below.
    if (!IsHTTPSURL(l.url)) return Errorf("wadmeta: entry %q link url %q must be an absolute https URL", e.name, l.url);
    // A label of blanks counts as missing. For the other link types an empty label is accepted.
    if (l.type == "other" && strs::TrimSpace(l.label).empty()) {
      return Errorf("wadmeta: entry %q link type=other requires a label", e.name);
    }
    if (HasForbiddenChar(l.label, false)) {
      return Errorf("wadmeta: entry %q link label contains a control character or invalid UTF-8", e.name);
    }
    if (l.label.size() > kMaxLabelLen)
      return Errorf("wadmeta: entry %q link label too long (max %d)", e.name, kMaxLabelLen);
  }
  return Error();
}

Error Validate(const Entry& e) {
  if (Error err = ValidateMetadata(e); !err.ok()) return err;
  const bool https = strs::HasPrefix(e.install, "https://");
  if (!https && !strs::HasPrefix(e.install, "idgames://")) {
    return Errorf("wadmeta: entry %q install %q must be idgames:// or https://", e.name, e.install);
  }
  if (https && e.sha256.empty()) {
    return Errorf("wadmeta: entry %q has an https install and requires sha256 (host is not immutable)", e.name);
  }
  if (!https && !idgames::IsArchivePath(std::string_view(e.install).substr(10))) {
    return Errorf("wadmeta: entry %q install %q must name an archive file below the idgames root", e.name, e.install);
  }
  return Error();
}

Error ValidateAll(const std::vector<Entry>& entries) {
  std::set<std::string> seen;
  for (const Entry& e : entries) {
    if (Error err = Validate(e); !err.ok()) return err;
    // insert reports false when the name is already in the set, so the error falls on the later of
    // two equal names.
    if (!seen.insert(e.name).second) return Errorf("wadmeta: duplicate entry name %q", e.name);
  }
  return Error();
}

}  // namespace gorvik::wadmeta
