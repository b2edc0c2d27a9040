/*
 * Searches the host for engines and IWADs that gorvik does not hold yet, and turns each hit into
 * either a ready-made command or a finished setup. FindOnSystem yields a discover::Found, which
 * OfferFound prints and then, with yes or on a console, walks through: engines first, then IWADs.
 * Engines go through LinkEngine, which the engine link command uses too, and IWADs through
 * iwads::Manager. A failed link or import is printed and the walk goes on, while an error from a
 * question ends it.
 */
#include "client/cmd/gorvik/found.h"
#include "client/cmd/gorvik/repair.h"

#include "client/internal/installer/installer.h"
#include "client/internal/iwads/iwads.h"
#include "client/internal/launcher/launcher.h"
#include "client/internal/prompt/prompt.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/shell.h"
#include "shared/base/format.h"

namespace gorvik::cmd {

// The state is loaded first because the search takes it along with the registry's engine ids. If
// it cannot be loaded, the caller gets that error and not an empty result.
Result<discover::Found> FindOnSystem(Deps& d) {
  auto st = LoadOwnState(d);
  if (!st.ok()) return st.error();
  return discover::Find(*d.fs, discover::ForThisHost(*d.env, *d.fs), d.registry->IDs(), *st);
}

namespace {

// Whether the engine's binary can be asked for its version; a GZDoom binary
// cannot, and its version must be given when it is linked.
bool AnswersVersion(Deps& d, const std::string& id) {
  // The ability is read from the engine's type. An id the registry does not know gives a null
  // pointer, which the cast passes through, so it counts as not answering.
  return dynamic_cast<const engines::VersionReporter*>(d.registry->Get(id)) != nullptr;
}

}  // namespace

std::string LinkCommand(Deps& d, const discover::Engine& e) {
  const std::string cmd = sys::shell::Command({"gorvik", "engine", "link", e.id, e.binary});
  // The version placeholder is appended outside sys::shell::Command, so the player sees it exactly
  // as written here and fills it in.
  if (AnswersVersion(d, e.id)) return cmd;
  return cmd + " --version <version>";
}

std::string ImportCommand(const discover::IWAD& i) { return sys::shell::Command({"gorvik", "iwad", "import", i.path}); }

std::string GameNote(const discover::IWAD& i) { return i.game.empty() ? "" : Sprintf(" (%s)", i.game); }

Error LinkEngine(Deps& d, const std::string& id, const std::string& binary, const std::string& version,
                 std::ostream& out) {
  const engines::Engine* eng = d.registry->Get(id);
  if (!eng) return Errorf("unknown engine %q (known: %v)", id, d.registry->IDs());
  installer::Installer inst = installer::New(d.paths, {installer::WithFS(*d.fs), installer::WithClock(*d.clock)});
  // The version may be empty, as OfferFound passes it for engines that report their own. The lines
  // below therefore use got->version, not the argument.
  auto got = inst.Link(*eng, binary, version, *d.exec);
  if (!got.ok()) return got.error();
  out << Sprintf("Linked %s@%s -> %s\n", eng->ID(), got->version, binary);
  const std::string config = eng->ConfigPath({got->version, got->path});
  if (const std::string p = launcher::PlayerConfigToStartFrom(*d.fs, *eng, binary, got->version, config); !p.empty()) {
    out << Sprintf("Its first launch starts from your settings in %s (gorvik only reads that file)\n", p);
  }
  return Error();
}

namespace {

// Whether to set one thing up: always with yes, else the player's answer.
// stop is set when the player ended the input (Ctrl-D): nothing more is
// asked or set up.
Result<bool> Wanted(Deps& d, bool yes, const std::string& question, bool& stop) {
  // With yes the prompter is not touched, so it may be null then. In the other case the caller
  // must have checked that there is one.
  if (yes) return true;
  auto ok = d.prompter->Confirm(question, true);
  // Read after the question, which is where the input can end. The answer to this question still
  // counts; the caller tests stop before the next item.
  stop = d.prompter->EndedInput();
  return ok;
}

}  // namespace

Error OfferFound(Deps& d, const discover::Found& found, bool yes, std::ostream& out) {
  if (found.empty()) return Error();
  // True when things will be set up now, with or without questions. It also ensures that Wanted
  // has a prompter whenever it must ask.
  const bool ask = yes || (d.prompter && d.prompter->AssumeTTY());
  out << "\nFound on this system:\n";
  for (const auto& e : found.engines) {
    out << Sprintf("  engine %-10s %s\n", e.id, e.binary);
    // The file its first launch would start from (the newest version's
    // rules: linking asks the binary for its version).
    const auto* locator = dynamic_cast<const engines::PlayerConfigLocator*>(d.registry->Get(e.id));
    const std::string p = locator == nullptr ? "" : locator->PlayerConfigPath(e.binary, "");
    if (p.empty()) continue;
    if (auto info = d.fs->Stat(p); info.ok() && !info->is_dir) {
      out << Sprintf("         its first launch starts from your settings in %s\n", p);
    }
  }
  for (const auto& i : found.iwads) out << Sprintf("  IWAD   %-10s %s%s\n", i.name, i.path, GameNote(i));
  if (!ask) {
    out << "Set them up with:\n";
    for (const auto& e : found.engines) out << "  " << LinkCommand(d, e) << "\n";
    for (const auto& i : found.iwads) out << "  " << ImportCommand(i) << "\n";
    out << "or run `gorvik init -y` to set up all of them.\n";
    return Error();
  }
  // The list has to be visible before the first question appears.
  out.flush();
  bool stop = false;
  for (const auto& e : found.engines) {
    if (stop) return Error();
    auto ok = Wanted(d, yes, Sprintf("Use %s at %s?", e.id, e.binary), stop);
    if (!ok.ok()) return ok.error();
    if (!*ok) continue;
    // Reached with yes as well: LinkEngine is called below with an empty version, which suits only
    // an engine that can be asked. The others are just named with their command.
    if (!AnswersVersion(d, e.id)) {
      out << Sprintf("%s cannot be asked for its version; link it with: %s\n", e.binary, LinkCommand(d, e));
      continue;
    }
    if (Error err = LinkEngine(d, e.id, e.binary, "", out); !err.ok()) {
      out << Sprintf("Could not link %s: %s\n", e.binary, err.message());
    }
  }
  iwads::Manager m(*d.fs, d.paths);
  for (const auto& i : found.iwads) {
    // An input ended at the last engine question stops here, before the first IWAD is offered.
    if (stop) return Error();
    auto ok = Wanted(d, yes, Sprintf("Import %s from %s?", i.name, i.path), stop);
    if (!ok.ok()) return ok.error();
    if (!*ok) continue;
    auto entry = m.Import(i.path);
    if (!entry.ok()) {
      out << Sprintf("Could not import %s: %s\n", i.path, entry.error().message());
      continue;
    }
    out << iwads::ImportedLine(*entry) << "\n";
  }
  return Error();
}

}  // namespace gorvik::cmd
