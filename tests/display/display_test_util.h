// Shared helpers of the display tests: a plain model of the text cells that the drivers
// should show, and a check of a rendered picture against it.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/display_driver.h"
#include "host/fonts/fonts.h"
#include "platform/adapter.h"

namespace qult::test {

// The drawing of one graphics mode as the adapter scans it out.
struct Geometry {
  char letter;
  int rows, cols;
  int cell_w, cell_h;   // pixels of a cell in the rendered picture
  bool font7;           // Font7 (CGA) or Font11
  uint32_t ink;         // colour of a set pixel
};

inline const Geometry& GeometryOf(char letter) {
  static const Geometry g[] = {
      {'C', 25, 80, 8, 8, true, 0xFFFFFF},
      {'M', 25, 40, 8, 8, true, 0xAA5500},  // colour 3 of palette 0
      {'N', 25, 80, 8, 14, false, 0xFFFFFF},
      {'H', 29, 90, 8, 12, false, 0xFFFFFF},
  };
  for (const auto& x : g) {
    if (x.letter == letter) return x;
  }
  std::abort();
}

// The cells a screen shows: a code per cell, 0x20 (no pixels) when blank.
struct CellModel {
  Geometry geo;
  std::vector<std::vector<uint8_t>> cell;
  explicit CellModel(char letter)
      : geo(GeometryOf(letter)), cell(geo.rows, std::vector<uint8_t>(geo.cols, 0x20)) {}

  // Apply one driver operation to the model as the Part describes it.
  void Op(uint16_t op, uint16_t row, uint16_t col, uint16_t arg) {
    switch (op) {
      case 1:
        for (int i = 0; i < arg; ++i) cell[row][col + i] = cell[row + 1][col + i];
        break;
      case 2:
        for (int i = 0; i < arg; ++i) cell[row][col + i] = 0x20;
        break;
      case 3:
        cell.erase(cell.begin());
        cell.emplace_back(geo.cols, 0x20);
        break;
      case 4: cell[row][col] = static_cast<uint8_t>(arg); break;
      default: break;
    }
  }

  bool Pixel(int r, int c, int j, int i) const {
    uint8_t code = cell[r][c];
    int rows = geo.font7 ? 7 : 11;
    if (j >= rows) return false;
    uint8_t bits = geo.font7 ? kFont7[code][j] : kFont11[code][j];
    return (bits >> (7 - i)) & 1;
  }

  // Empty when the picture shows exactly the model; otherwise where it first differs.
  std::string Compare(const platform::Picture& pic) const {
    if (pic.width != geo.cols * geo.cell_w || pic.height < geo.rows * geo.cell_h) {
      return "picture has the wrong size";
    }
    for (int r = 0; r < geo.rows; ++r) {
      for (int c = 0; c < geo.cols; ++c) {
        for (int j = 0; j < geo.cell_h; ++j) {
          for (int i = 0; i < geo.cell_w; ++i) {
            uint32_t want = Pixel(r, c, j, i) ? geo.ink : 0;
            uint32_t got = pic.At(c * geo.cell_w + i, r * geo.cell_h + j);
            if (got != want) {
              return "cell (" + std::to_string(r) + ", " + std::to_string(c) + ") line " +
                     std::to_string(j) + " pixel " + std::to_string(i) + " shows code " +
                     std::to_string(cell[r][c]) + " wrongly";
            }
          }
        }
      }
    }
    return "";
  }
};

}  // namespace qult::test
