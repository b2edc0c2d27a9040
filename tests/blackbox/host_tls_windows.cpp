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

// Runs a host shell command in dir; waits for it when wait is set.
void hostShell(const std::string& dir, const std::string& command, bool wait) {
  std::wstring cmdline = std::wstring(kShell) + L" -c " + sys::win::QuoteArg(sys::win::Widen(command));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(kShell, cmdline.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      sys::win::Widen(dir).c_str(), &si, &pi)) {
    throw std::runtime_error("host sh: " + sys::win::Message(GetLastError()));
  }
  if (wait) WaitForSingleObject(pi.hProcess, 60000);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
}

// A loopback port nothing listens on right now.
int freePort() {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<u_short>(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  closesocket(s);
  return ok;
}

}  // namespace

bool HostTLSServer::Available() {
  return GetFileAttributesW(kShell) != INVALID_FILE_ATTRIBUTES &&
         GetFileAttributesW(L"Z:\\usr\\bin\\openssl") != INVALID_FILE_ATTRIBUTES;
}

HostTLSServer::HostTLSServer(const std::string& dir) : dir_(dir), port_(freePort()) {
  hostShell(dir_,
            "/usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
            "-addext subjectAltName=DNS:localhost -keyout key.pem -out cert.pem >openssl.log 2>&1",
            true);
  if (testsupport::ReadFileOrEmpty(sys::filepath::Join(dir_, "cert.pem")).empty()) {
    throw std::runtime_error("openssl made no certificate: " +
                             testsupport::ReadFileOrEmpty(sys::filepath::Join(dir_, "openssl.log")));
  }
  // Stopped by the destructor, or after two minutes at the latest.
  hostShell(dir_,
            "echo $$ >server.pid; exec /usr/bin/timeout 120 /usr/bin/openssl s_server -quiet -WWW -accept "
            "127.0.0.1:" +
                std::to_string(port_) + " -cert cert.pem -key key.pem </dev/null >server.log 2>&1",
            false);
  for (int i = 0; i < 200 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!accepts(port_)) throw std::runtime_error("openssl s_server did not start");
}

HostTLSServer::~HostTLSServer() {
  if (trusted_) CertDeleteCertificateFromStore(static_cast<PCCERT_CONTEXT>(trusted_));
  try {
    hostShell(dir_, "kill \"$(cat server.pid)\" 2>/dev/null", true);
  } catch (const std::exception&) {
    // The server ends on its own within two minutes.
  }
}

std::string HostTLSServer::URL(const std::string& path) const {
  return "https://localhost:" + std::to_string(port_) + path;
}

void HostTLSServer::TrustForCurrentUser() {
  const std::string pem = testsupport::ReadFileOrEmpty(sys::filepath::Join(dir_, "cert.pem"));
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr)) {
    throw std::runtime_error("cert.pem is not PEM");
  }
  std::string der(size, '\0');
  CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                       reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!root) throw std::runtime_error("cannot open the current user's root store");
  PCCERT_CONTEXT added = nullptr;
  const BOOL ok = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                   size, CERT_STORE_ADD_REPLACE_EXISTING, &added);
  CertCloseStore(root, 0);
  if (!ok) throw std::runtime_error("cannot add the certificate: " + sys::win::Message(GetLastError()));
  trusted_ = added;
}

}  // namespace gorvik::blackbox
