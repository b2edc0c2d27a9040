// The source files of the tree as text, for the lint tests that check what
// the folder tree and the naming rule promise (see ARCHITECTURE.md).
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>

namespace gorvik::lint {

// Path (relative, with '/') -> contents.
using Tree = std::map<std::string, std::string>;

inline bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The .cpp, .h and .in files and the CMakeLists.txt files below the folders
// tops of root (by default client/, shared/, tests/ and bench/).
inline Tree ReadSourceTree(const std::filesystem::path& root,
                           std::initializer_list<const char*> tops = {"client", "shared", "tests", "bench"}) {
  namespace fs = std::filesystem;
  Tree tree;
  for (const char* top : tops) {
    if (!fs::exists(root / top)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / top)) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), root).generic_string();
      const std::string name = e.path().filename().string();
      const bool source = name.ends_with(".cpp") || name.ends_with(".h") || name.ends_with(".in");
      if (!source && name != "CMakeLists.txt") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      tree[rel] = text.str();
    }
  }
  return tree;
}

}  // namespace gorvik::lint
