/*
 * Builds the command tree from two tables and a map of actions, and checks the input before a
 * command runs. kCommands gives the commands and kFlags their flags; the path, such as "wad
 * statusbar set", is the key that joins both to the actions. NewRootCmd collects the actions,
 * MakeIndex groups the tables by path, and Build turns a row and the rows below it into commands.
 * TableProblems reports where tables and actions disagree. PreRun refuses device names and then
 * sees to the default profile, a step whose failure does not stop the repair commands.
 */
#include "client/cmd/gorvik/root.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/cmd/gorvik/commands.h"
#include "client/internal/initflow/initflow.h"
#include "client/internal/platform/notation.h"
#include "client/internal/platform/paths.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::cmd {
namespace {

// A kGroup row holds subcommands and must not have an action of its own; a kCmd row must have one
// unless it is marked later. A kCmd row can still have subcommands: "wad recommended" is one, with
// list and install below it.
enum Kind { kCmd, kGroup };

// One command. Rows are written with designated initialisers, so fields must be named in the order
// declared here, and those left out take these defaults. The strings are literals: MakeIndex and
// TableProblems keep views of them, which stay valid for the life of the program.
struct Row {
  // Words separated by one space, where cutting off the last word gives the parent's path: "wad
  // statusbar set" sits below "wad statusbar", which sits below "wad". The same text is the key in
  // kFlags, LongHelp and Actions.
  const char* path = "";  // without the program name
  // The command's own word and its arguments, without the parents' words: "engine list" has the
  // use "list".
  const char* use = "";
  cli::Args args = cli::Any();
  const char* help = "";
  Kind kind = kCmd;
  // A command of a feature still to come: it has no action yet and stays out
  // of the tree until it gets one.
  bool later = false;
};

// The command line, in the order commands are added to their parents.
const Row kCommands[] = {
    {.path = "version", .use = "version", .args = cli::Any(), .help = "Print Gorvik version"},
    {.path = "init", .use = "init", .args = cli::Any(), .help = "Initialise Gorvik's data and config directories"},
    {.path = "engine", .use = "engine", .args = cli::Any(), .help = "Manage Doom source-port engines", .kind = kGroup},
    {.path = "engine list", .use = "list", .args = cli::Any(), .help = "List installed engines"},
    {.path = "engine install",
     .use = "install <engine>[@version]",
     .args = cli::Exactly(1),
     .help = "Install an engine (latest if version omitted)"},
    {.path = "engine link",
     .use = "link <engine> <binary>",
     .args = cli::Exactly(2),
     .help = "Use an engine binary installed elsewhere (a distribution package, an AppImage, your own build)"},
    {.path = "engine uninstall",
     .use = "uninstall <engine>@<version>",
     .args = cli::Exactly(1),
     .help = "Uninstall a specific engine version"},
    {.path = "engine use",
     .use = "use <engine>@<version>",
     .args = cli::Exactly(1),
     .help = "Set the current pointer for an engine"},
    {.path = "engine update",
     .use = "update <engine>",
     .args = cli::Exactly(1),
     .help = "Install the latest version of an engine (keeps older versions)"},
    {.path = "engine available",
     .use = "available <engine>",
     .args = cli::Exactly(1),
     .help = "List releases available upstream"},
    {.path = "iwad", .use = "iwad", .args = cli::Any(), .help = "Manage IWAD files", .kind = kGroup},
    {.path = "iwad list", .use = "list", .args = cli::Any(), .help = "List registered IWADs"},
    {.path = "iwad import",
     .use = "import <path>",
     .args = cli::Exactly(1),
     .help = "Copy an IWAD into Gorvik's directory and index it"},
    {.path = "iwad remove",
     .use = "remove <name>",
     .args = cli::Exactly(1),
     .help = "Remove an IWAD by canonical name"},
    {.path = "iwad install",
     .use = "install freedoom",
     .args = cli::Exactly(1),
     .help = "Download and register an open-source IWAD set (currently: freedoom)"},
    {.path = "profile", .use = "profile", .args = cli::Any(), .help = "Manage Gorvik profiles", .kind = kGroup},
    {.path = "profile list", .use = "list", .args = cli::Any(), .help = "List available profiles"},
    {.path = "profile new",
     .use = "new <name>",
     .args = cli::Exactly(1),
     .help = "Create a new profile (optionally extending another)"},
    {.path = "profile edit", .use = "edit <name>", .args = cli::Exactly(1), .help = "Open the profile in $EDITOR"},
    {.path = "profile show",
     .use = "show [name]",
     .args = cli::AtMost(1),
     .help = "Print the effective profile (default: config default_profile), optionally rendered for an engine"},
    {.path = "profile adopt",
     .use = "adopt [session]",
     .args = cli::AtMost(1),
     .help = "Keep the settings you changed in-game during the last (or the named) session in the profile it used"},
    {.path = "profile delete",
     .use = "delete <name>",
     .args = cli::Exactly(1),
     .help = "Delete a profile (the default profile cannot be deleted)"},
    {.path = "launch",
     .use = "launch <engine> [-- <engine-args>...]",
     .args = cli::AtLeast(1),
     .help = "Launch an engine with a profile applied"},
    {.path = "config",
     .use = "config",
     .args = cli::Any(),
     .help = "Get/set global Gorvik config keys",
     .kind = kGroup},
    {.path = "config get", .use = "get <key>", .args = cli::Exactly(1), .help = "Read a config key"},
    {.path = "config set", .use = "set <key> <value>", .args = cli::Exactly(2), .help = "Write a config key"},
    {.path = "doctor", .use = "doctor", .args = cli::Any(), .help = "Check Gorvik's state for problems"},
    {.path = "clean", .use = "clean", .args = cli::Any(), .help = "Remove Gorvik's downloads and derived caches"},
    {.path = "reset",
     .use = "reset",
     .args = cli::Any(),
     .help = "Wipe Gorvik's config + state + catalog (engines + IWADs kept by default)"},
    {.path = "wad", .use = "wad", .args = cli::Any(), .help = "Manage cataloged WADs", .kind = kGroup},
    {.path = "wad list", .use = "list", .args = cli::Any(), .help = "List cataloged WADs"},
    {.path = "wad show", .use = "show <name>", .args = cli::Exactly(1), .help = "Print the resolved WAD TOML"},
    {.path = "wad edit", .use = "edit <name>", .args = cli::Exactly(1), .help = "Open the WAD's TOML in $EDITOR"},
    {.path = "wad fetch",
     .use = "fetch <input>",
     .args = cli::Exactly(1),
     .help = "Download/import a WAD into the catalog, but don't launch"},
    {.path = "wad remove", .use = "remove <name>", .args = cli::Exactly(1), .help = "Remove a WAD from the catalog"},
    {.path = "wad statusbar",
     .use = "statusbar",
     .args = cli::Any(),
     .help = "Manage a WAD's custom/widescreen status bar",
     .kind = kGroup},
    {.path = "wad statusbar set",
     .use = "set <wad> <file>",
     .args = cli::Exactly(2),
     .help = "Attach a local status-bar WAD to a cataloged WAD"},
    {.path = "wad statusbar none",
     .use = "none <wad>",
     .args = cli::Exactly(1),
     .help = "Suppress all default status bars for a WAD (show the WAD's own)"},
    {.path = "wad statusbar clear",
     .use = "clear <wad>",
     .args = cli::Exactly(1),
     .help = "Remove a WAD's custom status bar"},
    {.path = "wad statusbar show",
     .use = "show <wad>",
     .args = cli::Exactly(1),
     .help = "Show the effective status bar for a WAD"},
    {.path = "wad statusbar set-default",
     .use = "set-default <file>",
     .args = cli::Exactly(1),
     .help = "Set a default status bar (global, or --iwad/--engine scoped)"},
    {.path = "wad statusbar clear-default",
     .use = "clear-default",
     .args = cli::NoArgs(),
     .help = "Clear a default status bar (global, or --iwad/--engine scoped)"},
    {.path = "wad statusbar defaults",
     .use = "defaults",
     .args = cli::NoArgs(),
     .help = "Show the layered default status bars"},
    {.path = "wad recommended",
     .use = "recommended",
     .args = cli::Any(),
     .help = "Browse and install curated starter WADs"},
    {.path = "wad recommended list", .use = "list", .args = cli::NoArgs(), .help = "List curated recommended WADs"},
    {.path = "wad recommended install",
     .use = "install <name>",
     .args = cli::Exactly(1),
     .help = "Install a recommended WAD into the catalog"},
    {.path = "wad submit",
     .use = "submit",
     .args = cli::NoArgs(),
     .help = "Submit a WAD to the server catalog for review"},
    {.path = "play",
     .use = "play <input> [-- <engine-args>...]",
     .args = cli::AtLeast(1),
     .help = "Play a WAD (find/fetch/configure/launch)"},
    {.path = "update",
     .use = "update",
     .args = cli::Any(),
     .help = "Update gorvik in place from the published manifest"},
    {.path = "resume",
     .use = "resume [filter] [-- <engine-args>...]",
     .args = cli::Any(),
     .help = "Replay a recorded session (fuzzy-match by filter)"},
    {.path = "session", .use = "session", .args = cli::Any(), .help = "Manage recorded play sessions", .kind = kGroup},
    {.path = "session ls",
     .use = "ls",
     .args = cli::Any(),
     .help = "List recorded sessions (most-recently-played first)"},
    {.path = "session show", .use = "show <id>", .args = cli::Exactly(1), .help = "Show the full record for a session"},
    {.path = "session rm", .use = "rm <id>", .args = cli::Exactly(1), .help = "Delete a session"},
    {.path = "account",
     .use = "account",
     .args = cli::Any(),
     .help = "Manage your Gorvik server account",
     .kind = kGroup},
    {.path = "account register",
     .use = "register",
     .args = cli::NoArgs(),
     .help = "Create a new Gorvik server account"},
    {.path = "account login", .use = "login", .args = cli::NoArgs(), .help = "Log in to your Gorvik server account"},
    {.path = "account logout", .use = "logout", .args = cli::NoArgs(), .help = "Log out of your Gorvik server account"},
};

// The root's own order of top-level commands.
const char* const kTopOrder[] = {"version", "init",  "engine", "iwad", "profile", "launch", "config",  "doctor",
                                 "clean",   "reset", "wad",    "play", "update",  "resume", "session", "account"};

// One flag of one command. A command with several flags has a row for each, all with the same
// path, and MakeIndex gathers them in table order. The path must be that of a kCmd row, not a
// group, or TableProblems reports it.
struct FlagRow {
  const char* path = "";
  cli::Flag flag = {};
};

// A password on the command line shows in the process list.
constexpr const char* kPasswordHelp =
    "account password (skips the interactive prompt; other users can see it in the process list, so prefer the "
    "prompt)";

// Build adds a flag just to the command its path names, so --yes has a row for each command that
// takes it. The name is also what an action asks for, as reset does with inv.Switch("all"), so a
// rename must be made in both places.
const FlagRow kFlags[] = {
    {.path = "init",
     .flag = {.name = "yes",
              .shorthand = 'y',
              .is_switch = true,
              .help = "set up every engine and IWAD found on this system without asking"}},
    {.path = "engine link", .flag = {.name = "version", .help = "the binary's version, when it cannot tell"}},
    {.path = "engine install",
     .flag = {.name = "yes", .shorthand = 'y', .is_switch = true, .help = "non-interactive: trust the download host"}},
    {.path = "engine update",
     .flag = {.name = "yes", .shorthand = 'y', .is_switch = true, .help = "non-interactive: trust the download host"}},
    {.path = "iwad install",
     .flag = {.name = "yes", .shorthand = 'y', .is_switch = true, .help = "non-interactive: trust the download host"}},
    {.path = "launch", .flag = {.name = "profile", .help = "profile to apply (default: config.toml default_profile)"}},
    {.path = "launch", .flag = {.name = "version", .help = "engine version (default: current pointer)"}},
    {.path = "launch", .flag = {.name = "iwad", .help = "IWAD name (default: config.toml default_iwad)"}},
    {.path = "launch",
     .flag = {.name = "dry-run", .is_switch = true, .help = "render config + print argv, do not write or exec"}},
    {.path = "launch",
     .flag = {.name = "full",
              .is_switch = true,
              .help = "with --dry-run: show each file whole, not its changes to the file on disk"}},
    {.path = "launch",
     .flag = {.name = "no-diff", .is_switch = true, .help = "don't show the post-session config diff"}},
    {.path = "launch",
     .flag = {.name = "full-diff",
              .is_switch = true,
              .help = "include added/removed cvars in the diff (default shows changed only)"}},
    {.path = "play", .flag = {.name = "profile", .help = "profile to apply (default: config.toml default_profile)"}},
    {.path = "play", .flag = {.name = "engine", .help = "one-off engine override"}},
    {.path = "play", .flag = {.name = "version", .help = "one-off engine version override"}},
    {.path = "play", .flag = {.name = "iwad", .help = "one-off IWAD override"}},
    {.path = "play",
     .flag = {.name = "dry-run",
              .is_switch = true,
              .help = "fetch + commit and show what the engine would get, but don't launch"}},
    {.path = "play",
     .flag = {.name = "full",
              .is_switch = true,
              .help = "with --dry-run: show each file whole, not its changes to the file on disk"}},
    {.path = "play",
     .flag = {.name = "yes",
              .shorthand = 'y',
              .is_switch = true,
              .help = "non-interactive: pick first match, accept inferred metadata, install missing engine"}},
    {.path = "play",
     .flag = {.name = "search",
              .is_switch = true,
              .help = "bypass the catalog and force an online search (useful to find a different version, e.g. "
                      "Eviternity II when "
                      "Eviternity is cataloged)"}},
    {.path = "play", .flag = {.name = "no-diff", .is_switch = true, .help = "don't show the post-session config diff"}},
    {.path = "play",
     .flag = {.name = "full-diff",
              .is_switch = true,
              .help = "include added/removed cvars in the diff (default shows changed only)"}},
    {.path = "profile new", .flag = {.name = "from", .help = "extend an existing profile"}},
    {.path = "profile show", .flag = {.name = "engine", .help = "render for a specific engine"}},
    {.path = "profile adopt",
     .flag = {.name = "yes", .shorthand = 'y', .is_switch = true, .help = "write without asking"}},
    {.path = "reset", .flag = {.name = "all", .is_switch = true, .help = "also remove engines/ and iwads/"}},
    {.path = "reset", .flag = {.name = "yes", .shorthand = 'y', .is_switch = true, .help = "skip confirmation prompt"}},
    {.path = "resume",
     .flag = {.name = "yes",
              .shorthand = 'y',
              .is_switch = true,
              .help = "non-interactive: pick most-recent on ambiguity"}},
    {.path = "resume",
     .flag = {.name = "dry-run", .is_switch = true, .help = "show the rebuilt Plan without launching"}},
    {.path = "session rm", .flag = {.name = "yes", .shorthand = 'y', .is_switch = true, .help = "skip confirmation"}},
    {.path = "update",
     .flag = {.name = "check", .is_switch = true, .help = "report available version without installing"}},
    {.path = "update",
     .flag = {.name = "yes", .shorthand = 'y', .is_switch = true, .help = "skip confirmation prompt"}},
    {.path = "update",
     .flag = {.name = "forget-credentials",
              .is_switch = true,
              .help = "delete stored update-server credentials and exit"}},
    {.path = "update",
     .flag = {.name = "url", .help = "override manifest URL (default: derived from server_url config)"}},
    {.path = "update",
     .flag = {.name = "platform",
              .help = "with --check: the platform key to look up (default: this system's os-arch, e.g. linux-amd64)"}},
    {.path = "update",
     .flag = {.name = "manifest-pubkey",
              .help = "override manifest-signing public key (base64 ed25519)",
              .hidden = true}},
    {.path = "wad fetch", .flag = {.name = "engine", .help = "override engine for this fetch"}},
    {.path = "wad fetch", .flag = {.name = "iwad", .help = "override IWAD for this fetch"}},
    {.path = "wad fetch", .flag = {.name = "yes", .shorthand = 'y', .is_switch = true, .help = "non-interactive"}},
    {.path = "wad remove", .flag = {.name = "keep-files", .is_switch = true, .help = "leave the WAD files on disk"}},
    {.path = "wad recommended install",
     .flag = {.name = "yes",
              .shorthand = 'y',
              .is_switch = true,
              .help = "non-interactive (auto-approve download host trust)"}},
    {.path = "wad statusbar set-default",
     .flag = {.name = "iwad", .help = "scope the default to a canonical IWAD name (e.g. DOOM2)"}},
    {.path = "wad statusbar set-default",
     .flag = {.name = "engine", .help = "scope the default to an engine id (e.g. gzdoom)"}},
    {.path = "wad statusbar clear-default", .flag = {.name = "iwad", .help = "scope to a canonical IWAD name"}},
    {.path = "wad statusbar clear-default", .flag = {.name = "engine", .help = "scope to an engine id"}},
    {.path = "wad submit", .flag = {.name = "name", .help = "catalog slug (lower-kebab), e.g. eviternity"}},
    {.path = "wad submit", .flag = {.name = "title", .help = "human-readable title"}},
    {.path = "wad submit", .flag = {.name = "author", .help = "credit line"}},
    {.path = "wad submit", .flag = {.name = "year", .help = "release year"}},
    {.path = "wad submit", .flag = {.name = "iwad", .help = "canonical IWAD, e.g. DOOM2"}},
    {.path = "wad submit", .flag = {.name = "engine", .help = "engine id: dsda-doom | gzdoom"}},
    {.path = "wad submit", .flag = {.name = "install", .help = "install input: idgames://<path> or https://…"}},
    {.path = "wad submit", .flag = {.name = "sha256", .help = "archive sha256 (64 hex; required for https installs)"}},
    {.path = "wad submit", .flag = {.name = "blurb", .help = "one-line description"}},
    {.path = "account register",
     .flag = {.name = "username", .help = "account username (skips the interactive prompt)"}},
    {.path = "account register", .flag = {.name = "password", .help = kPasswordHelp}},
    {.path = "account login", .flag = {.name = "username", .help = "account username (skips the interactive prompt)"}},
    {.path = "account login", .flag = {.name = "password", .help = kPasswordHelp}},
};

// Long help texts.
const std::map<std::string, std::string>& LongHelp() {
  // Built on the first call and kept for the life of the program. A key must equal a row's path
  // exactly, as Build looks the text up by it and TableProblems does not check these keys. The
  // paths with <config> and <data> are placeholders that ForHost replaces.
  static const std::map<std::string, std::string> kLong = {
      {"reset",
       "Remove Gorvik's auto-generated state to start over.\n"
       "\n"
       "By default the following are removed:\n"
       "\n"
       "  config.toml             (top-level config)\n"
       "  state.json              (engine + IWAD + WAD index)\n"
       "  profiles/               (per-profile TOMLs)\n"
       "  wads/  (metadata)       (<config>/wads/*.toml — per-WAD metadata)\n"
       "  wads/  (payloads)       (<data>/wads/<name>/ — the actual WAD files)\n"
       "  downloads/              (cached fetch results)\n"
       "  derived/                (generated PWADs, e.g. quiet-plasma)\n"
       "\n"
       "Engines and IWADs are kept by default because they're slow (engines)\n"
       "or impossible (commercial IWADs) to re-acquire. Use --all to remove\n"
       "those too."},
  };
  return kLong;
}

// Cuts at the last space: "wad statusbar set" gives "wad statusbar", that gives "wad", and "wad"
// gives "", which ends the walk in MakeIndex. The result points into the text behind path, which
// must outlive it.
std::string_view ParentOf(std::string_view path) {
  const auto sp = path.rfind(' ');
  return sp == std::string_view::npos ? "" : path.substr(0, sp);
}

// The tables read once into the shape Build walks (every command builds the
// tree at start-up): the rows under each parent and the flags of each
// command, in table order, and the commands that get built, those with an
// action and every group above one.
struct Index {
  // The top-level rows are under the empty key. NewRootCmd takes those in the order of kTopOrder
  // instead, and Build reads the entries of commands that have rows below them.
  std::map<std::string_view, std::vector<const Row*>> children;
  std::map<std::string_view, std::vector<const cli::Flag*>> flags;
  // If a path is in here, so are its parents up to the top; the walk in MakeIndex relies on this
  // to stop early.
  std::set<std::string_view> live;
};

Index MakeIndex(const Actions& actions) {
  Index ix;
  // Both loops must take their rows by reference: the index keeps addresses of table entries, and
  // the address of a loop copy would be dead after the step.
  for (const auto& row : kCommands) {
    ix.children[ParentOf(row.path)].push_back(&row);
    // Marks the row and then its parents, up to the first one already marked or the top. With all
    // actions present, "wad list" marks itself and "wad"; "wad statusbar set" later marks itself
    // and "wad statusbar" and stops at "wad". A group with no action below it stays unmarked and
    // so out of the tree.
    if (actions.contains(row.path))
      for (std::string_view p = row.path; !p.empty() && ix.live.insert(p).second;) p = ParentOf(p);
  }
  for (const auto& f : kFlags) ix.flags[f.path].push_back(&f.flag);
  return ix;
}

// A help text as this host writes it: the editor variable in the shell's
// notation, and the player's real folders for the placeholders.
std::string ForHost(std::string text, const platform::Paths& paths) {
  // The left side must match the help texts character for character, or the placeholder is shown
  // as it stands. The last form keeps <name> in its result, since it stands for any WAD, and adds
  // the separator after the join so that the folder still ends in one.
  const std::pair<std::string, std::string> kForms[] = {
      {"$EDITOR", platform::VariableRef("EDITOR")},
      {"<config>/wads/*.toml", sys::filepath::Join(paths.WADsDir(), "*.toml")},
      {"<data>/wads/<name>/", sys::filepath::Join(paths.WADsDataDir(), "<name>") + sys::filepath::Separator()},
  };
  // Each form is applied to the result of the one before, so a replacement that contained the left
  // side of a later form would be changed again.
  for (const auto& [from, to] : kForms) text = strs::ReplaceAll(text, from, to);
  return text;
}

// Makes the command for row and, by calling itself, those below it; the depth is the number of
// words in the longest path, three in this table. The caller owns the result, and a branch is
// complete before it is added to its parent.
std::unique_ptr<cli::Command> Build(const Row& row, const Actions& actions, const Index& ix,
                                    const platform::Paths& paths) {
  // A row without an entry, as a group has to be, gets an empty Action. Otherwise the action is
  // copied, so the tree does not need the map once it is built.
  auto it = actions.find(row.path);
  auto c = std::make_unique<cli::Command>(row.use, ForHost(row.help, paths), row.args,
                                          it == actions.end() ? cli::Action() : it->second);
  if (auto l = LongHelp().find(row.path); l != LongHelp().end()) c->SetLong(ForHost(l->second, paths));
  if (auto f = ix.flags.find(row.path); f != ix.flags.end())
    for (const cli::Flag* flag : f->second) c->AddFlag(*flag);
  // Children are added in table order. Rows outside live are passed over, so a command without an
  // action cannot be reached from the tree.
  if (auto ch = ix.children.find(row.path); ch != ix.children.end())
    for (const Row* child : ch->second)
      if (ix.live.contains(child->path)) c->Add(Build(*child, actions, ix, paths));
  return c;
}

}  // namespace

