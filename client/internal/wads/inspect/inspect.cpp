#include "client/internal/wads/inspect/inspect.h"

#include <algorithm>
#include <regex>

#include "client/internal/sys/filepath.h"
#include "client/internal/wadfile/wadfile.h"
#include "client/internal/wads/name.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::inspect {
namespace {

const std::regex& Doom2MapRE() {
  static const std::regex re("^MAP(0[1-9]|[12][0-9]|3[0-2])$");
  return re;
}
const std::regex& Doom1MapRE() {
  static const std::regex re("^E[1-4]M[1-9]$");
  return re;
}

constexpr std::string_view kGZDoomLumps[] = {"GLDEFS", "ZSCRIPT", "DECORATE", "ZMAPINFO"};

std::string ExtOf(const std::string& name) { return strs::ToLower(sys::filepath::Ext(name)); }

bool IsLoadable(const std::string& ext) {
  return ext == ".wad" || ext == ".pk3" || ext == ".pk7" || ext == ".deh" || ext == ".bex";
}
bool IsContainer(const std::string& ext) { return ext == ".pk3" || ext == ".pk7"; }

struct Scan {
  bool doom1 = false;
  bool doom2 = false;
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
  void Lump(const std::string& lump, const std::string& file) {
    if (lump == "BEHAVIOR" && behavior_file.empty()) behavior_file = file;
    for (std::string_view g : kGZDoomLumps) {
      if (lump == g && std::find(enhancements.begin(), enhancements.end(), lump) == enhancements.end()) {
        enhancements.push_back(lump);
      }
    }
    Map(lump);
  }
};

void ScanWAD(sys::FS& fs, const std::string& path, const std::string& name, Scan& scan, Draft& d) {
  auto info = fs.Stat(path);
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
  if (std::find(lumps->begin(), lumps->end(), "TEXTMAP") == lumps->end()) return;
  auto spaces = wadfile::UDMFNamespaces(fs, path);
  if (!spaces.ok()) {
    d.warnings.push_back(Sprintf("%s: %v", name, spaces.error()));
    return;
  }
  for (const std::string& ns : *spaces) {
    if (scan.udmf_file.empty() || (DSDAReadsNamespace(scan.udmf_namespace) && !DSDAReadsNamespace(ns))) {
      if (scan.udmf_file.empty()) scan.udmf_file = name;
      scan.udmf_namespace = ns;
    }
  }
}

}  // namespace

bool DSDAReadsNamespace(std::string_view ns) { return ns == "zdoom" || ns == "dsda"; }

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
    if (ext == ".pk3") {
      auto names = Pk3LumpNames(fs, path);
      if (!names.ok()) {
        d.warnings.push_back(Sprintf("%s: %v", f, names.error()));
        continue;
      }
      for (const std::string& n : *names) scan.Map(n);
    } else if (ext == ".wad") {
      ScanWAD(fs, path, f, scan, d);
    }
  }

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
    } else {
      d.engine = "gzdoom";
      d.reasons.push_back(Sprintf("engine=gzdoom: %s holds UDMF maps (namespace %q); DSDA can't run those maps",
                                  scan.udmf_file, scan.udmf_namespace));
    }
  }
  if (!scan.enhancements.empty() && d.engine != "gzdoom") {
    d.warnings.push_back(
        Sprintf("GZDoom-specific lumps detected (%s); the .wad is still MBF/DSDA-runnable so engine defaults "
                "accordingly — switch to gzdoom via `gorvik wad edit` if you want the enhancements",
                strs::Join(scan.enhancements, ", ")));
  }
  if (scan.doom1 && scan.doom2) {
    d.warnings.push_back("WAD contains both DOOM and DOOM2 map names; iwad left blank — please edit");
  } else if (scan.doom1) {
    d.iwad = "DOOM";
    d.reasons.push_back("iwad=DOOM: found E1M*/E2M*-style map lumps");
  } else if (scan.doom2) {
    d.iwad = "DOOM2";
    d.reasons.push_back("iwad=DOOM2: found MAP01-style map lumps");
  }
  if (d.iwad.empty() && !scan.doom1 && !scan.doom2 && has_container) {
    d.iwad = "DOOM2";
    d.warnings.push_back(
        "could not detect the IWAD from the pk3/pk7 contents; defaulting to DOOM2 — override via `gorvik wad edit` "
        "(or --iwad) if this mod targets Doom 1 or something else");
  }
  if (!has_content) {
    d.warnings.push_back("archive contains no .wad/.pk3 — only patches; double-check this is what you want");
  }
  return d;
}

}  // namespace gorvik::inspect
