// Finding a user-named file in a directory, tolerating letter case.
#pragma once

#include <string>
#include <vector>

#include "client/internal/sys/fs.h"

namespace gorvik::namedfile {

// The file for name+ext in dir: the exact name when it exists, otherwise the
// byte-wise first entry whose name (without ext, compared case-sensitively)
// equals name under Unicode case folding. A miss wraps the not-exist error,
// and so does a name that is not a plain file name ("../x", "a/b", ".."):
// user-given names never reach outside dir.
Result<std::string> Resolve(sys::FS& fs, const std::string& dir, const std::string& name, const std::string& ext);

// Names (without ext) of the files in dir ending in ext, in byte order. A
// missing directory gives an empty list.
Result<std::vector<std::string>> List(sys::FS& fs, const std::string& dir, const std::string& ext);

}  // namespace gorvik::namedfile
