// The Hercules driver of display mode H: 720 x 348, 29 rows of 90 cells of 8 x 12 drawn
// from Font11 into video memory at segment 0xB000, four 8 KB banks (scan line mod 4),
// scrolled by moving the display start.
#pragma once
#include <cstdint>

#include "host/display_driver.h"

namespace qult {

class HerculesDriver final : public DisplayDriver {
 public:
  static constexpr int kRows = 29;
  static constexpr int kCols = 90;
  static constexpr int kLines = 12;

  uint16_t Op(uint16_t op, uint16_t row, uint16_t col, uint16_t arg) override;
  void Open();  // scan-line table, drawing offset and display start 0

  void PlotPixel(uint16_t x, uint16_t y, uint16_t a, uint16_t b);
  uint16_t ReadPixel(uint16_t x, uint16_t y);

  uint16_t drawing_offset() const { return offset_; }
  uint16_t display_start() const { return start_; }
  // Offset of cell line j of row r before the drawing offset; its bank is j mod 4.
  uint16_t LineOffset(int r, int j) const { return line_[r][j]; }

 private:
  uint16_t Address(int r, int j, uint16_t at) const;
  void CopyRowUp(uint16_t row, uint16_t col, uint16_t n);
  void ClearCells(uint16_t row, uint16_t col, uint16_t n);
  void PutGlyph(uint16_t row, uint16_t col, uint8_t c);
  void Scroll();
  uint16_t PixelAddress(uint16_t x, uint16_t y, int* shift) const;

  uint16_t offset_ = 0;
  uint16_t start_ = 0;
  uint16_t line_[kRows][kLines] = {};
};

HerculesDriver& Hercules();

// A Hercules register table: mode control first, CRTC 0-13, fill word and count (words
// from B000:0000), mode control last.
struct HerculesTable {
  uint8_t first;
  uint8_t crtc[14];
  uint16_t fill;
  uint16_t count;
  uint8_t last;
};
extern const HerculesTable kHerculesGraphics;
extern const HerculesTable kHerculesText;
void LoadHerculesTable(const HerculesTable& t);

// OpenMode of mode H: flag 1 loads the graphics table, 0 the text table.
DriverInfo OpenModeH(int flag);

}  // namespace qult
