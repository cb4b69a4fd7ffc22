/*
 * Keeps the screen's characters in a buffer and passes writes and scrolls on to the driver, so
 * that cells can be read back later. Emit hands characters to PutChar, which writes at the cursor,
 * wraps at the window's edge and scrolls on its last row. The buffer is a ring of rows: a
 * full-screen scroll moves origin_, a smaller window's scroll copies cells. Reset sets the size
 * and blanks the buffer without calling the driver.
 */
#include "host/screen.h"

#include <algorithm>

namespace qult {

void ScreenModel::Reset(const DriverInfo& info) {
  driver_ = info.driver;
  // A mode larger than the buffer is shown in its first 32 rows and 128 columns.
  rows_ = std::clamp<uint16_t>(info.rows, 1, kBufferRows);
  cols_ = std::clamp<uint16_t>(info.cols, 1, kBufferCols);
  origin_ = 0;
  for (auto& row : buf_)
    for (auto& cell : row) cell = 0x20;
  top_ = left_ = 0;
  height_ = rows_;
  width_ = cols_;
  full_ = true;
  cur_row_ = cur_col_ = 0;
}

void ScreenModel::Emit(uint16_t word) {
  if ((word >> 8) != 0 || GraphicsMode()) {
    PutChar(word);
    return;
  }
  // A raw byte in a text mode goes to the console unchanged; the model stays as it is.
  ToggleCursor();
  if (raw_) raw_(static_cast<uint8_t>(word));
  ToggleCursor();
}

void ScreenModel::PutChar(uint16_t word) {
  uint8_t ch = static_cast<uint8_t>(word >> 8);
  if (ch == 0) ch = static_cast<uint8_t>(word);
  if (ch == 8) {
    // Backspace moves without erasing; from the left edge it goes to the last column of the row
    // above, and at the window's top left it stays.
    if (cur_col_ > left_) {
      --cur_col_;
    } else if (cur_row_ > top_) {
      --cur_row_;
      cur_col_ = left_ + width_ - 1;
    }
    return;
  }
  if (ch != 13) {
    Cell(cur_row_, cur_col_) = ch;
    if (observer_) observer_->CellWritten(cur_row_, cur_col_);
    // Mode A hands the driver the word's low byte, while the buffer keeps ch.
    Driver(4, cur_row_, cur_col_, mode_ == 'A' ? static_cast<uint8_t>(word) : ch);
    ++cur_col_;
    // Filling the last column ends the line at once: with 80 columns, 80 characters and then a 13
    // move down two rows.
    if (cur_col_ < left_ + width_) return;
  }
  if (observer_) observer_->LineEnded(cur_row_);
  cur_col_ = left_;
  if (cur_row_ == top_ + height_ - 1) {
    ScrollWindow();
  } else {
    ++cur_row_;
  }
}

void ScreenModel::ScrollWindow() {
  if (full_ && !soft_scroll_) {
    Driver(3, 0, 0, 0);
  } else {
    for (int i = 0; i + 1 < height_; ++i) {
      int r = top_ + i;
      // Cells at the row's end that are blank in both rows need no copy: 10 characters above a row
      // of 25 give n = 25.
      int n = width_;
      while (n > 0 && Cell(r, left_ + n - 1) == 0x20 && Cell(r + 1, left_ + n - 1) == 0x20) --n;
      Driver(1, r, left_, n);
      if (!full_)
        for (int c = left_; c < left_ + n; ++c) Cell(r, c) = Cell(r + 1, c);
    }
    Driver(2, top_ + height_ - 1, left_, width_);
    if (!full_)
      for (int c = left_; c < left_ + width_; ++c) Cell(top_ + height_ - 1, c) = 0x20;
  }
  if (full_) {
    // The row that becomes the bottom row once the origin moves. Blanked after the rows
    // were compared above, so that it never hides a row that is still being copied.
    uint8_t* bottom = buf_[(origin_ + rows_) % kBufferRows];
    // With 25 rows and origin_ 10, buffer row 35 % 32 = 3 is blanked; once origin_ is 11, it is
    // screen row 24.
    std::fill(bottom, bottom + cols_, 0x20);
    origin_ = (origin_ + 1) % kBufferRows;
  }
  if (observer_) observer_->WindowScrolled(top_, left_, height_, width_);
}

void ScreenModel::SetCursor(uint16_t row, uint16_t col) {
  if (row < top_ || row >= top_ + height_ || col < left_ || col >= left_ + width_) return;
  if (observer_ && row != cur_row_) observer_->CursorMovedFrom(cur_row_);
  cur_row_ = row;
  cur_col_ = col;
}

void ScreenModel::PutCell(uint16_t row, uint16_t col, uint8_t code) {
  if (row >= rows_ || col >= cols_) return;
  Cell(row, col) = code;
  if (observer_) observer_->CellWritten(row, col);
  Driver(4, row, col, code);
}

uint8_t ScreenModel::GetCell(uint16_t row, uint16_t col) const {
  if (row >= rows_ || col >= cols_) return 0x20;
  return Cell(row, col);
}

void ScreenModel::GetCursorAndSize(uint16_t record[4]) const {
  record[0] = cur_row_;
  record[1] = cur_col_;
  record[2] = height_;
  record[3] = width_;
}

void ScreenModel::SetWindow(uint16_t top, uint16_t left, uint16_t height, uint16_t width) {
  // The sums are computed as int, so a large height or width cannot wrap round and pass.
  if (top >= rows_ || left >= cols_ || height == 0 || top + height > rows_ || width == 0 ||
      left + width > cols_)
    return;
  top_ = top;
  left_ = left;
  height_ = height;
  width_ = width;
  full_ = top == 0 && left == 0 && height == rows_ && width == cols_;
  // Comes last because SetCursor checks against the new window.
  SetCursor(top, left);
}

// The cursor stays where it is, which remains valid since the full screen contains every window.
void ScreenModel::ResetWindow() {
  top_ = left_ = 0;
  height_ = rows_;
  width_ = cols_;
  full_ = true;
}

void ScreenModel::ToggleCursor() { Driver(5, cur_row_, cur_col_, 0); }

ScreenModel& Screen() {
  static ScreenModel screen;
  return screen;
}

void ResetScreenModel(const DriverInfo& info) { Screen().Reset(info); }
void SetCursor(uint16_t row, uint16_t col) { Screen().SetCursor(row, col); }
void PutCell(uint16_t row, uint16_t col, uint8_t code) { Screen().PutCell(row, col, code); }
uint8_t GetCell(uint16_t row, uint16_t col) { return Screen().GetCell(row, col); }
void GetCursorAndSize(uint16_t record[4]) { Screen().GetCursorAndSize(record); }
void SetWindow(uint16_t top, uint16_t left, uint16_t height, uint16_t width) {
  Screen().SetWindow(top, left, height, width);
}

}  // namespace qult
