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

// The Steam games that ship IWADs, by their folder under steamapps\common.
// The 2024 release of Doom + Doom II lives in Ultimate Doom's "rerelease".
constexpr std::string_view kSteamGames[] = {"Ultimate Doom", "Doom 2", "Final Doom", "Master Levels of Doom"};
// How deep below a game's folder IWADs are looked for ("base\doom2").
constexpr int kGameDepth = 2;

void AddList(std::vector<std::string>& to, const std::string& list) {
  for (const std::string& d : strs::Split(list, std::string(1, fp::ListSeparator()))) {
    if (!d.empty() && fp::IsAbs(d)) to.push_back(fp::Clean(d));
  }
}

bool MentionsDoom(std::string_view name) { return strs::ToLower(name).find("doom") != std::string::npos; }

// dir and its subdirectories down to depth levels, dir first.
void AddTree(sys::FS& fs, const std::string& dir, int depth, std::vector<std::string>& to) {
  auto entries = fs.ReadDir(dir);
  if (!entries.ok()) return;
  to.push_back(dir);
  if (depth == 0) return;
  for (const sys::DirEntry& e : *entries) {
    if (e.is_dir) AddTree(fs, fp::Join(dir, e.name), depth - 1, to);
  }
}

// The Doom games' folders in every library of the Steam folder.
void AddSteam(sys::FS& fs, const std::string& steam, std::vector<std::string>& to) {
  std::vector<std::string> libraries{steam};
  if (auto vdf = fs.ReadFile(fp::Join(steam, "steamapps", "libraryfolders.vdf")); vdf.ok()) {
    for (const std::string& lib : SteamLibraries(*vdf)) {
      if (fp::IsAbs(lib)) libraries.push_back(fp::Clean(lib));
    }
  }
  std::set<std::string> seen;
  for (const std::string& lib : libraries) {
    if (!seen.insert(lib).second) continue;
    const std::string common = fp::Join(lib, "steamapps", "common");
    auto games = fs.ReadDir(common);
    if (!games.ok()) continue;
    for (const sys::DirEntry& g : *games) {
      const bool known = std::any_of(std::begin(kSteamGames), std::end(kSteamGames),
                                     [&](std::string_view name) { return strs::EqualFoldASCII(g.name, name); });
      if (g.is_dir && known) AddTree(fs, fp::Join(common, g.name), kGameDepth, to);
    }
  }
}

// Whether two paths hold the same binary: the same path, a link to it, or a
// copy of it (same length, same bytes; the bytes are read only when the
// lengths agree).
bool SameBinary(sys::FS& fs, const std::string& a, const std::string& b) {
  if (a == b) return true;
  auto x = fs.Stat(a);
  auto y = fs.Stat(b);
  if (!x.ok() || !y.ok() || x->size != y->size) return false;
  auto dx = fs.ReadFile(a);
  auto dy = fs.ReadFile(b);
  return dx.ok() && dy.ok() && *dx == *dy;
}

bool Linked(sys::FS& fs, const state::State& st, const std::string& id, const std::string& binary) {
  auto e = st.engines.find(id);
  if (e == st.engines.end()) return false;
  return std::any_of(e->second.versions.begin(), e->second.versions.end(), [&](const state::EngineInstall& i) {
    return !i.binary.empty() && SameBinary(fs, i.binary, binary);
  });
}

}  // namespace

std::vector<std::string> SteamLibraries(std::string_view vdf) {
  // The text format of Valve's KeyValues: quoted keys and values, braces
  // around nested blocks, "//" comments, backslash escapes.
  std::vector<std::string> tokens;  // strings, and "{" / "}" marked by a leading NUL
  for (std::size_t i = 0; i < vdf.size();) {
    const char c = vdf[i];
    if (c == '{' || c == '}') {
      tokens.push_back(std::string(1, '\0') + c);
      ++i;
    } else if (c == '/' && i + 1 < vdf.size() && vdf[i + 1] == '/') {
      i = vdf.find('\n', i);
    } else if (c == '"') {
      std::string s;
      for (++i; i < vdf.size() && vdf[i] != '"'; ++i) {
        if (vdf[i] == '\\' && i + 1 < vdf.size()) {
          ++i;
          s += vdf[i] == 'n' ? '\n' : vdf[i] == 't' ? '\t' : vdf[i];
        } else {
          s += vdf[i];
        }
      }
      tokens.push_back(s);
      ++i;
    } else {
      ++i;
    }
  }
  std::vector<std::string> out;
  int depth = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (!t.empty() && t[0] == '\0') {
      depth += t[1] == '{' ? 1 : -1;
      continue;
    }
    if (i + 1 >= tokens.size() || (!tokens[i + 1].empty() && tokens[i + 1][0] == '\0')) continue;
    const std::string& value = tokens[++i];
    const bool numbered = !t.empty() && std::all_of(t.begin(), t.end(), [](char d) { return d >= '0' && d <= '9'; });
    if ((depth == 2 && strs::EqualFoldASCII(t, "path")) || (depth == 1 && numbered)) out.push_back(value);
  }
  return out;
}

