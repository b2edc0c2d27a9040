#include "client/internal/sys/fs.h"

namespace gorvik::sys {

Result<std::unique_ptr<Lock>> FS::LockFile(const std::string& path) { return LockFileOS(path); }

}  // namespace gorvik::sys
