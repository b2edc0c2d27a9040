// The parts of the naming rule (ARCHITECTURE.md) a line-by-line reading can
// check without guessing: types are PascalCase (a struct, class or enum
// defined with a lower-case name is refused), and struct fields are
// snake_case (a data member with a capital first letter, declared in a
// header, is refused). Functions and locals need a parser and are left to
// review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/lint/source_tree.h"

namespace {

using gorvik::lint::Tree;

std::vector<std::string> NamingViolations(const Tree& tree) {
  // A definition: the name is followed by its body or its bases.
  static const std::regex kType(R"(^\s*(?:struct|class|enum class|enum struct|enum)\s+([a-z]\w*)\s*(?:final\s*)?[{:])");
  // A data member: a type, then a capitalised name, then an optional
  // initialiser and the semicolon. Declarations of nested types and
  // statements that start with a keyword are not members.
  static const std::regex kField(
      R"(^\s+(?!(?:return|using|typedef|friend|static|delete|throw|else|case|goto|struct|class|enum|co_return)\b)[A-Za-z_][\w:<>,\s\*&]*[\s\*&]([A-Z][A-Za-z0-9_]*)\s*(?:=[^=;][^;]*|\{[^}]*\})?;)");
  std::vector<std::string> out;
  for (const auto& [path, text] : tree) {
    if (!path.ends_with(".h") && !path.ends_with(".cpp")) continue;
    std::istringstream lines(text);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n) {
      if (line.find("//") != std::string::npos) line.erase(line.find("//"));
      std::smatch m;
      const std::string where = path + ":" + std::to_string(n) + ": ";
      if (std::regex_search(line, m, kType)) out.push_back(where + "type " + m[1].str() + " is not PascalCase");
      if (path.ends_with(".h") && std::regex_search(line, m, kField)) {
        out.push_back(where + "field " + m[1].str() + " is not snake_case");
      }
    }
  }
  return out;
}

TEST(Naming, TheSourceTreeFollowsTheRule) {
  const char* root = std::getenv("GORVIK_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "GORVIK_SOURCE_DIR is not set";
  const Tree tree = gorvik::lint::ReadSourceTree(root);
  ASSERT_GT(tree.size(), 100u) << "no source tree at " << root;
  EXPECT_EQ(NamingViolations(tree), std::vector<std::string>{});
}

TEST(Naming, EachBrokenRuleIsNamedAndTheRestPasses) {
  const Tree tree = {
      {"client/internal/x/x.h",
       "struct resumeEnv {\n"
       "  int Count = 0;\n"
       "  std::vector<std::string> Names;\n"
       "  const Engine* Engine = nullptr;  // a field\n"
       "  std::string cache_dir;\n"
       "  struct Impl;\n"
       "  enum class Kind { kA, kB };\n"
       "  static constexpr int kLimit = 3;\n"
       "  using Clock = std::chrono::steady_clock;\n"
       "  int (*EVP_sha256)();\n"
       "  void Run();\n"
       "};\n"
       "struct stat;\n"
       "template <class T> class Box {};\n"},
      {"client/internal/x/x.cpp", "class sessionLauncher : public Launcher {};\nstruct stat st;\nint Local = 0;\n"},
  };
  EXPECT_EQ(NamingViolations(tree), (std::vector<std::string>{
                                        "client/internal/x/x.cpp:1: type sessionLauncher is not PascalCase",
                                        "client/internal/x/x.h:1: type resumeEnv is not PascalCase",
                                        "client/internal/x/x.h:2: field Count is not snake_case",
                                        "client/internal/x/x.h:3: field Names is not snake_case",
                                        "client/internal/x/x.h:4: field Engine is not snake_case",
                                    }));
}

}  // namespace
