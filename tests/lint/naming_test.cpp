// The parts of the naming rule (ARCHITECTURE.md) a line-by-line reading can
// check without guessing: types are PascalCase (a struct, class or enum
// defined with a lower-case name is refused), struct fields are snake_case
// (a data member with a capital first letter, declared in a header, is
// refused), and functions are PascalCase (a function or method defined or
// declared with a lower-case name, at namespace level or in a class body, is
// refused, but for the names kFixedNames and kAccessors allow). Locals need a
// parser and are left to review.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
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

// Lower-case function names a language or library fixes.
const std::map<std::string, std::string, std::less<>> kFixedNames = {
    {"main", "the program's entry point"},
    {"wmain", "the program's entry point with wide arguments (Windows)"},
    {"begin", "range-for and the standard algorithms call it"},
    {"end", "range-for and the standard algorithms call it"},
    {"xsputn", "a std::streambuf override"},
    {"sync", "a std::streambuf override"},
    {"overflow", "a std::streambuf override"},
    {"underflow", "a std::streambuf override"},
    {"swap", "std::swap finds it"},
    {"to_json", "nlohmann-json's conversion hook"},
    {"from_json", "nlohmann-json's conversion hook"},
};

// Accessors that read like the standard library's, each in the one header
// that defines it: Error's and Result's (as std::optional and
// std::error_code read), the formatting argument's typed getters, text
// builders' str() (as std::ostringstream), and the container-like view.
const std::set<std::pair<std::string, std::string>> kAccessors = {
    {"shared/base/error.h", "ok"},
    {"shared/base/error.h", "message"},
    {"shared/base/error.h", "cause"},
    {"shared/base/error.cpp", "message"},
    {"shared/base/error.cpp", "cause"},
    {"shared/base/result.h", "ok"},
    {"shared/base/result.h", "value"},
    {"shared/base/result.h", "error"},
    {"shared/base/result.h", "value_or"},
    {"shared/dynlib/dynlib.h", "error"},
    {"shared/dynlib/dynlib.h", "name"},
    {"shared/base/format.h", "kind"},
    {"shared/base/format.h", "str"},
    {"shared/base/format.h", "i"},
    {"shared/base/format.h", "u"},
    {"shared/base/format.h", "d"},
    {"shared/base/format.h", "b"},
    {"shared/base/format.h", "err"},
    {"shared/base/format.h", "list"},
    {"shared/tomlx/tomlx.h", "str"},
    {"client/internal/archive/extract.h", "get"},
    {"client/internal/configdiff/settings_view.h", "at"},
    {"client/internal/configdiff/settings_view.h", "size"},
    {"client/internal/discover/discover.h", "empty"},
};

