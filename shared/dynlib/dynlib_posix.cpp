// POSIX: dlopen/dlsym.
#include <dlfcn.h>

#include "shared/base/format.h"
#include "shared/dynlib/dynlib.h"

namespace gorvik::dynlib {

Result<SharedLibrary> SharedLibrary::Open(const LibraryName& name) {
  // RTLD_LOCAL keeps the library's symbols out of the global scope; every
  // function is looked up through Address.
  void* h = dlopen(name.posix, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    const char* why = dlerror();
    return Errorf("%s (install the %s package)", why != nullptr ? why : name.posix, name.package);
  }
  return SharedLibrary(h, name.posix);
}

Result<void*> SharedLibrary::Address(const char* symbol) const {
  dlerror();  // clear a stale message
  void* p = dlsym(handle_, symbol);
  if (p == nullptr) return Errorf("%s: undefined symbol: %s", name_, symbol);
  return p;
}

}  // namespace gorvik::dynlib
