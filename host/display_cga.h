// The CGA driver of display modes C (640 x 200, 2 colours, 80 columns) and M (320 x 200,
// 4 colours, 40 columns): 8 x 8 cells drawn from Font7 into video memory at segment
// 0xB800, two 8 KB banks (even and odd scan lines), scrolled by moving the display start.
#pragma once
#include <array>
#include <cstdint>

#include "host/display_cells.h"
#include "host/display_driver.h"

namespace qult {

class CgaDriver final : public BankedCellDriver {
 public:
  // 25 rows of 8 scan lines; lines of 80 bytes, even ones in the first bank.
  static constexpr Layout kLayout = {
      .rows = 25, .lines = 8, .banks = 2, .bank_size = 0x2000, .line_bytes = 80};

  CgaDriver();

  // Mode open: builds the scan-line table and resets the drawing offset and the display
  // start. four_colour selects mode M.
  void Open(bool four_colour);

  bool four_colour() const { return pixel_bits_ == 2; }

 private:
  uint8_t* Memory() const override;
  void PutGlyph(uint16_t row, uint16_t col, uint8_t c) override;
  void ToggleCursor(uint16_t row, uint16_t col) override;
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