// The line without comments and the insides of string and character
// literals; raw strings may span lines (raw_end holds the closing ')delim"').
std::string CodeOf(const std::string& line, std::string& raw_end) {
  std::string out;
  std::size_t i = 0;
  if (!raw_end.empty()) {
    const std::size_t end = line.find(raw_end);
    if (end == std::string::npos) return "";
    i = end + raw_end.size();
    raw_end.clear();
  }
  while (i < line.size()) {
    const char c = line[i];
    if (line.compare(i, 2, "//") == 0) break;
    if (c == 'R' && i + 1 < line.size() && line[i + 1] == '"' &&
        (i == 0 || !(std::isalnum(static_cast<unsigned char>(line[i - 1])) || line[i - 1] == '_'))) {
      const std::size_t open = line.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + line.substr(i + 2, open - i - 2) + "\"";
      const std::size_t end = line.find(close, open);
      out += "\"\"";
      if (end == std::string::npos) {
        raw_end = close;
        return out;
      }
      i = end + close.size();
      continue;
    }
    if (c == '"' || (c == '\'' && !(i > 0 && std::isalnum(static_cast<unsigned char>(line[i - 1]))))) {
      std::size_t j = i + 1;
      while (j < line.size() && line[j] != c) j += line[j] == '\\' ? 2 : 1;
      out += c;
      out += c;
      i = j + 1;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::vector<std::string> FunctionViolations(const Tree& tree) {
  // A function or method: optional specifiers, a return type, then the
  // (possibly qualified) name and its parameter list. Statements that start
  // with a keyword are not declarations.
  static const std::regex kFunction(
      R"(^\s*(?:template\s*<.*>\s*)?(?!(?:return|else|delete|new|throw|case|goto|using|typedef|co_return|co_await|sizeof|operator)\b)(?:(?:static|inline|constexpr|consteval|virtual|explicit|friend|extern|\[\[nodiscard\]\]|\[\[maybe_unused\]\])\s+)*(?:const\s+)?[A-Za-z_][\w:]*(?:\s*<[^;(]*>)?(?:\s*(?:const\b|[\*&]+))*\s*[\s\*&]((?:[A-Za-z_]\w*::)*)([a-z]\w*)\s*\()");
  static const std::regex kOpensClass(R"(^\s*(?:template\s*<.*>\s*)?(?:struct|class|union)\b[^;]*$)");
  static const std::regex kOpensNamespace(R"(^\s*(?:inline\s+)?namespace\b)");
  std::vector<std::string> out;
  for (const auto& [path, text] : tree) {
    if (!path.ends_with(".h") && !path.ends_with(".cpp")) continue;
    std::istringstream lines(text);
    std::string line, raw_end;
    // What each open brace opened: 'n' a namespace, 'c' a class body, 'b' a
    // block (a function body, an initialiser, an enum). The kind of the next
    // brace comes from the line where its statement started.
    std::vector<char> open;
    char pending = 'b';
    for (int n = 1; std::getline(lines, line); ++n) {
      const std::string code = CodeOf(line, raw_end);
      const bool at_scope = open.empty() || open.back() != 'b';
      if (std::regex_search(code, kOpensNamespace)) {
        pending = 'n';
      } else if (std::regex_search(code, kOpensClass)) {
        pending = 'c';
      }
      std::smatch m;
      if (at_scope && std::regex_search(code, m, kFunction)) {
        const std::string name = m[2].str();
        const bool constant = name.size() > 1 && name[0] == 'k' && std::isupper(static_cast<unsigned char>(name[1]));
        if (name != "operator" && !constant && !kFixedNames.contains(name) && !kAccessors.contains({path, name}) &&
            m[1].str() != "std::") {
          out.push_back(path + ":" + std::to_string(n) + ": function " + name + " is not PascalCase");
        }
      }
      for (char c : code) {
        if (c == '{') {
          open.push_back(pending);
          pending = 'b';
        } else if (c == '}' && !open.empty()) {
          open.pop_back();
        } else if (c == ';') {
          pending = 'b';
        }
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
  const Tree with_server = gorvik::lint::ReadSourceTree(root, {"client", "shared", "tests", "bench", "server"});
  EXPECT_EQ(FunctionViolations(with_server), std::vector<std::string>{});
}

TEST(Naming, LowerCaseFunctionsAreRefusedWhereverTheyAreDefined) {
  const Tree tree = {
      {"client/internal/x/x.cpp",
       "namespace gorvik::x {\n"
       "namespace {\n"
       "std::string joinPath(const std::string& a) {\n"
       "  std::string out(a.size(), ' ');\n"
       "  auto has = [&](int i) { return i > 0; };\n"
       "  if (has(1)) return out;\n"
       "  return joinPath(a);\n"
       "}\n"
       "struct Fixture {\n"
       "  Result<int> run(int a) const { return a; }\n"
       "  static bool Ok();\n"
       "};\n"
       "}  // namespace\n"
       "Result<Session> Manager::get(const std::string& id) { return load(id); }\n"
       "const char* kText = \"void fake(int) {\";\n"
       "constexpr std::string_view kIni = R\"(\n"
       "void insideRaw(int x) {\n"
       ")\";\n"
       "int main(int argc, char** argv) { return 0; }\n"
       "auto begin() const { return items_.begin(); }\n"
       "bool operator==(const A&, const A&) = default;\n"
       "const std::string kEmptyIWAD(\"IWAD\", 4);\n"
       "}  // namespace gorvik::x\n"},
      {"shared/base/result.h", "class Result {\n public:\n  bool ok() const;\n  const T& value() const;\n};\n"},
      {"client/internal/x/x.h",
       "class Y {\n public:\n  bool ok() const;\n  Y& operator()(int x);\n private:\n  void rebuild();\n};\n"},
  };
  EXPECT_EQ(FunctionViolations(tree), (std::vector<std::string>{
                                          "client/internal/x/x.cpp:3: function joinPath is not PascalCase",
                                          "client/internal/x/x.cpp:10: function run is not PascalCase",
                                          "client/internal/x/x.cpp:14: function get is not PascalCase",
                                          "client/internal/x/x.h:3: function ok is not PascalCase",
                                          "client/internal/x/x.h:6: function rebuild is not PascalCase",
                                      }));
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
