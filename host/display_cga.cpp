/*
 * Draws 8 x 8 cells into CGA memory, one byte a cell line in two colours and two bytes in four.
 * The pixel width chosen in Open decides which form PutGlyph and ToggleCursor use, and the base
 * class supplies clipping, addressing and scrolling. The mode openers set the video mode first and
 * then reset the single shared driver.
 */
#include "host/display_cga.h"

#include "host/display.h"
#include "host/fonts/fonts.h"
#include "platform/adapter.h"

namespace qult {
namespace {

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
    // For b = 0xA5 the nibbles expand to 0xCC and 0x33, giving the word 0x33CC, stored as CC then
    // 33.
    t[b] = static_cast<uint16_t>(expand(b >> 4) | (expand(b & 15) << 8));
  }
  return t;
}

CgaDriver g_cga;

}  // namespace

const std::array<uint16_t, 256> kExpandBits = MakeExpandBits();

CgaDriver& Cga() { return g_cga; }

CgaDriver::CgaDriver() : BankedCellDriver(kLayout, 0x3D4) {}

void CgaDriver::Open(bool four_colour) { OpenCells(four_colour ? 2 : 1); }

uint8_t* CgaDriver::Memory() const { return platform::Video().CgaMemory(); }

void CgaDriver::PutGlyph(uint16_t row, uint16_t col, uint8_t c) {
  uint8_t* mem = Memory();
  const uint8_t* glyph = kFont7[c];
  for (int j = 0; j < kLayout.lines; ++j) {
    // The font has seven rows, so the eighth line is blanked; this also erases a cursor mark
    // there.
    uint8_t bits = j < 7 ? glyph[j] : 0;
    if (four_colour()) {
      uint16_t w = kExpandBits[bits];
      mem[Address(row, j, static_cast<uint16_t>(2 * col))] = static_cast<uint8_t>(w);
      mem[Address(row, j, static_cast<uint16_t>(2 * col + 1))] = static_cast<uint8_t>(w >> 8);
    } else {
      mem[Address(row, j, col)] = bits;
    }
  }
}

void CgaDriver::ToggleCursor(uint16_t row, uint16_t col) {
  uint8_t* mem = Memory();
  if (four_colour()) {
    // The leftmost pixel stays untouched, as with 0x7F in two colours. XOR makes a second toggle
    // restore the cell.
    mem[Address(row, 7, static_cast<uint16_t>(2 * col))] ^= 0x3F;
    mem[Address(row, 7, static_cast<uint16_t>(2 * col + 1))] ^= 0xFF;
  } else {
    mem[Address(row, 7, col)] ^= 0x7F;
  }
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
