// Key-by-key access for the config command, status-bar defaults and the
// server addresses derived from the configuration.
#include <algorithm>

#include "client/internal/config/config.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::config {
namespace {

// The keys the config command can read and write: a text kept verbatim or a
// list given as a comma list.
struct Key {
  std::string_view name;
  // Each row sets exactly one of the two member pointers. Get and Set use list whenever text is
  // null, so a row with neither would dereference a null member pointer.
  std::string Config::*text = nullptr;
  std::vector<std::string> Config::*list = nullptr;
};

// The row order is also the order of names in Set's error message. A field without a row, such as
// account_token, cannot be reached by key.
constexpr Key kKeys[] = {
    {"server_url", &Config::server_url},
    {"update_url", &Config::update_url},
    {"default_iwad", &Config::default_iwad},
    {"default_engines", nullptr, &Config::default_engines},
    {"default_profile", &Config::default_profile},
    {"update_username", &Config::update_username},
    {"statusbar_default", &Config::statusbar_default},
    {"trusted_download_hosts", nullptr, &Config::trusted_download_hosts},
};

// Names must match exactly, including case. The result points into the constant table, or is null
// for an unknown name.
const Key* FindKey(std::string_view name) {
  auto it = std::find_if(std::begin(kKeys), std::end(kKeys), [&](const Key& k) { return k.name == name; });
  return it == std::end(kKeys) ? nullptr : it;
}

void SetEntry(std::map<std::string, std::string>& m, const std::string& name, const std::string& file) {
  if (file.empty()) {
    // Erasing a missing name does nothing, so no entry with an empty file is ever stored from
    // here.
    m.erase(name);
  } else {
    m[name] = file;
  }
}

std::string KeyNames() {
  std::string out;
  for (const Key& k : kKeys) {
    if (!out.empty()) out += ", ";
    out += k.name;
  }
  return out;
}

}  // namespace

std::vector<std::string> SplitCSV(std::string_view value) {
  std::vector<std::string> out;
  if (strs::TrimSpace(value).empty()) return out;
  for (const std::string& piece : strs::Split(value, ",")) {
    // For "a, b,,c" the pieces are "a", " b", "" and "c", giving a, b and c. The view points into
    // piece, so the text is copied out before the next round.
    std::string_view p = strs::TrimSpace(piece);
    if (!p.empty()) out.emplace_back(p);
  }
  return out;
}

std::string Config::Get(std::string_view key) const {
  const Key* k = FindKey(key);
  // An unknown key looks the same as an empty value here; only Set reports it.
  if (!k) return "";
  return k->text ? this->*(k->text) : strs::Join(this->*(k->list), ",");
}

Error Config::Set(std::string_view key, std::string_view value) {
  const Key* k = FindKey(key);
  if (!k) return Errorf("unknown config key \"%s\" (the keys are %s)", key, KeyNames());
  if (k->text) {
    this->*(k->text) = std::string(value);
  } else {
    // The new list replaces the old one and is not appended to it.
    this->*(k->list) = SplitCSV(value);
  }
  return Error();
}

void Config::SetStatusBarForIWAD(const std::string& name, const std::string& file) {
  SetEntry(status_bar_by_iwad, name, file);
}

void Config::SetStatusBarForEngine(const std::string& engine, const std::string& file) {
  SetEntry(status_bar_by_engine, engine, file);
}

std::vector<std::string> Config::EnginePriority() const { return default_engines; }

namespace {
std::string Base(const std::string& server_url) {
  std::string b = server_url;
  if (!b.empty() && b.back() == '/') b.pop_back();
  return b.empty() ? DefaultServerURL() : b;
}

// With no server configured and no built-in default there is no address.
std::string Join(const std::string& server_url, std::string_view path) {
  // No separator is inserted, so path has to bring its own leading "/".
  const std::string b = Base(server_url);
  return b.empty() ? "" : b + std::string(path);
}
}  // namespace

std::string Config::APIURL(std::string_view path) const { return Join(server_url, path); }

std::string Config::ManifestURL() const {
  // An explicit address is used verbatim and works even when there is no server at all.
  if (!update_url.empty()) return update_url;
  return Join(server_url, "/releases/gorvik-manifest.json");
}

std::string Config::WADsURL() const { return Join(server_url, "/api/v1/wads"); }

std::string Config::ServerBase() const { return Base(server_url); }

}  // namespace gorvik::config
