// Reading a gzip-compressed file (no archive inside) as a stream of bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "client/internal/sys/fs.h"
#include "shared/base/error.h"

namespace gorvik::archive {

// Decompresses the gzip file at path and hands the bytes to sink in chunks;
// an error sink returns stops the reading and is returned. More than
// max_bytes of decompressed data (zero: no cap) fails with "gzip: <path>:
// more than <n> bytes decompressed"; a damaged stream with "gzip: <path>:
// <reason>".
Error GunzipFile(sys::FS& fs, const std::string& path, std::int64_t max_bytes,
                 const std::function<Error(std::string_view)>& sink);

}  // namespace gorvik::archive
