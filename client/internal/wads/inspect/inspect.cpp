/*
 * Turns a directory of mod files into a launch draft. Inspect lists and sorts the files, turns
 * down IWADs, then feeds every remaining file into one shared Scan: WADs through ScanWAD and
 * ScanTextLumps, pk3 archives by entry name and ScanPk3Texts, patches as whole files. Most Scan
 * fields keep the first finding, so the sorted load order also settles which file a reason names.
 * Engine and IWAD are chosen only after that pass, strongest evidence first, since a later file
 * can contradict an earlier one. Trouble inside a WAD or pk3 becomes a warning and the pass goes
 * on.
 */
#include "client/internal/wads/inspect/inspect.h"

#include <algorithm>
#include <iterator>
#include <regex>

#include "client/internal/archive/entries.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/wadfile/wadfile.h"
#include "client/internal/wads/inspect/hints.h"
#include "client/internal/wads/name.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::inspect {
namespace {

// Accepts MAP01 to MAP32 in upper case; MAP00, MAP33 and "map01" fail. The local static compiles
// the pattern once, on first use.
const std::regex& Doom2MapRE() {
  static const std::regex re("^MAP(0[1-9]|[12][0-9]|3[0-2])$");
  return re;
}
// Accepts E1M1 to E4M9; E5M1 and E1M0 fail.
const std::regex& Doom1MapRE() {
  static const std::regex re("^E[1-4]M[1-9]$");
  return re;
}

// Finding one of these in a .wad leads to a warning at most; unlike BEHAVIOR, it does not choose
// the engine.
constexpr std::string_view kGZDoomLumps[] = {"GLDEFS", "ZSCRIPT", "DECORATE", "ZMAPINFO"};

// The checks below compare with lower-case literals that include the dot, so "FIX.DEH" has to
// become ".deh" first.
std::string ExtOf(const std::string& name) { return strs::ToLower(sys::filepath::Ext(name)); }

bool IsLoadable(const std::string& ext) {
  return ext == ".wad" || ext == ".pk3" || ext == ".pk7" || ext == ".deh" || ext == ".bex";
}
// Decides both the sort position (containers last) and the engine, so a new container kind added
// here changes both.
bool IsContainer(const std::string& ext) { return ext == ".pk3" || ext == ".pk7"; }

// Text lumps that say which game a mod is for, and the most of one read.
constexpr std::string_view kTextLumps[] = {"GAMEINFO", "MAPINFO", "ZMAPINFO", "UMAPINFO"};
// 1 MiB, or 1,048,576 bytes. A WAD lump or patch file of exactly this size is still read; one byte
// more and it is passed over.
constexpr std::size_t kMaxTextLump = std::size_t{1} << 20;

// "HERETIC.WAD" -> "HERETIC": the name the IWAD library files it under.
std::string IWADName(std::string_view file) {
  std::string base = sys::filepath::Base(std::string(file));
  // Only the last extension goes, and a dot in first position stays: ".wad" would otherwise become
  // an empty name, which reads as "no IWAD found".
  if (const auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.erase(dot);
  return strs::ToUpper(base);
}

// Exact and case-sensitive: names from a pk3 must be upper-cased before they are passed in.
bool IsTextLump(std::string_view name) {
  return std::find(std::begin(kTextLumps), std::end(kTextLumps), name) != std::end(kTextLumps);
}

// Where a piece of evidence was found, for the reasons: "mod.pk3's UMAPINFO".
std::string From(const std::string& file, std::string_view lump) { return file + "'s " + std::string(lump); }

// Evidence from all files of one Inspect call. An empty string means "not found yet", which is
// what lets the first finding win.
struct Scan {
  bool doom1 = false;
  bool doom2 = false;
  // What the text lumps and patches say, first found first.
  std::string gameinfo_iwad, gameinfo_from;
  // Unlike the fields around it, this collects the LOAD names of each GAMEINFO, not just the
  // first.
  std::vector<std::pair<std::string, std::string>> load;  // file named, where
  std::string startup_title;
  std::string list_doom1, list_doom2;    // where a map list names a map of that kind
  std::string patch_doom1, patch_doom2;  // "fix.bex (HUSTR_1)"

  // Any lump other than GAMEINFO is parsed as a map list, so callers must filter with IsTextLump
  // before calling.
  void Text(std::string_view lump, std::string_view text, const std::string& file) {
    if (lump == "GAMEINFO") {
      GameInfo gi = ParseGameInfo(text);
      // Both fields are set together, so the reason quotes the lump that really named the IWAD.
      if (!gi.iwad.empty() && gameinfo_iwad.empty()) {
        gameinfo_iwad = gi.iwad;
        gameinfo_from = From(file, lump);
      }
      for (std::string& l : gi.load) load.emplace_back(std::move(l), From(file, lump));
      // Settled apart from the IWAD: a GAMEINFO without a title leaves the slot open for a later
      // one.
      if (startup_title.empty()) startup_title = gi.startup_title;
      return;
    }
    for (const std::string& m : MapInfoMaps(text)) {
      // One list can fill both sides: a MAPINFO defining E1M1 and MAP01 sets list_doom1 and
      // list_doom2, and Inspect then treats the lists as undecided.
      if (list_doom1.empty() && std::regex_match(m, Doom1MapRE())) list_doom1 = From(file, lump);
      if (list_doom2.empty() && std::regex_match(m, Doom2MapRE())) list_doom2 = From(file, lump);
    }
  }
  // The parser returns the text that gave the game away, and it is kept for the reason: HUSTR_1 in
  // names.bex makes patch_doom2 "names.bex (HUSTR_1)".
  void Patch(std::string_view text, const std::string& file) {
    PatchMaps pm = PatchMapNames(text);
    if (!pm.doom1.empty() && patch_doom1.empty()) patch_doom1 = file + " (" + pm.doom1 + ")";
    if (!pm.doom2.empty() && patch_doom2.empty()) patch_doom2 = file + " (" + pm.doom2 + ")";
  }
  std::string behavior_file;
  std::string udmf_file;       // the first file with UDMF maps
  std::string udmf_namespace;  // the first namespace DSDA-Doom never reads, else the first one
  std::vector<std::string> enhancements;

  void Map(const std::string& lump) {
    // Map names are at most five characters; testing the length first keeps
    // the regular expressions off the bulk of the lumps.
    if (lump.size() == 4 && !doom1) doom1 = std::regex_match(lump, Doom1MapRE());
    if (lump.size() == 5 && !doom2) doom2 = std::regex_match(lump, Doom2MapRE());
  }
  // Takes WAD lumps only; pk3 entry names go straight to Map, since the container has already made
  // the engine gzdoom.
  void Lump(const std::string& lump, const std::string& file) {
    if (lump == "BEHAVIOR" && behavior_file.empty()) behavior_file = file;
    for (std::string_view g : kGZDoomLumps) {
      // Keeps each name once, in order of first sight: DECORATE, GLDEFS, DECORATE is listed as
      // "DECORATE, GLDEFS".
      if (lump == g && std::find(enhancements.begin(), enhancements.end(), lump) == enhancements.end()) {
        enhancements.push_back(lump);
      }
    }
    Map(lump);
  }
};

// Feeds a WAD's text lumps to scan and returns the first error. Whatever earlier lumps contributed
// stays in scan. Once the file is open, errors are stored in err instead of returned, so that
// every path reaches the Close below.
Error ScanTextLumps(sys::FS& fs, const std::string& path, const std::string& name, Scan& scan) {
  auto f = fs.Open(path);
  if (!f.ok()) return f.error();
  auto info = fs.Stat(path);
  Error err = info.error();
  if (info.ok()) {
    auto dir = wadfile::ReadDirectory(**f, static_cast<std::uint64_t>(info->size));
    err = dir.error();
    // After a failed directory read the loop runs over an empty list, and err already holds the
    // cause.
    for (const wadfile::Entry& e : dir.ok() ? dir->entries : std::vector<wadfile::Entry>{}) {
      const std::string lump = e.Name();
      if (!IsTextLump(lump) || e.size > kMaxTextLump) continue;
      auto text = wadfile::ReadEntry(**f, *dir, e, lump);
      if (!text.ok()) {
        err = text.error();
        break;
      }
      scan.Text(lump, *text, name);
    }
  }
  (*f)->Close().IgnoreError();  // read-only: nothing to lose
  return err;
}

// The text lumps at the root of a pk3 ("GAMEINFO", "mapinfo.txt", ...).
Error ScanPk3Texts(sys::FS& fs, const std::string& path, const std::string& name, Scan& scan) {
  // Gives the text lump an entry stands for, or "" for none: "GAMEINFO.txt" gives GAMEINFO, while
  // "maps/mapinfo.txt" gives "" because of its slash. The early exit, the read filter and the sort
  // all rely on this one rule.
  const auto lump_of = [](std::string_view entry) -> std::string {
    if (entry.find('/') != std::string_view::npos) return "";
    std::string base(entry);
    if (const auto dot = base.rfind('.'); dot != std::string::npos) base.erase(dot);
    base = strs::ToUpper(base);
    return IsTextLump(base) ? base : "";
  };
  auto names = archive::ZipEntryNames(fs, path);
  if (!names.ok()) return names.error();
  // Entry names alone show whether there is anything to read; without a match no contents are
  // requested.
  if (std::none_of(names->begin(), names->end(), [&](const std::string& n) { return !lump_of(n).empty(); })) {
    return Error();
  }
  auto texts = archive::ReadZipTexts(
      fs, path, [&](std::string_view n) { return !lump_of(n).empty(); }, kMaxTextLump);
  if (!texts.ok()) return texts.error();
  // GAMEINFO first, wherever it stands in the archive.
  std::stable_sort(texts->begin(), texts->end(), [&](const archive::ZipText& a, const archive::ZipText& b) {
    // With > on booleans, true sorts before false. The stable sort keeps the others in archive
    // order: zmapinfo, gameinfo, mapinfo becomes gameinfo, zmapinfo, mapinfo.
    return (lump_of(a.name) == "GAMEINFO") > (lump_of(b.name) == "GAMEINFO");
  });
  for (const archive::ZipText& t : *texts) scan.Text(lump_of(t.name), t.data, name);
  return Error();
}

// Works in three steps: lump names, text lumps, UDMF namespaces. Unreadable names end the scan of
// this file, but a failure in the text lumps still lets the UDMF step run.
void ScanWAD(sys::FS& fs, const std::string& path, const std::string& name, Scan& scan, Draft& d) {
  auto info = fs.Stat(path);
  // The size from Stat is needed to read the directory. A failed Stat is carried over into f, so
  // the single check below reports either failure.
  auto f = info.ok() ? fs.Open(path) : Result<std::unique_ptr<sys::File>>(info.error());
  if (!f.ok()) {
    d.warnings.push_back(Sprintf("could not read %s: %v", name, f.error()));
    return;
  }
  auto lumps = ReadLumpNames(**f, info->size);
  (*f)->Close().IgnoreError();  // read-only: nothing to lose
  if (!lumps.ok()) {
    d.warnings.push_back(Sprintf("%s: %v", name, lumps.error()));
    return;
  }
  for (const std::string& l : *lumps) scan.Lump(l, name);
  if (std::any_of(lumps->begin(), lumps->end(), [](const std::string& l) { return IsTextLump(l); })) {
    if (Error e = ScanTextLumps(fs, path, name, scan); !e.ok()) d.warnings.push_back(Sprintf("%s: %v", name, e));
  }
  // TEXTMAP is the lump that holds a UDMF map's text; without one there are no namespaces to read.
  if (std::find(lumps->begin(), lumps->end(), "TEXTMAP") == lumps->end()) return;
  auto spaces = wadfile::UDMFNamespaces(fs, path);
  if (!spaces.ok()) {
    d.warnings.push_back(Sprintf("%s: %v", name, spaces.error()));
    return;
  }
  for (const std::string& ns : *spaces) {
    // A namespace DSDA-Doom does not read displaces one it does, and then stays: zdoom, hexen,
    // doom ends as "hexen". One such map is enough to need the other engine.
    if (scan.udmf_file.empty() || (DSDAReadsNamespace(scan.udmf_namespace) && !DSDAReadsNamespace(ns))) {
      if (scan.udmf_file.empty()) scan.udmf_file = name;
      scan.udmf_namespace = ns;
    }
  }
}

}  // namespace

// Compares exactly, so ns must already be lower case. The empty namespace of a map that declares
// none counts as not read.
bool DSDAReadsNamespace(std::string_view ns) { return ns == "zdoom" || ns == "dsda"; }

// Only three things end this with an error: an unreadable directory, no loadable files, or an IWAD
// among them. Past the IWAD check a draft is always returned.
Result<Draft> Inspect(sys::FS& fs, const std::string& dir) {
  auto entries = fs.ReadDir(dir);
  if (!entries.ok()) return Errorf("inspect: read %s: %w", dir, entries.error());
  std::vector<std::string> files;
  for (const sys::DirEntry& e : *entries) {
    if (!e.is_dir && IsLoadable(ExtOf(e.name))) files.push_back(e.name);
  }
  if (files.empty()) return Errorf("inspect: no loadable files in %s", dir);
  std::stable_sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    const bool ca = IsContainer(ExtOf(a));
    const bool cb = IsContainer(ExtOf(b));
    // If just one of the two is a container, the other goes first; otherwise byte order decides.
    // a.pk3, b.wad, C.deh sorts to C.deh, b.wad, a.pk3, as upper-case letters precede lower-case
    // ones.
    return ca != cb ? cb : a < b;
  });

  Draft d;
  d.name = wads::CanonicalName(sys::filepath::Base(dir));
  d.files = files;
  if (files.size() > 1) {
    d.reasons.push_back("load order: .wad/.deh first, then .pk3/.pk7 containers (container defs load last and win)");
  }
  bool has_container = false;
  bool has_content = false;
  for (const std::string& f : files) {
    const std::string ext = ExtOf(f);
    has_content = has_content || ext == ".wad" || IsContainer(ext);
    // Only the first container gives a reason; a second would repeat the same conclusion.
    if (IsContainer(ext) && !has_container) {
      has_container = true;
      d.engine = "gzdoom";
      d.reasons.push_back(Sprintf("engine=gzdoom: %s is a ZDoom-family container; DSDA can't load .pk3/.pk7", f));
    }
  }

  // A game's own data file given as an add-on would be loaded over another
  // IWAD; it belongs in the IWAD library.
  for (const std::string& f : files) {
    if (ExtOf(f) != ".wad") continue;
    // A file that cannot be checked is let through here, and ScanWAD then gets to report what is
    // wrong with it.
    if (auto iwad = wadfile::IsIWAD(fs, sys::filepath::Join(dir, f)); iwad.ok() && *iwad) {
      return Errorf(
          "inspect: %s is an IWAD (a game's base data), not an add-on; add it to your IWADs with `gorvik iwad "
          "import <path to %s>`",
          f, f);
    }
  }

  Scan scan;
  for (const std::string& f : files) {
    const std::string ext = ExtOf(f);
    const std::string path = sys::filepath::Join(dir, f);
    // A .pk7 matches no branch of this chain: its extension has already set the engine, and its
    // contents add no evidence.
    if (ext == ".pk3") {
      auto names = Pk3LumpNames(fs, path);
      if (!names.ok()) {
        d.warnings.push_back(Sprintf("%s: %v", f, names.error()));
        continue;
      }
      for (const std::string& n : *names) scan.Map(n);
      if (Error e = ScanPk3Texts(fs, path, f, scan); !e.ok()) d.warnings.push_back(Sprintf("%s: %v", f, e));
    } else if (ext == ".wad") {
      ScanWAD(fs, path, f, scan, d);
    } else if (ext == ".deh" || ext == ".bex") {
      auto info = fs.Stat(path);
      if (!info.ok() || info->size > static_cast<std::int64_t>(kMaxTextLump)) continue;
      if (auto text = fs.ReadFile(path); text.ok()) scan.Patch(*text, f);
    }
  }

  // The engine checks run in turn and each one is skipped once gzdoom is set, so the draft carries
  // a single engine reason.
  if (!scan.behavior_file.empty() && d.engine != "gzdoom") {
    d.engine = "gzdoom";
    d.reasons.push_back(
        Sprintf("engine=gzdoom: %s contains a BEHAVIOR lump (Hexen-format compiled ACS); DSDA can't run those maps",
                scan.behavior_file));
  }
  if (!scan.udmf_file.empty() && d.engine != "gzdoom") {
    if (DSDAReadsNamespace(scan.udmf_namespace)) {
      d.reasons.push_back(Sprintf("%s holds UDMF maps (namespace %q): GZDoom or DSDA-Doom %s and later run them",
                                  scan.udmf_file, scan.udmf_namespace, kDSDAUDMFVersion));
      // The engine stays open here, so the namespace is handed on for whoever picks an engine
      // version.
      d.udmf_namespaces.push_back(scan.udmf_namespace);
    } else {
      d.engine = "gzdoom";
      d.reasons.push_back(Sprintf("engine=gzdoom: %s holds UDMF maps (namespace %q); DSDA can't run those maps",
                                  scan.udmf_file, scan.udmf_namespace));
    }
  }
  // These lumps do not stop the maps from running elsewhere, so the choice is left to the user.
  if (!scan.enhancements.empty() && d.engine != "gzdoom") {
    d.warnings.push_back(
        Sprintf("GZDoom-specific lumps detected (%s); the .wad is still MBF/DSDA-runnable so engine defaults "
                "accordingly — switch to gzdoom via `gorvik wad edit` if you want the enhancements",
                strs::Join(scan.enhancements, ", ")));
  }
  if (!scan.gameinfo_iwad.empty()) {
    // The mod says which game it is for; its map names cannot overrule that
    // (Heretic's maps are named E1M1 too).
    d.iwad = IWADName(scan.gameinfo_iwad);
    d.reasons.push_back(Sprintf("iwad=%s: %s names %s", d.iwad, scan.gameinfo_from, scan.gameinfo_iwad));
    if (const std::string game = OwnGame(d.iwad); !game.empty()) {
      d.reasons.push_back(
          Sprintf("%s is a game of its own: it runs on your %s, never on Freedoom", game, scan.gameinfo_iwad));
    }
  } else if (scan.doom1 && scan.doom2) {
    // This branch also ends the chain: with both kinds among the lumps themselves, lists and
    // patches are not asked to break the tie.
    d.warnings.push_back("WAD contains both DOOM and DOOM2 map names; iwad left blank — please edit");
  } else if (scan.doom1) {
    d.iwad = "DOOM";
    d.reasons.push_back("iwad=DOOM: found E1M*/E2M*-style map lumps");
  } else if (scan.doom2) {
    d.iwad = "DOOM2";
    d.reasons.push_back("iwad=DOOM2: found MAP01-style map lumps");
  } else if (!scan.list_doom1.empty() != !scan.list_doom2.empty()) {
    // The condition above is an exclusive or: exactly one side has evidence. If the lists name
    // both kinds, the chain moves on, and a patch naming just one can still decide.
    const bool one = !scan.list_doom1.empty();
    d.iwad = one ? "DOOM" : "DOOM2";
    d.reasons.push_back(Sprintf("iwad=%s: %s defines %s-style maps", d.iwad, one ? scan.list_doom1 : scan.list_doom2,
                                one ? "E1M1" : "MAP01"));
  } else if (!scan.patch_doom1.empty() != !scan.patch_doom2.empty()) {
    const bool one = !scan.patch_doom1.empty();
    d.iwad = one ? "DOOM" : "DOOM2";
    d.reasons.push_back(Sprintf("iwad=%s: %s names %s maps", d.iwad, one ? scan.patch_doom1 : scan.patch_doom2,
                                one ? "Doom" : "Doom II"));
  }
  // Reached with an empty IWAD when the conflict was not settled by stronger evidence or by the
  // patches.
  if (d.iwad.empty() && ((!scan.list_doom1.empty() && !scan.list_doom2.empty()) ||
                         (!scan.patch_doom1.empty() && !scan.patch_doom2.empty()))) {
    d.warnings.push_back("the map lists or patches name both DOOM and DOOM2 maps; iwad left blank — please edit");
  }
  // Conflicting map lists must not fall through to the DOOM2 default, so either list blocks it. A
  // bare .wad without evidence keeps a blank IWAD; only a container gets the default.
  const bool named = !scan.list_doom1.empty() || !scan.list_doom2.empty();
  if (d.iwad.empty() && !scan.doom1 && !scan.doom2 && !named && has_container) {
    d.iwad = "DOOM2";
    d.warnings.push_back(
        "could not detect the IWAD from the pk3/pk7 contents; defaulting to DOOM2 — override via `gorvik wad "
        "edit` (or --iwad) if this mod targets Doom 1 or something else");
  }
  for (const auto& [file, from] : scan.load) {
    const bool present = std::any_of(files.begin(), files.end(), [&](const std::string& f) {
      // Compares the last path element without regard to ASCII case, so LOAD = "otex.wad" is met
      // by OTEX.wad. A file packed inside the pk3 does not count, because files holds only the
      // directory's own entries.
      return strs::EqualFoldASCII(f, sys::filepath::Base(file));
    });
    if (!present) {
      d.warnings.push_back(
          Sprintf("%s loads %s, which is not among these files: the mod needs it; get it and play "
                  "both together (`gorvik play <this> <path to %s>`)",
                  from, file, sys::filepath::Base(file)));
    }
  }
  if (d.title.empty()) d.title = scan.startup_title;
  if (!has_content) {
    d.warnings.push_back("archive contains no .wad/.pk3 — only patches; double-check this is what you want");
  }
  return d;
}

}  // namespace gorvik::inspect
