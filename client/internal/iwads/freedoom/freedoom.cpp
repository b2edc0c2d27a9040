#include "client/internal/iwads/freedoom/freedoom.h"

#include <filesystem>
#include <map>

#include "client/internal/archive/archive.h"
#include "client/internal/engines/common/fetch.h"
#include "client/internal/engines/github/github.h"
#include "client/internal/httpclient/progress.h"
#include "client/internal/sys/filepath.h"
#include "client/internal/upstream/url.h"
#include "shared/base/format.h"
#include "shared/base/strings.h"
#include "shared/digest/digest.h"

namespace gorvik::iwads::freedoom {
namespace {

constexpr char kLabel[] = "Freedoom IWAD";
constexpr const char* kWADs[] = {"freedoom1.wad", "freedoom2.wad"};

struct StandIn {
  std::string_view commercial;
  std::string_view freedoom;
};

const StandIn kStandIns[] = {
    {"DOOM", "FREEDOOM1"},  {"DOOM1", "FREEDOOM1"}, {"ULTIMATE", "FREEDOOM1"},
    {"DOOM2", "FREEDOOM2"}, {"TNT", "FREEDOOM2"},   {"PLUTONIA", "FREEDOOM2"},
};

Result<engines::Asset> pickAsset(const engines::Release& rel) {
  for (const auto& a : rel.Assets) {
    const std::string lower = strs::ToLower(a.Name);
    if (!strs::HasPrefix(lower, "freedoom-") || !strs::HasSuffix(lower, ".zip")) continue;
    // The name becomes a file name in the downloads directory.
    if (a.Name != sys::filepath::Base(a.Name) || strs::Contains(a.Name, "/") || strs::Contains(a.Name, "\\")) {
      return Errorf("freedoom: asset name %q is not a plain file name", a.Name);
    }
    return a;
  }
  return Error::New("freedoom: latest release has no freedoom-<version>.zip asset");
}

// Streams url into a temporary file beside dest, checks it against digest
// and renames it over dest. A failure removes the temporary file and leaves
// dest as it was.
Error downloadTo(const sys::Context& ctx, sys::HTTPClient& http, sys::FS& fs, const std::string& url,
                 const std::string& digest_text, const std::string& dest) {
  if (Error e = upstream::CheckDownloadURL(url)) return e;
  auto want = engines::common::ExpectedSha256(digest_text);
  if (!want) return want.error();

  auto tmp = fs.CreateTemp(sys::filepath::Dir(dest), sys::filepath::Base(dest) + ".part-*");
  if (!tmp) return tmp.error();
  std::unique_ptr<sys::File> out = std::move(*tmp);
  const std::string tmp_name = out->Name();
  bool open = true;
  auto fail = [&](Error e) {
    if (open) (void)out->Close();
    (void)fs.Remove(tmp_name);
    return e;
  };

  digest::Sha256 hash;
  httpclient::ProgressLine progress;
  sys::HTTPRequest req;
  req.url = url;
  req.ctx = ctx;
  req.progress = progress.Callback();
  req.check_redirect = [](const std::string& next) { return upstream::CheckDownloadURL(next); };
  req.body_sink = [&](std::string_view chunk) {
    hash.Update(chunk);
    return out->Write(chunk);
  };
  auto resp = http.Do(req);
  progress.Done();
  if (!resp) return fail(resp.error());
  if (resp->status < 200 || resp->status > 299) return fail(Errorf("HTTP %d", resp->status));
  const std::string got = hash.HexFinal();
  if (!want->empty() && got != *want) {
    return fail(Errorf("%s: %w", sys::filepath::Base(dest), engines::common::digestMismatch(*want, got)));
  }
  open = false;
  if (Error e = out->Close()) return fail(e);
  if (Error e = fs.Chmod(tmp_name, 0644)) return fail(e);
  if (Error e = fs.Rename(tmp_name, dest)) return fail(e);
  return Error();
}

std::string systemTempDir() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  return ec ? std::string(".") : p.string();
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
  if (!releases) return Errorf("freedoom: list releases: %w", releases.error());
  if (releases->empty()) return Error::New("freedoom: no releases available");
  auto asset = pickAsset(releases->front());
  if (!asset) return asset.error();

  const std::string zip = sys::filepath::Join(downloads_dir, asset->Name);
  if (Error e = fs.MkdirAll(downloads_dir, 0755)) return Errorf("freedoom: download: %w", e);
  if (Error e = confirm.Confirm(ctx, asset->URL, kLabel, 0)) return Errorf("freedoom: download: %w", e);
  if (Error e = downloadTo(ctx, http, fs, asset->URL, asset->Digest, zip)) return Errorf("freedoom: download: %w", e);

  auto staging = fs.MkdirTemp(opts.temp_dir.empty() ? systemTempDir() : opts.temp_dir, "freedoom-staged-*");
  if (!staging) return staging.error();
  struct Cleanup {
    sys::FS& fs;
    std::string dir;
    ~Cleanup() { (void)fs.RemoveAll(dir); }
  } cleanup{fs, *staging};

  if (Error e = archive::UnzipFile(fs, zip, *staging, false)) return Errorf("freedoom: unzip: %w", e);

  std::map<std::string, std::string> found;  // lower-cased base name -> path
  Error walked = sys::Walk(fs, *staging, [&](const std::string& path, bool is_dir) -> Error {
    if (is_dir) return Error();
    const std::string base = strs::ToLower(sys::filepath::Base(path));
    for (const char* want : kWADs) {
      if (base == want) found[base] = path;
    }
    return Error();
  });
  if (walked) return Errorf("freedoom: walk: %w", walked);
  if (found.empty()) return Error::New("freedoom: no freedoom1.wad/freedoom2.wad found in release zip");

  std::vector<state::IWADEntry> imported;
  for (const char* name : kWADs) {
    auto it = found.find(name);
    if (it == found.end()) continue;
    auto entry = iwads.Import(it->second);
    if (!entry) return Errorf("freedoom: import %s: %w", name, entry.error());
    imported.push_back(*entry);
  }
  return imported;
}

}  // namespace gorvik::iwads::freedoom
