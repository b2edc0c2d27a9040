// The process environment through the wide-character calls, as UTF-8.
#include "client/internal/sys/clock.h"
#include "client/internal/sys/wide_windows.h"

namespace gorvik::sys {
namespace {
class OSEnv : public Env {
 public:
  std::string Get(const std::string& name) const override {
    const std::wstring wname = win::Widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
      const DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
      // Zero covers an unset variable and an empty value alike; both read as "".
      if (n == 0) return "";
      // A value that fits returns its length without the terminator, otherwise the size needed
      // with it: 300 characters give 301, then 300 after the resize.
      if (n < value.size()) return win::Narrow(std::wstring_view(value.data(), n));
      value.resize(n);
    }
  }
};
}  // namespace

std::unique_ptr<Env> NewOSEnv() { return std::make_unique<OSEnv>(); }

}  // namespace gorvik::sys
