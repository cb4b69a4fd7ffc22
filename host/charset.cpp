#include "host/charset.h"

#include <algorithm>
#include <utility>

namespace qult::charset {
namespace {

constexpr CharInfo kTable[256] = {
#define CH(code, uni, name, cls, tr, key, b1, b2, t1, t2, rom) \
  {code, uni, name, cls, static_cast<uint8_t>(tr), static_cast<uint8_t>(key), {b1, b2}, {t1, t2}, rom},
#include "host/charset.def"
#undef CH
};

constexpr bool RowsInOrder() {
  for (int i = 0; i < 256; ++i)
    if (kTable[i].code != i) return false;
  return true;
}
static_assert(RowsInOrder(), "charset.def rows must be in code order, one per code");

constexpr std::array<uint8_t, 96> BuildKeyboardMap() {
  std::array<uint8_t, 96> m{};
  for (const CharInfo& c : kTable)
    if (c.apl_key >= 0x20 && c.apl_key <= 0x7F) m[c.apl_key - 0x20] = c.code;
  return m;
}

constexpr std::array<uint8_t, 256> BuildCharClass() {
  std::array<uint8_t, 256> m{};
  for (const CharInfo& c : kTable) m[c.code] = c.cls;
  return m;
}

constexpr std::array<uint8_t, 68> BuildTransliterationChars() {
  std::array<uint8_t, 68> m{};
  for (const CharInfo& c : kTable)
    if (c.cls >= 3 && c.cls < 68) m[c.cls] = c.translit;
  return m;
}

constexpr std::array<uint8_t, 96> kKeyboardMap = BuildKeyboardMap();
constexpr std::array<uint8_t, 256> kCharClass = BuildCharClass();
constexpr std::array<uint8_t, 68> kTranslit = BuildTransliterationChars();

// Characters accepted on input besides the shown forms.
constexpr std::pair<char32_t, uint8_t> kAlternatives[] = {
    {0x2208, 0xB1},  // ∈ element of
    {0x03B5, 0xB1},  // ε Greek epsilon
    {0x03F5, 0xB1},  // ϵ lunate epsilon
    {0x03C1, 0xBC},  // ρ Greek rho
    {0x03B9, 0xB3},  // ι Greek iota
    {0x03B1, 0xA0},  // α Greek alpha
    {0x03C9, 0xFF},  // ω Greek omega
    {0x0394, 0xE0},  // Δ Greek capital delta
    {0x25B3, 0xE0},  // △ white up-pointing triangle
    {0x25BD, 0xAD},  // ▽ white down-pointing triangle
    {0x2212, 0x2D},  // − minus sign
    {0x22C6, 0x2A},  // ⋆ star operator
    {0x223C, 0x7E},  // ∼ tilde operator
    {0x25CA, 0x82},  // ◊ lozenge
    {0x25C7, 0x82},  // ◇ white diamond
    {0x25E6, 0xB4},  // ◦ white bullet
    {0x2A7D, 0xB5},  // ⩽ slanted less or equal
    {0x2A7E, 0xB2},  // ⩾ slanted greater or equal
};

// Two ASCII characters stand in text for the APL symbols they look like, as * ~ - are
// the APL symbols themselves: the vertical bar for the stile (residue and magnitude) and
// the caret for and. Their own codes, 0x7C and 0x5E, are typed with the APL keyboard
// switched off and show as before.
constexpr std::pair<char32_t, uint8_t> kAsciiStandIns[] = {
    {U'|', 0xDF},  // ∣
    {U'^', 0xA7},  // ∧
};

struct UnicodeIndex {
  std::vector<std::pair<char32_t, uint8_t>> entries;  // sorted by code point
  UnicodeIndex() {
    for (const CharInfo& c : kTable)
      if (c.unicode != kBoxGlyph) entries.emplace_back(c.unicode, c.code);
    entries.emplace_back(kBoxGlyph, kBoxCode);
    for (const auto& a : kAlternatives) entries.push_back(a);
    std::sort(entries.begin(), entries.end());
  }
};

const UnicodeIndex& Index() {
  static const UnicodeIndex index;
  return index;
}

// Decodes one UTF-8 character at s[i]; returns its length, or 0 if malformed.
size_t DecodeOne(std::string_view s, size_t i, char32_t* cp) {
  auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t c0 = b(i);
  if (c0 < 0x80) {
    *cp = c0;
    return 1;
  }
  size_t len;
  char32_t v;
  char32_t min;
  if ((c0 & 0xE0) == 0xC0) {
    len = 2, v = c0 & 0x1F, min = 0x80;
  } else if ((c0 & 0xF0) == 0xE0) {
    len = 3, v = c0 & 0x0F, min = 0x800;
  } else if ((c0 & 0xF8) == 0xF0) {
    len = 4, v = c0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    v = v << 6 | (b(i + k) & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

}  // namespace

const CharInfo& Info(uint8_t code) { return kTable[code]; }

int CodeFromUnicode(char32_t cp) {
  if (cp < 0x80) {
    for (const auto& [ascii, code] : kAsciiStandIns)
      if (cp == ascii) return code;
    return static_cast<int>(cp);
  }
  const auto& e = Index().entries;
  auto it = std::lower_bound(e.begin(), e.end(), std::make_pair(cp, uint8_t{0}));
  if (it != e.end() && it->first == cp) return it->second;
  return -1;
}

bool CodesFromUtf8(std::string_view utf8, std::vector<uint8_t>* out, size_t* bad) {
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp;
    size_t len = DecodeOne(utf8, i, &cp);
    int code = len ? CodeFromUnicode(cp) : -1;
    if (code < 0) {
      if (bad) *bad = i;
      return false;
    }
    // A combining low line turns the letter before it into its underbar form.
    char32_t next;
    size_t len2 = i + len < utf8.size() ? DecodeOne(utf8, i + len, &next) : 0;
    if (len2 && next == 0x0332) {
      if (code >= 'A' && code <= 'Z') {
        code = code - 'A' + 0xC1;
      } else if (code >= 'a' && code <= 'z') {
        code = code - 'a' + 0xE1;
      } else if (code == 0xE0) {
        code = 0xC0;
      } else {
        if (bad) *bad = i + len;
        return false;
      }
      len += len2;
    }
    out->push_back(static_cast<uint8_t>(code));
    i += len;
  }
  return true;
}

void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | cp >> 6));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | cp >> 12));
    out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | cp >> 18));
    out->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Utf8FromCode(uint8_t code) {
  std::string s;
  AppendUtf8(kTable[code].unicode, &s);
  return s;
}

