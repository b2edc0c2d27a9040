// An HTTPS server for the Windows black-box tests under Wine. No TLS library
// is built for Windows here, and Wine starts the build host's own programs
// as it starts Windows ones: the host's openssl makes a self-signed
// certificate for "localhost" and serves a directory ("s_server -HTTP": each
// file holds a whole HTTP response, headers and body). The
// test adds the certificate to the current user's root store, as a player's
// company or antivirus would add its own, and it is removed again at the end.
#pragma once

#include <string>

namespace gorvik::blackbox {

class HostTLSServer {
 public:
  // Whether the host's openssl can be started (only under Wine).
  static bool Available();
  // Serves the files of dir (a Windows path) on a free loopback port; each
  // file holds the whole HTTP response sent for its path.
  explicit HostTLSServer(const std::string& dir);
  ~HostTLSServer();
  HostTLSServer(const HostTLSServer&) = delete;
  HostTLSServer& operator=(const HostTLSServer&) = delete;

  // "https://localhost:<port>" + path.
  std::string URL(const std::string& path) const;
  // Adds the certificate to the current user's root store until the server
  // goes away.
  void TrustForCurrentUser();

 private:
  std::string dir_;
  int port_ = 0;
  std::string trusted_;  // the certificate (DER) added to the store
};

}  // namespace gorvik::blackbox
