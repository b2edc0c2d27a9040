// What an interrupted download keeps to continue later: the bytes received
// in "<dest>.part" and, beside them, "<dest>.part.json" with the address, the
// server's validators and the count of bytes received.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/internal/sys/fs.h"
#include "shared/base/error.h"
#include "shared/base/result.h"

namespace gorvik::download {

struct Partial {
  std::string url;
  std::string etag;
  std::string last_modified;
  std::int64_t received = 0;
};

std::string PartPath(const std::string& dest);
std::string PartMetaPath(const std::string& dest);

// Takes the lock that lets one process at a time download into dest's
// partial file: "<dest>.part.lock", which RemovePartial removes with the
// rest. A process that waited for it and finds it gone once it holds it
// takes the new one instead. DropPartialLock removes the file while the
// lock is held, when nothing is left to resume.
Result<std::unique_ptr<sys::Lock>> LockPartial(sys::FS& fs, const std::string& dest);
void DropPartialLock(sys::FS& fs, const std::string& dest);

// The partial download of url kept for dest: nullopt when there is none,
// when it was of another address, when it has no validator to resume
// against, or when its file holds fewer bytes than recorded (received is
// then what the file holds, which is at least what was recorded).
std::optional<Partial> LoadPartial(sys::FS& fs, const std::string& dest, const std::string& url);

// Writes the record atomically.
Error SavePartial(sys::FS& fs, const std::string& dest, const Partial& p);

// Removes the partial file and its record, as far as they are there.
void RemovePartial(sys::FS& fs, const std::string& dest);

}  // namespace gorvik::download
