// Loading a stored TOML record: one pipeline for every record kept in a file
// (read, parse, refuse a newer schema, decode), so each reports its failures
// the same way.
#pragma once

#include <string>
#include <string_view>

#include "client/internal/sys/fs.h"
#include "shared/base/format.h"
#include "shared/base/result.h"
#include "shared/tomlx/tomlx.h"

namespace gorvik::fsutil {

// Reads and parses the TOML file at path. A file whose integer
// schema_version is newer than newest is refused before its contents are
// read, since its keys may mean something else. Errors read
// "<what> <path>: <cause>"; a missing file's error answers sys::IsNotExist.
Result<toml::table> ReadRecord(sys::FS& fs, const std::string& path, std::string_view what, long long newest);

// ReadRecord, then decode (a callable from const toml::table& to Result<T>);
// a decoding error reads "<what> <path>: <cause>" too.
template <typename T, typename Decode>
Result<T> LoadRecord(sys::FS& fs, const std::string& path, std::string_view what, long long newest,
                     const Decode& decode) {
  auto doc = ReadRecord(fs, path, what, newest);
  if (!doc.ok()) return doc.error();
  Result<T> got = decode(*doc);
  if (!got.ok()) return Errorf("%s %s: %w", what, path, got.error());
  return got;
}

}  // namespace gorvik::fsutil
