// The display modes as data, generated from host/display_modes.def: a new mode is one row
// there (and its opener in host/display.cpp's drivers).
#pragma once
#include <cstdint>
#include <string_view>

namespace qult {

struct DisplayMode {
  char letter;
  const char* name;
  uint16_t width, height, colours;  // 0 for a text mode
  const char* title;
  const char* help;
  constexpr bool graphics() const { return width != 0; }
};

inline constexpr DisplayMode kDisplayModes[] = {
#define MODE(letter, name, width, height, colours, title, open, help) \
  {letter, name, width, height, colours, title, help},
#include "host/display_modes.def"
#undef MODE
};

inline constexpr int kDisplayModeCount = sizeof kDisplayModes / sizeof kDisplayModes[0];
inline constexpr int kModeNameLength = 12;

// The row of a mode letter (upper case); null for a letter that names no mode.
constexpr const DisplayMode* FindDisplayMode(char letter) {
  for (const DisplayMode& m : kDisplayModes)
    if (m.letter == letter) return &m;
  return nullptr;
}

constexpr bool IsGraphicsMode(char letter) {
  const DisplayMode* m = FindDisplayMode(letter);
  return m && m->graphics();
}

// The place of a name in the image's name table, which holds the distinct names in row
// order; -1 for a name no row has.
constexpr int ModeNameIndex(std::string_view name) {
  int index = 0;
  for (int i = 0; i < kDisplayModeCount; ++i) {
    std::string_view n = kDisplayModes[i].name;
    if (n == name) return index;
    bool first = true;
    for (int k = 0; k < i; ++k) first = first && std::string_view(kDisplayModes[k].name) != n;
    index += first;
  }
  return -1;
}

// Offset of the mode's name in the name table (0x7D48); letters that name no mode get the
// first mode's.
constexpr uint16_t DisplayModeOffset(char letter) {
  const DisplayMode* m = FindDisplayMode(letter);
  return static_cast<uint16_t>(kModeNameLength * ModeNameIndex((m ? m : kDisplayModes)->name));
}

}  // namespace qult