// Lets each area of the program enter its actions under their command paths. Actions may hold d by
// reference, as those of reset and resume do, so d must outlive the map and the command tree made
// from it. Two entries made with a[...] for the same path leave just the later one, which
// TableProblems cannot notice, so a path must be entered once.
Actions AllActions(Deps& d) {
  Actions actions;
  AddVersionActions(actions, d);
  AddInitActions(actions, d);
  AddConfigActions(actions, d);
  AddEngineActions(actions, d);
  AddEngineLinkActions(actions, d);
  AddIWADActions(actions, d);
  AddProfileActions(actions, d);
  AddLaunchActions(actions, d);
  AddDoctorActions(actions, d);
  AddCleanActions(actions, d);
  AddResetActions(actions, d);
  AddPlayActions(actions, d);
  AddWADActions(actions, d);
  AddSessionActions(actions, d);
  AddResumeActions(actions, d);
  AddStatusBarActions(actions, d);
  AddUpdateActions(actions, d);
  AddAccountActions(actions, d);
  AddRecommendedActions(actions, d);
  return actions;
}

// Compares the tables with the actions in both directions and returns one text for each
// disagreement found; an empty result means that none was. It looks at rows, actions and flags,
// not at kTopOrder or LongHelp, and NewRootCmd does not call it.
std::vector<std::string> TableProblems(const Actions& actions) {
  std::vector<std::string> problems;
  std::set<std::string_view> rows, commands;
  for (const auto& row : kCommands) {
    const bool has = actions.contains(row.path);
    rows.insert(row.path);
    // Groups are left out, so a flag row for a group is reported below. A row marked later counts,
    // so its flags can be listed before it has an action.
    if (row.kind == kCmd) commands.insert(row.path);
    if (row.kind == kGroup && has) problems.push_back(std::string("group \"") + row.path + "\" has an action");
    if (row.kind == kCmd && !row.later && !has)
      problems.push_back(std::string("command \"") + row.path + "\" has no action");
    // Building the tree ignores the mark, since MakeIndex goes by the action alone. This check is
    // what shows that a mark was left on a command that now has its action.
    if (row.later && has)
      problems.push_back(std::string("command \"") + row.path + "\" has an action but is marked for later");
  }
  // The tree is built from rows, so an action without one could not be reached from the command
  // line.
  for (const auto& [path, action] : actions)
    if (!rows.contains(path)) problems.push_back("action \"" + path + "\" has no command row");
  for (const auto& f : kFlags)
    if (!commands.contains(f.path))
      problems.push_back(std::string("flag --") + f.flag.name + " belongs to no command \"" + f.path + "\"");
  return problems;
}

