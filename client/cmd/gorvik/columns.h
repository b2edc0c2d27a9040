// Aligned columns for listings: cells separated by tabs, each column as wide
// as its widest cell (in columns on screen) plus two spaces; a line ends
// without padding.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "shared/base/error.h"

namespace gorvik::cmd {

class Columns {
 public:
  // Adds text; every line feed ends a row and every tab ends a cell.
  void Write(std::string_view text);
  // Writes the rows gathered so far, aligned, and forgets them.
  Error Flush(std::ostream& out);

 private:
  std::vector<std::vector<std::string>> rows_;
  std::vector<std::string> row_;
  std::string cell_;
};

}  // namespace gorvik::cmd
