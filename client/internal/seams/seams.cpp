/*
 * Loads the configuration through fs, which must be set beforehand.
 */
#include "client/internal/seams/seams.h"

namespace gorvik::seams {

Result<config::Config> Seams::LoadConfig() const { return config::Load(*fs, paths.ConfigFile()); }

}  // namespace gorvik::seams
