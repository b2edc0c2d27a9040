// Windows: LoadLibraryW/GetProcAddress, from the program's own directory and
// the system directory only (never the current directory).
#include <windows.h>

#include <string>

#include "shared/base/format.h"
#include "shared/dynlib/dynlib.h"

namespace gorvik::dynlib {
namespace {

std::wstring Widen(const char* s) {
  std::wstring out;
  // Going through unsigned char prevents sign extension: where char is signed, byte 0xE9 would
  // otherwise widen to 0xFFE9.
  for (; *s != '\0'; ++s) out += static_cast<wchar_t>(static_cast<unsigned char>(*s));  // DLL names are ASCII
  return out;
}

// With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in buf,
// hence the cast of &buf. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
// passed. A code without a text gives, for example, "error 126". The trailing full stop and line
// break are stripped so that Open can continue the sentence after it.
std::string SystemMessage(DWORD code) {
  char* buf = nullptr;
  const DWORD n =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<char*>(&buf), 0, nullptr);
  std::string out = n > 0 ? std::string(buf, n) : "error " + std::to_string(code);
  // Freed only after out has copied the text; LocalFree accepts the null left when no message was
  // found.
  LocalFree(buf);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) out.pop_back();
  return out;
}

}  // namespace

Result<SharedLibrary> SharedLibrary::Open(const LibraryName& name) {
  HMODULE h = LoadLibraryExW(Widen(name.windows).c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (h == nullptr)
    return Errorf("%s: %s (reinstall gorvik: the file belongs beside gorvik.exe)", name.windows,
                  SystemMessage(GetLastError()));
  return SharedLibrary(reinterpret_cast<void*>(h), name.windows);
}

Result<void*> SharedLibrary::Address(const char* symbol) const {
  FARPROC p = GetProcAddress(static_cast<HMODULE>(handle_), symbol);
  if (p == nullptr) return Errorf("%s: undefined symbol: %s", name_, symbol);
  // The function's type is lost here; Bind casts the address back to the type of the caller's
  // pointer.
  return reinterpret_cast<void*>(p);
}

}  // namespace gorvik::dynlib
