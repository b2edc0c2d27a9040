/*
 * Computes the effective profile by stacking layers. Resolve first walks the "extends" chain
 * recursively, loading each file and merging parents before the profile that names them, then lays
 * the result over the built-in layer, which is parsed once and cached. MergeProfiles does the
 * setting-by-setting work for both stages. Engine blocks differ by stage: within the chain a later
 * block replaces an earlier one, while the built-in lines are kept and the chain's are appended.
 */
#include "client/internal/profiles/resolve.h"

#include <mutex>
#include <optional>
#include <set>

#include "client/internal/namedfile/namedfile.h"
#include "client/internal/profiles/embedded.h"
#include "client/internal/profiles/fields.h"
#include "client/internal/profiles/file.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/version/version.h"

namespace gorvik::profiles {
namespace {

Result<Profile> ParseBuiltin() {
  auto doc = tomlx::Parse(embedded::kBuiltinTOML);
  if (!doc.ok()) return Errorf("profiles: parse embedded builtin.toml: %w", doc.error());
  auto p = Decode(*doc);
  if (!p.ok()) return Errorf("profiles: parse embedded builtin.toml: %w", p.error());
  return p;
}

// The chain for name: its parents merged in "extends" order, then itself.
// in_progress holds the names on the current path only.
Result<Profile> ResolveChain(sys::FS& fs, const std::string& dir, const std::string& name,
                             std::set<std::string>& in_progress, const std::string& child = "") {
  // Compares names as spelled, although files are found ignoring letter case. If A.toml extends
  // "a", the same file is loaded a second time under "a", and the cycle is caught on the next
  // step.
  if (in_progress.count(name)) return Errorf("profiles.Resolve: extends cycle detected at %q", name);
  in_progress.insert(name);
  // Removes the name on every return path. Two parents may therefore share a grandparent: it is
  // resolved twice, and is not mistaken for a cycle.
  struct Leave {
    std::set<std::string>& set;
    const std::string& name;
    ~Leave() { set.erase(name); }
  } leave{in_progress, name};

  auto path = namedfile::Resolve(fs, dir, name, ".toml");
  if (!path.ok()) {
    // An empty child marks the outermost call, whose error goes back as it is. For a parent, the
    // message names the profile that asked for it, and %w keeps the not-exist kind.
    if (!child.empty() && sys::IsNotExist(path.error())) {
      return Errorf("profiles.Resolve: profile %q extends %q, which does not exist: %w", child, name, path.error());
    }
    return path.error();
  }
  auto self = Load(fs, *path);
  // Without parents the loaded file is already the whole chain.
  if (!self.ok() || self->extends.empty()) return self;

  Profile acc;
  for (const std::string& parent : self->extends) {
    auto resolved = ResolveChain(fs, dir, parent, in_progress, name);
    if (!resolved.ok()) return resolved.error();
    // Later parents win: with extends = ["a", "b"], fov 90 in a and 100 in b, the result is 100
    // unless the profile states its own.
    acc = MergeProfiles(acc, *resolved);
  }
  acc = MergeProfiles(acc, *self);
  // MergeProfiles keeps the base's name, and acc started out empty, so the name has to be set
  // here.
  acc.name = self->name;
  acc.extends.clear();
  return acc;
}

bool Blank(const std::string& s) { return strs::TrimSpace(s).empty(); }

}  // namespace

Result<Profile> Builtin() {
  static std::once_flag once;
  static std::optional<Result<Profile>> parsed;
  std::call_once(once, [] { parsed.emplace(ParseBuiltin()); });
  // Returns a copy, so callers cannot alter the cached layer. A failed parse is cached as well and
  // not tried again.
  return *parsed;
}

std::string DefaultTemplate() { return std::string(embedded::kTemplateTOML); }

Result<Profile> Resolve(sys::FS& fs, const std::string& dir, const std::string& name) {
  std::set<std::string> in_progress;
  auto chain = ResolveChain(fs, dir, name, in_progress);
  if (!chain.ok()) return chain.error();
  auto builtin = Builtin();
  if (!builtin.ok()) return builtin.error();
  Profile out = MergeProfiles(*builtin, *chain);
  // Replaces the blocks from the merge above, where a chain block would have displaced the
  // built-in lines for its engine.
  out.engine_overrides = MergeEngineAppend(builtin->engine_overrides, chain->engine_overrides);
  out.name = chain->name;
  out.extends.clear();
  return out;
}

Profile MergeProfiles(const Profile& base, const Profile& overlay) {
  Profile out = base;
  // 0 stands for "not stated", the value a profile file without the key has.
  if (overlay.schema_version != 0) out.schema_version = overlay.schema_version;
  if (!overlay.applies_to.empty()) out.applies_to = overlay.applies_to;
  out.video = fields::Merge(base.video, overlay.video);
  out.mouse = fields::Merge(base.mouse, overlay.mouse);
  out.audio = fields::Merge(base.audio, overlay.audio);
  out.gameplay = MergeGameplay(base.gameplay, overlay.gameplay);
  out.hud = fields::Merge(base.hud, overlay.hud);
  out.rewind = fields::Merge(base.rewind, overlay.rewind);
  // Empty key names are copied too, so a layer can clear an inherited binding with "", whereas an
  // empty text setting counts as not stated.
  for (const auto& [action, key] : overlay.keys) out.keys[action] = key;
  for (const auto& [id, block] : overlay.engine_overrides) out.engine_overrides[id] = block;
  return out;
}

Gameplay MergeGameplay(const Gameplay& base, const Gameplay& overlay) { return fields::Merge(base, overlay); }

std::map<std::string, EngineOverride> MergeEngineAppend(const std::map<std::string, EngineOverride>& base,
                                                        const std::map<std::string, EngineOverride>& overlay) {
  std::map<std::string, EngineOverride> out = base;
  for (const auto& [id, block] : overlay) {
    auto it = out.find(id);
    if (it == out.end() || Blank(it->second.raw)) {
      out[id] = block;
    } else if (!Blank(block.raw)) {
      // Line feeds are trimmed only where the two texts meet: "a=1\n" and "b=2\n" give
      // "a=1\nb=2\n", with the overlay's last line feed kept.
      it->second.raw =
          std::string(strs::TrimRight(it->second.raw, "\n")) + "\n" + std::string(strs::TrimLeft(block.raw, "\n"));
    }
  }
  return out;
}

Result<bool> AppliesToEngine(const Profile& p, std::string_view engine_id, std::string_view engine_version) {
  for (const std::string& entry : p.applies_to) {
    auto matched = version::Match(entry, engine_id, engine_version);
    // A malformed entry ends the scan even if a later one would match, while one placed after a
    // match is not looked at.
    if (!matched.ok() || *matched) return matched;
  }
  return false;
}

}  // namespace gorvik::profiles
