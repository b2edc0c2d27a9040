// Shared libraries opened at run time: the loader lives in shared/dynlib;
// the client's components name it as part of the platform layer.
#pragma once

#include "shared/dynlib/dynlib.h"

namespace gorvik::platform {

using dynlib::Binder;
using dynlib::LibraryName;
using dynlib::LoadOnce;
using dynlib::LoadTable;
using dynlib::SharedLibrary;

}  // namespace gorvik::platform
