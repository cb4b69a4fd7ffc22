// The two glyph fonts, built from the pictures in font7.txt and font11.txt.
//   Font7:  256 glyphs of 7 rows; bits 6..0 are the pixels, bit 6 leftmost, bit 7 clear.
//   Font11: 256 glyphs of 11 rows; bit 7 leftmost; rows 0..8 capital height, row 9 the
//           descenders, row 10 the underline row.
#pragma once
#include <cstdint>

namespace qult {

extern const uint8_t kFont7[256][7];
extern const uint8_t kFont11[256][11];

}  // namespace qult
