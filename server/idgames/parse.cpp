/*
 * Turns raw text into fields without touching the database: lines of the mirrors' list into
 * entries, "key : value" lines of a text file into title, author and engine, and a query into
 * search words. Input that does not fit is skipped rather than reported.
 */
#include <algorithm>
#include <cctype>

#include "server/idgames/idgames.h"
#include "shared/base/strings.h"

namespace gorvik::server::idgames {
namespace {

std::string Clean(std::string_view s, std::size_t max) {
  std::string valid = strs::ToValidUTF8(s, "?");
  std::string out;
  for (char c : valid) {
    auto u = static_cast<unsigned char>(c);
    // Tabs are handled before the control characters are dropped; otherwise "a\tb" would become
    // "ab".
    if (u == '\t') {
      out += ' ';
    } else if (u >= 0x20 && u != 0x7f) {
      out += c;
    }
  }
  out = std::string(strs::TrimSpace(out));
  if (out.size() > max) {
    // The limit is in bytes: 199 letters and a two-byte "é" are cut to 200, and the stray half is
    // then removed, leaving 199.
    out.resize(max);
    out = strs::ToValidUTF8(out, "");  // a cut through a character
  }
  return out;
}

}  // namespace

std::vector<IndexLine> ParseIndex(std::string_view text) {
  std::vector<IndexLine> out;
  for (const auto& line : strs::Split(text, "\n")) {
    auto f = strs::Fields(line);
    // The length test comes first, so the fixed positions 4 and 7 exist when they are read.
    if (f.size() != 3 || f[0].size() != 10 || f[0][4] != '/' || f[0][7] != '/') continue;
    long long size = 0;
    if (!strs::ParseInt(f[1], &size) || size < 0) continue;
    if (!strs::HasSuffix(strs::ToLower(f[2]), ".zip") || f[2].size() > 512) continue;
    std::string date = f[0];
    std::replace(date.begin(), date.end(), '/', '-');
    out.push_back(IndexLine{.path = f[2], .size = size, .date = date});
  }
  return out;
}

TxtInfo ParseTxt(std::string_view text) {
  TxtInfo info;
  for (const auto& raw : strs::Split(text, "\n")) {
    // Only the first colon separates, so "Title : Doom: Again" keeps "Doom: Again".
    auto colon = raw.find(':');
    if (colon == std::string::npos) continue;
    std::string key = strs::ToLower(strs::TrimSpace(std::string_view(raw).substr(0, colon)));
    std::string_view value = std::string_view(raw).substr(colon + 1);
    std::string* slot = nullptr;
    if (key == "title") slot = &info.title;
    if (key == "author" || key == "authors") slot = &info.author;
    if (key == "advanced engine needed") slot = &info.advanced_engine;
    // The first value that is not empty wins; a blank "Title :" leaves room for a later one.
    if (slot && slot->empty()) *slot = Clean(value, 200);
  }
  return info;
}

std::vector<std::string> SearchTerms(std::string_view query) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty() && out.size() < 8) out.push_back(cur.substr(0, 64));
    cur.clear();
  };
  for (char c : query) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || u >= 0x80) {
      cur += static_cast<char>(std::tolower(u));
    } else {
      flush();
    }
  }
  // The last word has no separator after it and would be lost without this call.
  flush();
  // Cutting at 64 bytes may split a character; such a term keeps its valid part.
  for (auto& t : out) t = strs::ToValidUTF8(t, "");
  std::erase_if(out, [](const std::string& t) { return t.empty(); });
  return out;
}

}  // namespace gorvik::server::idgames