// The caller owns the returned tree. The map of actions and the index are local and may go once
// the tree is built, but references to d inside the copied actions remain, so d must outlive the
// root command.
std::unique_ptr<cli::Command> NewRootCmd(Deps& d) {
  const Actions actions = AllActions(d);
  auto root = std::make_unique<cli::Command>("gorvik", "Gorvik — manage Doom source ports and configs");
  const Index ix = MakeIndex(actions);
  // A top-level command needs an entry in kTopOrder as well as its row: a row whose path is not in
  // that list is not added to the root. A name whose row is not live adds nothing.
  for (const char* name : kTopOrder) {
    for (const auto& row : kCommands) {
      // The string_view makes this a comparison of text, where two const char* would compare
      // addresses. The whole path has to match, so "engine" does not pick up "engine list".
      if (std::string_view(row.path) == name && ix.live.contains(row.path)) root->Add(Build(row, actions, ix, d.paths));
    }
  }
  return root;
}

namespace {
// The commands that look after gorvik's own files, and version and help.
bool IsRepairCommand(const cli::Command* c) {
  // Lets through direct children of the root alone: the first two tests drop null and the root
  // itself, the last one a command with a grandparent. "wad list" is turned away here by its
  // depth, before its name is looked at.
  if (!c || !c->Parent() || c->Parent()->Parent()) return false;
  const std::string name = c->Name();
  // A top-level command that must run even when the default profile cannot be put in place has to
  // be named here; for others PreRun returns that error.
  return name == "doctor" || name == "reset" || name == "clean" || name == "version" || name == "help";
}
}  // namespace

