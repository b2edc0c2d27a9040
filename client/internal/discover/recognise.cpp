#include "client/internal/discover/recognise.h"

#include <algorithm>
#include <array>

#include "client/internal/wadfile/wadfile.h"
#include "shared/digest/digest.h"

namespace gorvik::discover {
namespace {

constexpr Game kGames[] = {
    {.id = "doom-shareware", .title = "Doom (shareware)", .usual_name = "DOOM1"},
    {.id = "doom", .title = "Doom (registered)", .usual_name = "DOOM"},
    {.id = "ultimate-doom", .title = "The Ultimate Doom", .usual_name = "DOOM"},
    {.id = "doom2", .title = "Doom II: Hell on Earth", .usual_name = "DOOM2"},
    {.id = "tnt", .title = "Final Doom: TNT: Evilution", .usual_name = "TNT"},
    {.id = "plutonia", .title = "Final Doom: The Plutonia Experiment", .usual_name = "PLUTONIA"},
    {.id = "freedoom1", .title = "Freedoom: Phase 1", .usual_name = "FREEDOOM1"},
    {.id = "freedoom2", .title = "Freedoom: Phase 2", .usual_name = "FREEDOOM2"},
    {.id = "freedm", .title = "FreeDM", .usual_name = "FREEDM"},
};

// The v1.9 releases as their MD5 digests are catalogued. The 2024 release of
// Doom + Doom II ships its own doom.wad and doom2.wad: they are recognised
// by their lumps, as The Ultimate Doom and Doom II.
constexpr KnownRelease kKnown[] = {
    {.size = 4196020, .md5 = "f0cefca49926d00903cf57551d901abe", .game_id = "doom-shareware", .release = "1.9"},
    {.size = 12408292, .md5 = "c4fe9fd920207691a9f493668e0a2083", .game_id = "ultimate-doom", .release = "1.9"},
    {.size = 14604584, .md5 = "25e1459ca71d321525f84628f45ca8cd", .game_id = "doom2", .release = "1.9"},
    {.size = 18195736, .md5 = "4e158d9953c79ccf97bd0663244cc6b6", .game_id = "tnt", .release = "1.9"},
    {.size = 17420824, .md5 = "75c8cf89566741fa9d22447604053bd7", .game_id = "plutonia", .release = "1.9"},
};

// Lumps that mark a game, first matching row first. Every row also needs
// the Doom status bar (STBAR), which Heretic's and Hexen's IWADs lack.
struct LumpRule {
  std::array<std::string_view, 2> needs;  // every named lump ("" fills)
  std::string_view game_id;
  // Games whose IWADs hold the same lumps, told apart by the file's name.
  std::array<std::string_view, 2> same_lumps;
};

constexpr LumpRule kLumpRules[] = {
    {.needs = {"FREEDM", ""}, .game_id = "freedm", .same_lumps = {}},
    {.needs = {"FREEDOOM", "MAP01"}, .game_id = "freedoom2", .same_lumps = {}},
    {.needs = {"FREEDOOM", "E1M1"}, .game_id = "freedoom1", .same_lumps = {}},
    {.needs = {"MAP01", ""}, .game_id = "doom2", .same_lumps = {"tnt", "plutonia"}},
    {.needs = {"E4M1", ""}, .game_id = "ultimate-doom", .same_lumps = {}},
    {.needs = {"E2M1", ""}, .game_id = "doom", .same_lumps = {}},
    // The shareware episode's nine maps (Chex Quest, made on Doom, has five).
    {.needs = {"E1M1", "E1M9"}, .game_id = "doom-shareware", .same_lumps = {}},
};

bool IsMapName(const std::string& n) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (n.size() == 4 && n[0] == 'E' && digit(n[1]) && n[2] == 'M' && digit(n[3])) return true;
  return n.size() == 5 && n.starts_with("MAP") && digit(n[3]) && digit(n[4]);
}

// The MD5 of the open file, read in pieces; "" when it cannot be read whole.
std::string FileMd5(sys::FS& fs, const std::string& path) {
  digest::Md5 md5;
  if (!md5.Available()) return "";
  auto f = fs.Open(path);
  if (!f.ok()) return "";
  std::string buf(1 << 20, '\0');
  bool ok = true;
  for (;;) {
    auto n = (*f)->Read(buf.data(), buf.size());
    if (!n.ok()) {
      ok = false;
      break;
    }
    if (*n == 0) break;
    md5.Update(std::string_view(buf.data(), *n));
  }
  (*f)->Close().IgnoreError();  // read-only: nothing to lose
  return ok ? md5.HexFinal() : "";
}

const Game* ByLumps(const wadfile::Directory& dir, std::string_view canonical_name) {
  if (!dir.Find("STBAR")) return nullptr;
  for (const LumpRule& rule : kLumpRules) {
    if (!std::all_of(rule.needs.begin(), rule.needs.end(),
                     [&](std::string_view lump) { return lump.empty() || dir.Find(lump); })) {
      continue;
    }
    for (std::string_view other : rule.same_lumps) {
      const Game* g = GameByID(other);
      if (g && g->usual_name == canonical_name) return g;
    }
    return GameByID(rule.game_id);
  }
  return nullptr;
}

}  // namespace

std::span<const Game> Games() { return kGames; }

const Game* GameByID(std::string_view id) {
  for (const Game& g : kGames) {
    if (g.id == id) return &g;
  }
  return nullptr;
}

std::span<const KnownRelease> KnownReleases() { return kKnown; }

std::optional<Recognition> Recognise(sys::FS& fs, const std::string& path, std::string_view canonical_name,
                                     std::span<const KnownRelease> known) {
  auto dir = wadfile::ReadDirectory(fs, path);
  if (!dir.ok() || dir->magic != "IWAD") return std::nullopt;
  std::string md5;  // hashed once, and only for a length a known release has
  for (const KnownRelease& k : known) {
    if (k.size != dir->file_size) continue;
    if (md5.empty()) md5 = FileMd5(fs, path);
    if (!md5.empty() && md5 == k.md5) return Recognition{.game = GameByID(k.game_id), .by_digest = true};
  }
  const bool palette = dir->Find("PLAYPAL") != nullptr;
  const bool map = std::any_of(dir->entries.begin(), dir->entries.end(),
                               [](const wadfile::Entry& e) { return IsMapName(e.Name()); });
  if (!palette || !map) return std::nullopt;
  return Recognition{.game = ByLumps(*dir, canonical_name), .by_digest = false};
}

}  // namespace gorvik::discover
