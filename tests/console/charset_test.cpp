#include "host/charset.h"

#include <gtest/gtest.h>

#include <set>

namespace qult::charset {
namespace {

TEST(Charset, OutputWordExamples) {
  const std::pair<uint8_t, uint16_t> cases[] = {
      {0x41, 0x4141}, {0x45, 0x4545}, {0x61, 0x613F}, {0xAD, 0xAD24}, {0xB8, 0xB860},
      {0x0D, 0x0D0D}, {0x07, 0x9F3F}, {0x00, 0x9F3F}, {0xA6, 0xA63F}, {0x22, 0x223F},
      {0xC1, 0xC13F}, {0xFF, 0xFF77}, {0x30, 0x3030}, {0x20, 0x2020}, {0x7F, 0x9F3F},
      {0x3F, 0x3F3F}, {0x5F, 0x5F3F}, {0x9A, 0x9A3F}, {0xA2, 0xA25F}, {0xBD, 0xBD22},
  };
  for (auto [code, word] : cases) EXPECT_EQ(OutputWord(code), word) << std::hex << int(code);
  for (int c = 0; c < 256; ++c) EXPECT_NE(OutputWord(c) & 0xFF, 0) << c;  // never a raw byte
}

TEST(Charset, KeyboardMap) {
  const auto& km = KeyboardMap();
  EXPECT_EQ(km['$' - 0x20], 0xAD);   // del in APL mode
  EXPECT_EQ(km[0x7F - 0x20], 0x7F);  // Delete stays the line editor's delete key
  EXPECT_EQ(km['r' - 0x20], 0xBC);
  EXPECT_EQ(km['`' - 0x20], 0xB8);
  EXPECT_EQ(km['|' - 0x20], 0xDF);
  EXPECT_EQ(km['A' - 0x20], 'A');
  EXPECT_EQ(km['7' - 0x20], '7');
  int remapped = 0;
  for (int k = 0x20; k <= 0x7F; ++k) remapped += km[k - 0x20] != k;
  EXPECT_EQ(remapped, 38);
  // Every key yields exactly one code, and each code's key is the one that types it.
  std::set<uint8_t> seen(km.begin(), km.end());
  EXPECT_EQ(seen.size(), 96u);
  for (int c = 0; c < 256; ++c)
    if (Info(c).apl_key) {
      EXPECT_EQ(km[Info(c).apl_key - 0x20], c) << c;
    }
}

TEST(Charset, TransliterationIsTypedBackInAplMode) {
  // A code with a transliteration character comes back when that character is typed.
  for (int c = 0; c < 256; ++c) {
    uint16_t w = OutputWord(c);
    if (Info(c).translit == 0) continue;
    EXPECT_EQ(w & 0xFF, Info(c).translit) << c;
    EXPECT_EQ(KeyboardMap()[(w & 0xFF) - 0x20], c) << c;
  }
}

TEST(Charset, ClassesAreUniquePerSymbol) {
  const auto& cc = CharClass();
  std::array<int, 256> uses{};
  for (int c = 0; c < 256; ++c) uses[cc[c]]++;
  for (int k = 3; k <= 0x43; ++k) EXPECT_EQ(uses[k], 1) << "class " << k;
  for (int k = 0x44; k < 256; ++k) EXPECT_EQ(uses[k], 0);
  EXPECT_EQ(cc['E'], 0x0D);
  EXPECT_EQ(cc['5'], 1);
  for (int c : {int('A'), int('Z'), int('a'), int('z'), 0xC1, 0xDA, 0xE1, 0xFA, 0xE0, 0xC0}) EXPECT_EQ(cc[c], 2) << c;
  EXPECT_EQ(TransliterationChars()[0x0D], 'E');
  EXPECT_EQ(TransliterationChars()[0x25], 0);  // nor has none
}

TEST(Charset, DeviceMappings) {
  EXPECT_EQ(AplRomPosition(0xA0), 0xE0);
  for (int c = 0xC1; c <= 0xDA; ++c) EXPECT_EQ(AplRomPosition(c), 0xA9);
  EXPECT_EQ(AplRomPosition('A'), 'A');
  EXPECT_EQ(EgaFontPosition(0xFF), 0x9E);
  EXPECT_EQ(EgaFontPosition(0x9E), 0x9F);
  EXPECT_EQ(EgaFontPosition(0xBC), 0xBC);
  EXPECT_EQ(EpsonFontPosition(0xAD), 0xAD);
  EXPECT_EQ(EpsonFontPosition(0x9A), 0x9F);
  EXPECT_EQ(EpsonFontPosition(0xFF), 0x9E);
  EXPECT_EQ(EpsonFontPosition(0x41), 0x41);
  // Typewriter pairs; a blank second byte means no overstrike.
  auto t = [](uint8_t c) { return std::string(Info(c).t_pair, 2); };
  EXPECT_EQ(t(0xBC), "R ");
  EXPECT_EQ(t(0xAF), "HM");
  EXPECT_EQ(t(0xB7), "* ");
  EXPECT_EQ(t(0x61), "a!");
  EXPECT_EQ(t(0xE1), "a@");
  EXPECT_EQ(std::string(Info(0xE1).b_pair, 2), "a\"");
  EXPECT_EQ(std::string(Info('A').b_pair, 2), "a ");
  // Display A shows the low byte: del as "$", an underbar letter as "?".
  EXPECT_EQ(OutputWord(0xAD) & 0xFF, '$');
  EXPECT_EQ(OutputWord(0xC1) & 0xFF, '?');
}

TEST(Charset, GlyphsRoundTrip) {
  std::set<char32_t> glyphs;
  for (int c = 0; c < 256; ++c) {
    const CharInfo& i = Info(c);
    bool boxed = c < 0x20 || c == 0x7F || (c >= 0x97 && c <= 0x9F);
    EXPECT_EQ(i.unicode == kBoxGlyph, boxed) << c;
    if (boxed) continue;
    EXPECT_TRUE(glyphs.insert(i.unicode).second) << "glyph used twice: " << c;
    std::vector<uint8_t> codes;
    ASSERT_TRUE(CodesFromUtf8(Utf8FromCode(c), &codes)) << c;
    // The bar and the caret read back as the stile and and, which they stand for.
    uint8_t back = c == 0x7C ? 0xDF : c == 0x5E ? 0xA7 : uint8_t(c);
    EXPECT_EQ(codes, std::vector<uint8_t>{back}) << c;
  }
  EXPECT_EQ(Utf8FromCode(0xC1), "Ⓐ");
  EXPECT_EQ(Utf8FromCode(0xFA), "ⓩ");
  EXPECT_EQ(Utf8FromCode(0x07), "▯");
  EXPECT_EQ(CodeFromUnicode(kBoxGlyph), kBoxCode);
}

TEST(Charset, InputForms) {
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"A←⍳5", {'A', 0xA2, 0xB3, '5'}},
      {"∈ρια ωΔ", {0xB1, 0xBC, 0xB3, 0xA0, ' ', 0xFF, 0xE0}},
      {"⍴⍳∊∣⎕⍝∇¯", {0xBC, 0xB3, 0xB1, 0xDF, 0xB9, 0xBD, 0xAD, 0xB8}},
      {"A\u0332b\u0332∆\u0332", {0xC1, 0xE2, 0xC0}},
      {"ⒶⓏⓐⓩ", {0xC1, 0xDA, 0xE1, 0xFA}},
      {"x−1", {'x', '-', '1'}},
      {"5|7 1^0 '|^'", {'5', 0xDF, '7', ' ', '1', 0xA7, '0', ' ', '\'', 0xDF, 0xA7, '\''}},
      {"\t", {9}},
      {"", {}},
  };
  for (const auto& [text, want] : cases) {
    std::vector<uint8_t> got;
    EXPECT_TRUE(CodesFromUtf8(text, &got)) << text;
    EXPECT_EQ(got, want) << text;
  }
}

TEST(Charset, BadInputReportsOffset) {
  const std::pair<std::string, size_t> cases[] = {
      {"ab€c", 2},             // a character with no code
      {"ab\xC3", 2},           // truncated sequence
      {"a\xC0\xAF", 1},        // overlong encoding
      {"\xED\xA0\x80", 0},     // surrogate
      {"ok\xFF", 2},           // never valid in UTF-8
      {"1\u0332", 1},          // combining low line after a digit
      {"\u0332", 0},           // combining low line alone
  };
  for (const auto& [text, offset] : cases) {
    std::vector<uint8_t> got;
    size_t bad = 999;
    EXPECT_FALSE(CodesFromUtf8(text, &got, &bad)) << text;
    EXPECT_EQ(bad, offset) << text;
  }
  EXPECT_EQ(CodeFromUnicode(0x20AC), -1);
}

}  // namespace
}  // namespace qult::charset
