// The "engine" commands: installed versions, installing, removing and
// choosing the current one, and what upstream offers.
#include <ostream>

#include "client/cmd/gorvik/commands.h"
#include "client/internal/installer/installer.h"
#include "client/internal/state/state.h"
#include "client/internal/upstream/url.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::cmd {
namespace {

struct EngineRef {
  std::string id;       // as typed
  std::string version;  // "" when none was given
};

// "id@version" split at the first "@"; without one the whole text is the id.
EngineRef ParseEngineRef(std::string_view ref) {
  const std::size_t at = ref.find('@');
  if (at == std::string_view::npos) return {std::string(ref), ""};
  return {std::string(ref.substr(0, at)), std::string(ref.substr(at + 1))};
}

// The registered engine a reference names, ignoring case.
Result<engines::Engine*> LookupEngine(const registry::Registry& reg, const EngineRef& ref) {
  engines::Engine* e = reg.Get(ref.id);
  // The message lists the known ids, so a mistyped one can be put right from it.
  if (e == nullptr) return Errorf("unknown engine %q (known: %v)", ref.id, reg.IDs());
  return e;
}

// A null confirm means the bundle's own confirmer; if that is null too, the option is left out.
// The installer works through the objects handed in here, so they must stay alive while it is in
// use.
installer::Installer NewInstaller(Deps& d, download::Confirmer* confirm = nullptr) {
  std::vector<installer::Option> opts = {installer::WithFS(*d.fs), installer::WithClock(*d.clock)};
  if (confirm == nullptr) confirm = d.confirm;
  if (confirm) opts.push_back(installer::WithConfirmer(*confirm));
  if (d.err) opts.push_back(installer::WithNotices(*d.err));
  return installer::New(d.paths, opts);
}

// Installs version ("" = newest) of the engine ref names, for this host;
// with yes, download hosts are trusted without asking.
Result<installer::Installed> Install(Deps& d, const EngineRef& ref, const std::string& version, bool yes) {
  auto eng = LookupEngine(*d.registry, ref);
  if (!eng.ok()) return eng.error();
  // Declared here and not in a helper, because ConfirmerFor may return a pointer to it and the
  // installer uses that pointer until Install returns.
  download::CLIConfirmer storage;
  return NewInstaller(d, ConfirmerFor(d, yes, storage)).Install(sys::Context(), **eng, version, platform::Detect());
}

// The engines "engine list" shows, in its order.
constexpr const char* kListOrder[] = {"dsda-doom", "gzdoom"};

// Prints the engines in the order of kListOrder, not in that of the state, so an engine missing
// from that array is not shown. A new engine needs an entry there.
Error RunList(Deps& d, std::ostream& out) {
  auto st = state::Load(*d.fs, d.paths.StateFile());
  if (!st.ok()) return st.error();
  if (st->engines.empty()) {
    out << "(no engines installed; try `gorvik engine install dsda-doom`)\n";
    return Error();
  }
  for (const char* id : kListOrder) {
    auto it = st->engines.find(id);
    if (it == st->engines.end()) continue;
    out << id << ":\n";
    for (const auto& inst : it->second.versions) {
      // Both markers are two characters wide, which keeps the versions in one column whether or
      // not one is current.
      const char* marker = inst.version == it->second.current ? "* " : "  ";
      out << "  " << marker << inst.version << "\t" << inst.path;
      if (!inst.binary.empty()) out << "\tlinked: " << inst.binary;
      out << "\n";
    }
  }
  return Error();
}

}  // namespace

// The actions hold a reference to d, which must outlive the table. Those that read inv.args[0] do
// so without a check and rely on the caller to have supplied the argument.
void AddEngineActions(Actions& a, Deps& d) {
  a["engine list"] = [&d](cli::Invocation& inv) { return RunList(d, *inv.out); };

  a["engine install"] = [&d](cli::Invocation& inv) -> Error {
    const EngineRef ref = ParseEngineRef(inv.args[0]);
    auto got = Install(d, ref, ref.version, inv.Switch("yes"));
    // The success line prints the version from the result, not the typed one, since "engine
    // install gzdoom" names none and the installer picks it.
    if (!got.ok()) return got.error();
    *inv.out << Sprintf("Installed %s@%s -> %s\n", ref.id, got->version, got->path);
    return Error();
  };

  a["engine uninstall"] = [&d](cli::Invocation& inv) -> Error {
    const EngineRef ref = ParseEngineRef(inv.args[0]);
    auto eng = LookupEngine(*d.registry, ref);
    if (!eng.ok()) return eng.error();
    // Nothing is guessed for a removal: the version must be typed. An unknown engine is reported
    // before a missing version.
    if (ref.version.empty()) return Error::New("uninstall: version required, e.g. dsda-doom@0.28.3");
    if (Error e = NewInstaller(d).Uninstall(**eng, ref.version); !e.ok()) return Errorf("uninstall: %w", e);
    *inv.out << Sprintf("Uninstalled %s@%s\n", ref.id, ref.version);
    return Error();
  };

  a["engine use"] = [&d](cli::Invocation& inv) -> Error {
    const EngineRef ref = ParseEngineRef(inv.args[0]);
    if (ref.version.empty()) return Error::New("use: version required");
    // The id goes on as typed, with no registry lookup in this action, so an unknown id is left
    // for SetCurrent to deal with.
    if (Error e = NewInstaller(d).SetCurrent(ref.id, ref.version); !e.ok()) return e;
    *inv.out << Sprintf("%s current -> %s\n", ref.id, ref.version);
    return Error();
  };

  a["engine update"] = [&d](cli::Invocation& inv) -> Error {
    const EngineRef ref = ParseEngineRef(inv.args[0]);  // a version after "@" is ignored
    auto eng = LookupEngine(*d.registry, ref);
    if (!eng.ok()) return eng.error();
    // Has to stay in scope until Update returns, as the confirmer in use may be this object.
    download::CLIConfirmer storage;
    auto got =
        NewInstaller(d, ConfirmerFor(d, inv.Switch("yes"), storage)).Update(sys::Context(), **eng, platform::Detect());
    if (!got.ok()) return got.error();
    // For a linked result the message says up to date, since no new version was installed.
    if (got->linked) {
      *inv.out << Sprintf("%s is up to date (%s, linked)\n", (*eng)->ID(), got->version);
    } else {
      *inv.out << Sprintf("Installed %s@%s\n", ref.id, got->version);
    }
    return Error();
  };

  a["engine available"] = [&d](cli::Invocation& inv) -> Error {
    const EngineRef ref = ParseEngineRef(inv.args[0]);
    auto eng = LookupEngine(*d.registry, ref);
    if (!eng.ok()) return eng.error();
    auto releases = (*eng)->ListReleases(sys::Context());
    // A failed listing ends the command before anything is printed, so no partial list appears.
    if (!releases.ok()) return releases.error();
    for (const auto& r : *releases) {
      *inv.out << r.version << "\t" << upstream::Redact(r.url);
      // Releases that are never taken as the latest say why.
      if (const std::string marks = strs::Join(installer::Marks(r), ", "); !marks.empty()) {
        *inv.out << "\t(" << marks << ")";
      }
      *inv.out << "\n";
    }
    return Error();
  };
}

}  // namespace gorvik::cmd
