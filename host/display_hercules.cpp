#include "host/display_hercules.h"

#include <cstring>

#include "host/display.h"
#include "host/fonts/fonts.h"
#include "platform/adapter.h"

namespace qult {
namespace {

constexpr uint16_t kSegment = 0xB000;
constexpr uint16_t kBankSize = 0x2000;
constexpr uint16_t kBankMask = 0x1FFF;
constexpr uint16_t kLineBytes = 90;
// One text row in each bank: three scan lines of 90 bytes.
constexpr uint16_t kRowBankBytes = 3 * kLineBytes;
constexpr uint16_t kModePort = 0x3B8, kIndexPort = 0x3B4, kStatusPort = 0x3BA;

HerculesDriver g_herc;

}  // namespace

const HerculesTable kHerculesGraphics = {
    0x02,
    {0x35, 0x2D, 0x2E, 0x07, 0x5B, 0x02, 0x57, 0x57, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00},
    0x0000, 0x4000, 0x0A};
const HerculesTable kHerculesText = {
    0x20,
    {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C, 0x00, 0x00},
    0x0720, 0x07D0, 0x28};

void LoadHerculesTable(const HerculesTable& t) {
  auto& hw = platform::Video();
  // Wait for the start of a vertical retrace: the bit set, then clear. The waits are
  // bounded so that a card that never shows the bit cannot hang the program.
  for (int i = 0; i < 100000 && !(hw.In(kStatusPort) & 0x80); ++i) {
  }
  for (int i = 0; i < 100000 && (hw.In(kStatusPort) & 0x80); ++i) {
  }
  hw.Out(kModePort, t.first);
  for (int i = 0; i < 14; ++i) {
    hw.OutWord(kIndexPort, static_cast<uint16_t>((t.crtc[i] << 8) | i));
  }
  for (uint32_t i = 0; i < t.count; ++i) {
    hw.Write(kSegment, static_cast<uint16_t>(2 * i), static_cast<uint8_t>(t.fill));
    hw.Write(kSegment, static_cast<uint16_t>(2 * i + 1), static_cast<uint8_t>(t.fill >> 8));
  }
  hw.Out(kModePort, t.last);
}

HerculesDriver& Hercules() { return g_herc; }

void HerculesDriver::Open() {
  for (int r = 0; r < kRows; ++r) {
    for (int j = 0; j < kLines; ++j) {
      line_[r][j] = static_cast<uint16_t>(270 * r + kLineBytes * (j / 4));
    }
  }
  offset_ = 0;
  start_ = 0;
}

uint16_t HerculesDriver::Address(int r, int j, uint16_t at) const {
  return static_cast<uint16_t>((j & 3) * kBankSize + ((line_[r][j] + at + offset_) & kBankMask));
}

uint16_t HerculesDriver::Op(uint16_t op, uint16_t row, uint16_t col, uint16_t arg) {
  if (op >= 1 && op <= 5 && op != 3) {
    if (row >= kRows || col >= kCols) return 0;
    if ((op == 1 || op == 2) && arg > kCols - col) arg = static_cast<uint16_t>(kCols - col);
  }
  uint8_t* mem = platform::Video().HerculesMemory();
  switch (op) {
    case 1:
      if (row + 1 < kRows) CopyRowUp(row, col, arg);
      break;
    case 2: ClearCells(row, col, arg); break;
    case 3: Scroll(); break;
    case 4: PutGlyph(row, col, static_cast<uint8_t>(arg)); break;
    case 5: mem[Address(row, 11, col)] ^= 0x7F; break;
    default: return 0;
  }
  platform::Video().MarkChanged();
  DisplayChanged();
  return 0;
}

void HerculesDriver::CopyRowUp(uint16_t row, uint16_t col, uint16_t n) {
  uint8_t* mem = platform::Video().HerculesMemory();
  auto in_bank = [&](int r) {
    return ((line_[r][0] + offset_) & kBankMask) + kRowBankBytes <= kBankSize;
  };
  if (in_bank(row) && in_bank(row + 1)) {
    for (int j = 0; j < kLines; ++j) {
      std::memmove(mem + Address(row, j, col), mem + Address(row + 1, j, col), n);
    }
    return;
  }
  for (int j = 0; j < kLines; ++j) {
    for (uint16_t i = 0; i < n; ++i) {
      mem[Address(row, j, static_cast<uint16_t>(col + i))] =
          mem[Address(row + 1, j, static_cast<uint16_t>(col + i))];
    }
  }
}

void HerculesDriver::ClearCells(uint16_t row, uint16_t col, uint16_t n) {
  uint8_t* mem = platform::Video().HerculesMemory();
  for (int j = 0; j < kLines; ++j) {
    for (uint16_t i = 0; i < n; ++i) mem[Address(row, j, static_cast<uint16_t>(col + i))] = 0;
  }
}

void HerculesDriver::PutGlyph(uint16_t row, uint16_t col, uint8_t c) {
  uint8_t* mem = platform::Video().HerculesMemory();
  for (int j = 0; j < kLines; ++j) mem[Address(row, j, col)] = j < 11 ? kFont11[c][j] : 0;
}

void HerculesDriver::Scroll() {
  offset_ = static_cast<uint16_t>(offset_ + kRowBankBytes);
  ClearCells(kRows - 1, 0, kCols);
  start_ = static_cast<uint16_t>(start_ + kRowBankBytes / 2);  // in words
  auto& hw = platform::Video();
  hw.OutWord(kIndexPort, static_cast<uint16_t>((start_ & 0xFF00) | 12));
  hw.OutWord(kIndexPort, static_cast<uint16_t>((start_ << 8) | 13));
}

uint16_t HerculesDriver::PixelAddress(uint16_t x, uint16_t y, int* shift) const {
  uint16_t y_top = static_cast<uint16_t>(347 - y);
  *shift = 7 - (x % 8);
  return static_cast<uint16_t>(kBankSize * (y_top % 4) +
                               ((kLineBytes * (y_top / 4) + x / 8 + offset_) & kBankMask));
}

void HerculesDriver::PlotPixel(uint16_t x, uint16_t y, uint16_t a, uint16_t b) {
  int shift;
  uint16_t at = PixelAddress(x, y, &shift);
  uint8_t* mem = platform::Video().HerculesMemory();
  unsigned old = (mem[at] >> shift) & 1;
  unsigned now = ((old & b) | (~old & a)) & 1;
  mem[at] = static_cast<uint8_t>((mem[at] & ~(1u << shift)) | (now << shift));
  platform::Video().MarkChanged();
  DisplayChanged();
}

uint16_t HerculesDriver::ReadPixel(uint16_t x, uint16_t y) {
  int shift;
  uint16_t at = PixelAddress(x, y, &shift);
  return static_cast<uint16_t>((platform::Video().HerculesMemory()[at] >> shift) & 1);
}

DriverInfo OpenModeH(int flag) {
  if (flag) {
    LoadHerculesTable(kHerculesGraphics);
    g_herc.Open();
  } else {
    LoadHerculesTable(kHerculesText);
  }
  return DriverInfo{&g_herc, 29, 90};
}

}  // namespace qult
