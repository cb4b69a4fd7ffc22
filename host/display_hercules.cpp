/*
 * Switches a Hercules card between graphics and text from register tables and draws 8 x 12 cells
 * into its four banks. LoadHerculesTable programs the card and fills its memory; Open then resets
 * the driver's offsets. Both tables put 0 in CRTC registers 12 and 13, which agrees with the
 * display start of 0 that Open sets.
 */
#include "host/display_hercules.h"

#include "host/display.h"
#include "host/fonts/fonts.h"
#include "platform/adapter.h"

namespace qult {
namespace {

constexpr uint16_t kSegment = 0xB000;
constexpr uint16_t kModePort = 0x3B8, kIndexPort = 0x3B4, kStatusPort = 0x3BA;

HerculesDriver g_herc;

}  // namespace

// The fill of 0x4000 words is 32,768 bytes, exactly the four 8 KB banks.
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
  // The first and last mode bytes differ only in bit 3, the video enable, so the screen is dark
  // while the registers and memory change.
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

HerculesDriver::HerculesDriver() : BankedCellDriver(kLayout, kIndexPort) {}

void HerculesDriver::Open() { OpenCells(); }

uint8_t* HerculesDriver::Memory() const { return platform::Video().HerculesMemory(); }

void HerculesDriver::PutGlyph(uint16_t row, uint16_t col, uint8_t c) {
  uint8_t* mem = Memory();
  for (int j = 0; j < kLayout.lines; ++j) mem[Address(row, j, col)] = j < 11 ? kFont11[c][j] : 0;
}

void HerculesDriver::ToggleCursor(uint16_t row, uint16_t col) {
  Memory()[Address(row, 11, col)] ^= 0x7F;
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
