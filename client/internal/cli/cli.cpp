/*
 * Turns a list of words into one command run. A first pass follows leading words down the command
 * tree and sets the other words aside; a second parses those against the chosen command's flags
 * into an Invocation. Help and version requests are then answered directly, and otherwise the
 * argument count is checked and the action called. Help texts and completion scripts are built
 * from the same tree and the same flag list as parsing, so the built-in flags appear there too.
 * Failures are returned to the caller, not printed.
 */
#include "client/internal/cli/cli.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::cli {

// Returns a reference, so an unknown name needs a string that outlives the call. A text flag that
// was not given still has an entry, because ParseFlags stores its default.
const std::string& Invocation::Text(const std::string& name) const {
  static const std::string empty;
  auto it = values.find(name);
  return it == values.end() ? empty : it->second;
}

Command::Command(std::string use, std::string short_help, Args args, Action action)
    : use_(std::move(use)), short_(std::move(short_help)), args_(args), action_(std::move(action)) {}

std::string Command::Name() const {
  const auto sp = use_.find(' ');
  return sp == std::string::npos ? use_ : use_.substr(0, sp);
}

// Recurses up to the root, so the root's name comes first.
std::string Command::Path() const { return parent_ ? parent_->Path() + " " + Name() : Name(); }

Command& Command::SetLong(std::string text) {
  long_ = std::move(text);
  return *this;
}

Command& Command::AddFlag(Flag f) {
  flags_.push_back(std::move(f));
  return *this;
}

// Returns the new child, not this command as SetLong and AddFlag do, so a chained call acts on the
// child. The child keeps a raw pointer to its parent, so a command must not be moved once it has
// children.
Command& Command::Add(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return *children_.back();
}

Command* Command::Child(const std::string& name) const {
  for (const auto& c : children_)
    if (c->Name() == name) return c.get();
  return nullptr;
}

namespace {

// The command's own flags come before the built-in ones. Lookups take the first match, so a
// command that defines its own -h wins over the help shorthand.
std::vector<Flag> EffectiveFlags(const Command& c) {
  std::vector<Flag> flags = c.Flags();
  flags.push_back({"help", 'h', true, "help for " + c.Name(), false, ""});
  if (!c.Parent()) flags.push_back({"version", 'v', true, "version for " + c.Name(), false, ""});
  return flags;
}

// The result points into flags, so the caller must keep that vector alive and unchanged while
// using it.
const Flag* FindLong(const std::vector<Flag>& flags, std::string_view name) {
  for (const auto& f : flags)
    if (f.name == name) return &f;
  return nullptr;
}

const Flag* FindShort(const std::vector<Flag>& flags, char c) {
  for (const auto& f : flags)
    if (f.shorthand == c) return &f;
  return nullptr;
}

// Returns whether v was understood; the value itself goes to *out, which is untouched on failure.
// Spellings match exactly, so "tRUE" and "yes" are refused.
bool ParseBool(std::string_view v, bool* out) {
  static const char* kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* t : kTrue)
    if (v == t) return *out = true, true;
  for (const char* f : kFalse)
    if (v == f) return *out = false, true;
  return false;
}

// Counts the single-character insertions, deletions and substitutions that turn a into b, keeping
// just two rows of the table. Swapped letters cost two: "hlep" to "help" gives 2.
std::size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j)
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    // The row just filled becomes prev, so the answer is read from prev, even when a is empty and
    // the loop never runs.
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

Error UnknownCommand(const Command& c, const std::string& word) {
  std::string msg = Sprintf("unknown command %q for %q", word, c.Path());
  std::vector<std::string> near;
  for (const auto& ch : c.Children()) {
    // Suggests names within two edits, or names that word begins. "in" suggests "install" although
    // they are five edits apart; a single letter is too vague for the prefix rule.
    if (Distance(ch->Name(), word) <= 2 || (word.size() > 1 && strs::HasPrefix(ch->Name(), word)))
      near.push_back(ch->Name());
  }
  if (!near.empty()) {
    msg += "\n\nDid you mean this?";
    for (const auto& n : near) msg += "\n\t" + n;
  }
  return Error::New(msg);
}

Error CheckArgs(const Command& c, const Args& rule, const std::vector<std::string>& args) {
  const int n = static_cast<int>(args.size());
  switch (rule.rule) {
    case Args::Rule::kAny:
      return Error();
    case Args::Rule::kExactly:
      return n == rule.n ? Error() : Errorf("accepts %d arg(s), received %d", rule.n, n);
    case Args::Rule::kAtLeast:
      return n >= rule.n ? Error() : Errorf("requires at least %d arg(s), only received %d", rule.n, n);
    case Args::Rule::kAtMost:
      return n <= rule.n ? Error() : Errorf("accepts at most %d arg(s), received %d", rule.n, n);
    case Args::Rule::kNone:
      // A command that takes no arguments reports the first extra word as a mistyped subcommand.
      return n == 0 ? Error() : UnknownCommand(c, args[0]);
  }
  return Error();
}

}  // namespace

