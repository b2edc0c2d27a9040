/*
 * Cuts text at each line ending by consuming a view from the front, so no bytes are copied.
 */
#include "client/internal/engines/lines.h"

namespace gorvik::engines {

std::vector<RawLine> LinesOf(std::string_view data) {
  std::vector<RawLine> out;
  while (!data.empty()) {
    const std::size_t end = data.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      out.push_back({data, ""});
      break;
    }
    std::size_t next = end + 1;
    // "a\r\nb" gives "a" with a two-byte ending, not an extra empty line.
    if (data[end] == '\r' && next < data.size() && data[next] == '\n') ++next;
    out.push_back({data.substr(0, end), data.substr(end, next - end)});
    data.remove_prefix(next);
  }
  return out;
}

}  // namespace gorvik::engines
