#include "client/cmd/gorvik/columns.h"

#include <algorithm>
#include <ostream>

#include "shared/base/utf8.h"

namespace gorvik::cmd {
namespace {

// Columns on a terminal: East Asian wide characters count two, combining
// marks none, anything else (an invalid byte too) one.
std::size_t Width(std::string_view s) {
  std::size_t width = 0;
  strs::EachCodePoint(
      s,
      [&](utf8proc_int32_t cp, std::string_view) {
        width += static_cast<std::size_t>(std::max(0, utf8proc_charwidth(cp)));
      },
      [&](char) { ++width; });
  return width;
}

}  // namespace

void Columns::Write(std::string_view text) {
  for (char c : text) {
    if (c == '\t') {
      row_.push_back(std::move(cell_));
      cell_.clear();
    } else if (c == '\n') {
      row_.push_back(std::move(cell_));
      cell_.clear();
      rows_.push_back(std::move(row_));
      row_.clear();
    } else {
      cell_ += c;
    }
  }
}

Error Columns::Flush(std::ostream& out) {
  if (!cell_.empty() || !row_.empty()) Write("\n");
  std::vector<std::size_t> widths;
  for (const auto& row : rows_) {
    // The last cell of a row is not a column.
    for (std::size_t i = 0; i + 1 < row.size(); ++i) {
      if (widths.size() <= i) widths.resize(i + 1, 0);
      widths[i] = std::max(widths[i], Width(row[i]));
    }
  }
  for (const auto& row : rows_) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) line += std::string(widths[i] - Width(row[i]) + 2, ' ');
    }
    // Empty cells at the end leave no padding behind.
    out << line.substr(0, line.find_last_not_of(' ') + 1) << '\n';
  }
  rows_.clear();
  out.flush();
  if (!out) return Error::New("write output: stream failed");
  return Error();
}

}  // namespace gorvik::cmd
