/*
 * Draws the text modes by turning numbered operations into cursor moves and character writes on
 * one shared device. OpenTextMode hands that device to the single driver object, so
 * SetTextScreenDevice has to come first; without a device, operations do nothing. Drawing
 * operations end by parking the cursor below the screen.
 */
#include "host/text_driver.h"

#include "host/charset.h"

namespace qult {
namespace {

BiosTextDriver g_text_driver;
TextScreenDevice* g_device = nullptr;

}  // namespace

uint16_t BiosTextDriver::Op(uint16_t op, uint16_t row, uint16_t col, uint16_t arg) {
  if (!device_) return 0;
  switch (op) {
    case 1:
      // Copies arg columns of the row below into this one; the read moves the cursor, so it must
      // return before each write.
      for (uint16_t i = 0; i < arg; ++i) {
        device_->PlaceCursor(row + 1, col + i);
        uint8_t c = device_->ReadChar();
        device_->PlaceCursor(row, col + i);
        device_->WriteChar(c, 1);
      }
      Park();
      break;
    case 2:
      device_->PlaceCursor(row, col);
      device_->WriteChar(0x20, arg);
      Park();
      break;
    case 3:
      device_->PlaceCursor(24, 0);
      device_->TeletypeLineFeed();
      Park();
      break;
    case 4: {
      uint8_t c = static_cast<uint8_t>(arg);
      if (c >= 0x80) {
        if (mode_ == 'Z') c = charset::AplRomPosition(c);
        else if (mode_ == 'X') c = charset::EgaFontPosition(c);
      }
      device_->PlaceCursor(row, col);
      device_->WriteChar(c, 1);
      Park();
      break;
    }
    case 5:
      // The flag flips between 0 and 0xFFFF, so a second call parks the cursor again.
      cursor_shown_ = ~cursor_shown_;
      if (cursor_shown_) device_->PlaceCursor(row, col);
      else Park();
      break;
    default:
      break;
  }
  return 0;
}

void SetTextScreenDevice(TextScreenDevice* device) { g_device = device; }
TextScreenDevice* GetTextScreenDevice() { return g_device; }

DriverInfo OpenTextMode(char mode, int flag) {
  DriverInfo info;
  info.driver = &g_text_driver;
  info.rows = 25;
  info.cols = g_device ? g_device->Columns() : 80;
  g_text_driver.Attach(g_device, mode);
  if (g_device) {
    if (flag) {
      g_device->OpenTextMode(mode);
      g_device->PlaceCursor(25, 0);
    } else {
      g_device->CloseTextMode();
    }
  }
  return info;
}

}  // namespace qult
