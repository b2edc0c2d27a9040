/*
 * Splits a command line into words and flag values in one pass from left to right, checking each
 * flag against the caller's FlagSpec list. The first bad flag ends the parse with an error; which
 * words make a command is left to the caller.
 */
#include "server/cmd/gorvik-server/args.h"

#include <algorithm>

#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::server::cmd {

std::string Args::Get(const std::string& flag, const std::string& fallback) const {
  auto it = values.find(flag);
  return it == values.end() || it->second.empty() ? fallback : it->second.back();
}

Result<Args> Parse(const std::vector<std::string>& argv, const std::vector<FlagSpec>& flags) {
  Args out;
  bool flags_done = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // A lone "-" counts as a word, and after "--" so does everything else.
    if (flags_done || !strs::HasPrefix(a, "-") || a == "-") {
      out.words.push_back(a);
      continue;
    }
    if (a == "--") {
      flags_done = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      out.help = true;
      continue;
    }
    if (!strs::HasPrefix(a, "--")) return Errorf("unknown flag %q (see --help)", a);
    std::string name = a.substr(2);
    std::string value;
    bool inline_value = false;
    // Only the first "=" splits, so "--database=a?b=c" gives the value "a?b=c".
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inline_value = true;
    }
    auto spec = std::find_if(flags.begin(), flags.end(), [&](const FlagSpec& f) { return name == f.name; });
    if (spec == flags.end()) return Errorf("unknown flag %q (see --help)", "--" + name);
    if (!spec->takes_value) {
      if (inline_value) return Errorf("flag --%s takes no value", name);
      out.values[name].push_back("true");
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= argv.size()) return Errorf("flag --%s needs a value", name);
      // Takes the next argument whatever it looks like: in "--pause -5" the value is "-5", not a
      // flag.
      value = argv[++i];
    }
    auto& slot = out.values[name];
    if (!slot.empty() && !spec->repeatable) return Errorf("flag --%s given twice", name);
    slot.push_back(value);
  }
  return out;
}

}  // namespace gorvik::server::cmd
