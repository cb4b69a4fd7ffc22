// The Hercules driver of display mode H: 720 x 348, 29 rows of 90 cells of 8 x 12 drawn
// from Font11 into video memory at segment 0xB000, four 8 KB banks (scan line mod 4),
// scrolled by moving the display start.
#pragma once
#include <cstdint>

#include "host/display_cells.h"
#include "host/display_driver.h"

namespace qult {

class HerculesDriver final : public BankedCellDriver {
 public:
  // 29 rows of 12 scan lines; lines of 90 bytes, scan line y in bank y mod 4.
  static constexpr Layout kLayout = {
      .rows = 29, .lines = 12, .banks = 4, .bank_size = 0x2000, .line_bytes = 90};

  HerculesDriver();
  void Open();  // scan-line table, drawing offset and display start 0

 private:
  uint8_t* Memory() const override;
  void PutGlyph(uint16_t row, uint16_t col, uint8_t c) override;
  void ToggleCursor(uint16_t row, uint16_t col) override;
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
