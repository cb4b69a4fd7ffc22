// The one interface every display mode implements: five operation codes.
//   1 copy row up    (row, col, n)  the n cells of row+1 from col are copied into row
//   2 clear cells    (row, col, n)  the n cells of row from col are blanked
//   3 scroll screen  (ignored)      the whole screen moves up one row, bottom row blank
//   4 put glyph      (row, col, c)  cell (row, col) shows character byte c
//   5 toggle cursor  (row, col, 0)  the cursor mark at (row, col) flips
// Any other op does nothing. The result is a 16-bit value no caller uses.
#pragma once
#include <cstdint>

namespace qult {

class DisplayDriver {
 public:
  virtual ~DisplayDriver() = default;
  virtual uint16_t Op(uint16_t op, uint16_t row, uint16_t col, uint16_t arg) = 0;
};

// What a display mode's open or close function returns.
struct DriverInfo {
  DisplayDriver* driver = nullptr;
  uint16_t rows = 25;
  uint16_t cols = 80;
};

}  // namespace qult