// Command names this class as a friend, which lets Run read the private args_ and action_.
class Parser {
 public:
  static Error Run(Command& root, const std::vector<std::string>& argv, const Settings& s);

 private:
  static Error ParseFlags(const Command& c, const std::vector<std::string>& rest, Invocation& inv);
};

// Flags and plain arguments may be mixed freely up to a "--". On an error inv is left partly
// filled, so the caller must not go on to use it.
Error Parser::ParseFlags(const Command& c, const std::vector<std::string>& rest, Invocation& inv) {
  const std::vector<Flag> flags = EffectiveFlags(c);
  // Defaults are stored without touching changed, so Changed still tells a typed value from a
  // default, even when the two are equal.
  for (const auto& f : flags)
    if (!f.is_switch) inv.values[f.name] = f.default_value;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    if (a == "--") {
      // The "--" itself is dropped and everything after it is taken as is: "a -- -x b" gives the
      // arguments a, -x, b and a length of 1.
      inv.args_len_at_dash = static_cast<int>(inv.args.size());
      inv.args.insert(inv.args.end(), rest.begin() + static_cast<long>(i) + 1, rest.end());
      return Error();
    }
    if (a.size() > 2 && a[0] == '-' && a[1] == '-') {
      std::string name = a.substr(2), value;
      // Only the first "=" splits, so --name=a=b has the value "a=b". With --name= the value is
      // empty and no further word is taken.
      const auto eq = name.find('=');
      const bool has_value = eq != std::string::npos;
      if (has_value) {
        value = name.substr(eq + 1);
        name.resize(eq);
      }
      const Flag* f = FindLong(flags, name);
      if (!f) return Errorf("unknown flag: --%s", name);
      if (f->is_switch) {
        bool on = true;
        if (has_value && !ParseBool(value, &on))
          return Errorf("invalid argument %q for %q flag: strconv.ParseBool: parsing %q: invalid syntax", value,
                        "--" + name, value);
        // The last use wins: a switch turned on earlier goes off again with =false, yet still
        // counts as changed.
        if (on)
          inv.switches.insert(f->name);
        else
          inv.switches.erase(f->name);
      } else {
        if (!has_value) {
          if (i + 1 >= rest.size()) return Errorf("flag needs an argument: --%s", name);
          // The next word is taken whatever it looks like, even if it starts with a dash.
          value = rest[++i];
        }
        inv.values[f->name] = value;
      }
      inv.changed.insert(f->name);
      continue;
    }
    // A lone "-" is too short for this branch and becomes a plain argument.
    if (a.size() > 1 && a[0] == '-') {
      // Switches can be grouped, and the first text flag takes the rest of the word. With switches
      // a and b and text flag o, "-abofile" turns on a and b and sets o to "file".
      for (std::size_t k = 1; k < a.size(); ++k) {
        const Flag* f = FindShort(flags, a[k]);
        if (!f) return Errorf("unknown shorthand flag: '%s' in %s", std::string(1, a[k]), a);
        inv.changed.insert(f->name);
        if (f->is_switch) {
          inv.switches.insert(f->name);
          continue;
        }
        std::string value = a.substr(k + 1);
        if (!value.empty() && value[0] == '=') value.erase(0, 1);
        // Both conditions matter: "-o=" also ends up with an empty value, but there it was given
        // on purpose and must not swallow the next word.
        if (value.empty() && k + 1 == a.size()) {
          if (i + 1 >= rest.size()) return Errorf("flag needs an argument: '%s' in %s", std::string(1, a[k]), a);
          value = rest[++i];
        }
        inv.values[f->name] = value;
        break;
      }
      continue;
    }
    inv.args.push_back(a);
  }
  return Error();
}

