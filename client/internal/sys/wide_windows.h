// UTF-8 inside, UTF-16 at the Windows API: conversions and error texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace gorvik::sys::win {

// UTF-8 to UTF-16 (invalid bytes become U+FFFD).
std::wstring Widen(std::string_view s);
// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD).
std::string Narrow(std::wstring_view s);
// A path for the wide file functions: "/" becomes "\", and a long absolute
// path gets the "\\?\" prefix that lifts the 260-character limit.
std::wstring WidePath(std::string_view path);
// One argument quoted for a command line, by the rules CommandLineToArgvW
// and the C runtime split it with: backslashes are literal except before a
// double quote.
std::wstring QuoteArg(const std::wstring& arg);
// The system's text for an error code, without the trailing period and line
// break, first letter in lower case ("the system cannot find the file specified").
std::string Message(DWORD code);

}  // namespace gorvik::sys::win
