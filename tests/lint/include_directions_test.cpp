// The include directions the folder tree promises (see ARCHITECTURE.md):
// shared/ includes only shared/, client/internal/ never includes
// client/cmd/, only tests and benchmarks include tests/ or bench/, no
// components include each other round a cycle, and a component nested in
// another's folder does not stand above what builds on that folder. Test
// and benchmark files may include what they need.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lint/source_tree.h"

namespace {

using gorvik::lint::StartsWith;
using gorvik::lint::Tree;

bool IsTestOrBench(const std::string& path) {
  static const std::regex kRe(R"(_(test|bench)\.(cpp|h)$)");
  return std::regex_search(path, kRe) || StartsWith(path, "tests/") || StartsWith(path, "bench/");
}

// The component (directory) a path belongs to: the longest component
// directory it sits in, "" for none.
std::string ComponentOf(const std::string& path, const std::vector<std::string>& components) {
  std::string best;
  for (const auto& c : components)
    if (StartsWith(path, c + "/") && c.size() > best.size()) best = c;
  return best;
}

std::vector<std::string> Violations(const Tree& tree) {
  std::vector<std::string> components;
  for (const auto& [path, text] : tree) {
    if (path.ends_with("/CMakeLists.txt")) components.push_back(path.substr(0, path.size() - 15));
  }
  std::vector<std::string> out;
  std::map<std::string, std::set<std::string>> graph;
  static const std::regex kInclude(R"re(^\s*#\s*include\s+"([^"]+)")re");
  for (const auto& [path, text] : tree) {
    if (!path.ends_with(".cpp") && !path.ends_with(".h") && !path.ends_with(".in")) continue;
    if (IsTestOrBench(path)) continue;
    const std::string from = ComponentOf(path, components);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, kInclude)) continue;
      const std::string inc = m[1];
      if (StartsWith(path, "shared/") && !StartsWith(inc, "shared/") && inc.find('/') != std::string::npos) {
        out.push_back(path + " includes " + inc + " (shared/ includes only shared/)");
      }
      if (StartsWith(path, "client/internal/") && StartsWith(inc, "client/cmd/")) {
        out.push_back(path + " includes " + inc + " (client/internal/ never includes client/cmd/)");
      }
      if (StartsWith(inc, "tests/") || StartsWith(inc, "bench/")) {
        out.push_back(path + " includes " + inc + " (only tests include test code)");
      }
      const std::string to = ComponentOf(inc, components);
      if (!from.empty() && !to.empty() && from != to) graph[from].insert(to);
    }
  }
  // A cycle, found by a depth-first walk, is named once by its path.
  std::map<std::string, int> state;  // 1: on the walk, 2: done
  std::vector<std::string> walk;
  std::function<void(const std::string&)> visit = [&](const std::string& c) {
    state[c] = 1;
    walk.push_back(c);
    for (const auto& next : graph[c]) {
      if (state[next] == 1) {
        std::string cycle;
        for (auto it = std::find(walk.begin(), walk.end(), next); it != walk.end(); ++it) cycle += *it + " -> ";
        out.push_back("include cycle: " + cycle + next);
      } else if (state[next] == 0) {
        visit(next);
      }
    }
    walk.pop_back();
    state[c] = 2;
  };
  for (const auto& c : components)
    if (state[c] == 0) visit(c);

  // A component nested in another's folder reads as part of it, below what
  // stands beside that folder: it must not build on a component outside the
  // folder that itself builds on the folder's component.
  std::map<std::string, std::set<std::string>> below;  // component -> all it includes, transitively
  std::function<const std::set<std::string>&(const std::string&)> reach =
      [&](const std::string& c) -> const std::set<std::string>& {
    auto [it, fresh] = below.try_emplace(c);
    if (!fresh) return it->second;
    std::set<std::string> all;
    for (const auto& next : graph[c]) {
      all.insert(next);
      if (next == c) continue;
      const auto& more = reach(next);
      all.insert(more.begin(), more.end());
    }
    below[c] = std::move(all);
    return below[c];
  };
  for (const auto& nested : components) {
    const std::string parent = ComponentOf(nested, components);
    if (parent.empty()) continue;
    for (const auto& other : reach(nested)) {
      if (other == parent || StartsWith(other, parent + "/")) continue;
      if (reach(other).count(parent)) {
        out.push_back(nested + " builds on " + other + ", which builds on " + parent + " (move " + nested + " out of " +
                      parent + "/)");
      }
    }
  }
  return out;
}

TEST(IncludeDirections, TheSourceTreeKeepsThem) {
  const char* root = std::getenv("GORVIK_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "GORVIK_SOURCE_DIR is not set";
  const Tree tree = gorvik::lint::ReadSourceTree(root);
  ASSERT_GT(tree.size(), 100u) << "no source tree at " << root;
  EXPECT_EQ(Violations(tree), std::vector<std::string>{});
}

TEST(IncludeDirections, EachBrokenRuleIsNamed) {
  const Tree tree = {
      {"shared/base/CMakeLists.txt", ""},
      {"shared/base/error.h", "#include \"client/internal/platform/paths.h\"\n"},
      {"client/internal/sys/CMakeLists.txt", ""},
      {"client/internal/sys/fs.h",
       "#include \"client/internal/fsutil/fsutil.h\"\n#include \"tests/support/memfs.h\"\n"},
      {"client/internal/sys/sys_test.cpp", "#include \"tests/support/memfs.h\"\n"},  // tests may
      {"client/internal/fsutil/CMakeLists.txt", ""},
      {"client/internal/fsutil/fsutil.h",
       "#include \"client/internal/sys/fs.h\"\n#include \"client/cmd/gorvik/deps.h\"\n"},
      {"client/cmd/gorvik/CMakeLists.txt", ""},
      {"client/cmd/gorvik/deps.h", ""},
      // A nested component above a sibling of its parent's folder.
      {"client/internal/wads/CMakeLists.txt", ""},
      {"client/internal/wads/metadata.h", ""},
      {"client/internal/wads/play/CMakeLists.txt", ""},
      {"client/internal/wads/play/play.h", "#include \"client/internal/sessions/session.h\"\n"},
      {"client/internal/sessions/CMakeLists.txt", ""},
      {"client/internal/sessions/session.h", "#include \"client/internal/wads/metadata.h\"\n"},
  };
  std::vector<std::string> got = Violations(tree);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got,
            (std::vector<std::string>{
                "client/internal/fsutil/fsutil.h includes client/cmd/gorvik/deps.h (client/internal/ never includes "
                "client/cmd/)",
                "client/internal/sys/fs.h includes tests/support/memfs.h (only tests include test code)",
                "client/internal/wads/play builds on client/internal/sessions, which builds on client/internal/wads "
                "(move client/internal/wads/play out of client/internal/wads/)",
                "include cycle: client/internal/fsutil -> client/internal/sys -> client/internal/fsutil",
                "shared/base/error.h includes client/internal/platform/paths.h (shared/ includes only shared/)",
            }));
}

}  // namespace
