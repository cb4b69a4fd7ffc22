// The CGA driver of display modes C (640 x 200, 2 colours, 80 columns) and M (320 x 200,
// 4 colours, 40 columns): 8 x 8 cells drawn from Font7 into video memory at segment
// 0xB800, two 8 KB banks (even and odd scan lines), scrolled by moving the display start.
#pragma once
#include <array>
#include <cstdint>

#include "host/display_driver.h"

namespace qult {

class CgaDriver final : public DisplayDriver {
 public:
  static constexpr int kRows = 25;
  static constexpr int kLines = 8;  // scan lines a text cell

  uint16_t Op(uint16_t op, uint16_t row, uint16_t col, uint16_t arg) override;

  // Mode open: builds the scan-line table and resets the drawing offset and the display
  // start. four_colour selects mode M.
  void Open(bool four_colour);

  void PlotPixel(uint16_t x, uint16_t y, uint16_t a, uint16_t b);
  uint16_t ReadPixel(uint16_t x, uint16_t y);

  uint16_t drawing_offset() const { return offset_; }
  uint16_t display_start() const { return start_; }
  bool four_colour() const { return four_colour_; }
  uint16_t columns() const { return four_colour_ ? 40 : 80; }
  // The scan-line table: offset of cell line j of text row r, before the drawing offset;
  // its bank (0 or 1) is j mod 2.
  uint16_t LineOffset(int r, int j) const { return line_[r][j]; }

 private:
  // Address in the 16 KB of the byte `at` bytes into cell line j of row r.
  uint16_t Address(int r, int j, uint16_t at) const;
  void CopyRowUp(uint16_t row, uint16_t col, uint16_t n);
  void ClearCells(uint16_t row, uint16_t col, uint16_t n);
  void PutGlyph(uint16_t row, uint16_t col, uint8_t c);
  void ToggleCursor(uint16_t row, uint16_t col);
  void Scroll();
  uint16_t PixelAddress(uint16_t x, uint16_t y, int* shift) const;

  bool four_colour_ = false;
  uint16_t offset_ = 0;
  uint16_t start_ = 0;
  uint16_t line_[kRows][kLines] = {};
};

CgaDriver& Cga();

// ExpandBits: for mode M, every bit of a glyph byte doubled into a 2-bit pixel (1 gives
// colour 3). Entry b is a little-endian word: its first byte in memory (the low byte)
// expands the high nibble of b, the left four pixels; the second byte the low nibble.
extern const std::array<uint16_t, 256> kExpandBits;

// OpenMode of modes C and M: flag 1 opens, 0 closes (back to the saved text mode).
DriverInfo OpenModeC(int flag);
DriverInfo OpenModeM(int flag);

}  // namespace qult
