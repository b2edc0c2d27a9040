#include "client/internal/discover/discover.h"

#include <algorithm>
#include <set>

#include "client/internal/engines/engine.h"
#include "client/internal/iwads/iwads.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/strings.h"

namespace gorvik::discover {
namespace fp = sys::filepath;

namespace {

constexpr const char* kGamesDirs[] = {"/usr/games"};
constexpr const char* kWADDirs[] = {"/usr/share/games/doom", "/usr/local/share/games/doom"};

void addList(std::vector<std::string>& to, const std::string& list) {
  for (const std::string& d : strs::Split(list, std::string(1, fp::ListSeparator()))) {
    if (!d.empty() && fp::IsAbs(d)) to.push_back(fp::Clean(d));
  }
}

bool isExecutable(sys::FS& fs, const std::string& path) {
  auto info = fs.Stat(path);
  return info.ok() && !info->is_dir && (info->mode & 0111) != 0;
}

bool hasIWADHeader(sys::FS& fs, const std::string& path) {
  auto f = fs.Open(path);
  if (!f.ok()) return false;
  char magic[4] = {};
  std::size_t got = 0;
  while (got < sizeof magic) {
    auto n = (*f)->Read(magic + got, sizeof magic - got);
    if (!n.ok() || *n == 0) break;
    got += *n;
  }
  (*f)->Close().IgnoreError();
  return got == sizeof magic && std::string_view(magic, sizeof magic) == "IWAD";
}

bool linked(const state::State& st, const std::string& id, const std::string& binary) {
  auto e = st.engines.find(id);
  if (e == st.engines.end()) return false;
  return std::any_of(e->second.versions.begin(), e->second.versions.end(),
                     [&](const state::EngineInstall& i) { return i.binary == binary; });
}

}  // namespace

Places FromEnv(const sys::Env& env) {
  Places p;
  addList(p.engine_dirs, env.Get("PATH"));
  if (std::string games = env.Get(kEngineDirsVar); !games.empty()) {
    addList(p.engine_dirs, games);
  } else {
    p.engine_dirs.insert(p.engine_dirs.end(), std::begin(kGamesDirs), std::end(kGamesDirs));
  }
  addList(p.iwad_dirs, env.Get("DOOMWADDIR"));
  addList(p.iwad_dirs, env.Get("DOOMWADPATH"));
  if (std::string wads = env.Get(kIWADDirsVar); !wads.empty()) {
    addList(p.iwad_dirs, wads);
  } else {
    p.iwad_dirs.insert(p.iwad_dirs.end(), std::begin(kWADDirs), std::end(kWADDirs));
    if (std::string home = env.Get("HOME"); fp::IsAbs(home)) {
      p.iwad_dirs.push_back(fp::Join(home, ".local", "share", "games", "doom"));
    }
  }
  return p;
}

Found Find(sys::FS& fs, const Places& places, const std::vector<std::string>& engine_ids, const state::State& st) {
  Found found;
  std::set<std::string> seen;
  for (const std::string& id : engine_ids) {
    for (const std::string& dir : places.engine_dirs) {
      const std::string path = fp::Join(dir, engines::ExecutableName(id));
      if (!seen.insert(path).second || !isExecutable(fs, path) || linked(st, id, path)) continue;
      found.engines.push_back({id, path});
    }
  }
  std::set<std::string> names;
  for (const std::string& dir : places.iwad_dirs) {
    auto entries = fs.ReadDir(dir);
    if (!entries.ok()) continue;
    for (const sys::DirEntry& e : *entries) {
      if (e.is_dir || !strs::EqualFoldASCII(fp::Ext(e.name), ".wad")) continue;
      const std::string name = iwads::canonicalName(e.name);
      if (names.contains(name) || st.FindIWAD(name)) continue;
      const std::string path = fp::Join(dir, e.name);
      if (!hasIWADHeader(fs, path)) continue;
      names.insert(name);
      found.iwads.push_back({name, path});
    }
  }
  return found;
}

}  // namespace gorvik::discover
