/*
 * Converts catalog entries and WADs to JSON values and text and back. The WAD forms build on the
 * entry forms: writing adds keys to the entry's object, and reading decodes the entry first and
 * then the extra keys from the same object. Decoders stop with the first error in field order and
 * hand back no partial entry. Rules on content are left to the validation functions.
 */
#include "shared/base/format.h"
#include "shared/jsonx/jsonx.h"
#include "shared/wadmeta/wadmeta.h"

namespace gorvik::wadmeta {
namespace {

using json = nlohmann::json;

using jsonx::GetString;

Error GetLinks(const json& j, std::vector<Link>* out) {
  auto it = j.find("links");
  // Absent and null both mean no links.
  if (it == j.end() || it->is_null()) return Error();
  if (!it->is_array()) return Error::New("links: want an array");
  for (const json& item : *it) {
    if (!item.is_object()) return Error::New("links: want objects");
    Link l;
    // The braced list runs all three reads before the loop starts; the loop then picks the first
    // failure in list order.
    for (const Error& err :
         {GetString(item, "type", &l.type), GetString(item, "url", &l.url), GetString(item, "label", &l.label)}) {
      if (!err.ok()) return Errorf("links: %w", err);
    }
    out->push_back(std::move(l));
  }
  return Error();
}

// Collects the "settings" object into the map, taking string values only. The ids and values are
// not looked up in the setting table here, so unknown ones decode without error.
Error GetSettings(const json& j, std::map<std::string, std::string>* out) {
  auto it = j.find("settings");
  if (it == j.end() || it->is_null()) return Error();
  if (!it->is_object()) return Error::New("settings: want an object");
  for (const auto& [id, value] : it->items()) {
    if (!value.is_string()) return Errorf("settings.%s: want a string", id);
    (*out)[id] = value.get<std::string>();
  }
  return Error();
}

}  // namespace

json ToJSON(const Entry& e) {
  json j = {{"name", e.name},     {"title", e.title},     {"author", e.author}, {"year", e.year},  {"iwad", e.iwad},
            {"engine", e.engine}, {"install", e.install}, {"sha256", e.sha256}, {"blurb", e.blurb}};
  // Description, settings, links and a link's label are left out when empty, while the keys built
  // above are written even with empty text.
  if (!e.description.empty()) j["description"] = e.description;
  if (!e.settings.empty()) j["settings"] = e.settings;
  j["source"] = e.source;
  if (!e.links.empty()) {
    json links = json::array();
    for (const Link& l : e.links) {
      json lj = {{"type", l.type}, {"url", l.url}};
      if (!l.label.empty()) lj["label"] = l.label;
      links.push_back(std::move(lj));
    }
    j["links"] = std::move(links);
  }
  return j;
}

json ToJSON(const WAD& w) {
  json j = ToJSON(w.entry);
  j["installable"] = w.installable;
  if (!w.updated_at.empty()) j["updated_at"] = w.updated_at;
  return j;
}

Result<Entry> EntryFromJSON(const json& j) {
  if (!j.is_object()) return Error::New("want a JSON object");
  Entry e;
  for (const Error& err : {
           GetString(j, "name", &e.name),
           GetString(j, "title", &e.title),
           GetString(j, "author", &e.author),
           GetString(j, "year", &e.year),
           GetString(j, "iwad", &e.iwad),
           GetString(j, "engine", &e.engine),
           GetString(j, "install", &e.install),
           GetString(j, "sha256", &e.sha256),
           GetString(j, "blurb", &e.blurb),
           GetString(j, "description", &e.description),
           GetSettings(j, &e.settings),
           GetString(j, "source", &e.source),
           GetLinks(j, &e.links),
       }) {
    // With several bad fields, the order of the list above decides which one is reported.
    if (!err.ok()) return err;
  }
  return e;
}

Result<WAD> WADFromJSON(const json& j) {
  auto e = EntryFromJSON(j);
  if (!e.ok()) return e.error();
  WAD w;
  w.entry = std::move(*e);
  for (const Error& err :
       {jsonx::GetBool(j, "installable", &w.installable), GetString(j, "updated_at", &w.updated_at)}) {
    if (!err.ok()) return err;
  }
  return w;
}

std::string EncodeWADsResponse(const std::vector<WAD>& wads) {
  // Starting from an explicit array makes an empty list come out as []; a default json value would
  // stay null.
  json arr = json::array();
  for (const WAD& w : wads) arr.push_back(ToJSON(w));
  return jsonx::Dump(json{{"wads", std::move(arr)}});
}

Result<std::vector<Result<WAD>>> DecodeWADsResponse(std::string_view body) {
  auto doc = jsonx::Parse(body);
  if (!doc.ok()) return doc.error();
  // A fault in the document itself fails the whole call, whereas a bad item fills only its own
  // slot, so its neighbours still reach the caller in their original order.
  if (!doc->is_object()) return Error::New("want a JSON object");
  std::vector<Result<WAD>> out;
  auto it = doc->find("wads");
  if (it == doc->end() || it->is_null()) return out;
  if (!it->is_array()) return Error::New("wads: want an array");
  for (const json& item : *it) out.push_back(WADFromJSON(item));
  return out;
}

Result<Entry> DecodeEntry(std::string_view body) {
  auto doc = jsonx::Parse(body);
  if (!doc.ok()) return doc.error();
  return EntryFromJSON(*doc);
}

std::string EncodeEntry(const Entry& e) { return jsonx::Dump(ToJSON(e)); }

}  // namespace gorvik::wadmeta
