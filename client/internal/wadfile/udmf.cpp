// The namespace of a WAD's UDMF maps, read from the start of each TEXTMAP
// lump; the rest of a map text (often megabytes) is never read.
#include <algorithm>
#include <regex>

#include "client/internal/wadfile/wadfile.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::wadfile {

namespace {

// The namespace statement comes first in every map text the editors write;
// a little room is left for comments before it.
constexpr std::size_t kNamespaceWindow = 4096;

std::string NamespaceOf(std::string_view text) {
  static const std::regex re(R"re(namespace\s*=\s*"([^"]*)"\s*;)re", std::regex::icase);
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_search(text.begin(), text.end(), m, re)) return "";
  return strs::ToLower(m[1].str());
}

}  // namespace

Result<std::vector<std::string>> UDMFNamespaces(sys::FS& fs, const std::string& path) {
  auto f = fs.Open(path);
  if (!f.ok()) return f.error();
  sys::File& file = **f;
  auto result = [&]() -> Result<std::vector<std::string>> {
    auto info = fs.Stat(path);
    if (!info.ok()) return info.error();
    auto dir = ReadDirectory(file, static_cast<std::uint64_t>(info->size));
    if (!dir.ok()) return dir.error();
    std::vector<std::string> out;
    for (const Entry& e : dir->entries) {
      if (e.Name() != "TEXTMAP") continue;
      if (std::uint64_t{e.filepos} + e.size > dir->file_size) return Errorf("lump %q overruns file", "TEXTMAP");
      auto head = ReadAt(file, e.filepos, std::min<std::size_t>(e.size, kNamespaceWindow));
      if (!head.ok()) return head.error();
      std::string ns = NamespaceOf(*head);
      if (std::find(out.begin(), out.end(), ns) == out.end()) out.push_back(std::move(ns));
    }
    return out;
  }();
  file.Close().IgnoreError();  // read-only: nothing to lose
  return result;
}

Result<bool> IsIWAD(sys::FS& fs, const std::string& path) {
  auto f = fs.Open(path);
  if (!f.ok()) return f.error();
  auto head = ReadAt(**f, 0, 4);
  (*f)->Close().IgnoreError();  // read-only: nothing to lose
  if (!head.ok()) return head.error();
  return *head == "IWAD";
}

}  // namespace gorvik::wadfile
