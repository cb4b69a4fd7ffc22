// The EGA driver of display mode N: 640 x 350, 16 colours, 25 rows of 80 cells of 8 x 14
// drawn from Font11 in colour 15 through the graphics controller into the four planes at
// segment 0xA000, scrolled by moving the display start. Also the Font11 load of display
// mode X, which puts the APL glyphs into the character generator of the EGA text mode.
#pragma once
#include <cstdint>

#include "host/display_driver.h"

namespace qult {

class EgaDriver final : public DisplayDriver {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr int kLines = 14;

  uint16_t Op(uint16_t op, uint16_t row, uint16_t col, uint16_t arg) override;
  void Open();  // scan-line table, drawing offset and display start 0

  void PlotPixel(uint16_t x, uint16_t y, uint16_t a, uint16_t b);
  uint16_t ReadPixel(uint16_t x, uint16_t y);

  uint16_t drawing_offset() const { return offset_; }
  uint16_t display_start() const { return start_; }
  uint16_t LineOffset(int r, int j) const { return line_[r][j]; }

 private:
  uint16_t Address(int r, int j, uint16_t at) const {
    return static_cast<uint16_t>(line_[r][j] + at + offset_);  // wraps at 64 KB a plane
  }
  void ClearCells(uint16_t row, uint16_t col, uint16_t n);

  uint16_t offset_ = 0;
  uint16_t start_ = 0;
  uint16_t line_[kRows][kLines] = {};
};

EgaDriver& Ega();

// OpenMode of mode N.
DriverInfo OpenModeN(int flag);

// Mode X: load Font11 for codes 0x80-0xFF into plane 2 (32 bytes a character, glyph rows
// in bytes 1-11, each rotated left by one bit), omega a second time at 0x9E.
void LoadEgaTextFont();

}  // namespace qult
