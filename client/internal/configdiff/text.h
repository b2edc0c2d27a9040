// Reading engine configuration files as players have them, and comparing and
// printing their values the way the engines hold them.
#pragma once

#include <string>
#include <string_view>

namespace gorvik::configdiff {

// Calls fn(line) for each line of data, without its ending. A line ends at a
// line feed, a carriage return followed by a line feed, or a lone carriage
// return; a UTF-8 byte-order mark at the start is not part of the first
// line. Lines may be of any length. fn returns false to stop.
template <class Fn>
void EachLine(std::string_view data, Fn fn) {
  if (data.substr(0, 3) == "\xEF\xBB\xBF") data.remove_prefix(3);
  while (!data.empty()) {
    const std::size_t end = data.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      fn(data);
      return;
    }
    if (!fn(data.substr(0, end))) return;
    std::size_t next = end + 1;
    if (data[end] == '\r' && next < data.size() && data[next] == '\n') ++next;
    data.remove_prefix(next);
  }
}

// How a number is read where both engines differ: DSDA-Doom reads a leading
// zero as octal (as C's strtol does), GZDoom as a decimal digit.
enum class LeadingZero { kOctal, kDecimal };

// Whether two configuration values hold the same setting: the same text, or
// both numbers of equal value (integers in any base the engine reads them
// in, real numbers as the 32-bit floats the engines keep them in), or the
// same quoted text with and without its quotes.
bool SameValue(std::string_view a, std::string_view b, LeadingZero zero);

// s made safe to print on one line: control characters, and bytes that are
// not UTF-8 (a Latin-1 file, say), as escapes.
std::string Printable(std::string_view s);

}  // namespace gorvik::configdiff
