// The text screen model: the internal code shown in every cell, a cursor and a window
// inside which text is written and scrolled. All screen output passes through it; it
// drives the screen through the current display mode's DisplayDriver.
//
// The buffer is 32 rows of 128 cells; screen row r is buffer row (origin + r) mod 32, so a
// scroll of the whole screen rotates the origin instead of copying rows.
#pragma once
#include <cstdint>

#include "host/display_driver.h"
#include "host/display_modes.h"

namespace qult {

// Watches what the model writes; the plain transcript uses it.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  // A cell's code was stored (by PutChar or PutCell), after the store.
  virtual void CellWritten(uint16_t row, uint16_t col) = 0;
  // A line ends on `row` (carriage return or wrap), before the cursor moves or scrolls.
  virtual void LineEnded(uint16_t row) = 0;
  // The window was scrolled up one line (after the buffer changed).
  virtual void WindowScrolled(uint16_t top, uint16_t left, uint16_t height,
                              uint16_t width) = 0;
  // The cursor moved to another row without a line end (SetCursor, SetWindow).
  virtual void CursorMovedFrom(uint16_t row) = 0;
};

// Where raw bytes (output words with high byte 0) go in the text modes.
using RawByteWriter = void (*)(uint8_t byte);

class ScreenModel {
 public:
  static constexpr int kBufferRows = 32;
  static constexpr int kBufferCols = 128;

  // ResetScreenModel: take the driver and geometry of a freshly opened display mode,
  // make the window the whole empty screen, cursor at (0, 0).
  void Reset(const DriverInfo& info);
  // The display mode letter decides how raw words and glyphs are handled (A uses the
  // transliteration; C, H, M, N draw raw bytes as glyphs).
  void SetDisplayMode(char letter) { mode_ = letter; }
  char display_mode() const { return mode_; }
  void SetSoftScroll(bool on) { soft_scroll_ = on; }
  bool soft_scroll() const { return soft_scroll_; }
  void SetRawByteWriter(RawByteWriter w) { raw_ = w; }
  void SetObserver(ScreenObserver* o) { observer_ = o; }

  void Emit(uint16_t word);
  void PutChar(uint16_t word);
  void ScrollWindow();
  void SetCursor(uint16_t row, uint16_t col);
  void PutCell(uint16_t row, uint16_t col, uint8_t code);
  uint8_t GetCell(uint16_t row, uint16_t col) const;
  // Cursor row, cursor column, window height, window width.
  void GetCursorAndSize(uint16_t record[4]) const;
  void SetWindow(uint16_t top, uint16_t left, uint16_t height, uint16_t width);
  void ResetWindow();
  void ToggleCursor();

  uint16_t rows() const { return rows_; }
  uint16_t cols() const { return cols_; }
  uint16_t origin() const { return origin_; }
  uint16_t cursor_row() const { return cur_row_; }
  uint16_t cursor_col() const { return cur_col_; }
  uint16_t window_top() const { return top_; }
  uint16_t window_left() const { return left_; }
  uint16_t window_height() const { return height_; }
  uint16_t window_width() const { return width_; }
  bool full_window() const { return full_; }
  DisplayDriver* driver() const { return driver_; }

 private:
  uint8_t& Cell(int row, int col) { return buf_[(origin_ + row) % kBufferRows][col]; }
  uint8_t Cell(int row, int col) const { return buf_[(origin_ + row) % kBufferRows][col]; }
  void Driver(uint16_t op, uint16_t row, uint16_t col, uint16_t arg) {
    if (driver_) driver_->Op(op, row, col, arg);
  }
  bool GraphicsMode() const { return IsGraphicsMode(mode_); }

  uint8_t buf_[kBufferRows][kBufferCols] = {};
  uint16_t origin_ = 0;
  uint16_t rows_ = 25, cols_ = 80;
  uint16_t top_ = 0, left_ = 0, height_ = 25, width_ = 80;
  bool full_ = true;
  uint16_t cur_row_ = 0, cur_col_ = 0;
  bool soft_scroll_ = false;
  char mode_ = 'Z';
  DisplayDriver* driver_ = nullptr;
  RawByteWriter raw_ = nullptr;
  ScreenObserver* observer_ = nullptr;
};

// The one screen of the program, and its operations under their own names.
ScreenModel& Screen();
void ResetScreenModel(const DriverInfo& info);
void SetCursor(uint16_t row, uint16_t col);
void PutCell(uint16_t row, uint16_t col, uint8_t code);
uint8_t GetCell(uint16_t row, uint16_t col);
void GetCursorAndSize(uint16_t record[4]);
void SetWindow(uint16_t top, uint16_t left, uint16_t height, uint16_t width);

}  // namespace qult