const std::array<uint8_t, 96>& KeyboardMap() { return kKeyboardMap; }
const std::array<uint8_t, 256>& CharClass() { return kCharClass; }
const std::array<uint8_t, 68>& TransliterationChars() { return kTranslit; }

uint16_t OutputWord(uint8_t code) {
  uint8_t c = kCharClass[code];
  uint16_t hi = static_cast<uint16_t>(code << 8);
  if (c == 0) {
    if (code == 13) return 0x0D0D;
    if (code < 0x20 || code == 0x7F) return 0x9F3F;
    return hi | 0x3F;
  }
  if (c == 1) return hi | code;
  if (c == 2) return code <= 0x5A ? (hi | code) : (hi | 0x3F);
  uint8_t t = c < kTranslit.size() ? kTranslit[c] : 0;
  return hi | (t ? t : 0x3F);
}

namespace {
// Which code's symbol stands at each APL ROM position (0 where no APL symbol does).
const std::array<uint8_t, 256>& RomContents() {
  static const std::array<uint8_t, 256> at = [] {
    std::array<uint8_t, 256> a{};
    for (int c = 0x80; c < 0x100; ++c)
      if (kTable[c].rom_pos != 0xA9) a[kTable[c].rom_pos] = static_cast<uint8_t>(c);
    return a;  // position 0xA9, given to every symbol the ROM lacks, shows the box
  }();
  return at;
}
}  // namespace

char32_t DeviceGlyph(char mode, uint8_t byte) {
  if (mode == 'Z') {
    uint8_t code = RomContents()[byte];
    if (code) return Info(code).unicode;
    if (byte >= 0x20 && byte < 0x7F) return byte;
    return kBoxGlyph;
  }
  if (mode == 'A') {
    // An ASCII screen; other bytes (PutCell passes codes untranslated) show as their
    // transliteration.
    if (byte >= 0x20 && byte < 0x7F) return byte;
    uint8_t t = static_cast<uint8_t>(OutputWord(byte));
    return t >= 0x20 && t < 0x7F ? t : U'?';
  }
  // X and the fonts of the other modes: every code its own glyph; on X the font holds
  // omega a second time at 0x9E.
  if (mode == 'X' && byte == 0x9E) return Info(0xFF).unicode;
  return Info(byte).unicode;
}

uint8_t AplRomPosition(uint8_t code) { return kTable[code].rom_pos; }

uint8_t EgaFontPosition(uint8_t code) {
  if (code == 0xFF) return 0x9E;
  if (code == 0x9E) return 0x9F;
  return code;
}

uint8_t EpsonFontPosition(uint8_t code) {
  if (code >= 0x97 && code <= 0x9E) return 0x9F;
  if (code == 0xFF) return 0x9E;
  return code;
}

}  // namespace qult::charset