// The device name check comes first and holds for the repair commands too, so a refused command
// line returns before the default profile is dealt with.
Error PreRun(Deps& d, const cli::Invocation& inv) {
  if (Error err = RefuseDeviceNames(inv); !err.ok()) return err;
  // Needed before commands that use a profile, which may be the first to run on this system. An
  // error here is returned for play, say, but dropped for doctor.
  Error err = initflow::EnsureDefaultProfile(*d.fs, d.paths);
  // The repair tools run whatever state the files are in; doctor reports
  // the problem itself.
  if (!err.ok() && IsRepairCommand(inv.command)) return Error();
  return err;
}

// Gathers what was typed for gorvik itself, the arguments before -- and the values of changed
// flags, and refuses the first in which ReservedDeviceName finds a name. With args {doom2, -warp,
// 5} and args_len_at_dash 1, doom2 is checked and the other two are not.
Error RefuseDeviceNames(const cli::Invocation& inv) {
  // A device name where a file or a name is expected would open the device,
  // fail with an unrelated error or be searched for on the network. What
  // follows "--" goes to the engine untouched.
  const std::size_t own = inv.args_len_at_dash < 0 ? inv.args.size() : static_cast<std::size_t>(inv.args_len_at_dash);
  // own is the whole length when args_len_at_dash is negative, that is, when no -- was typed.
  std::vector<std::string> typed(inv.args.begin(), inv.args.begin() + static_cast<std::ptrdiff_t>(own));
  // A flag has to be in changed for its value to be checked, and one with no entry in values adds
  // nothing.
  for (const std::string& flag : inv.changed) {
    if (auto v = inv.values.find(flag); v != inv.values.end()) typed.push_back(v->second);
  }
  for (const std::string& arg : typed) {
    // An empty name means that arg is no device name. Otherwise the error shows both, since arg
    // may be a longer path with the device name inside it.
    if (std::string name = sys::filepath::ReservedDeviceName(arg); !name.empty()) {
      // Quoted as typed: a Windows path keeps its single backslashes.
      return Errorf(
          "\"%s\": \"%s\" is a device name on Windows and cannot name a file, WAD or profile; choose another name", arg,
          name);
    }
  }
  return Error();
}

}  // namespace gorvik::cmd
