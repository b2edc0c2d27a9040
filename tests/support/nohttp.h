// NoHTTP: the HTTP seam for tests that must not reach the network; every
// request fails.
#pragma once

#include "client/internal/sys/http.h"

namespace gorvik::sys {

class NoHTTP : public HTTPClient {
 public:
  Result<HTTPResponse> Do(const HTTPRequest&) override { return Error::New("no network in tests"); }
};

}  // namespace gorvik::sys
