// Build tool: turns a font picture file into a C++ table.
//
//   fontgen INPUT OUTPUT NAME ROWS WIDTH
//
// The picture file holds 256 glyphs in code order. A glyph starts with a line
// "0xNN name"; then come ROWS lines of WIDTH characters, '#' for a set pixel and '.' for
// a clear one, the leftmost character being bit WIDTH-1. A glyph line may instead end
// with "= 0xMM" to reuse the picture of an earlier code. Lines starting with "# " and
// empty lines are comments. Any other content is an error, reported with its line.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& file, int line, const std::string& why) {
  std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, why.c_str());
  return 1;
}

bool ParseCode(const std::string& s, int* out) {
  if (s.size() != 4 || s[0] != '0' || s[1] != 'x') return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str() + 2, &end, 16);
  if (*end != '\0') return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: fontgen INPUT OUTPUT NAME ROWS WIDTH\n");
    return 2;
  }
  std::string in = argv[1], out = argv[2], name = argv[3];
  int rows = std::atoi(argv[4]), width = std::atoi(argv[5]);
  if (rows < 1 || rows > 32 || width < 1 || width > 8) return Fail(in, 0, "bad ROWS or WIDTH");
  std::ifstream f(in);
  if (!f) return Fail(in, 0, "cannot open");

  std::vector<std::vector<int>> glyphs(256);
  int expected = 0;   // the next code
  int current = -1;   // the glyph whose rows are being read
  int line_no = 0;
  std::string line;
  while (std::getline(f, line)) {
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.rfind("# ", 0) == 0) continue;
    if (line.rfind("0x", 0) == 0) {
      if (current >= 0 && static_cast<int>(glyphs[current].size()) != rows) {
        return Fail(in, line_no, "the glyph before this one has the wrong number of rows");
      }
      int code;
      if (!ParseCode(line.substr(0, 4), &code)) return Fail(in, line_no, "bad code");
      if (code != expected) return Fail(in, line_no, "codes must come in order from 0x00");
      ++expected;
      size_t eq = line.find(" = ");
      if (eq != std::string::npos) {
        int from;
        if (!ParseCode(line.substr(eq + 3), &from)) return Fail(in, line_no, "bad alias");
        glyphs[code] = {-1 - from};  // resolved below
        current = -1;
      } else {
        current = code;
      }
      continue;
    }
    if (current < 0) return Fail(in, line_no, "picture row outside a glyph");
    if (static_cast<int>(line.size()) != width) {
      return Fail(in, line_no, "row must be " + std::to_string(width) + " characters wide");
    }
    int bits = 0;
    for (char c : line) {
      if (c != '#' && c != '.') return Fail(in, line_no, "rows hold only '#' and '.'");
      bits = (bits << 1) | (c == '#');
    }
    if (static_cast<int>(glyphs[current].size()) == rows) {
      return Fail(in, line_no, "too many rows in this glyph");
    }
    glyphs[current].push_back(bits);
  }
  if (current >= 0 && static_cast<int>(glyphs[current].size()) != rows) {
    return Fail(in, line_no, "the last glyph has the wrong number of rows");
  }
  if (expected != 256) return Fail(in, line_no, "the file must hold 256 glyphs");
  for (int c = 0; c < 256; ++c) {
    if (glyphs[c].size() == 1 && glyphs[c][0] < 0) {
      int from = -1 - glyphs[c][0];
      if (from > 255 || glyphs[from].size() != static_cast<size_t>(rows)) {
        return Fail(in, 0, "glyph " + std::to_string(c) + " reuses a glyph that has no picture");
      }
      glyphs[c] = glyphs[from];
    }
  }

  std::string text = "// Generated from " + in + " by fontgen. Do not edit.\n";
  text += "#include \"host/fonts/fonts.h\"\n\nnamespace qult {\n\n";
  text += "extern const uint8_t " + name + "[256][" + std::to_string(rows) + "] = {\n";
  for (int c = 0; c < 256; ++c) {
    text += "    {";
    for (int r = 0; r < rows; ++r) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "0x%02X", glyphs[c][r]);
      text += buf;
      if (r + 1 < rows) text += ", ";
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "},  // 0x%02X\n", c);
    text += buf;
  }
  text += "};\n\n}  // namespace qult\n";
  std::ofstream o(out);
  if (!(o << text)) return Fail(out, 0, "cannot write");
  return 0;
}
