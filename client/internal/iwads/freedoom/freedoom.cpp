/*
 * Fetches a Freedoom release zip and hands its IWADs to the manager, and maps commercial IWAD
 * names to Freedoom ones. Install picks the zip from the first listed release, asks for
 * confirmation, downloads with a checksum check, unpacks into a staging directory and imports from
 * there. The confirmation has to come before the fetch, and the imports before the staging
 * directory is removed on return.
 */
#include "client/internal/iwads/freedoom/freedoom.h"

#include <map>
#include <ostream>

#include "client/internal/archive/archive.h"
#include "client/internal/download/checksum.h"
#include "client/internal/download/fetch.h"
#include "client/internal/engines/github/github.h"
#include "client/internal/fsutil/fsutil.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"

namespace gorvik::iwads::freedoom {
namespace {

constexpr char kLabel[] = "Freedoom IWAD";
constexpr const char* kWADs[] = {"freedoom1.wad", "freedoom2.wad"};

struct StandIn {
  std::string_view commercial;
  std::string_view freedoom;
};

// The commercial names are kept in upper case because FallbackFor upper-cases its argument before
// comparing.
const StandIn kStandIns[] = {
    {"DOOM", "FREEDOOM1"},  {"DOOM1", "FREEDOOM1"}, {"ULTIMATE", "FREEDOOM1"},
    {"DOOM2", "FREEDOOM2"}, {"TNT", "FREEDOOM2"},   {"PLUTONIA", "FREEDOOM2"},
};

// Takes the first asset that matches, ignoring case: "FREEDOOM-0.13.0.ZIP" fits, while
// "freedoom.zip" lacks the hyphen and "freedoom-1.tar.xz" the suffix. The returned name keeps its
// own case. A matching name with a path separator ends the search with an error.
Result<engines::Asset> PickAsset(const engines::Release& rel) {
  for (const auto& a : rel.assets) {
    const std::string lower = strs::ToLower(a.name);
    if (!strs::HasPrefix(lower, "freedoom-") || !strs::HasSuffix(lower, ".zip")) continue;
    // The name becomes a file name in the downloads directory.
    if (a.name != sys::filepath::Base(a.name) || strs::Contains(a.name, "/") || strs::Contains(a.name, "\\")) {
      return Errorf("freedoom: asset name %q is not a plain file name", a.name);
    }
    return a;
  }
  return Error::New("freedoom: latest release has no freedoom-<version>.zip asset");
}

}  // namespace

std::optional<std::string> FallbackFor(std::string_view iwad) {
  const std::string upper = strs::ToUpper(iwad);
  for (const auto& s : kStandIns) {
    if (s.commercial == upper) return std::string(s.freedoom);
  }
  return std::nullopt;
}

Result<std::vector<state::IWADEntry>> Install(const sys::Context& ctx, sys::HTTPClient& http,
                                              download::Confirmer& confirm, Manager& iwads, sys::FS& fs,
                                              const std::string& downloads_dir, const Options& opts) {
  auto releases = engines::github::List(ctx, http, opts.github_api, "freedoom", "freedoom");
  if (!releases.ok()) return Errorf("freedoom: list releases: %w", releases.error());
  if (releases->empty()) return Error::New("freedoom: no releases available");
  auto asset = PickAsset(releases->front());
  if (!asset.ok()) return asset.error();

  const std::string zip = sys::filepath::Join(downloads_dir, asset->name);
  // The digest is read first, so one that cannot be used stops the install before a directory is
  // made or the user is asked.
  auto want = download::ExpectedSha256(asset->digest);
  if (!want.ok()) return Errorf("freedoom: download: %s: %w", asset->name, want.error());
  if (Error e = fs.MkdirAll(downloads_dir, 0755); !e.ok()) return Errorf("freedoom: download: %w", e);
  if (Error e = confirm.Confirm(ctx, asset->url, kLabel, 0); !e.ok()) return Errorf("freedoom: download: %w", e);
  // An empty checksum is no error: the install goes on, and the note is the only sign of it.
  if (want->empty() && opts.notices != nullptr) {
    *opts.notices << Sprintf(
        "note: Freedoom %s publishes no checksum for %s: the download could not be verified "
        "against a published checksum\n",
        releases->front().version, asset->name);
    opts.notices->flush();
  }
  download::FileOptions fetch;
  // The download has the same ceiling as the unpacked contents further down.
  fetch.max_bytes = archive::kWADMaxBytes;
  fetch.verify = download::VerifySha256(*want, asset->name);
  if (auto got = download::FetchToFile(ctx, fs, http, asset->url, zip, fetch); !got.ok()) {
    return Errorf("freedoom: download: %w", got.error());
  }

  const std::string staging_parent = opts.temp_dir.empty() ? downloads_dir : opts.temp_dir;
  if (Error e = fs.MkdirAll(staging_parent, 0755); !e.ok()) return e;
  auto staging = fsutil::MkdirTemp(fs, staging_parent, "freedoom-staged", "freedoom-staged");
  if (!staging.ok()) return staging.error();
  // Removes the staging directory on every return below, failures included. It is declared only
  // after the directory exists, so there is something to remove.
  struct Cleanup {
    sys::FS& fs;
    std::string dir;
    ~Cleanup() { fs.RemoveAll(dir).IgnoreError(); }
  } cleanup{fs, *staging};

  archive::Limits limits;
  limits.max_bytes = archive::kWADMaxBytes;
  if (Error e = archive::UnzipFile(fs, zip, *staging, false, limits); !e.ok()) return Errorf("freedoom: unzip: %w", e);

  std::map<std::string, std::string> found;  // lower-cased base name -> path
  Error walked = sys::Walk(fs, *staging, [&](const std::string& path, bool is_dir) -> Error {
    if (is_dir) return Error();
    const std::string base = strs::ToLower(sys::filepath::Base(path));
    for (const char* want : kWADs) {
      // Folders inside the zip do not matter, only the base name. If two folders hold the same
      // name, the one walked last wins.
      if (base == want) found[base] = path;
    }
    return Error();
  });
  if (!walked.ok()) return Errorf("freedoom: walk: %w", walked);
  if (found.empty()) return Error::New("freedoom: no freedoom1.wad/freedoom2.wad found in release zip");

  std::vector<state::IWADEntry> imported;
  // Going through kWADs rather than the map fixes the order of the result, and a zip with just one
  // of the two is accepted.
  for (const char* name : kWADs) {
    auto it = found.find(name);
    if (it == found.end()) continue;
    // The source is not recorded because it lies in the staging directory, which is about to go.
    // Allowing the same contents skips the manager's refusal of a file already registered under
    // another name.
    auto entry = iwads.Import(it->second, {.record_source = false, .allow_same_contents = true});
    if (!entry.ok()) return Errorf("freedoom: import %s: %w", name, entry.error());
    imported.push_back(*entry);
  }
  return imported;
}

}  // namespace gorvik::iwads::freedoom
