// The text-mode display driver of display modes A, X and Z. It works through a
// TextScreenDevice, the small set of operations a PC text screen offers; on Linux the
// device is the terminal (or, for a plain transcript, a screen kept in memory).
#pragma once
#include <cstdint>

#include "host/display_driver.h"

namespace qult {

class TextScreenDevice {
 public:
  static constexpr uint16_t kRows = 25;  // row 25 is below the screen: the cursor hides there
  virtual ~TextScreenDevice() = default;
  // Set the text mode: clears the screen. `mode` is the display mode letter, which
  // decides the glyph each character byte shows (charset::DeviceGlyph).
  virtual void OpenTextMode(char mode) = 0;
  // Leave the text mode at the end of the run (or before a shell).
  virtual void CloseTextMode() = 0;
  virtual uint16_t Columns() const = 0;  // the column count of the text mode
  virtual void PlaceCursor(uint16_t row, uint16_t col) = 0;
  virtual uint8_t ReadChar() = 0;                   // the character at the cursor
  virtual void WriteChar(uint8_t c, uint16_t n) = 0;  // n times from the cursor, cursor stays
  virtual void TeletypeLineFeed() = 0;              // on the bottom row: scroll up one row
  virtual void WriteRaw(uint8_t byte) = 0;          // a console byte, unchanged
  virtual void Flush() {}                           // make what was drawn visible
};

// The BIOS text driver.
class BiosTextDriver : public DisplayDriver {
 public:
  uint16_t Op(uint16_t op, uint16_t row, uint16_t col, uint16_t arg) override;
  void Attach(TextScreenDevice* device, char mode) {
    device_ = device;
    mode_ = mode;
  }
  bool cursor_shown() const { return cursor_shown_ != 0; }

 private:
  void Park() { device_->PlaceCursor(25, 0); }
  TextScreenDevice* device_ = nullptr;
  char mode_ = 'Z';
  uint16_t cursor_shown_ = 0;
};

// The device the text modes draw on (set once by start-up).
void SetTextScreenDevice(TextScreenDevice* device);
TextScreenDevice* GetTextScreenDevice();
// OpenMode of the text modes: open (flag 1) sets the text mode and parks the cursor;
// close (flag 0) leaves it. Returns the BIOS text driver, 25 rows, the column count.
DriverInfo OpenTextMode(char mode, int flag);

}  // namespace qult
