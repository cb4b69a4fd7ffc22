// Display start and stop for the display modes (one row each in host/display_modes.def),
// the graphics-size table and the pixel primitives of the graphics modes.
//
//   A, Z, X  text modes, drawn by the BIOS text driver on the text screen device
//            (X also loads Font11 into the EGA's character generator)
//   C, M     CGA 640 x 200 and 320 x 200        (host/display_cga.h)
//   N        EGA 640 x 350, 16 colours           (host/display_ega.h)
//   H        Hercules 720 x 348                  (host/display_hercules.h)
//
// The graphics modes draw into the emulated adapters (platform/adapter.h). When the
// program runs under a graphical desktop and the build has SDL2, a window shows what the
// adapter scans out; otherwise one line on stderr says that the picture stays in the
// emulated video memory.
#pragma once
#include <cstdint>

#include "host/display_driver.h"
#include "host/display_modes.h"  // IsGraphicsMode

namespace qult {

// Open the display mode `letter` and return its driver and geometry. A letter of 0
// reopens the mode already chosen (after a shell has run). A letter that names no mode
// opens a text mode. If a screen reset
// hook is set, it is called with the result (the screen model's reset).
DriverInfo DisplayStart(char letter);
// Close the current mode: back to the text mode that was current at start.
void DisplayStop();

void SetScreenResetHook(void (*hook)(const DriverInfo& info));
// Whether a graphics mode opens its window (it does unless told otherwise). A script's
// session opens none: its output is the plain transcript, and its pictures stay in the
// emulated video memory.
void SetGraphicsWindowWanted(bool wanted);

char DisplayModeLetter();      // the current mode's letter, 0 before the first start
uint8_t SavedVideoMode();      // the BIOS video mode found at the first start

// The graphics-size table: letter, width, height, colours; ended by a zero letter.
struct GraphicsSize {
  char letter;
  uint16_t width;
  uint16_t height;
  uint16_t colours;
};
extern const GraphicsSize kGraphicsSizes[5];

// PlotPixel (x, y, a, b): y counts from the bottom scan line. Each bit of the pixel value
// becomes the matching bit of b where it was 1 and of a where it was 0. ReadPixel gives
// the pixel value. Neither checks x and y; both follow the drawing offset.
using PlotPixelFn = void (*)(uint16_t x, uint16_t y, uint16_t a, uint16_t b);
using ReadPixelFn = uint16_t (*)(uint16_t x, uint16_t y);
struct PixelPrimitives {
  PlotPixelFn plot = nullptr;
  ReadPixelFn read = nullptr;
};
// The primitives of a mode letter; both null for the text modes.
PixelPrimitives PixelPrimitivesOf(char letter);

// Called by the graphics drivers after they change video memory: lets the window show it.
void DisplayChanged();

}  // namespace qult
