#include "host/printer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "host/charset.h"
#include "host/fonts/fonts.h"

namespace qult {
namespace {

constexpr int kLineMax = 96;

char g_mode = 'P';
uint8_t g_line[kLineMax];
int g_count = 0;
std::vector<uint8_t>* g_capture = nullptr;

// The device: "qult.prn", opened on the first byte. If it cannot be opened the bytes are
// dropped (the printer is off line); the next line end tries again. The first failure to
// open or to write is kept, so that the end of the run can say the printout is not whole.
FILE* g_file = nullptr;
bool g_open_failed = false;
bool g_exit_hook = false;
int g_lost = 0;

void Lost(int err) {
  if (!g_lost) g_lost = err ? err : EIO;
}

void Send(uint8_t b) {
  if (g_capture) {
    g_capture->push_back(b);
    return;
  }
  if (!g_file && !g_open_failed) {
    g_file = std::fopen("qult.prn", "ab");
    if (!g_file) {
      g_open_failed = true;
      Lost(errno);
    }
    if (!g_exit_hook) {
      std::atexit(PrinterClose);
      g_exit_hook = true;
    }
  }
  if (g_file) std::fputc(b, g_file);
}

void LineEnd() {
  if (g_file && std::fflush(g_file) != 0) {
    Lost(errno);
    std::clearerr(g_file);
  }
  g_open_failed = false;
}

}  // namespace

void PrinterSetMode(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  g_mode = letter;
  g_count = 0;
}

char PrinterMode() { return g_mode; }
int GraphicsLineCount() { return g_count; }

void SetPrinterCapture(std::vector<uint8_t>* capture) { g_capture = capture; }

void PrinterClose() {
  if (g_file && std::fclose(g_file) != 0) Lost(errno);
  g_file = nullptr;
  g_open_failed = false;
}

int PrinterLostError() { return g_lost; }

void GraphicsPrint(uint8_t code) {
  if ((code == 0 && g_count != 0) || g_count == kLineMax) {
    // ESC "L" n1 n2: a line of 10 x count dot columns at double density.
    int columns = 10 * g_count;
    Send(0x1B);
    Send('L');
    Send(static_cast<uint8_t>(columns & 0xFF));
    Send(static_cast<uint8_t>(columns >> 8));
    for (int k = 0; k < g_count; ++k) {
      const uint8_t* glyph = kFont7[g_line[k]];
      // Column s of the glyph, top pin (bit 7) unused: bit 6 is row 0, bit 0 row 6.
      for (int s = 7; s >= 0; --s) {
        uint8_t col = 0;
        for (int row = 0; row < 7; ++row) {
          if ((glyph[row] >> s) & 1) col |= static_cast<uint8_t>(1 << (6 - row));
        }
        Send(col);
      }
      Send(0);
      Send(0);
    }
    g_count = 0;
  }
  if (code != 0) g_line[g_count++] = code;
}

void PrinterPrint(uint16_t w) {
  uint8_t h = static_cast<uint8_t>(w >> 8);
  uint8_t l = static_cast<uint8_t>(w);
  if (h == 0 || h == 13) {
    if (g_mode == 'G') GraphicsPrint(0);
    if (h == 13) {
      Send(13);
      Send(10);
      LineEnd();
    } else {
      Send(l);
      if (l == 10 || l == 12 || l == 13) LineEnd();
    }
    return;
  }
  switch (g_mode) {
    case 'B':
    case 'T': {
      const charset::CharInfo& info = charset::Info(h);
      const char* pair = g_mode == 'B' ? info.b_pair : info.t_pair;
      Send(static_cast<uint8_t>(pair[0]));
      if (pair[1] != ' ') {
        Send(8);
        Send(static_cast<uint8_t>(pair[1]));
      }
      break;
    }
    case 'G': GraphicsPrint(h); break;
    case 'E': Send(charset::EpsonFontPosition(h)); break;
    default: Send(l); break;
  }
}

}  // namespace qult
