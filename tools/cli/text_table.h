// Aligned text tables for people at a terminal: a header line, then one line per row.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace kavcli {

struct Column {
  std::string title;
  bool alignRight = false;  // numbers line up on their last digit
};

using Row = std::vector<std::string>;

// Columns are separated by two spaces; trailing blanks are dropped. A row with fewer cells than
// columns leaves the rest empty.
std::string formatTable(const std::vector<Column>& columns, const std::vector<Row>& rows);

}  // namespace kavcli

namespace kavcli {

// "name   value" lines, the values lined up after the longest name.
std::string formatFields(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace kavcli
