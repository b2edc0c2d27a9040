#include "client/cmd/gorvik/root.h"

#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "client/cmd/gorvik/commands.h"
#include "client/internal/initflow/initflow.h"

namespace gorvik::cmd {
namespace {

enum Kind { kCmd, kGroup };

struct Row {
  const char* path;  // without the program name
  const char* use;
  cli::Args args;
  const char* help;
  Kind kind;
};

// The command line, in the order commands are added to their parents.
const Row kCommands[] = {
    {"version", "version", cli::Any(), "Print Gorvik version", kCmd},
    {"init", "init", cli::Any(), "Initialise Gorvik's data and config directories", kCmd},
    {"engine", "engine", cli::Any(), "Manage Doom source-port engines", kGroup},
    {"engine list", "list", cli::Any(), "List installed engines", kCmd},
    {"engine install", "install <engine>[@version]", cli::Exactly(1), "Install an engine (latest if version omitted)",
     kCmd},
    {"engine link", "link <engine> <binary>", cli::Exactly(2),
     "Use an engine binary installed elsewhere (a distribution package, an AppImage, your own build)", kCmd},
    {"engine uninstall", "uninstall <engine>@<version>", cli::Exactly(1), "Uninstall a specific engine version", kCmd},
    {"engine use", "use <engine>@<version>", cli::Exactly(1), "Set the current pointer for an engine", kCmd},
    {"engine update", "update <engine>", cli::Exactly(1),
     "Install the latest version of an engine (keeps older versions)", kCmd},
    {"engine available", "available <engine>", cli::Exactly(1), "List releases available upstream", kCmd},
    {"iwad", "iwad", cli::Any(), "Manage IWAD files", kGroup},
    {"iwad list", "list", cli::Any(), "List registered IWADs", kCmd},
    {"iwad import", "import <path>", cli::Exactly(1), "Copy an IWAD into Gorvik's directory and index it", kCmd},
    {"iwad remove", "remove <name>", cli::Exactly(1), "Remove an IWAD by canonical name", kCmd},
    {"iwad install", "install freedoom", cli::Exactly(1),
     "Download and register an open-source IWAD set (currently: freedoom)", kCmd},
    {"profile", "profile", cli::Any(), "Manage Gorvik profiles", kGroup},
    {"profile list", "list", cli::Any(), "List available profiles", kCmd},
    {"profile new", "new <name>", cli::Exactly(1), "Create a new profile (optionally extending another)", kCmd},
    {"profile edit", "edit <name>", cli::Exactly(1), "Open the profile in $EDITOR", kCmd},
    {"profile show", "show [name]", cli::AtMost(1),
     "Print the effective profile (default: config default_profile), optionally rendered for an engine", kCmd},
    {"profile delete", "delete <name>", cli::Exactly(1), "Delete a profile (the default profile cannot be deleted)",
     kCmd},
    {"launch", "launch <engine> [-- <engine-args>...]", cli::AtLeast(1), "Launch an engine with a profile applied",
     kCmd},
    {"config", "config", cli::Any(), "Get/set global Gorvik config keys", kGroup},
    {"config get", "get <key>", cli::Exactly(1), "Read a config key", kCmd},
    {"config set", "set <key> <value>", cli::Exactly(2), "Write a config key", kCmd},
    {"doctor", "doctor", cli::Any(), "Check Gorvik's state for problems", kCmd},
    {"clean", "clean", cli::Any(), "Remove Gorvik's downloads and derived caches", kCmd},
    {"reset", "reset", cli::Any(), "Wipe Gorvik's config + state + catalog (engines + IWADs kept by default)", kCmd},
    {"wad", "wad", cli::Any(), "Manage cataloged WADs", kGroup},
    {"wad list", "list", cli::Any(), "List cataloged WADs", kCmd},
    {"wad show", "show <name>", cli::Exactly(1), "Print the resolved WAD TOML", kCmd},
    {"wad edit", "edit <name>", cli::Exactly(1), "Open the WAD's TOML in $EDITOR", kCmd},
    {"wad fetch", "fetch <input>", cli::Exactly(1), "Download/import a WAD into the catalog, but don't launch", kCmd},
    {"wad remove", "remove <name>", cli::Exactly(1), "Remove a WAD from the catalog", kCmd},
    {"wad statusbar", "statusbar", cli::Any(), "Manage a WAD's custom/widescreen status bar", kGroup},
    {"wad statusbar set", "set <wad> <file>", cli::Exactly(2), "Attach a local status-bar WAD to a cataloged WAD",
     kCmd},
    {"wad statusbar none", "none <wad>", cli::Exactly(1),
     "Suppress all default status bars for a WAD (show the WAD's own)", kCmd},
    {"wad statusbar clear", "clear <wad>", cli::Exactly(1), "Remove a WAD's custom status bar", kCmd},
    {"wad statusbar show", "show <wad>", cli::Exactly(1), "Show the effective status bar for a WAD", kCmd},
    {"wad statusbar set-default", "set-default <file>", cli::Exactly(1),
     "Set a default status bar (global, or --iwad/--engine scoped)", kCmd},
    {"wad statusbar clear-default", "clear-default", cli::NoArgs(),
     "Clear a default status bar (global, or --iwad/--engine scoped)", kCmd},
    {"wad statusbar defaults", "defaults", cli::NoArgs(), "Show the layered default status bars", kCmd},
    {"wad recommended", "recommended", cli::Any(), "Browse and install curated starter WADs", kCmd},
    {"wad recommended list", "list", cli::NoArgs(), "List curated recommended WADs", kCmd},
    {"wad recommended install", "install <name>", cli::Exactly(1), "Install a recommended WAD into the catalog", kCmd},
    {"wad submit", "submit", cli::NoArgs(), "Submit a WAD to the server catalog for review", kCmd},
    {"play", "play <input> [-- <engine-args>...]", cli::AtLeast(1), "Play a WAD (find/fetch/configure/launch)", kCmd},
    {"update", "update", cli::Any(), "Update gorvik in place from the published manifest", kCmd},
    {"resume", "resume [filter] [-- <engine-args>...]", cli::Any(), "Replay a recorded session (fuzzy-match by filter)",
     kCmd},
    {"session", "session", cli::Any(), "Manage recorded play sessions", kGroup},
    {"session ls", "ls", cli::Any(), "List recorded sessions (most-recently-played first)", kCmd},
    {"session show", "show <id>", cli::Exactly(1), "Show the full record for a session", kCmd},
    {"session rm", "rm <id>", cli::Exactly(1), "Delete a session", kCmd},
    {"account", "account", cli::Any(), "Manage your Gorvik server account", kGroup},
    {"account register", "register", cli::NoArgs(), "Create a new Gorvik server account", kCmd},
    {"account login", "login", cli::NoArgs(), "Log in to your Gorvik server account", kCmd},
    {"account logout", "logout", cli::NoArgs(), "Log out of your Gorvik server account", kCmd},
};

// The root's own order of top-level commands.
const char* const kTopOrder[] = {"version", "init",  "engine", "iwad", "profile", "launch", "config",  "doctor",
                                 "clean",   "reset", "wad",    "play", "update",  "resume", "session", "account"};

struct FlagRow {
  const char* path;
  cli::Flag flag;
};

const FlagRow kFlags[] = {
    {"init", {"yes", 'y', true, "set up every engine and IWAD found on this system without asking", false, ""}},
    {"engine link", {"version", 0, false, "the binary's version, when it cannot tell", false, ""}},
    {"engine install", {"yes", 'y', true, "non-interactive: trust the download host", false, ""}},
    {"engine update", {"yes", 'y', true, "non-interactive: trust the download host", false, ""}},
    {"iwad install", {"yes", 'y', true, "non-interactive: trust the download host", false, ""}},
    {"launch", {"profile", 0, false, "profile to apply (default: config.toml default_profile)", false, ""}},
    {"launch", {"version", 0, false, "engine version (default: current pointer)", false, ""}},
    {"launch", {"iwad", 0, false, "IWAD name (default: config.toml default_iwad)", false, ""}},
    {"launch", {"dry-run", 0, true, "render config + print argv, do not write or exec", false, ""}},
    {"launch", {"no-diff", 0, true, "don't show the post-session config diff", false, ""}},
    {"launch",
     {"full-diff", 0, true, "include added/removed cvars in the diff (default shows changed only)", false, ""}},
    {"play", {"profile", 0, false, "profile to apply (default: config.toml default_profile)", false, ""}},
    {"play", {"engine", 0, false, "one-off engine override", false, ""}},
    {"play", {"version", 0, false, "one-off engine version override", false, ""}},
    {"play", {"iwad", 0, false, "one-off IWAD override", false, ""}},
    {"play", {"dry-run", 0, true, "fetch + commit but don't launch", false, ""}},
    {"play",
     {"yes", 'y', true, "non-interactive: pick first match, accept inferred metadata, install missing engine", false,
      ""}},
    {"play",
     {"search", 0, true,
      "bypass the catalog and force an online search (useful to find a different version, e.g. Eviternity II when "
      "Eviternity is cataloged)",
      false, ""}},
    {"play", {"no-diff", 0, true, "don't show the post-session config diff", false, ""}},
    {"play", {"full-diff", 0, true, "include added/removed cvars in the diff (default shows changed only)", false, ""}},
    {"profile new", {"from", 0, false, "extend an existing profile", false, ""}},
    {"profile show", {"engine", 0, false, "render for a specific engine", false, ""}},
    {"reset", {"all", 0, true, "also remove engines/ and iwads/", false, ""}},
    {"reset", {"yes", 'y', true, "skip confirmation prompt", false, ""}},
    {"resume", {"yes", 'y', true, "non-interactive: pick most-recent on ambiguity", false, ""}},
    {"resume", {"dry-run", 0, true, "show the rebuilt Plan without launching", false, ""}},
    {"session rm", {"yes", 'y', true, "skip confirmation", false, ""}},
    {"update", {"check", 0, true, "report available version without installing", false, ""}},
    {"update", {"yes", 'y', true, "skip confirmation prompt", false, ""}},
    {"update", {"forget-credentials", 0, true, "delete stored update-server credentials and exit", false, ""}},
    {"update", {"url", 0, false, "override manifest URL (default: derived from server_url config)", false, ""}},
    {"update",
     {"platform", 0, false,
      "with --check: the platform key to look up (default: this system's os-arch, e.g. linux-amd64)", false, ""}},
    {"update", {"manifest-pubkey", 0, false, "override manifest-signing public key (base64 ed25519)", true, ""}},
    {"wad fetch", {"engine", 0, false, "override engine for this fetch", false, ""}},
    {"wad fetch", {"iwad", 0, false, "override IWAD for this fetch", false, ""}},
    {"wad fetch", {"yes", 'y', true, "non-interactive", false, ""}},
    {"wad remove", {"keep-files", 0, true, "leave the WAD files on disk", false, ""}},
    {"wad recommended install", {"yes", 'y', true, "non-interactive (auto-approve download host trust)", false, ""}},
    {"wad statusbar set-default",
     {"iwad", 0, false, "scope the default to a canonical IWAD name (e.g. DOOM2)", false, ""}},
    {"wad statusbar set-default", {"engine", 0, false, "scope the default to an engine id (e.g. gzdoom)", false, ""}},
    {"wad statusbar clear-default", {"iwad", 0, false, "scope to a canonical IWAD name", false, ""}},
    {"wad statusbar clear-default", {"engine", 0, false, "scope to an engine id", false, ""}},
    {"wad submit", {"name", 0, false, "catalog slug (lower-kebab), e.g. eviternity", false, ""}},
    {"wad submit", {"title", 0, false, "human-readable title", false, ""}},
    {"wad submit", {"author", 0, false, "credit line", false, ""}},
    {"wad submit", {"year", 0, false, "release year", false, ""}},
    {"wad submit", {"iwad", 0, false, "canonical IWAD, e.g. DOOM2", false, ""}},
    {"wad submit", {"engine", 0, false, "engine id: dsda-doom | gzdoom", false, ""}},
    {"wad submit", {"install", 0, false, "install input: idgames://<path> or https://…", false, ""}},
    {"wad submit", {"sha256", 0, false, "archive sha256 (64 hex; required for https installs)", false, ""}},
    {"wad submit", {"blurb", 0, false, "one-line description", false, ""}},
    {"account register", {"username", 0, false, "account username (skips the interactive prompt)", false, ""}},
    {"account register",
     {"password", 0, false,
      "account password (skips the interactive prompt; other users can see it in the process list, so prefer the "
      "prompt)",
      false, ""}},
    {"account login", {"username", 0, false, "account username (skips the interactive prompt)", false, ""}},
    {"account login",
     {"password", 0, false,
      "account password (skips the interactive prompt; other users can see it in the process list, so prefer the "
      "prompt)",
      false, ""}},
};

// Long help texts.
const std::map<std::string, std::string>& LongHelp() {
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

std::string_view ParentOf(std::string_view path) {
  const auto sp = path.rfind(' ');
  return sp == std::string_view::npos ? "" : path.substr(0, sp);
}

// The tables read once into the shape Build walks (every command builds the
// tree at start-up): the rows under each parent and the flags of each
// command, in table order, and the commands that get built, those with an
// action and every group above one.
struct Index {
  std::map<std::string_view, std::vector<const Row*>> children;
  std::map<std::string_view, std::vector<const cli::Flag*>> flags;
  std::set<std::string_view> live;
};

Index MakeIndex(const Actions& actions) {
  Index ix;
  for (const auto& row : kCommands) {
    ix.children[ParentOf(row.path)].push_back(&row);
    if (actions.contains(row.path))
      for (std::string_view p = row.path; !p.empty() && ix.live.insert(p).second;) p = ParentOf(p);
  }
  for (const auto& f : kFlags) ix.flags[f.path].push_back(&f.flag);
  return ix;
}

std::unique_ptr<cli::Command> Build(const Row& row, const Actions& actions, const Index& ix) {
  auto it = actions.find(row.path);
  auto c =
      std::make_unique<cli::Command>(row.use, row.help, row.args, it == actions.end() ? cli::Action() : it->second);
  if (auto l = LongHelp().find(row.path); l != LongHelp().end()) c->SetLong(l->second);
  if (auto f = ix.flags.find(row.path); f != ix.flags.end())
    for (const cli::Flag* flag : f->second) c->AddFlag(*flag);
  if (auto ch = ix.children.find(row.path); ch != ix.children.end())
    for (const Row* child : ch->second)
      if (ix.live.contains(child->path)) c->Add(Build(*child, actions, ix));
  return c;
}

}  // namespace

std::unique_ptr<cli::Command> NewRootCmd(Deps& d) {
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

  auto root = std::make_unique<cli::Command>("gorvik", "Gorvik — manage Doom source ports and configs");
  const Index ix = MakeIndex(actions);
  for (const char* name : kTopOrder) {
    for (const auto& row : kCommands) {
      if (std::string_view(row.path) == name && ix.live.contains(row.path)) root->Add(Build(row, actions, ix));
    }
  }
  return root;
}

namespace {
// The commands that look after gorvik's own files, and version and help.
bool IsRepairCommand(const cli::Command* c) {
  if (!c || !c->Parent() || c->Parent()->Parent()) return false;
  const std::string name = c->Name();
  return name == "doctor" || name == "reset" || name == "clean" || name == "version" || name == "help";
}
}  // namespace

Error PreRun(Deps& d, const cli::Invocation& inv) {
  Error err = initflow::EnsureDefaultProfile(*d.fs, d.paths);
  // The repair tools run whatever state the files are in; doctor reports
  // the problem itself.
  if (err && IsRepairCommand(inv.command)) return Error();
  return err;
}

}  // namespace gorvik::cmd
