/*
 * Finds a list of recommended WADs by trying the server, then the cache file, then the built-in
 * text, and reports which one answered. Server and cache bodies both go through Decode, so cached
 * items are validated again on every read. A good server answer is saved for later runs before it
 * is returned. Failures on the way are logged and lead to the next source; only a failure of the
 * built-in list reaches the caller.
 */
#include "client/internal/recommended/recommended.h"

#include "client/internal/fsutil/fsutil.h"
#include "client/internal/httpauth/httpauth.h"
#include "client/internal/sys/filepath.h"
#include "shared/base/format.h"

namespace gorvik::recommended {

Result<std::vector<wadmeta::Entry>> Catalog() {
  auto entries = wadmeta::ParseTOML(kCatalogTOML);
  if (!entries.ok()) return Errorf("recommended: %w", entries.error());
  return entries;
}

void Provider::Logf(const std::string& line) const {
  // Calling an empty std::function would throw, and log is optional.
  if (log) log(line);
}

Result<std::vector<wadmeta::WAD>> Provider::Decode(std::string_view body) const {
  auto items = wadmeta::DecodeWADsResponse(body);
  if (!items.ok()) return Errorf("recommended: decode catalog: %w", items.error());
  std::vector<wadmeta::WAD> out;
  for (const Result<wadmeta::WAD>& item : *items) {
    // An installable item has to pass the full check, a discovery-only one just the check of its
    // metadata. An item that could not be decoded brings its own error.
    Error err = item.ok()
                    ? (item->installable ? wadmeta::Validate(item->entry) : wadmeta::ValidateMetadata(item->entry))
                    : item.error();
    if (!err.ok()) {
      Logf(Sprintf("recommended: skipping catalog entry: %v", err));
      continue;
    }
    out.push_back(item.value());
  }
  // A list whose items were all rejected counts as a failure, so Entries turns to the cache
  // instead of overwriting it with nothing. A list that was empty from the start is a valid
  // answer.
  if (!items->empty() && out.empty()) return Error::New("recommended: no valid entries in catalog payload");
  return out;
}

Result<std::vector<wadmeta::WAD>> Provider::Fetch(const sys::Context& ctx) const {
  if (catalog_url.empty()) return Error::New("recommended: no server configured");
  // Checked before the request is built, so a refused address is never contacted.
  if (Error err = httpauth::CheckHTTPS(catalog_url); !err.ok()) return Errorf("recommended: %w", err);
  sys::HTTPRequest req;
  req.url = catalog_url;
  req.ctx = ctx;
  // A negative timeout also falls back to 5 seconds.
  req.timeout = timeout.count() > 0 ? timeout : std::chrono::seconds(5);
  req.max_body_bytes = kMaxPayload;
  // Every hop keeps the https rule: an entry's sha256 is only as good as the
  // address that sent it.
  req.check_redirect = [](const std::string& next) { return httpauth::CheckHTTPS(next); };
  auto resp = http->Do(req);
  if (!resp.ok()) return Errorf("recommended: fetch catalog: %w", resp.error());
  if (resp->status != 200)
    return Errorf("recommended: fetch catalog: unexpected status %s", sys::StatusLine(resp->status));
  return Decode(resp->body);
}

Result<std::vector<wadmeta::WAD>> Provider::ReadCache() const {
  auto bytes = fs->ReadFile(cache_path);
  if (!bytes.ok()) return Errorf("recommended: read cache: %w", bytes.error());
  // Items keep "installable" exactly as the server sent it.
  return Decode(*bytes);
}

void Provider::WriteCache(const std::vector<wadmeta::WAD>& wads) const {
  if (Error err = fs->MkdirAll(sys::filepath::Dir(cache_path), 0755); !err.ok()) {
    // Failures here are only logged, since the caller already holds a good list.
    return Logf(Sprintf("recommended: create cache dir: %v", err));
  }
  if (Error err = fsutil::WriteFileAtomic(*fs, cache_path, wadmeta::EncodeWADsResponse(wads), 0644); !err.ok()) {
    Logf(Sprintf("recommended: write cache: %v", err));
  }
}

Result<Provider::Listing> Provider::Entries(const sys::Context& ctx) const {
  auto got = Fetch(ctx);
  if (got.ok()) {
    // Must come before the move below, which empties the list.
    WriteCache(*got);
    return Listing{.wads = std::move(*got), .source = "server"};
  }
  Logf(Sprintf("recommended: server catalog unavailable: %v", got.error()));
  auto cached = ReadCache();
  if (cached.ok()) return Listing{.wads = std::move(*cached), .source = "cache"};
  Logf(Sprintf("recommended: catalog cache unusable: %v", cached.error()));
  auto builtin = Catalog();
  if (!builtin.ok()) return builtin.error();
  Listing l{.wads = {}, .source = "embedded"};
  // Catalog yields bare entries without an installable flag, so it is set here.
  for (wadmeta::Entry& e : *builtin) l.wads.push_back(wadmeta::WAD{.entry = std::move(e), .installable = true});
  return l;
}

}  // namespace gorvik::recommended