// Looks for each name first, so running Execute again on the same root adds nothing twice. The
// help command gets no action, because Run answers it by name.
void AddBuiltins(Command& root) {
  if (!root.Child("help")) {
    root.Add(std::make_unique<Command>("help [command]", "Help about any command"));
  }
  if (!root.Child("completion")) {
    auto& comp = root.Add(std::make_unique<Command>(
        "completion", "Generate the autocompletion script for the specified shell", NoArgs()));
    comp.SetLong(
        "Generate the autocompletion script for gorvik for the specified shell.\n"
        "See each sub-command's help for details on how to use the generated script.");
    for (const char* shell : {"bash", "fish", "zsh"}) {
      // root is captured by reference and the script is built when the command runs, so it lists
      // the tree as it stands then.
      comp.Add(std::make_unique<Command>(shell, Sprintf("Generate the autocompletion script for %s", shell), NoArgs(),
                                         [shell, &root](Invocation& inv) {
                                           *inv.out << CompletionScript(root, shell);
                                           return Error();
                                         }));
    }
  }
}

// The order decides which answer wins: a bad flag is reported even next to --help, while --help
// works with a wrong number of arguments.
Error Parser::Run(Command& root, const std::vector<std::string>& argv, const Settings& s) {
  AddBuiltins(root);
  // Find the command: leading words that name subcommands, skipping flags.
  Command* cmd = &root;
  std::vector<std::string> rest;
  // Cleared by the first word that names no subcommand. Later words are then arguments, even if
  // they match a command's name.
  bool descending = true;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (a == "--") {
      descending = false;
      // The "--" is kept, since ParseFlags needs it to record where it stood.
      rest.insert(rest.end(), argv.begin() + static_cast<long>(i), argv.end());
      break;
    }
    if (descending && a.size() > 1 && a[0] == '-') {
      rest.push_back(a);
      // A text flag given as "--name value" takes the next word with it.
      const std::vector<Flag> flags = EffectiveFlags(*cmd);
      const Flag* f = nullptr;
      if (a[1] == '-' && a.find('=') == std::string::npos)
        f = FindLong(flags, a.substr(2));
      else if (a[1] != '-' && a.size() == 2)
        f = FindShort(flags, a[1]);
      // Without this, a value that happens to equal a subcommand's name would be followed as one.
      // If no word is left, ParseFlags reports the missing value.
      if (f && !f->is_switch && i + 1 < argv.size()) rest.push_back(argv[++i]);
      continue;
    }
    if (descending) {
      if (Command* child = cmd->Child(a)) {
        cmd = child;
        continue;
      }
      descending = false;
    }
    rest.push_back(a);
  }

  Invocation inv;
  inv.command = cmd;
  inv.in = s.in;
  inv.out = s.out;
  inv.err = s.err;
  // Flags typed before a subcommand are in rest as well, so they too must be known to the command
  // finally chosen.
  if (Error e = ParseFlags(*cmd, rest, inv); !e.ok()) return e;

  if (inv.Switch("help")) {
    *s.out << HelpText(*cmd);
    return Error();
  }
  // Limited to the root, so a subcommand may have a version flag of its own and handle it in its
  // action.
  if (cmd == &root && inv.Switch("version")) {
    *s.out << s.version << "\n";
    return Error();
  }
  // The parent check leaves a deeper command named help alone. An unknown topic prints a message
  // but still returns success.
  if (cmd->Name() == "help" && cmd->Parent() == &root) {
    const Command* target = &root;
    for (const auto& w : inv.args) {
      const Command* next = target->Child(w);
      if (!next) {
        *s.out << "Unknown help topic " << Quote(strs::Join(inv.args, " ")) << "\n";
        return Error();
      }
      target = next;
    }
    *s.out << HelpText(*target);
    return Error();
  }
  if (!cmd->Runnable()) {
    // A command without an action only groups others, so a leftover word must be a wrong
    // subcommand name.
    if (!inv.args.empty()) return UnknownCommand(*cmd, inv.args[0]);
    *s.out << HelpText(*cmd);
    return Error();
  }
  if (Error e = CheckArgs(*cmd, cmd->args_, inv.args); !e.ok()) return e;
  // Runs after the count check, and its error keeps the action from starting. Help, version and
  // grouping commands return before this point.
  if (s.pre_run) {
    if (Error e = s.pre_run(inv); !e.ok()) return e;
  }
  return cmd->action_(inv);
}

Error Execute(Command& root, const std::vector<std::string>& argv, const Settings& s) {
  return Parser::Run(root, argv, s);
}

