// The install side is not part of this build yet: every operation reports so.
#include "client/internal/engines/gzdoom/gzdoom.h"

namespace gorvik::engines::gzdoom {
namespace {

Error notAvailable() { return Error::New("gzdoom: installing is not available in this build"); }

}  // namespace

Result<Asset> Engine::AssetFor(const Release&, const platform::Platform&) const { return notAvailable(); }

Result<InstallRecord> Engine::Install(const sys::Context&, const Asset&, const std::string&) { return notAvailable(); }

Result<std::vector<Release>> Engine::ListReleases(const sys::Context&) { return notAvailable(); }

}  // namespace gorvik::engines::gzdoom
