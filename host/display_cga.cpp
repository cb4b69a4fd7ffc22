#include "host/display_cga.h"

#include <cstring>

#include "host/display.h"
#include "host/fonts/fonts.h"
#include "platform/adapter.h"

namespace qult {
namespace {

constexpr uint16_t kBankSize = 0x2000;
constexpr uint16_t kBankMask = 0x1FFF;
constexpr uint16_t kLineBytes = 80;
// One text row in each bank: four scan lines of 80 bytes.
constexpr uint16_t kRowBankBytes = 4 * kLineBytes;

constexpr std::array<uint16_t, 256> MakeExpandBits() {
  std::array<uint16_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    auto expand = [](int nibble) {
      int out = 0;
      for (int i = 0; i < 4; ++i) {
        if ((nibble >> i) & 1) out |= 3 << (2 * i);
      }
      return out;
    };
    t[b] = static_cast<uint16_t>(expand(b >> 4) | (expand(b & 15) << 8));
  }
  return t;
}

CgaDriver g_cga;

}  // namespace

const std::array<uint16_t, 256> kExpandBits = MakeExpandBits();

CgaDriver& Cga() { return g_cga; }

void CgaDriver::Open(bool four_colour) {
  four_colour_ = four_colour;
  for (int r = 0; r < kRows; ++r) {
    for (int j = 0; j < kLines; ++j) {
      line_[r][j] = static_cast<uint16_t>(kLineBytes * (4 * r + j / 2));
    }
  }
  offset_ = 0;
  start_ = 0;
}

uint16_t CgaDriver::Address(int r, int j, uint16_t at) const {
  return static_cast<uint16_t>((j & 1) * kBankSize +
                               ((line_[r][j] + at + offset_) & kBankMask));
}

uint16_t CgaDriver::Op(uint16_t op, uint16_t row, uint16_t col, uint16_t arg) {
  // Positions outside the screen are ignored; a count is cut at the right edge.
  uint16_t cols = columns();
  if (op >= 1 && op <= 5 && op != 3) {
    if (row >= kRows || col >= cols) return 0;
    if ((op == 1 || op == 2) && arg > cols - col) arg = static_cast<uint16_t>(cols - col);
  }
  switch (op) {
    case 1:
      if (row + 1 < kRows) CopyRowUp(row, col, arg);
      break;
    case 2: ClearCells(row, col, arg); break;
    case 3: Scroll(); break;
    case 4: PutGlyph(row, col, static_cast<uint8_t>(arg)); break;
    case 5: ToggleCursor(row, col); break;
    default: return 0;
  }
  platform::Video().MarkChanged();
  DisplayChanged();
  return 0;
}

void CgaDriver::CopyRowUp(uint16_t row, uint16_t col, uint16_t n) {
  uint8_t* mem = platform::Video().CgaMemory();
  uint16_t per_cell = four_colour_ ? 2 : 1;
  uint16_t at = static_cast<uint16_t>(col * per_cell);
  uint16_t count = static_cast<uint16_t>(n * per_cell);
  auto in_bank = [&](int r) {
    return ((line_[r][0] + offset_) & kBankMask) + kRowBankBytes <= kBankSize;
  };
  if (in_bank(row) && in_bank(row + 1)) {
    // Neither row crosses the end of its bank: a straight copy, line by line.
    for (int j = 0; j < kLines; ++j) {
      std::memmove(mem + Address(row, j, at), mem + Address(row + 1, j, at), count);
    }
    return;
  }
  for (int j = 0; j < kLines; ++j) {
    for (uint16_t i = 0; i < count; ++i) {
      mem[Address(row, j, static_cast<uint16_t>(at + i))] =
          mem[Address(row + 1, j, static_cast<uint16_t>(at + i))];
    }
  }
}

void CgaDriver::ClearCells(uint16_t row, uint16_t col, uint16_t n) {
  uint8_t* mem = platform::Video().CgaMemory();
  uint16_t per_cell = four_colour_ ? 2 : 1;
  uint16_t at = static_cast<uint16_t>(col * per_cell);
  uint16_t count = static_cast<uint16_t>(n * per_cell);
  for (int j = 0; j < kLines; ++j) {
    for (uint16_t i = 0; i < count; ++i) mem[Address(row, j, static_cast<uint16_t>(at + i))] = 0;
  }
}

