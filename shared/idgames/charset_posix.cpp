// The detector on Linux: uchardet guesses the character set (opened at the
// first use; without it there is no guess) and iconv converts from it.
#include <iconv.h>
#include <uchardet/uchardet.h>

#include <cerrno>

#include "shared/base/strings.h"
#include "shared/dynlib/dynlib.h"
#include "shared/idgames/charset.h"

namespace gorvik::idgames::charset {
namespace {

struct UchardetAPI {
  decltype(&::uchardet_new) uchardet_new = nullptr;
  decltype(&::uchardet_delete) uchardet_delete = nullptr;
  decltype(&::uchardet_handle_data) uchardet_handle_data = nullptr;
  decltype(&::uchardet_data_end) uchardet_data_end = nullptr;
  decltype(&::uchardet_get_charset) uchardet_get_charset = nullptr;
};

constexpr dynlib::LibraryName kLibUchardet{"libuchardet.so.0", "", "libuchardet0"};

#define GORVIK_BIND(fn) bind(u.fn, #fn)
void Fill(dynlib::Binder& bind, UchardetAPI& u) {
  GORVIK_BIND(uchardet_new);
  GORVIK_BIND(uchardet_delete);
  GORVIK_BIND(uchardet_handle_data);
  GORVIK_BIND(uchardet_data_end);
  GORVIK_BIND(uchardet_get_charset);
}
#undef GORVIK_BIND

Result<UchardetAPI> LoadUchardet() { return dynlib::LoadTable<UchardetAPI>(kLibUchardet, Fill); }

// The name uchardet gives text's character set ("" when it has none).
std::string Guess(std::string_view text) {
  auto api = dynlib::LoadOnce<UchardetAPI, LoadUchardet>();
  if (!api.ok()) return "";
  const UchardetAPI& u = **api;
  uchardet_t ud = u.uchardet_new();
  if (ud == nullptr) return "";
  std::string name;
  if (u.uchardet_handle_data(ud, text.data(), text.size()) == 0) {
    u.uchardet_data_end(ud);
    const char* got = u.uchardet_get_charset(ud);
    name = got != nullptr ? got : "";
  }
  u.uchardet_delete(ud);
  return name;
}

// text converted from charset to UTF-8; nullopt when iconv does not know
// the set or a byte is not valid in it.
std::optional<std::string> Convert(std::string_view text, const std::string& from) {
  iconv_t cd = ::iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buf[4096];
  char* in = const_cast<char*>(text.data());  // iconv's signature; the input is not written
  std::size_t in_left = text.size();
  bool ok = true;
  while (in_left > 0) {
    char* o = buf;
    std::size_t o_left = sizeof buf;
    const std::size_t rc = ::iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf, sizeof buf - o_left);
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  ::iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> DetectorGuess(std::string_view text) {
  const std::string name = strs::ToUpper(Guess(text));
  if (name.empty() || name == "ASCII" || name == "UTF-8") return std::nullopt;
  return Convert(text, name);
}

}  // namespace gorvik::idgames::charset
