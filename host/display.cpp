#include "host/display.h"

#include <cstdio>
#include <string>

#include "host/charset.h"
#include "host/display_cga.h"
#include "host/display_ega.h"
#include "host/display_hercules.h"
#include "host/display_modes.h"
#include "host/text_driver.h"
#include "platform/adapter.h"
#include "platform/window.h"

namespace qult {
namespace {

char g_letter = 0;
bool g_open = false;
uint8_t g_saved_mode = 3;
void (*g_reset_hook)(const DriverInfo&) = nullptr;
bool g_window_wanted = true;

const char* AdapterName(char letter) {
  const DisplayMode* m = FindDisplayMode(letter);
  return m ? m->title : "text";
}

int WindowChar(char32_t ch) { return charset::CodeFromUnicode(ch); }

// A text mode: the emulated adapter goes back to the start-up mode too, so that a later
// graphics mode or the mode X font load find it as the BIOS leaves it.
DriverInfo OpenText(char letter, int flag) {
  platform::Video().SetVideoMode(g_saved_mode);
  return OpenTextMode(letter, flag);
}

// Mode X: the text mode with the APL font loaded into the EGA's character generator.
DriverInfo OpenEgaText(int flag) {
  DriverInfo info = OpenText('X', flag);
  if (flag) LoadEgaTextFont();
  return info;
}

// Opening (flag 1) or closing (flag 0) the mode of each row; an unknown letter opens a
// text mode.
DriverInfo OpenMode(char letter, int flag) {
  switch (letter) {
#define MODE(letter, name, width, height, colours, title, open, help) \
  case letter:                                                      \
    return open;
#include "host/display_modes.def"
#undef MODE
    default:
      return OpenText(letter, flag);
  }
}


// Show a graphics mode: in the window when there is a desktop, otherwise say where the
// picture is and how to see the session (not again when the mode is only reopened after
// a shell). A session without a window wanted draws in video memory without a word.
void ShowGraphics(char letter, bool first_start) {
  if (!g_window_wanted) return;
  std::string title = std::string("qult - ") + AdapterName(letter);
  std::string why;
  if (platform::WindowSupported() && platform::DesktopAvailable()) {
    platform::SetWindowCharTranslator(WindowChar);
    if (platform::WindowOpen(title, &why)) return;
  } else if (!platform::WindowSupported()) {
    why = "this build has no graphics window (install libsdl2-dev and build again)";
  } else {
    why = "no graphical display (DISPLAY is not set)";
  }
  if (first_start) {
    std::fprintf(stderr,
                 "qult: %s; the %s screen is drawn in emulated video memory only "
                 "(/z shows the session as text)\n",
                 why.c_str(), AdapterName(letter));
  }
}

// The n-th graphics mode in row order; the zero row after the last.
constexpr GraphicsSize GraphicsSizeOf(int n) {
  for (const DisplayMode& m : kDisplayModes)
    if (m.graphics() && n-- == 0) return {m.letter, m.width, m.height, m.colours};
  return {0, 0, 0, 0};
}
static_assert(GraphicsSizeOf(3).letter != 0 && GraphicsSizeOf(4).letter == 0,
              "the graphics-size table has four modes");

}  // namespace

const GraphicsSize kGraphicsSizes[5] = {GraphicsSizeOf(0), GraphicsSizeOf(1), GraphicsSizeOf(2),
                                        GraphicsSizeOf(3), GraphicsSizeOf(4)};

DriverInfo DisplayStart(char letter) {
  // Starting again while a mode is open closes it first, so the saved video mode stays
  // the one found before the first start.
  if (g_open) {
    OpenMode(g_letter, 0);
    g_open = false;
  }
  if (letter != 0) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    g_saved_mode = platform::Video().BiosVideoMode();
    g_letter = letter;
  } else if (g_letter == 0) {
    g_letter = 'Z';  // nothing chosen yet: the default mode
  }
  DriverInfo info = OpenMode(g_letter, 1);
  g_open = true;
  if (IsGraphicsMode(g_letter)) {
    ShowGraphics(g_letter, letter != 0);
  } else {
    platform::WindowClose();
  }
  if (g_reset_hook) g_reset_hook(info);
  return info;
}

void DisplayStop() {
  if (!g_open) return;
  OpenMode(g_letter, 0);
  platform::WindowClose();
  g_open = false;
}

void SetScreenResetHook(void (*hook)(const DriverInfo& info)) { g_reset_hook = hook; }
void SetGraphicsWindowWanted(bool wanted) { g_window_wanted = wanted; }
char DisplayModeLetter() { return g_letter; }
uint8_t SavedVideoMode() { return g_saved_mode; }

void DisplayChanged() {
  if (platform::WindowIsOpen()) platform::WindowRefresh(false);
}

PixelPrimitives PixelPrimitivesOf(char letter) {
  PixelPrimitives p;
  switch (letter) {
    case 'C':
    case 'M':
      p.plot = [](uint16_t x, uint16_t y, uint16_t a, uint16_t b) { Cga().PlotPixel(x, y, a, b); };
      p.read = [](uint16_t x, uint16_t y) { return Cga().ReadPixel(x, y); };
      break;
    case 'N':
      p.plot = [](uint16_t x, uint16_t y, uint16_t a, uint16_t b) { Ega().PlotPixel(x, y, a, b); };
      p.read = [](uint16_t x, uint16_t y) { return Ega().ReadPixel(x, y); };
      break;
    case 'H':
      p.plot = [](uint16_t x, uint16_t y, uint16_t a, uint16_t b) {
        Hercules().PlotPixel(x, y, a, b);
      };
      p.read = [](uint16_t x, uint16_t y) { return Hercules().ReadPixel(x, y); };
      break;
    default:
      break;
  }
  return p;
}

}  // namespace qult
