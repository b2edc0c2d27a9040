/*
 * Connects the engine interface to GZDoom's free functions, which do the real work: ArgsFor,
 * RenderIni, ParseConfig and CheckOverride. ConfigPath and RenderConfig share kConfigName, so the
 * file rendered and the file looked up have the same name.
 */
#include "client/internal/engines/gzdoom/gzdoom.h"

#include "client/internal/configdiff/text.h"
#include "client/internal/engines/gzdoom/ini.h"
#include "client/internal/sys/filepath.h"

namespace gorvik::engines::gzdoom {

namespace filepath = sys::filepath;

Engine::Engine(sys::HTTPClient& http, sys::FS& fs) : http_(&http), fs_(&fs) {}
// http_ and env_ stay null in an adapter made this way.
Engine::Engine(sys::FS& fs) : fs_(&fs) {}

std::string Engine::BinaryPath(const InstallRecord& rec) const {
  return filepath::Join(rec.dir, ExecutableName(kBinaryBase));
}

std::string Engine::ConfigPath(const InstallRecord& rec) const {
  // Built from the binary's own folder, not from rec.dir, so the ini stays beside the binary if
  // BinaryPath ever changes.
  return filepath::Join(filepath::Dir(BinaryPath(rec)), kConfigName);
}

Result<std::vector<std::string>> Engine::BuildArgs(const LaunchRequest& req) const { return ArgsFor(req); }

Result<std::vector<ConfigFile>> Engine::RenderConfig(const profiles::Profile& profile) const {
  return std::vector<ConfigFile>{{std::string(kConfigName), RenderIni(profile)}};
}

Result<std::vector<configdiff::Entry>> Engine::DiffConfig(std::string_view before, std::string_view after) const {
  // The earlier text is parsed first, so its error is the one returned when neither can be read.
  auto b = ParseConfig(before);
  if (!b.ok()) return b.error();
  auto a = ParseConfig(after);
  if (!a.ok()) return a.error();
  return configdiff::Diff(*b, *a, [](std::string_view x, std::string_view y) {
    return configdiff::SameValue(x, y, configdiff::LeadingZero::kDecimal);
  });
}

Error Engine::ValidateOverride(std::string_view raw) const { return CheckOverride(raw); }

}  // namespace gorvik::engines::gzdoom
