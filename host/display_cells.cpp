/*
 * Maps text cells and pixels to bytes of banked video memory and draws there. OpenCells has to run
 * before any drawing, because it fills the table behind Address and sets the pixel width that
 * PixelAddress divides by. Op clips the position, runs one drawing step and then reports the
 * change. Both address functions add the same drawing offset, so text and pixels stay aligned
 * after a scroll.
 */
#include "host/display_cells.h"

#include <cstring>

#include "host/display.h"
#include "platform/adapter.h"

namespace qult {

CellDriver::CellDriver(const Layout& layout)
    : layout_(layout), line_(static_cast<size_t>(layout.rows) * layout.lines) {}

void CellDriver::OpenCells(int pixel_bits) {
  pixel_bits_ = pixel_bits;
  const int per_bank = layout_.lines / layout_.banks;
  for (int r = 0; r < layout_.rows; ++r) {
    for (int j = 0; j < layout_.lines; ++j) {
      line_[r * layout_.lines + j] =
          static_cast<uint16_t>(layout_.line_bytes * (per_bank * r + j / layout_.banks));
    }
  }
  offset_ = 0;
  start_ = 0;
}

bool CellDriver::ClipToScreen(uint16_t op, uint16_t row, uint16_t col, uint16_t& arg) const {
  if (op < 1 || op > 5 || op == 3) return true;  // no position to check
  uint16_t cols = columns();
  if (row >= layout_.rows || col >= cols) return false;
  // col < cols holds here, so at least one cell remains: in 80 columns, 10 cells from column 75
  // become 5.
  if ((op == 1 || op == 2) && arg > cols - col) arg = static_cast<uint16_t>(cols - col);
  return true;
}

uint16_t CellDriver::Address(int r, int j, uint16_t at) const {
  // The mask is applied before the bank base is added, so a line running past the end of its bank
  // continues at the start of that same bank.
  return static_cast<uint16_t>((j % layout_.banks) * layout_.bank_size +
                               ((LineOffset(r, j) + at + offset_) & (layout_.bank_size - 1)));
}

uint16_t CellDriver::PixelAddress(uint16_t x, uint16_t y, int* shift) const {
  const int per_byte = 8 / pixel_bits_;
  uint16_t y_top = static_cast<uint16_t>(layout_.rows * layout_.lines - 1 - y);
  uint16_t x_byte = static_cast<uint16_t>(x / per_byte);
  *shift = pixel_bits_ * (per_byte - 1 - x % per_byte);
  uint32_t in_bank = layout_.line_bytes * (y_top / layout_.banks) + x_byte + offset_;
  return static_cast<uint16_t>((y_top % layout_.banks) * layout_.bank_size +
                               (in_bank & (layout_.bank_size - 1)));
}

uint16_t BankedCellDriver::Op(uint16_t op, uint16_t row, uint16_t col, uint16_t arg) {
  if (!ClipToScreen(op, row, col, arg)) return 0;
  switch (op) {
    case 1:
      if (row + 1 < layout_.rows) CopyRowUp(row, col, arg);
      break;
    case 2: ClearCells(row, col, arg); break;
    case 3: Scroll(); break;
    case 4: PutGlyph(row, col, static_cast<uint8_t>(arg)); break;
    case 5: ToggleCursor(row, col); break;
    default: return 0;
  }
  Changed();
  return 0;
}

void BankedCellDriver::CopyRowUp(uint16_t row, uint16_t col, uint16_t n) {
  uint8_t* mem = Memory();
  uint16_t at = static_cast<uint16_t>(col * pixel_bits_);
  uint16_t count = static_cast<uint16_t>(n * pixel_bits_);
  auto in_bank = [&](int r) {
    return ((LineOffset(r, 0) + offset_) & (layout_.bank_size - 1)) + RowBankBytes() <=
           layout_.bank_size;
  };
  // A CGA row takes 320 bytes a bank. After one scroll row 24 starts at 7680 + 320 = 8000 and
  // would end at 8320, past 8192, so it needs the bytewise loop below, which wraps each address.
  if (in_bank(row) && in_bank(row + 1)) {
    // Neither row crosses the end of its bank: a straight copy, line by line.
    for (int j = 0; j < layout_.lines; ++j) {
      std::memmove(mem + Address(row, j, at), mem + Address(row + 1, j, at), count);
    }
    return;
  }
  for (int j = 0; j < layout_.lines; ++j) {
    for (uint16_t i = 0; i < count; ++i) {
      mem[Address(row, j, static_cast<uint16_t>(at + i))] =
          mem[Address(row + 1, j, static_cast<uint16_t>(at + i))];
    }
  }
}

void BankedCellDriver::ClearCells(uint16_t row, uint16_t col, uint16_t n) {
  uint8_t* mem = Memory();
  uint16_t at = static_cast<uint16_t>(col * pixel_bits_);
  uint16_t count = static_cast<uint16_t>(n * pixel_bits_);
  for (int j = 0; j < layout_.lines; ++j) {
    for (uint16_t i = 0; i < count; ++i) mem[Address(row, j, static_cast<uint16_t>(at + i))] = 0;
  }
}

void BankedCellDriver::Scroll() {
  // The offset moves first so that the last row already means the new bottom row, which is cleared
  // before the CRTC brings it into view.
  offset_ = static_cast<uint16_t>(offset_ + RowBankBytes());
  ClearCells(static_cast<uint16_t>(layout_.rows - 1), 0, columns());
  start_ = static_cast<uint16_t>(start_ + RowBankBytes() / 2);  // in words
  auto& hw = platform::Video();
  hw.OutWord(crtc_port_, static_cast<uint16_t>((start_ & 0xFF00) | 12));
  hw.OutWord(crtc_port_, static_cast<uint16_t>((start_ << 8) | 13));
}

void BankedCellDriver::PlotPixel(uint16_t x, uint16_t y, uint16_t a, uint16_t b) {
  int shift;
  uint16_t at = PixelAddress(x, y, &shift);
  uint8_t* mem = Memory();
  unsigned mask = (1u << pixel_bits_) - 1;
  unsigned old = (mem[at] >> shift) & mask;
  // Bits that were 1 take their value from b, bits that were 0 from a: a == b stores a colour, b
  // == ~a gives XOR with a.
  unsigned now = ((old & b) | (~old & a)) & mask;
  mem[at] = static_cast<uint8_t>((mem[at] & ~(mask << shift)) | (now << shift));
  Changed();
}

uint16_t BankedCellDriver::ReadPixel(uint16_t x, uint16_t y) {
  int shift;
  uint16_t at = PixelAddress(x, y, &shift);
  unsigned mask = (1u << pixel_bits_) - 1;
  return static_cast<uint16_t>((Memory()[at] >> shift) & mask);
}

void BankedCellDriver::Changed() {
  platform::Video().MarkChanged();
  DisplayChanged();
}

}  // namespace qult
