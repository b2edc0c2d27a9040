// The install side of the adapter is not part of this build yet.
#include "client/internal/engines/dsda/dsda.h"

namespace gorvik::engines::dsda {

namespace {
Error notAvailable() { return Error::New("dsda-doom: installing is not available in this build"); }
}  // namespace

Result<Asset> Engine::AssetFor(const Release&, const platform::Platform&) const { return notAvailable(); }

Result<InstallRecord> Engine::Install(const sys::Context&, const Asset&, const std::string&) { return notAvailable(); }

Result<std::vector<Release>> Engine::ListReleases(const sys::Context&) { return notAvailable(); }

}  // namespace gorvik::engines::dsda
