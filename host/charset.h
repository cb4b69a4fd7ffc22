// The internal character set: one byte per character, 0x20-0x7E ASCII, the APL symbols in
// 0x80-0xFF. Everything here is built from the one table in charset.def.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qult::charset {

struct CharInfo {
  uint8_t code;
  char32_t unicode;   // the character shown (U+25AF, the box, for codes without a glyph)
  const char* name;   // short symbol name
  uint8_t cls;        // character class
  uint8_t translit;   // ASCII transliteration, 0 if none (shown as "?")
  uint8_t apl_key;    // key typing it with the APL keyboard, 0 if none
  char b_pair[2];     // bit-paired printer: print [0], then backspace and [1] unless blank
  char t_pair[2];     // typewriter-paired printer, the same way
  uint8_t rom_pos;    // position on an APL character-generator ROM
};

inline constexpr char32_t kBoxGlyph = 0x25AF;
inline constexpr uint8_t kBoxCode = 0x9F;

const CharInfo& Info(uint8_t code);

// Internal code for a Unicode character as written in text (image sources, scripts,
// pasted text): ASCII and the control characters map to themselves (but | and ^ stand for
// ∣ and ∧), APL characters to
// their codes, the accepted alternatives (∈ for ∊, Greek ρ ι α ω Δ for ⍴ ⍳ ⍺ ⍵ ∆, ...)
// too, the underbar letters from Ⓐ-Ⓩ and the underlined small letters from ⓐ-ⓩ.
// Returns -1 if the character has no code.
int CodeFromUnicode(char32_t cp);

// Decode UTF-8 text into internal codes. A letter (or delta) followed by U+0332 becomes
// the underbar form. Returns false on malformed UTF-8 or a character with no code, with
// *bad set to the byte offset of the offending character; *out then holds the codes
// decoded before it.
bool CodesFromUtf8(std::string_view utf8, std::vector<uint8_t>* out, size_t* bad = nullptr);

// The glyph shown for a code, as UTF-8 (the box for control and unassigned codes).
std::string Utf8FromCode(uint8_t code);
// Append the UTF-8 form of a code point to *out.
void AppendUtf8(char32_t cp, std::string* out);

// The three tables that live in the interpreter image.
const std::array<uint8_t, 96>& KeyboardMap();           // indexed by key - 0x20
const std::array<uint8_t, 256>& CharClass();            // indexed by code
const std::array<uint8_t, 68>& TransliterationChars();  // indexed by class

// The output word of a code: code in the high byte, its transliteration in the low byte;
// 0x0D0D for carriage return, 0x9F3F (the box, "?") for other control codes.
uint16_t OutputWord(uint8_t code);

// Device positions of a code (the high byte of an output word).
uint8_t AplRomPosition(uint8_t code);     // display Z: the ROM position
uint8_t EgaFontPosition(uint8_t code);    // display X: 0xFF at 0x9E, 0x9E at 0x9F
uint8_t EpsonFontPosition(uint8_t code);  // printer E: 0x97..0x9E at 0x9F, 0xFF at 0x9E

// The character shown for a character byte of a text screen in display mode `mode`:
// Z shows the symbol at that APL ROM position, X the loaded font (omega also at 0x9E, the
// box at 0x9F), A the byte as ASCII (other bytes as their transliteration). Bytes without
// a glyph show the box.
char32_t DeviceGlyph(char mode, uint8_t byte);

}  // namespace qult::charset
