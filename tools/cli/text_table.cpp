/*
 * Lays out text in columns padded with spaces. formatTable first finds each column's width from
 * its title and cells, then formatLine pads the title line and every row to those widths. Widths
 * count bytes.
 */
#include "text_table.h"

#include <algorithm>

namespace kavcli {

namespace {

std::string formatLine(const std::vector<Column>& columns, const std::vector<std::size_t>& widths,
                       const Row& cells) {
  std::string line;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const std::string cell = c < cells.size() ? cells[c] : std::string();
    // Needs widths[c] to be at least the cell's size, or the unsigned subtraction wraps;
    // formatTable measures every printed cell beforehand.
    const std::string padding(widths[c] - cell.size(), ' ');
    if (c) line += "  ";
    line += columns[c].alignRight ? padding + cell : cell + padding;
  }
  // For a line of blanks only, npos + 1 wraps to 0 and the whole line is erased.
  line.erase(line.find_last_not_of(' ') + 1);
  return line + '\n';
}

}  // namespace

std::string formatTable(const std::vector<Column>& columns, const std::vector<Row>& rows) {
  std::vector<std::size_t> widths;
  Row titles;
  for (const auto& column : columns) {
    widths.push_back(column.title.size());
    titles.push_back(column.title);
  }
  for (const auto& row : rows)
    for (std::size_t c = 0; c < columns.size() && c < row.size(); ++c)
      widths[c] = std::max(widths[c], row[c].size());
  std::string out = formatLine(columns, widths, titles);
  for (const auto& row : rows) out += formatLine(columns, widths, row);
  return out;
}

}  // namespace kavcli

namespace kavcli {

std::string formatFields(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::size_t width = 0;
  for (const auto& field : fields) width = std::max(width, field.first.size());
  std::string out;
  // The longest name gets two spaces after it, shorter ones more.
  for (const auto& field : fields)
    out += field.first + std::string(width - field.first.size() + 2, ' ') + field.second + '\n';
  return out;
}

}  // namespace kavcli