Places FromHost(const sys::Env& env, sys::FS& fs, const platform::GameDirs& host) {
  Places p;
  AddList(p.engine_dirs, env.Get("PATH"));
  if (std::string games = env.Get(kEngineDirsVar); !games.empty()) {
    AddList(p.engine_dirs, games);
  } else {
    p.engine_dirs.insert(p.engine_dirs.end(), host.engine_dirs.begin(), host.engine_dirs.end());
    for (const std::string& root : host.package_dirs) {
      auto packages = fs.ReadDir(root);
      if (!packages.ok()) continue;
      for (const sys::DirEntry& e : *packages) {
        if (e.is_dir && MentionsDoom(e.name)) AddTree(fs, fp::Join(root, e.name), 1, p.engine_dirs);
      }
    }
  }
  AddList(p.iwad_dirs, env.Get("DOOMWADDIR"));
  AddList(p.iwad_dirs, env.Get("DOOMWADPATH"));
  if (std::string wads = env.Get(kIWADDirsVar); !wads.empty()) {
    AddList(p.iwad_dirs, wads);
  } else {
    p.iwad_dirs.insert(p.iwad_dirs.end(), host.iwad_dirs.begin(), host.iwad_dirs.end());
    if (!host.steam.empty()) AddSteam(fs, host.steam, p.iwad_dirs);
    for (const std::string& game : host.gog) {
      if (MentionsDoom(fp::Base(game))) AddTree(fs, game, kGameDepth, p.iwad_dirs);
    }
  }
  return p;
}

Places ForThisHost(const sys::Env& env, sys::FS& fs) { return FromHost(env, fs, platform::HostGameDirs(env)); }

Found Find(sys::FS& fs, const Places& places, const std::vector<std::string>& engine_ids, const state::State& st) {
  Found found;
  std::set<std::string> seen;
  for (const std::string& id : engine_ids) {
    for (const std::string& dir : places.engine_dirs) {
      const std::string path = fp::Join(dir, engines::ExecutableName(id));
      if (!seen.insert(path).second || !engines::IsExecutable(fs, path) || Linked(fs, st, id, path)) continue;
      // A second path to a binary already offered (a link in PATH to the
      // one in the games directory) is the same engine.
      if (std::any_of(found.engines.begin(), found.engines.end(),
                      [&](const Engine& e) { return e.id == id && SameBinary(fs, e.binary, path); })) {
        continue;
      }
      found.engines.push_back({id, path});
    }
  }
  // Players keep IWADs beside their engines, too.
  std::vector<std::string> iwad_dirs = places.iwad_dirs;
  for (const auto& [id, entry] : st.engines) {
    for (const state::EngineInstall& i : entry.versions) {
      if (!i.binary.empty()) iwad_dirs.push_back(fp::Dir(i.binary));
    }
  }
  for (const Engine& e : found.engines) iwad_dirs.push_back(fp::Dir(e.binary));
  std::set<std::string> names;
  std::set<std::string> searched;
  for (const std::string& dir : iwad_dirs) {
    if (!searched.insert(dir).second) continue;
    auto entries = fs.ReadDir(dir);
    if (!entries.ok()) continue;
    for (const sys::DirEntry& e : *entries) {
      if (e.is_dir || !strs::EqualFoldASCII(fp::Ext(e.name), ".wad")) continue;
      const std::string name = iwads::CanonicalName(e.name);
      if (names.contains(name) || st.FindIWAD(name)) continue;
      const std::string path = fp::Join(dir, e.name);
      const auto what = Recognise(fs, path, name);
      if (!what) continue;
      names.insert(name);
      found.iwads.push_back({name, path, what->game ? std::string(what->game->title) : ""});
    }
  }
  return found;
}

}  // namespace gorvik::discover
