// The text of a WinHTTP error code.
#pragma once

#include <windows.h>

#include <string>

namespace gorvik::httpclient {

// A short text of its own for the failures players meet (name resolution,
// refused connections, timeouts, certificates), else winhttp.dll's own
// message, else the system's; never a bare number while any text exists.
std::string WinHTTPMessage(DWORD code);

}  // namespace gorvik::httpclient