void CgaDriver::PutGlyph(uint16_t row, uint16_t col, uint8_t c) {
  uint8_t* mem = platform::Video().CgaMemory();
  const uint8_t* glyph = kFont7[c];
  for (int j = 0; j < kLines; ++j) {
    uint8_t bits = j < 7 ? glyph[j] : 0;
    if (four_colour_) {
      uint16_t w = kExpandBits[bits];
      mem[Address(row, j, static_cast<uint16_t>(2 * col))] = static_cast<uint8_t>(w);
      mem[Address(row, j, static_cast<uint16_t>(2 * col + 1))] = static_cast<uint8_t>(w >> 8);
    } else {
      mem[Address(row, j, col)] = bits;
    }
  }
}

void CgaDriver::ToggleCursor(uint16_t row, uint16_t col) {
  uint8_t* mem = platform::Video().CgaMemory();
  if (four_colour_) {
    mem[Address(row, 7, static_cast<uint16_t>(2 * col))] ^= 0x3F;
    mem[Address(row, 7, static_cast<uint16_t>(2 * col + 1))] ^= 0xFF;
  } else {
    mem[Address(row, 7, col)] ^= 0x7F;
  }
}

void CgaDriver::Scroll() {
  offset_ = static_cast<uint16_t>(offset_ + kRowBankBytes);
  ClearCells(kRows - 1, 0, columns());
  start_ = static_cast<uint16_t>(start_ + kRowBankBytes / 2);  // in words
  auto& hw = platform::Video();
  hw.OutWord(0x3D4, static_cast<uint16_t>((start_ & 0xFF00) | 12));
  hw.OutWord(0x3D4, static_cast<uint16_t>((start_ << 8) | 13));
}

uint16_t CgaDriver::PixelAddress(uint16_t x, uint16_t y, int* shift) const {
  uint16_t y_top = static_cast<uint16_t>(199 - y);
  uint16_t x_byte = four_colour_ ? static_cast<uint16_t>(x / 4) : static_cast<uint16_t>(x / 8);
  *shift = four_colour_ ? 2 * (3 - (x % 4)) : 7 - (x % 8);
  return static_cast<uint16_t>(kBankSize * (y_top % 2) +
                               ((kLineBytes * (y_top / 2) + x_byte + offset_) & kBankMask));
}

void CgaDriver::PlotPixel(uint16_t x, uint16_t y, uint16_t a, uint16_t b) {
  int shift;
  uint16_t at = PixelAddress(x, y, &shift);
  uint8_t* mem = platform::Video().CgaMemory();
  unsigned mask = four_colour_ ? 3u : 1u;
  unsigned old = (mem[at] >> shift) & mask;
  unsigned now = ((old & b) | (~old & a)) & mask;
  mem[at] = static_cast<uint8_t>((mem[at] & ~(mask << shift)) | (now << shift));
  platform::Video().MarkChanged();
  DisplayChanged();
}

uint16_t CgaDriver::ReadPixel(uint16_t x, uint16_t y) {
  int shift;
  uint16_t at = PixelAddress(x, y, &shift);
  unsigned mask = four_colour_ ? 3u : 1u;
  return static_cast<uint16_t>((platform::Video().CgaMemory()[at] >> shift) & mask);
}

DriverInfo OpenModeC(int flag) {
  auto& hw = platform::Video();
  if (flag) {
    hw.SetVideoMode(6);
    g_cga.Open(false);
  } else {
    hw.SetVideoMode(SavedVideoMode());
  }
  return DriverInfo{&g_cga, 25, 80};
}

DriverInfo OpenModeM(int flag) {
  auto& hw = platform::Video();
  if (flag) {
    hw.SetVideoMode(4);
    hw.SelectPalette(1, 0);
    g_cga.Open(true);
  } else {
    hw.SetVideoMode(SavedVideoMode());
  }
  return DriverInfo{&g_cga, 25, 40};
}

}  // namespace qult
