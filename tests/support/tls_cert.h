// A throw-away self-signed TLS certificate for loopback HTTPS servers.
#pragma once

#include <string>

namespace gorvik::testsupport {

struct TLSCert {
  std::string cert_file;  // PEM certificate (also the CA file a client trusts)
  std::string key_file;   // PEM private key
};

// Writes a fresh self-signed certificate and key into dir ("cert.pem",
// "key.pem"), valid for localhost, 127.0.0.1, 127.0.0.2 and ::1 for a day.
TLSCert MakeSelfSignedCert(const std::string& dir);

}  // namespace gorvik::testsupport
