// The image's tables whose order another source fixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/charset.h"
#include "image/asm/fusions.h"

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
// rows must follow the classes of the character table: one row for each class from 24 up.
TEST(ImageTables, PrimitiveRowsFollowTheSymbolClasses) {
  auto rows = Rows("dispatch.qa", "Primitives");
  const auto& classes = qult::charset::CharClass();
  size_t symbol_classes = *std::max_element(classes.begin(), classes.end()) + 1 - 24;
  ASSERT_EQ(rows.size(), symbol_classes);
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& cell = rows[i].at(1);  // 'x'
    std::vector<uint8_t> code;
    size_t bad = 0;
    ASSERT_TRUE(qult::charset::CodesFromUtf8(cell.substr(1, cell.size() - 2), &code, &bad)) << cell;
    ASSERT_EQ(code.size(), 1u) << cell;
    EXPECT_EQ(qult::charset::CharClass()[code[0]], 24 + i) << rows[i][0] << " " << cell;
  }
}

// The notation's description of the fused forms and the assembler's table agree: every
// row is described, and every fused form the description names has its row.
TEST(ImageTables, FusionsAreTheOnesTheNotationDescribes) {
  std::ifstream in(std::string(IMAGE_SOURCE_DIR) + "/NOTATION.md");
  std::string doc(std::istreambuf_iterator<char>(in), {});
  doc = std::regex_replace(doc, std::regex("\\s+"), " ");
  ASSERT_FALSE(doc.empty());
  for (const qasm::Fusion& f : qasm::kFusions) EXPECT_NE(doc.find(f.doc), std::string::npos) << f.doc;

  size_t from = doc.find("Fused forms are chosen"), to = doc.find("are folded", from);
  ASSERT_NE(to, std::string::npos);
  std::string para = doc.substr(from, to - from);
  std::regex pair("`([^`]+)` (?:is )?`([a-z0-9]+)[^`]*`");
  int named = 0;
  for (std::sregex_iterator m(para.begin(), para.end(), pair), end; m != end; ++m) {
    std::string written = (*m)[1], fused = (*m)[2];
    if (std::regex_search(written, std::regex("^[0-9]+ "))) continue;  // a literal's forms: not a fusion
    bool found = false;
    for (const qasm::Fusion& f : qasm::kFusions) found |= fused == f.fused;
    EXPECT_TRUE(found) << written << " -> " << fused;
    ++named;
  }
  EXPECT_GE(named, 10);
}

}  // namespace
