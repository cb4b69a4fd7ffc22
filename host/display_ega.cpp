/*
 * Draws text and pixels on the EGA by port writes and memory accesses that pass through the
 * graphics controller's latches. Op and PlotPixel change the write mode, function or bit mask for
 * one job and put the defaults back, because clearing and glyph drawing set none of these and rely
 * on them. Drawing offset and display start advance together on a scroll. LoadEgaTextFont stands
 * apart: it fills character generator memory for a text mode and uses no driver state.
 */
#include "host/display_ega.h"

#include "host/display.h"
#include "host/fonts/fonts.h"
#include "platform/adapter.h"

namespace qult {
namespace {

constexpr uint16_t kSegment = 0xA000;
constexpr uint16_t kSequencer = 0x3C4, kGraphics = 0x3CE, kCrtc = 0x3D4;
constexpr uint16_t kRowBytes = 14 * 80;

// Register writes: index in the low byte, value in the high byte.
void Reg(uint16_t port, uint8_t index, uint8_t value) {
  platform::Video().OutWord(port, static_cast<uint16_t>((value << 8) | index));
}

EgaDriver g_ega;

}  // namespace

EgaDriver& Ega() { return g_ega; }

EgaDriver::EgaDriver() : CellDriver(kLayout) {}

void EgaDriver::Open() { OpenCells(); }

void EgaDriver::ClearCells(uint16_t row, uint16_t col, uint16_t n) {
  auto& hw = platform::Video();
  for (int j = 0; j < kLayout.lines; ++j) {
    for (uint16_t i = 0; i < n; ++i) {
      hw.Write(kSegment, Address(row, j, static_cast<uint16_t>(col + i)), 0);
    }
  }
}

uint16_t EgaDriver::Op(uint16_t op, uint16_t row, uint16_t col, uint16_t arg) {
  if (!ClipToScreen(op, row, col, arg)) return 0;
  auto& hw = platform::Video();
  switch (op) {
    case 1:
      if (row + 1 >= kLayout.rows) break;
      // Write mode 1: every write stores the latches, so one read and one write copy a
      // byte of all four planes.
      Reg(kGraphics, 5, 1);
      for (int j = 0; j < kLayout.lines; ++j) {
        for (uint16_t i = 0; i < arg; ++i) {
          uint16_t at = static_cast<uint16_t>(col + i);
          // The value read is discarded; the read matters because it loads the latches. They hold
          // one byte of each plane, so reads and writes must alternate byte by byte.
          hw.Read(kSegment, Address(row + 1, j, at));
          hw.Write(kSegment, Address(row, j, at), 0);
        }
      }
      Reg(kGraphics, 5, 0);
      break;
    case 2:
      ClearCells(row, col, arg);
      break;
    case 3:
      offset_ = static_cast<uint16_t>(offset_ + kRowBytes);
      ClearCells(kLayout.rows - 1, 0, columns());
      // The first scroll makes start_ 1120 = 0x0460, so register 12 gets 0x04 and register 13 gets
      // 0x60.
      start_ = static_cast<uint16_t>(start_ + kRowBytes);  // in bytes
      Reg(kCrtc, 12, static_cast<uint8_t>(start_ >> 8));
      Reg(kCrtc, 13, static_cast<uint8_t>(start_));
      break;
    case 4: {
      const uint8_t* glyph = kFont11[arg & 0xFF];
      for (int j = 0; j < kLayout.lines; ++j) {
        hw.Write(kSegment, Address(row, j, col), j < 11 ? glyph[j] : 0);
      }
      break;
    }
    case 5: {
      uint16_t at = Address(row, 12, col);
      Reg(kGraphics, 3, 0x18);  // function XOR
      hw.Read(kSegment, at);    // load the latches
      hw.Write(kSegment, at, 0x7F);
      Reg(kGraphics, 3, 0x00);  // function replace
      break;
    }
    default:
      return 0;
  }
  DisplayChanged();
  return 0;
}

// Gives the same result as the banked version, computed as (old & (a ^ b)) ^ a in each plane. With
// old = 5, a = 12 and b = 1, the AND with 13 leaves 5 and the XOR with 12 gives 9. The bit mask
// keeps the other seven pixels of the byte as the latches hold them.
void EgaDriver::PlotPixel(uint16_t x, uint16_t y, uint16_t a, uint16_t b) {
  auto& hw = platform::Video();
  int shift;
  uint16_t at = PixelAddress(x, y, &shift);
  Reg(kGraphics, 5, 2);                                 // write mode 2
  Reg(kGraphics, 8, static_cast<uint8_t>(1 << shift));  // bit mask: this pixel
  Reg(kGraphics, 3, 0x08);                              // function AND
  hw.Read(kSegment, at);
  hw.Write(kSegment, at, static_cast<uint8_t>((a ^ b) & 0x0F));
  Reg(kGraphics, 3, 0x18);  // function XOR
  // The latches still hold the byte from before the AND, so they must be loaded again or the XOR
  // would work on the old colour.
  hw.Read(kSegment, at);
  hw.Write(kSegment, at, static_cast<uint8_t>(a & 0x0F));
  Reg(kGraphics, 3, 0x00);
  Reg(kGraphics, 5, 0);
  Reg(kGraphics, 8, 0xFF);
  DisplayChanged();
}

uint16_t EgaDriver::ReadPixel(uint16_t x, uint16_t y) {
  auto& hw = platform::Video();
  int shift;
  uint16_t at = PixelAddress(x, y, &shift);
  uint16_t value = 0;
  // Plane 3 is read first and shifted up to bit 3: plane bits 1, 0, 0, 1 give colour 9.
  for (int plane = 3; plane >= 0; --plane) {
    Reg(kGraphics, 4, static_cast<uint8_t>(plane));
    value = static_cast<uint16_t>((value << 1) | ((hw.Read(kSegment, at) >> shift) & 1));
  }
  return value;
}

DriverInfo OpenModeN(int flag) {
  auto& hw = platform::Video();
  if (flag) {
    hw.SetVideoMode(0x10);
    g_ega.Open();
  } else {
    hw.SetVideoMode(SavedVideoMode());
  }
  return DriverInfo{&g_ega, 25, 80};
}

void LoadEgaTextFont() {
  auto& hw = platform::Video();
  // Plane 2 for writing, sequential addressing, the 64 KB at A000.
  Reg(kSequencer, 2, 4);
  Reg(kSequencer, 4, 7);
  Reg(kGraphics, 6, 4);
  auto store = [&](int slot, int code) {
    for (int i = 0; i < 11; ++i) {
      uint8_t row = kFont11[code][i];
      // The rotation moves the leftmost pixel to the right end: 0x81 becomes 0x03. Byte 0 of the
      // slot is skipped, leaving a blank line above the glyph.
      hw.Write(kSegment, static_cast<uint16_t>(32 * slot + 1 + i),
               static_cast<uint8_t>((row << 1) | (row >> 7)));
    }
  };
  for (int c = 0x80; c <= 0xFF; ++c) {
    hw.Write(kSegment, static_cast<uint16_t>(32 * c), 0);
    store(c, c);
    for (int i = 12; i <= 18; ++i) hw.Write(kSegment, static_cast<uint16_t>(32 * c + i), 0);
  }
  // This must follow the loop, which gives slot 0x9E its own glyph. Only bytes 1 to 11 are
  // replaced, so the blank lines around them remain.
  store(0x9E, 0xFF);
  // Back to text addressing.
  Reg(kSequencer, 2, 3);
  Reg(kSequencer, 4, 3);
  Reg(kGraphics, 6, 0x0E);
}

}  // namespace qult
