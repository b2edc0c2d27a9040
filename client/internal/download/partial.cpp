#include "client/internal/download/partial.h"

#include <nlohmann/json.hpp>

#include "client/internal/fsutil/fsutil.h"
#include "shared/base/format.h"

namespace gorvik::download {

std::string PartPath(const std::string& dest) { return dest + ".part"; }
std::string PartMetaPath(const std::string& dest) { return dest + ".part.json"; }

namespace {
std::string PartLockPath(const std::string& dest) { return dest + ".part.lock"; }
}  // namespace

Result<std::unique_ptr<sys::Lock>> LockPartial(sys::FS& fs, const std::string& dest) {
  for (int attempt = 0;; ++attempt) {
    auto lock = fs.LockFile(PartLockPath(dest));
    if (!lock.ok() || fs.Stat(PartLockPath(dest)).ok()) return lock;
    if (attempt == 10) return Errorf("lock %s: removed each time it was taken", PartLockPath(dest));
  }
}

std::optional<Partial> LoadPartial(sys::FS& fs, const std::string& dest, const std::string& url) {
  auto text = fs.ReadFile(PartMetaPath(dest));
  auto info = fs.Stat(PartPath(dest));
  if (!text.ok() || !info.ok() || info->is_dir) return std::nullopt;
  const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto text_of = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Partial p;
  p.url = text_of("url");
  p.etag = text_of("etag");
  p.last_modified = text_of("last_modified");
  auto got = j.find("received");
  p.received = got != j.end() && got->is_number_integer() ? got->get<std::int64_t>() : -1;
  if (p.url != url || (p.etag.empty() && p.last_modified.empty())) return std::nullopt;
  // The record is written before the bytes it counts: the file may hold
  // more (a kill after it was written), never fewer.
  if (p.received < 0 || info->size < p.received) return std::nullopt;
  p.received = info->size;
  return p;
}

Error SavePartial(sys::FS& fs, const std::string& dest, const Partial& p) {
  const nlohmann::json j = {
      {"url", p.url}, {"etag", p.etag}, {"last_modified", p.last_modified}, {"received", p.received}};
  // Validators are the server's text: bytes that are not UTF-8 are replaced
  // (the changed validator then only makes the next fetch start over).
  return fsutil::ReplaceFile(fs, PartMetaPath(dest), j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                             0600);
}

void RemovePartial(sys::FS& fs, const std::string& dest) {
  fs.Remove(PartPath(dest)).IgnoreError();
  fs.Remove(PartMetaPath(dest)).IgnoreError();
}

void DropPartialLock(sys::FS& fs, const std::string& dest) { fs.Remove(PartLockPath(dest)).IgnoreError(); }

}  // namespace gorvik::download
