#include "client/cmd/gorvik/found.h"

#include "client/internal/installer/installer.h"
#include "client/internal/iwads/iwads.h"
#include "client/internal/prompt/prompt.h"
#include "client/internal/state/state.h"
#include "shared/base/format.h"

namespace gorvik::cmd {

Result<discover::Found> findOnSystem(Deps& d) {
  auto st = state::Load(*d.fs, d.paths.StateFile());
  if (!st.ok()) return st.error();
  return discover::Find(*d.fs, discover::FromEnv(*d.env), d.registry->IDs(), *st);
}

std::string linkCommand(const discover::Engine& e) { return Sprintf("gorvik engine link %s %s", e.id, e.binary); }

std::string importCommand(const discover::IWAD& i) { return Sprintf("gorvik iwad import %s", i.path); }

Error linkEngine(Deps& d, const std::string& id, const std::string& binary, const std::string& version,
                 std::ostream& out) {
  const engines::Engine* eng = d.registry->Get(id);
  if (!eng) return Errorf("unknown engine %q (known: %v)", id, d.registry->IDs());
  installer::Installer inst = installer::New(d.paths, {installer::WithFS(*d.fs), installer::WithClock(*d.clock)});
  auto got = inst.Link(*eng, binary, version, *d.exec);
  if (!got.ok()) return got.error();
  out << Sprintf("Linked %s@%s -> %s\n", eng->ID(), got->Version, binary);
  return Error();
}

namespace {

// Whether to set one thing up: always with yes, else the player's answer.
Result<bool> wanted(Deps& d, bool yes, const std::string& question) {
  if (yes) return true;
  return d.prompter->Confirm(question, true);
}

}  // namespace

Error offerFound(Deps& d, const discover::Found& found, bool yes, std::ostream& out) {
  if (found.empty()) return Error();
  const bool ask = yes || (d.prompter && d.prompter->AssumeTTY());
  out << "\nFound on this system:\n";
  for (const auto& e : found.engines) out << Sprintf("  engine %-10s %s\n", e.id, e.binary);
  for (const auto& i : found.iwads) out << Sprintf("  IWAD   %-10s %s\n", i.name, i.path);
  if (!ask) {
    out << "Set them up with:\n";
    for (const auto& e : found.engines) out << "  " << linkCommand(e) << "\n";
    for (const auto& i : found.iwads) out << "  " << importCommand(i) << "\n";
    out << "or run `gorvik init -y` to set up all of them.\n";
    return Error();
  }
  out.flush();
  for (const auto& e : found.engines) {
    auto ok = wanted(d, yes, Sprintf("Use %s at %s?", e.id, e.binary));
    if (!ok.ok()) return ok.error();
    if (!*ok) continue;
    if (Error err = linkEngine(d, e.id, e.binary, "", out); !err.ok()) {
      out << Sprintf("Could not link %s: %s\n", e.binary, err.message());
    }
  }
  iwads::Manager m(*d.fs, d.paths);
  for (const auto& i : found.iwads) {
    auto ok = wanted(d, yes, Sprintf("Import %s from %s?", i.name, i.path));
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
