// A configuration file as its lines, each with the ending it had, so a file
// laid over keeps its form (LF, CRLF or CR) byte for byte.
#pragma once

#include <string_view>
#include <vector>

namespace gorvik::engines {

struct RawLine {
  std::string_view text;    // without its ending
  std::string_view ending;  // "\n", "\r\n", "\r" or "" (the last line)
};

// The lines of data; views into it.
std::vector<RawLine> LinesOf(std::string_view data);

}  // namespace gorvik::engines
