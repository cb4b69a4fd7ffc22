// What the text drivers of the graphics modes share: where their cells lie in video
// memory, and the drawing of text straight into banked memory (CGA and Hercules).
//
// Video memory is split into banks of bank_size bytes, and scan line y of the screen
// lies in bank y mod banks (the EGA's planes are one bank of 64 KB). A cell is eight
// pixels wide and `lines` scan lines high, so each bank holds lines / banks of its scan
// lines. The scan-line table gives the offset of every cell line within its bank; the
// drawing offset added to it is where row 0 lies now, and each bank wraps by itself. A
// scroll moves the drawing offset on by one row and the display start with it, so the
// rows above are never copied.
#pragma once
#include <cstdint>
#include <vector>

#include "host/display_driver.h"

namespace qult {

class CellDriver : public DisplayDriver {
 public:
  struct Layout {
    int rows;
    int lines;            // scan lines a cell
    int banks;
    uint32_t bank_size;   // a power of two
    uint16_t line_bytes;  // bytes a scan line
  };

  uint16_t drawing_offset() const { return offset_; }
  uint16_t display_start() const { return start_; }
  uint16_t columns() const { return static_cast<uint16_t>(layout_.line_bytes / pixel_bits_); }
  // The scan-line table: offset of cell line j of text row r, before the drawing offset;
  // its bank is j mod banks.
  uint16_t LineOffset(int r, int j) const { return line_[r * layout_.lines + j]; }

 protected:
  explicit CellDriver(const Layout& layout);

  // Mode open: builds the scan-line table and resets the drawing offset and the display
  // start. A pixel has pixel_bits bits, so a cell takes that many bytes of a scan line.
  void OpenCells(int pixel_bits = 1);

  // Positions outside the screen are ignored (false); a count is cut at the right edge.
  bool ClipToScreen(uint16_t op, uint16_t row, uint16_t col, uint16_t& arg) const;

  // Address of the byte `at` bytes into cell line j of row r.
  uint16_t Address(int r, int j, uint16_t at) const;
  // Address of the byte holding pixel (x, y), y counted up from the bottom; *shift is
  // the position of the pixel's lowest bit in that byte.
  uint16_t PixelAddress(uint16_t x, uint16_t y, int* shift) const;
  // Bytes one text row takes in each bank.
  uint16_t RowBankBytes() const {
    return static_cast<uint16_t>(layout_.line_bytes * (layout_.lines / layout_.banks));
  }

  const Layout layout_;
  int pixel_bits_ = 1;
  uint16_t offset_ = 0;
  uint16_t start_ = 0;

 private:
  std::vector<uint16_t> line_;
};

// A driver that writes the adapter's memory view directly, for the CGA and the Hercules
// card: their banks are 8 KB and their CRTC counts the display start in words.
class BankedCellDriver : public CellDriver {
 public:
  uint16_t Op(uint16_t op, uint16_t row, uint16_t col, uint16_t arg) override;

  void PlotPixel(uint16_t x, uint16_t y, uint16_t a, uint16_t b);
  uint16_t ReadPixel(uint16_t x, uint16_t y);

 protected:
  BankedCellDriver(const Layout& layout, uint16_t crtc_port)
      : CellDriver(layout), crtc_port_(crtc_port) {}

  virtual uint8_t* Memory() const = 0;
  virtual void PutGlyph(uint16_t row, uint16_t col, uint8_t c) = 0;
  virtual void ToggleCursor(uint16_t row, uint16_t col) = 0;

 private:
  void CopyRowUp(uint16_t row, uint16_t col, uint16_t n);
  void ClearCells(uint16_t row, uint16_t col, uint16_t n);
  void Scroll();
  // The memory view was written behind the adapter's back: tell it and the viewer.
  void Changed();

  uint16_t crtc_port_;
};

}  // namespace qult
