/*
 * Reads the catalog's TOML text into entries and writes entries back as TOML. Reading goes from
 * the document to each "entry" table, then to its nested links, adding context to errors on the
 * way up, and validates the full list at the end. Writing emits text directly, in an order that
 * keeps each key under its proper table header. It does not validate what it is given.
 */
#include "shared/base/format.h"
#include "shared/tomlx/tomlx.h"
#include "shared/wadmeta/wadmeta.h"

namespace gorvik::wadmeta {
namespace {

Error DecodeLink(const toml::table& t, Link* l) {
  for (const Error& err : {tomlx::GetString(t, "type", &l->type), tomlx::GetString(t, "url", &l->url),
                           tomlx::GetString(t, "label", &l->label)}) {
    if (!err.ok()) return err;
  }
  return Error();
}

// Fills one entry from its table and stops at the first error. On failure e may be partly filled,
// so the caller must discard it.
Error DecodeEntry(const toml::table& t, Entry* e) {
  using tomlx::GetString;
  for (const Error& err : {
           GetString(t, "name", &e->name),
           GetString(t, "title", &e->title),
           GetString(t, "author", &e->author),
           GetString(t, "year", &e->year),
           GetString(t, "iwad", &e->iwad),
           GetString(t, "engine", &e->engine),
           GetString(t, "install", &e->install),
           GetString(t, "sha256", &e->sha256),
           GetString(t, "blurb", &e->blurb),
           GetString(t, "description", &e->description),
           tomlx::GetStringMap(t, "settings", &e->settings),
           GetString(t, "source", &e->source),
       }) {
    if (!err.ok()) return err;
  }
  const toml::node* links = t.get("links");
  // Links are optional; without the key the list stays empty.
  if (!links) return Error();
  const toml::array* arr = links->as_array();
  if (!arr) return Error::New("links: want an array of tables");
  for (const toml::node& n : *arr) {
    const toml::table* lt = n.as_table();
    if (!lt) return Error::New("links: want an array of tables");
    Link l;
    if (Error err = DecodeLink(*lt, &l); !err.ok()) return Errorf("links: %w", err);
    e->links.push_back(std::move(l));
  }
  return Error();
}

void WriteString(std::string& out, std::string_view key, const std::string& value, bool always) {
  // With always set the key appears even for an empty value; otherwise an empty value leaves no
  // line at all.
  if (always || !value.empty()) out += tomlx::Key(key) + " = " + tomlx::Quoted(value) + "\n";
}

}  // namespace

Result<std::vector<Entry>> ParseTOML(std::string_view text) {
  auto doc = tomlx::Parse(text);
  if (!doc.ok()) return Errorf("wadmeta: parse catalog: %w", doc.error());
  std::vector<Entry> entries;
  // A document without "entry" gives an empty list, not an error.
  if (const toml::node* node = doc->get("entry")) {
    const toml::array* arr = node->as_array();
    if (!arr) return Errorf("wadmeta: parse catalog: %s", "entry: want an array of tables");
    for (const toml::node& n : *arr) {
      const toml::table* t = n.as_table();
      if (!t) return Errorf("wadmeta: parse catalog: %s", "entry: want an array of tables");
      Entry e;
      if (Error err = DecodeEntry(*t, &e); !err.ok()) {
        // Entries already stored plus one gives a position counted from 1: with two stored, the
        // failing table is entry 3.
        return Errorf("wadmeta: parse catalog: entry %d: %w", static_cast<long long>(entries.size() + 1), err);
      }
      entries.push_back(std::move(e));
    }
  }
  // Validation waits for the whole list because duplicate names show only across entries.
  if (Error err = ValidateAll(entries); !err.ok()) return err;
  return entries;
}

std::string EncodeTOML(const std::vector<Entry>& entries) {
  std::string out;
  for (const Entry& e : entries) {
    if (!out.empty()) out += "\n";
    out += "[[entry]]\n";
    WriteString(out, "name", e.name, true);
    WriteString(out, "title", e.title, true);
    WriteString(out, "author", e.author, false);
    WriteString(out, "year", e.year, false);
    WriteString(out, "iwad", e.iwad, true);
    WriteString(out, "engine", e.engine, true);
    WriteString(out, "install", e.install, true);
    WriteString(out, "sha256", e.sha256, false);
    WriteString(out, "blurb", e.blurb, false);
    WriteString(out, "description", e.description, false);
    WriteString(out, "source", e.source, false);
    // Settings must precede the links: after an [[entry.links]] header, further keys would belong
    // to that link.
    if (!e.settings.empty()) {
      out += "settings = {";
      // The separator starts as a space and becomes a comma after the first pair, so no comma
      // trails, which TOML 1.0 forbids in an inline table.
      const char* sep = " ";
      for (const auto& [id, value] : e.settings) {
        out += sep + tomlx::Key(id) + " = " + tomlx::Quoted(value);
        sep = ", ";
      }
      out += " }\n";
    }
    for (const Link& l : e.links) {
      // This header attaches the link to the latest [[entry]] above it.
      out += "\n[[entry.links]]\n";
      WriteString(out, "type", l.type, true);
      WriteString(out, "url", l.url, true);
      WriteString(out, "label", l.label, false);
    }
  }
  return out;
}

}  // namespace gorvik::wadmeta
