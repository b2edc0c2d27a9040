#include "client/internal/fsutil/fsutil.h"

namespace gorvik::fsutil {

Error CopyContents(sys::File& from, sys::File& to) {
  std::string buf(1 << 20, '\0');
  for (;;) {
    auto n = from.Read(buf.data(), buf.size());
    if (!n.ok()) return n.error();
    if (*n == 0) return Error();
    if (Error err = to.Write(std::string_view(buf.data(), *n)); !err.ok()) return err;
  }
}

}  // namespace gorvik::fsutil
