#include "client/internal/httpclient/winhttp_message_windows.h"

#include <winhttp.h>

#include "client/internal/sys/wide_windows.h"

namespace gorvik::httpclient {
namespace {

struct Known {
  DWORD code;
  const char* text;
};

// The module's texts are terse ("the server name or address could not be
// resolved" at best; Wine has none), and those of the common failures should
// say what to check.
constexpr Known kKnown[] = {
    {.code = ERROR_WINHTTP_TIMEOUT, .text = "the server did not answer in time"},
    {.code = ERROR_WINHTTP_NAME_NOT_RESOLVED,
     .text = "the server name could not be resolved (check the address and the network connection)"},
    {.code = ERROR_WINHTTP_CANNOT_CONNECT,
     .text = "could not connect to the server (connection refused or unreachable)"},
    {.code = ERROR_WINHTTP_CONNECTION_ERROR, .text = "the connection to the server was reset"},
    {.code = ERROR_WINHTTP_OPERATION_CANCELLED, .text = "the request was cancelled"},
    {.code = ERROR_WINHTTP_INVALID_URL, .text = "the address is not a valid URL"},
    {.code = ERROR_WINHTTP_UNRECOGNIZED_SCHEME, .text = "the address's scheme is not http or https"},
    {.code = ERROR_WINHTTP_INVALID_SERVER_RESPONSE, .text = "the server's answer is not valid HTTP"},
    {.code = ERROR_WINHTTP_SECURE_FAILURE, .text = "the server's certificate could not be verified"},
    {.code = ERROR_WINHTTP_SECURE_CHANNEL_ERROR, .text = "a secure (TLS) connection to the server could not be set up"},
    {.code = ERROR_WINHTTP_SECURE_INVALID_CA,
     .text = "the server's certificate is signed by an authority this system does not trust"},
    {.code = ERROR_WINHTTP_SECURE_CERT_CN_INVALID, .text = "the server's certificate is for another host name"},
    {.code = ERROR_WINHTTP_SECURE_CERT_DATE_INVALID,
     .text = "the server's certificate has expired or is not valid yet"},
    {.code = ERROR_WINHTTP_SECURE_INVALID_CERT, .text = "the server's certificate is invalid"},
    {.code = ERROR_WINHTTP_SECURE_CERT_REVOKED, .text = "the server's certificate has been revoked"},
    {.code = ERROR_WINHTTP_SECURE_CERT_REV_FAILED,
     .text = "the server's certificate could not be checked for revocation"},
    {.code = ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, .text = "the server asks for a client certificate"},
};

}  // namespace

std::string WinHTTPMessage(DWORD code) {
  for (const Known& k : kKnown) {
    if (k.code == code) return k.text;
  }
  if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_LAST) return sys::win::Message(code);
  // WinHTTP's own texts live in winhttp.dll, not in the system table.
  wchar_t* buf = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                     GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out = n > 0 ? sys::win::Narrow(std::wstring_view(buf, n)) : "";
  LocalFree(buf);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
  if (!out.empty()) return out;
  return "WinHTTP error " + std::to_string(code) + " (no description available)";
}

}  // namespace gorvik::httpclient
