// The keyboard chart: which APL symbol each key gives at a terminal while the APL
// keyboard is on, made from the character table and the keyboard's own key handling, so
// that the chart and the program cannot disagree. The README holds a copy between two
// marker lines; the build checks it.
//
//   qult_keychart                    print the chart
//   qult_keychart --check README.md  exit 1 if the README's copy differs from the chart
//   qult_keychart --update README.md put the chart into the README
//   qult_keychart --picture FILE.png draw the keyboard with the glyphs of the EGA font
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/charset.h"
#include "host/keyboard.h"
#include "host/screen.h"
#ifdef QULT_KEYCHART_PICTURE
#include "host/fonts/fonts.h"
#include "platform/adapter_png.h"
#endif

namespace {

using qult::charset::Info;
using qult::charset::KeyboardMap;
using qult::charset::Utf8FromCode;

constexpr char kBegin[] = "<!-- keyboard chart: made by qult_keychart, do not edit -->";
constexpr char kEnd[] = "<!-- end of the keyboard chart -->";

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The code a printable byte from the terminal gives with the APL keyboard on: the
// terminal's letters arrive with their case switched (Caps Lock is forced on), then the
// image's keyboard map applies.
uint8_t Typed(char byte) {
  char c = IsLetter(byte) ? static_cast<char>(byte ^ 0x20) : byte;
  return KeyboardMap()[static_cast<uint8_t>(c) - 0x20];
}

// The key code the keyboard hands out for an extended key (0, then its scan code).
uint16_t ExtendedKeyCode(uint8_t scan) {
  qult::Keyboard keyboard(nullptr, &qult::Screen());
  const uint8_t bytes[] = {0, scan};
  keyboard.PushTypeAhead(bytes, 2, -1);
  return keyboard.ReadKey();
}

// The four rows of a US keyboard: each key's unshifted and shifted character.
struct KeyRow {
  const char* plain;
  const char* shifted;
};
constexpr KeyRow kRows[] = {
    {"`1234567890-=", "~!@#$%^&*()_+"},
    {"qwertyuiop[]\\", "QWERTYUIOP{}|"},
    {"asdfghjkl;'", "ASDFGHJKL:\""},
    {"zxcvbnm,./", "ZXCVBNM<>?"},
};

std::string Chart() {
  std::string out;
  out += "```\n";
  const char* indent[] = {"", " ", "  ", "   "};
  for (int r = 0; r < 4; ++r) {
    const KeyRow& row = kRows[r];
    std::string keys = "key      ", shifted = "Shift    ", plain = "         ";
    for (const char* p = row.plain; *p; ++p) {
      size_t i = static_cast<size_t>(p - row.plain);
      char cap = IsLetter(*p) ? static_cast<char>(*p ^ 0x20) : *p;
      keys += std::string(indent[r]) + cap + "  ";
      shifted += std::string(indent[r]) + Utf8FromCode(Typed(row.shifted[i])) + "  ";
      plain += std::string(indent[r]) + Utf8FromCode(Typed(*p)) + "  ";
      indent[r] = "";
    }
    for (std::string* line : {&keys, &shifted, &plain}) {
      while (!line->empty() && line->back() == ' ') line->pop_back();
      out += *line + "\n";
    }
    if (r < 3) out += "\n";
  }
  out += "```\n\n";

  // Alt with a digit: PC scan codes 0x78 (Alt+1) to 0x81 (Alt+0).
  std::string alt;
  for (int d = 1; d <= 10; ++d) {
    uint16_t code = ExtendedKeyCode(static_cast<uint8_t>(0x77 + d));
    if (code < 0x80 || code > 0xFF) continue;
    if (!alt.empty()) alt += ", ";
    alt += "Alt+" + std::to_string(d % 10) + " `" + Utf8FromCode(static_cast<uint8_t>(code)) + "`";
  }
  out += "With Alt: " + alt + ".\n\n";

  // The APL symbols that no key types: UTF-8 only.
  std::vector<bool> keyed(256, false);
  for (uint8_t c : KeyboardMap()) keyed[c] = true;
  for (int d = 1; d <= 10; ++d) {
    uint16_t code = ExtendedKeyCode(static_cast<uint8_t>(0x77 + d));
    if (code <= 0xFF) keyed[code] = true;
  }
  std::string rest;
  for (int c = 0x80; c < 0x100; ++c) {
    bool letter = (c >= 0xC1 && c <= 0xDA) || (c >= 0xE1 && c <= 0xFA);
    if (keyed[c] || letter || Info(static_cast<uint8_t>(c)).unicode == qult::charset::kBoxGlyph)
      continue;
    if (!rest.empty()) rest += ' ';
    rest += Utf8FromCode(static_cast<uint8_t>(c));
  }
  out += "No key types these; type or paste them as UTF-8: " + rest + ".\n";
  out += "The underbar letters are typed as a letter followed by U+0332 (combining low line)\n";
  out += "and shown as Ⓐ to Ⓩ.\n";
  return out;
}

#ifdef QULT_KEYCHART_PICTURE
// The keyboard as a picture: each key a box with the shifted character above the plain
// one, drawn twice the size of the 8 by 11 glyphs of the EGA font; the rows are staggered
// as on a keyboard.
bool DrawPicture(const std::string& path) {
  constexpr int kScale = 2, kKey = 44, kGap = 4, kMargin = 12;
  constexpr int kGlyphW = 8 * kScale, kGlyphH = 11 * kScale;
  constexpr uint32_t kPaper = 0xFFFFFF, kEdge = 0x909090, kKeyFace = 0xF2F2F2;
  constexpr uint32_t kShifted = 0x1A3C8C, kPlain = 0x202020;
  const int offsets[] = {0, kKey * 3 / 4, kKey, kKey * 3 / 2};
  qult::platform::Picture pic;
  int widest = 0;
  for (int r = 0; r < 4; ++r)
    widest = std::max(widest, offsets[r] + static_cast<int>(std::strlen(kRows[r].plain)) * (kKey + kGap));
  pic.width = kMargin * 2 + widest;
  pic.height = kMargin * 2 + 4 * (kKey + kGap);
  pic.pixels.assign(static_cast<size_t>(pic.width) * pic.height, kPaper);
  auto put = [&](int x, int y, uint32_t c) {
    if (x >= 0 && y >= 0 && x < pic.width && y < pic.height)
      pic.pixels[static_cast<size_t>(y) * pic.width + x] = c;
  };
  auto glyph = [&](int x0, int y0, uint8_t code, uint32_t colour) {
    for (int row = 0; row < 11; ++row)
      for (int bit = 0; bit < 8; ++bit)
        if (qult::kFont11[code][row] & (0x80 >> bit))
          for (int dy = 0; dy < kScale; ++dy)
            for (int dx = 0; dx < kScale; ++dx)
              put(x0 + bit * kScale + dx, y0 + row * kScale + dy, colour);
  };
  for (int r = 0; r < 4; ++r) {
    const KeyRow& row = kRows[r];
    for (const char* p = row.plain; *p; ++p) {
      int i = static_cast<int>(p - row.plain);
      int x = kMargin + offsets[r] + i * (kKey + kGap), y = kMargin + r * (kKey + kGap);
      for (int dy = 0; dy < kKey; ++dy)
        for (int dx = 0; dx < kKey; ++dx) {
          bool edge = dx == 0 || dy == 0 || dx == kKey - 1 || dy == kKey - 1;
          put(x + dx, y + dy, edge ? kEdge : kKeyFace);
        }
      glyph(x + 4, y + 1, Typed(row.shifted[i]), kShifted);
      glyph(x + kKey - kGlyphW - 4, y + kKey - kGlyphH - 1, Typed(*p), kPlain);
    }
  }
  return qult::platform::WritePng(path, pic);
}
#endif

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  *text = ss.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string chart = Chart();
  if (argc == 1) {
    std::fputs(chart.c_str(), stdout);
    return 0;
  }
  std::string mode = argv[1];
  if (argc == 3 && mode == "--picture") {
#ifdef QULT_KEYCHART_PICTURE
    if (qult::platform::PngAvailable() && !DrawPicture(argv[2])) {
      std::fprintf(stderr, "qult_keychart: cannot write %s\n", argv[2]);
      return 2;
    }
#endif
    return 0;  // without PNG support there is no picture, and nothing is wrong
  }
  if (argc != 3 || (mode != "--check" && mode != "--update")) {
    std::fprintf(stderr, "usage: qult_keychart [--check|--update README | --picture PNG]\n");
    return 2;
  }
  std::string text;
  if (!ReadFile(argv[2], &text)) {
    std::fprintf(stderr, "qult_keychart: cannot read %s\n", argv[2]);
    return 2;
  }
  size_t begin = text.find(kBegin), end = text.find(kEnd);
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    std::fprintf(stderr, "qult_keychart: %s has no chart between \"%s\" and \"%s\"\n", argv[2],
                 kBegin, kEnd);
    return 1;
  }
  size_t from = begin + sizeof kBegin - 1 + 1;  // after the marker line's end
  std::string current = text.substr(from, end - from);
  if (mode == "--check") {
    if (current == chart) return 0;
    std::fprintf(stderr,
                 "qult_keychart: the keyboard chart in %s is out of date; run\n"
                 "  build/qult_keychart --update %s\nThe chart is:\n%s",
                 argv[2], argv[2], chart.c_str());
    return 1;
  }
  text.replace(from, end - from, chart);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  return out ? 0 : 2;
}
