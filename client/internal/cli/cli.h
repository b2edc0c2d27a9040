// A small command-line parser: nested commands, per-command flags with
// one-letter shorthands, argument-count rules, help, a version flag and shell
// completion. Written here rather than taken from a library because the
// program's messages must match to the letter and commands need to know
// where a "--" stood, which the packaged parsers do not report.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "shared/base/error.h"

namespace gorvik::cli {

struct Args {
  enum class Rule { kAny, kExactly, kAtLeast, kAtMost, kNone };
  Rule rule = Rule::kAny;
  int n = 0;
};
inline Args Any() { return {}; }
inline Args Exactly(int n) { return {Args::Rule::kExactly, n}; }
inline Args AtLeast(int n) { return {Args::Rule::kAtLeast, n}; }
inline Args AtMost(int n) { return {Args::Rule::kAtMost, n}; }
inline Args NoArgs() { return {Args::Rule::kNone, 0}; }

struct Flag {
  std::string name;
  char shorthand = 0;
  bool is_switch = false;
  std::string help;
  bool hidden = false;
  std::string default_value = "";  // text flags only
};

class Command;

// What a command's action receives.
struct Invocation {
  const Command* command = nullptr;
  std::vector<std::string> args;
  // How many of args stood before a "--" (-1 when there was none).
  int args_len_at_dash = -1;
  std::map<std::string, std::string> values;  // text flags, defaults filled in
  std::set<std::string> switches;             // switches that are on
  std::set<std::string> changed;              // flags given on the command line
  std::istream* in = nullptr;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;

  const std::string& Text(const std::string& name) const;
  bool Switch(const std::string& name) const { return switches.count(name) > 0; }
  bool Changed(const std::string& name) const { return changed.count(name) > 0; }
};

using Action = std::function<Error(Invocation&)>;

class Command {
 public:
  Command(std::string use, std::string short_help, Args args = Any(), Action action = nullptr);

  // The first word of the usage line.
  std::string Name() const;
  const std::string& Use() const { return use_; }
  const std::string& Short() const { return short_; }
  const std::string& Long() const { return long_; }
  const std::vector<Flag>& Flags() const { return flags_; }
  const std::vector<std::unique_ptr<Command>>& Children() const { return children_; }
  const Command* Parent() const { return parent_; }
  bool Runnable() const { return static_cast<bool>(action_); }
  // "gorvik engine install"
  std::string Path() const;

  Command& SetLong(std::string text);
  Command& AddFlag(Flag f);
  Command& Add(std::unique_ptr<Command> child);
  Command* Child(const std::string& name) const;

 private:
  friend class Parser;
  std::string use_, short_, long_;
  Args args_;
  Action action_;
  std::vector<Flag> flags_;
  std::vector<std::unique_ptr<Command>> children_;
  Command* parent_ = nullptr;
};

struct Settings {
  std::string version;  // printed by -v/--version on the root
  Action pre_run;       // runs before every command's action
  std::istream* in = nullptr;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
};

// Parses argv (without the program name) against root and runs the chosen
// command. Adds the built-in help and completion commands to root.
Error Execute(Command& root, const std::vector<std::string>& argv, const Settings& s);

// The help text of a command (as -h prints it).
std::string HelpText(const Command& c);

// Shell completion scripts for bash, zsh and fish.
std::string CompletionScript(const Command& root, const std::string& shell);

}  // namespace gorvik::cli
