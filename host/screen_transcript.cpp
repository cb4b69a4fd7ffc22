/*
 * Tracks how far each screen row has been written and turns the row into a line of text when the
 * cursor leaves it. The characters are read back from the screen model only then, so overwritten
 * cells appear in their final form. Writing a row zeroes its mark, which keeps Finish from sending
 * it again.
 */
#include "host/screen_transcript.h"

#include <algorithm>

#include "host/charset.h"

namespace qult {

void ScreenTranscript::CellWritten(uint16_t row, uint16_t col) {
  if (row < ScreenModel::kBufferRows)
    written_end_[row] = std::max<uint16_t>(written_end_[row], col + 1);
}

void ScreenTranscript::WriteRow(uint16_t row) {
  std::string line;
  bool ascii = screen_->display_mode() == 'A';
  for (uint16_t c = 0; c < written_end_[row]; ++c) {
    uint8_t code = screen_->GetCell(row, c);
    if (ascii) {
      uint8_t t = static_cast<uint8_t>(charset::OutputWord(code));
      line.push_back(t >= 0x20 && t < 0x7F ? static_cast<char>(t) : '?');
    } else {
      charset::AppendUtf8(charset::Info(code).unicode, &line);
    }
  }
  written_end_[row] = 0;
  sink_(line);
}

void ScreenTranscript::LineEnded(uint16_t row) {
  if (row < ScreenModel::kBufferRows) WriteRow(row);
}

void ScreenTranscript::CursorMovedFrom(uint16_t row) {
  if (row < ScreenModel::kBufferRows && written_end_[row]) WriteRow(row);
}

void ScreenTranscript::WindowScrolled(uint16_t top, uint16_t left, uint16_t height,
                                      uint16_t width) {
  // The rows of the window moved up one; what was written moves with them.
  int bottom = std::min<int>(top + height, ScreenModel::kBufferRows) - 1;
  bool full = left == 0 && width == screen_->cols();
  // Going downwards reads each mark before it is replaced. In a narrower window the larger mark is
  // kept, since cells outside the window stay where they are.
  for (int r = top; r < bottom; ++r)
    written_end_[r] = full ? written_end_[r + 1] : std::max(written_end_[r], written_end_[r + 1]);
  // Below a narrower window's left edge text stays pending: with left 10, a mark of 30 becomes 10
  // and one of 5 stays 5.
  if (bottom >= top) written_end_[bottom] = full ? 0 : std::min<uint16_t>(written_end_[bottom], left);
}

void ScreenTranscript::Finish() {
  for (uint16_t r = 0; r < screen_->rows(); ++r)
    if (written_end_[r]) WriteRow(r);
}

void ScreenTranscript::Clear() { std::fill(std::begin(written_end_), std::end(written_end_), 0); }

}  // namespace qult