std::string HelpText(const Command& c) {
  std::string out;
  const std::string& text = c.Long().empty() ? c.Short() : c.Long();
  if (!text.empty()) out += text + "\n\n";
  std::vector<const Command*> subs;
  for (const auto& ch : c.Children()) subs.push_back(ch.get());
  // Sorts a list of pointers, leaving the children themselves in the order they were added.
  std::sort(subs.begin(), subs.end(), [](auto* a, auto* b) { return a->Name() < b->Name(); });
  // Use() already starts with the command's own name, so only the parent's path goes in front.
  const std::string prefix = c.Parent() ? c.Parent()->Path() + " " : "";
  out += "Usage:\n";
  if (c.Runnable()) out += "  " + prefix + c.Use() + (EffectiveFlags(c).empty() ? "" : " [flags]") + "\n";
  if (!subs.empty()) out += "  " + c.Path() + " [command]\n";
  if (!subs.empty()) {
    out += "\nAvailable Commands:\n";
    std::size_t w = 0;
    for (auto* s : subs) w = std::max(w, s->Name().size());
    for (auto* s : subs) out += Sprintf("  %-*s %s\n", static_cast<int>(w + 2), s->Name(), s->Short());
  }
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& f : EffectiveFlags(c)) {
    if (f.hidden) continue;
    // Both forms put eight characters before the name, so long names line up with or without a
    // shorthand.
    std::string left =
        f.shorthand ? Sprintf("  -%c, --%s", static_cast<int>(f.shorthand), f.name) : "      --" + f.name;
    if (!f.is_switch) left += " string";
    std::string help = f.help;
    if (!f.is_switch && !f.default_value.empty()) help += Sprintf(" (default %q)", f.default_value);
    rows.emplace_back(left, help);
  }
  if (!rows.empty()) {
    out += "\nFlags:\n";
    std::size_t w = 0;
    for (auto& r : rows) w = std::max(w, RuneCount(r.first));
    for (auto& r : rows) out += Sprintf("%-*s   %s\n", static_cast<int>(w), r.first, r.second);
  }
  if (!subs.empty()) out += Sprintf("\nUse \"%s [command] --help\" for more information about a command.\n", c.Path());
  return out;
}

namespace {
// Lists a parent before its children. The root's path is empty and its name is left out below it
// too, as in "engine install", to match what the scripts collect from the typed line.
void CollectPaths(const Command& c, const std::string& path, std::vector<std::pair<std::string, const Command*>>& out) {
  out.emplace_back(path, &c);
  for (const auto& ch : c.Children()) CollectPaths(*ch, path.empty() ? ch->Name() : path + " " + ch->Name(), out);
}

std::string Words(const Command& c) {
  std::vector<std::string> w;
  for (const auto& ch : c.Children()) w.push_back(ch->Name());
  for (const auto& f : EffectiveFlags(c)) {
    if (f.hidden) continue;
    w.push_back("--" + f.name);
    if (f.shorthand) w.push_back(std::string("-") + f.shorthand);
  }
  return strs::Join(w, " ");
}
}  // namespace

// Any shell other than fish gets the bash script; for zsh, a line loading bash-style completion
// goes first.
std::string CompletionScript(const Command& root, const std::string& shell) {
  std::vector<std::pair<std::string, const Command*>> paths;
  CollectPaths(root, "", paths);
  const std::string name = root.Name();
  std::string s;
  if (shell == "fish") {
    s += "# fish completion for " + name + "\n";
    // This helper prints the words typed so far without the program name and flags, and each rule
    // below applies only when that equals its path.
    s += "function __" + name + "_path\n  set -l words (commandline -opc)\n  set -e words[1]\n";
    s += "  set -l path\n  for w in $words\n    if string match -q -- '-*' $w\n      continue\n    end\n";
    s += "    set path $path $w\n  end\n  echo (string join ' ' $path)\nend\n";
    for (const auto& [p, c] : paths)
      s += "complete -c " + name + " -f -n 'test \"(__" + name + "_path)\" = \"" + p + "\"' -a '" + Words(*c) + "'\n";
    return s;
  }
  s += "# " + shell + " completion for " + name + "\n";
  if (shell == "zsh") s += "autoload -U +X bashcompinit && bashcompinit\n";
  s += "_" + name + "_complete() {\n  local cur path=\"\" w i\n  cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  s += "  for ((i = 1; i < COMP_CWORD; i++)); do\n    w=\"${COMP_WORDS[i]}\"\n";
  // The separating space is added only once path is non-empty, so the first word has none in front
  // and matches its case label.
  s += "    [[ $w == -* ]] && continue\n    path=\"${path:+$path }$w\"\n  done\n  case \"$path\" in\n";
  for (const auto& [p, c] : paths)
    s += "    \"" + p + "\") COMPREPLY=($(compgen -W \"" + Words(*c) + "\" -- \"$cur\")) ;;\n";
  // A path that names no command, such as one with an argument in it, falls back to file names.
  s += "    *) COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n  esac\n}\n";
  s += "complete -o default -F _" + name + "_complete " + name + "\n";
  return s;
}

}  // namespace gorvik::cli
