// The image's tables whose order another source fixes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/charset.h"

namespace {

// The cells of the rows of enumeration `name` in an image source, the columns line left out.
std::vector<std::vector<std::string>> Rows(const std::string& file, const std::string& name) {
  std::ifstream in(std::string(IMAGE_SOURCE_DIR) + "/" + file);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    std::istringstream words(line.substr(0, line.find(" \\ ")));
    std::vector<std::string> cells;
    for (std::string w; words >> w;) cells.push_back(w);
    if (cells.empty()) continue;
    if (!inside) {
      inside = cells.size() >= 2 && cells[0] == "enum" && cells[1] == name;
      continue;
    }
    if (cells[0] == "end") break;
    if (cells[0] != "columns") rows.push_back(cells);
  }
  return rows;
}

// A function's number is its symbol's class less 24 (FunctionNumber), so the primitives'
// rows must follow the classes of the character table.
TEST(ImageTables, PrimitiveRowsFollowTheSymbolClasses) {
  auto rows = Rows("dispatch.qa", "Primitives");
  ASSERT_EQ(rows.size(), 44u);
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& cell = rows[i].at(1);  // 'x'
    std::vector<uint8_t> code;
    size_t bad = 0;
    ASSERT_TRUE(qult::charset::CodesFromUtf8(cell.substr(1, cell.size() - 2), &code, &bad)) << cell;
    ASSERT_EQ(code.size(), 1u) << cell;
    EXPECT_EQ(qult::charset::CharClass()[code[0]], 24 + i) << rows[i][0] << " " << cell;
  }
}

}  // namespace
