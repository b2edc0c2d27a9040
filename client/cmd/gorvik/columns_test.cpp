#include "client/cmd/gorvik/columns.h"

#include <gtest/gtest.h>

#include <sstream>

namespace gorvik::cmd {
namespace {

TEST(Columns, AlignedByTheWidthOnScreen) {
  Columns cols;
  cols.Write("Name\tTitle\tEngine\n");
  cols.Write("a\t\u6771\u65b9\tdsda-doom\n");  // two wide ideographs: four columns
  cols.Write("bb\tAna\u00efs\tgzdoom\n");
  cols.Write("c\te\u0301\t-\n");  // e and a combining accent: one column
  cols.Write("d\t\t\n");          // empty cells at the end: no padding
  std::ostringstream out;
  ASSERT_TRUE(cols.Flush(out).ok());
  EXPECT_EQ(out.str(),
            "Name  Title  Engine\n"
            "a     \u6771\u65b9   dsda-doom\n"
            "bb    Ana\u00efs  gzdoom\n"
            "c     e\u0301      -\n"
            "d\n");
}

}  // namespace
}  // namespace gorvik::cmd
