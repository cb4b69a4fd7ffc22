// The EGA driver of display mode N: 640 x 350, 16 colours, 25 rows of 80 cells of 8 x 14
// drawn from Font11 in colour 15 through the graphics controller into the four planes at
// segment 0xA000, scrolled by moving the display start. Also the Font11 load of display
// mode X, which puts the APL glyphs into the character generator of the EGA text mode.
#pragma once
#include <cstdint>

#include "host/display_cells.h"
#include "host/display_driver.h"

namespace qult {

class EgaDriver final : public CellDriver {
 public:
  // 25 rows of 14 scan lines of 80 bytes; the planes are one bank of 64 KB, the scan
  // lines follow each other.
  static constexpr Layout kLayout = {
      .rows = 25, .lines = 14, .banks = 1, .bank_size = 0x10000, .line_bytes = 80};

  EgaDriver();
  uint16_t Op(uint16_t op, uint16_t row, uint16_t col, uint16_t arg) override;
  void Open();  // scan-line table, drawing offset and display start 0

  void PlotPixel(uint16_t x, uint16_t y, uint16_t a, uint16_t b);
  uint16_t ReadPixel(uint16_t x, uint16_t y);

 private:
  void ClearCells(uint16_t row, uint16_t col, uint16_t n);
};

EgaDriver& Ega();

// OpenMode of mode N.
DriverInfo OpenModeN(int flag);

// Mode X: load Font11 for codes 0x80-0xFF into plane 2 (32 bytes a character, glyph rows
// in bytes 1-11, each rotated left by one bit), omega a second time at 0x9E.
void LoadEgaTextFont();

}  // namespace qult
