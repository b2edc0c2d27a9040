// Which UDMF maps DSDA-Doom runs: none before 0.29, then those in the
// "zdoom" and "dsda" namespaces.
#include "client/internal/engines/dsda/dsda.h"
#include "shared/base/format.h"
#include "shared/version/version.h"

namespace gorvik::engines::dsda {

namespace {
constexpr std::string_view kFirstUDMFVersion = "0.29";
}  // namespace

Error Engine::CheckUDMF(std::string_view ns, std::string_view version) const {
  const bool readable = ns == "zdoom" || ns == "dsda";
  if (readable && version::Compare(version, kFirstUDMFVersion) >= 0) return Error();
  if (readable) {
    return Errorf(
        "it holds UDMF maps (namespace %q) that DSDA-Doom %s cannot run; play it with GZDoom (--engine gzdoom) or "
        "DSDA-Doom %s or later (`gorvik engine install dsda-doom`)",
        ns, version, kFirstUDMFVersion);
  }
  return Errorf("it holds UDMF maps (namespace %q) that DSDA-Doom cannot run; play it with GZDoom (--engine gzdoom)",
                ns);
}

}  // namespace gorvik::engines::dsda
