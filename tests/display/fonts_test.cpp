// The two fonts: the example rows, the box for codes without a glyph, the pixel area the
// glyphs may use, and the underline rules.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/fonts/fonts.h"

namespace qult {
namespace {

bool IsBoxCode(int c) { return c < 0x20 || c == 0x7F || (c >= 0x97 && c <= 0x9F); }
bool Underlined(int c) { return c == 0x5F || (c >= 0xC0 && c <= 0xDA) || (c >= 0xE1 && c <= 0xFA); }

TEST(Fonts, ExampleRows) {
  struct Case {
    int code;
    std::vector<uint8_t> font7, font11;
  } cases[] = {
      {0xAD, {0x00, 0x00, 0x7F, 0x22, 0x14, 0x08, 0x00},
       {0x00, 0x00, 0x7F, 0x63, 0x36, 0x1C, 0x08, 0x00, 0x00, 0x00, 0x00}},
      {0x9F, {0x1C, 0x14, 0x14, 0x14, 0x14, 0x14, 0x1C},
       {0x3E, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x3E, 0x00, 0x00}},
      {0x41, {0x08, 0x14, 0x22, 0x41, 0x7F, 0x41, 0x41},
       {0x08, 0x1C, 0x36, 0x63, 0x63, 0x7F, 0x63, 0x63, 0x63, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::vector<uint8_t>(kFont7[c.code], kFont7[c.code] + 7), c.font7) << c.code;
    EXPECT_EQ(std::vector<uint8_t>(kFont11[c.code], kFont11[c.code] + 11), c.font11) << c.code;
  }
}

TEST(Fonts, CodesWithoutGlyphShowTheBox) {
  for (int c = 0; c < 256; ++c) {
    if (!IsBoxCode(c)) continue;
    for (int r = 0; r < 7; ++r) EXPECT_EQ(kFont7[c][r], kFont7[0x9F][r]) << c;
    for (int r = 0; r < 11; ++r) EXPECT_EQ(kFont11[c][r], kFont11[0x9F][r]) << c;
  }
}

TEST(Fonts, GlyphsStayInsideTheirArea) {
  for (int c = 0; c < 256; ++c) {
    for (int r = 0; r < 7; ++r) EXPECT_EQ(kFont7[c][r] & 0x80, 0) << "Font7 bit 7, code " << c;
    for (int r = 0; r < 10; ++r) EXPECT_EQ(kFont11[c][r] & 0x80, 0) << "Font11 bit 7, code " << c;
    // Row 10 is the underline row: all eight bits for the underlined codes, empty otherwise.
    EXPECT_EQ(kFont11[c][10], Underlined(c) ? 0xFF : 0x00) << c;
  }
  // Only small letters with descenders reach row 9.
  for (int c = 0; c < 256; ++c) {
    bool descender = c == 'g' || c == 'j' || c == 'p' || c == 'q' || c == 'y' ||
                     c == 0xE7 || c == 0xEA || c == 0xF0 || c == 0xF1 || c == 0xF9;
    if (!descender) {
      EXPECT_EQ(kFont11[c][9], 0) << c;
    }
  }
}

TEST(Fonts, UnderbarLettersAreTheCapitalsUnderlined) {
  for (int i = 0; i < 26; ++i) {
    int cap = 'A' + i, under = 0xC1 + i, small = 'a' + i, small_under = 0xE1 + i;
    for (int r = 0; r < 10; ++r) {
      EXPECT_EQ(kFont11[under][r], kFont11[cap][r]) << char(cap);
      EXPECT_EQ(kFont11[small_under][r], kFont11[small][r]) << char(small);
    }
    EXPECT_EQ(kFont7[under][6], 0x7F) << char(cap);
    EXPECT_EQ(kFont7[small_under][6], 0x7F) << char(small);
  }
}

TEST(Fonts, EveryGlyphIsDistinct) {
  // A glyph drawn twice by mistake shows two symbols alike. The vertical bar and the
  // stile are the same symbol.
  for (int f = 0; f < 2; ++f) {
    std::map<std::string, int> seen;
    for (int c = 0x20; c < 256; ++c) {
      if (IsBoxCode(c) || c == 0xDF) continue;
      const uint8_t* rows = f == 0 ? kFont7[c] : kFont11[c];
      std::string g(reinterpret_cast<const char*>(rows), f == 0 ? 7 : 11);
      auto [it, fresh] = seen.emplace(g, c);
      EXPECT_TRUE(fresh) << (f == 0 ? "Font7" : "Font11") << ": 0x" << std::hex << c
                         << " looks like 0x" << it->second;
    }
  }
}

}  // namespace
}  // namespace qult
