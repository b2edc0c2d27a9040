// Freedoom, the free stand-in for the commercial Doom IWADs: downloading the
// latest release from its GitHub feed and registering freedoom1.wad and
// freedoom2.wad through the IWAD manager, and which Freedoom IWAD stands in
// for which commercial one.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/internal/download/download.h"
#include "client/internal/iwads/iwads.h"
#include "client/internal/state/state.h"
#include "client/internal/sys/context.h"
#include "client/internal/sys/fs.h"
#include "client/internal/sys/http.h"

namespace gorvik::iwads::freedoom {

struct Options {
  // Base of the release feeds.
  std::string github_api = "https://api.github.com";
  // Where the staging directory is made (gorvik's cache); "" is the
  // downloads directory.
  std::string temp_dir;
  // Where one-line notices go, such as a release without a checksum for
  // its zip; nullptr prints none.
  std::ostream* notices = nullptr;
};

// Downloads the first release's "freedoom-<version>.zip" into downloads_dir
// (kept there; a download that fails or does not match the release's
// checksum leaves an earlier copy as it was), unpacks it (at most
// archive::kWADMaxBytes) into a staging directory that never outlives the
// call, and imports freedoom1.wad then
// freedoom2.wad (names compared ignoring case) through iwads. Returns the
// entries registered, in that order.
Result<std::vector<state::IWADEntry>> Install(const sys::Context& ctx, sys::HTTPClient& http,
                                              download::Confirmer& confirm, Manager& iwads, sys::FS& fs,
                                              const std::string& downloads_dir, const Options& opts = {});

// The Freedoom IWAD standing in for a commercial IWAD name (any case):
// FREEDOOM1 for DOOM, DOOM1 and ULTIMATE, FREEDOOM2 for DOOM2, TNT and
// PLUTONIA; nothing for any other name.
std::optional<std::string> FallbackFor(std::string_view iwad);

}  // namespace gorvik::iwads::freedoom
