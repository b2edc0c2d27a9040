/*
 * Runs a short-lived HTTPS server on loopback for a Windows program under Wine, using the host's
 * own sh and openssl through drive Z:. The constructor picks a port, has a one-day certificate for
 * localhost made, starts openssl s_server and returns once the port accepts. Host commands cannot
 * be waited for, so files in one folder carry their status, logs, process id and certificate back.
 * The certificate enters the user's root store only on request, and the destructor takes it out
 * again.
 */
#include "tests/blackbox/host_tls_windows.h"

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <chrono>
#include <stdexcept>
#include <thread>

#include "client/internal/sys/filepath.h"
#include "client/internal/sys/wide_windows.h"
#include "tests/support/tempdir.h"

namespace gorvik::blackbox {
namespace {

constexpr wchar_t kShell[] = L"Z:\\bin\\sh";

// Starts a host shell command in dir. (Wine does not wait for host
// programs: a command that must finish writes a file the caller waits for.)
void HostShell(const std::string& dir, const std::string& command) {
  // The shell's path is given twice because the first word of the command line becomes argv[0];
  // quoting keeps the command one argument for -c. CreateProcessW may write into the buffer, hence
  // a local string.
  std::wstring cmdline = std::wstring(kShell) + L" -c " + sys::win::QuoteArg(sys::win::Widen(command));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(kShell, cmdline.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      sys::win::Widen(dir).c_str(), &si, &pi)) {
    throw std::runtime_error("host sh: " + sys::win::Message(GetLastError()));
  }
  // Closing the handles does not end the process; nobody waits on it.
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
}

// A loopback port nothing listens on right now.
int FreePort() {
  // The sockets in Accepts rely on this too: the constructor calls FreePort first.
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  // The port in a is still 0, so the system picks a free one, which getsockname then reads back.
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);
  return ntohs(a.sin_port);
}

bool Accepts(int port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<u_short>(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  closesocket(s);
  return ok;
}

// Adds the DER certificate to the current user's root store, or removes it;
// the store is written when it is closed.
bool ChangeRootStore(const std::string& der, bool add) {
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!root) return false;
  BOOL ok = FALSE;
  if (add) {
    ok = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                          static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  } else if (PCCERT_CONTEXT cert = CertCreateCertificateContext(
                 X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()))) {
    if (PCCERT_CONTEXT found =
            CertFindCertificateInStore(root, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr)) {
      // Deleting frees found whether or not it succeeds, so only cert is left to free.
      ok = CertDeleteCertificateFromStore(found);
    }
    CertFreeCertificateContext(cert);
  }
  CertCloseStore(root, 0);
  return ok;
}

}  // namespace

bool HostTLSServer::Available() {
  return GetFileAttributesW(kShell) != INVALID_FILE_ATTRIBUTES &&
         GetFileAttributesW(L"Z:\\usr\\bin\\openssl") != INVALID_FILE_ATTRIBUTES;
}

HostTLSServer::HostTLSServer(const std::string& dir) : dir_(dir), port_(FreePort()) {
  // req.status is written after openssl has ended, so once it has text the key and the certificate
  // are finished.
  HostShell(
      dir_,
      "/usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
      "-addext subjectAltName=DNS:localhost -keyout key.pem -out cert.pem >openssl.log 2>&1; echo $? >req.status");
  const std::string status = sys::filepath::Join(dir_, "req.status");
  // At most 1200 waits of 50 ms, one minute.
  for (int i = 0; i < 1200 && testsupport::ReadFileOrEmpty(status).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (testsupport::ReadFileOrEmpty(status) != "0\n") {
    throw std::runtime_error("openssl made no certificate: " +
                             testsupport::ReadFileOrEmpty(sys::filepath::Join(dir_, "openssl.log")));
  }
  // Stopped by the destructor, or after two minutes at the latest.
  HostShell(dir_,
            "echo $$ >server.pid; exec /usr/bin/timeout 120 /usr/bin/openssl s_server -quiet -HTTP -accept "
            "127.0.0.1:" +
                std::to_string(port_) + " -cert cert.pem -key key.pem </dev/null >server.log 2>&1");
  for (int i = 0; i < 200 && !Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!Accepts(port_)) throw std::runtime_error("openssl s_server did not start");
}

HostTLSServer::~HostTLSServer() {
  // trusted_ is set only after the certificate was added, so a store this object did not change is
  // left alone.
  if (!trusted_.empty()) ChangeRootStore(trusted_, false);
  try {
    const std::string pid = testsupport::ReadFileOrEmpty(sys::filepath::Join(dir_, "server.pid"));
    // exec kept the shell's process id, so this reaches timeout, which passes the signal on to
    // openssl.
    if (!pid.empty()) HostShell(dir_, "kill " + pid.substr(0, pid.find('\n')));
  } catch (const std::exception&) {
    // The server ends on its own within two minutes.
  }
}

std::string HostTLSServer::URL(const std::string& path) const {
  // The name has to be localhost, the only one in the certificate; path begins with a slash and
  // names a file in dir_, which s_server serves with -HTTP.
  return "https://localhost:" + std::to_string(port_) + path;
}

void HostTLSServer::TrustForCurrentUser() {
  const std::string pem = testsupport::ReadFileOrEmpty(sys::filepath::Join(dir_, "cert.pem"));
  DWORD size = 0;
  // The first call, without a buffer, only gives the decoded size; the second fills der.
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr)) {
    throw std::runtime_error("cert.pem is not PEM");
  }
  std::string der(size, '\0');
  CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                       reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
  if (!ChangeRootStore(der, true)) {
    throw std::runtime_error("cannot add the certificate: " + sys::win::Message(GetLastError()));
  }
  trusted_ = der;
}

}  // namespace gorvik::blackbox
