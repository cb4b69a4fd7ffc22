// The plain transcript written when standard output is not a terminal: each screen row,
// when the cursor leaves it (line end, scroll, the end of the program), as UTF-8 text and
// a newline, up to the last cell written on it, with no escape sequences.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "host/screen.h"

namespace qult {

class ScreenTranscript : public ScreenObserver {
 public:
  using Sink = std::function<void(const std::string& line)>;
  ScreenTranscript(const ScreenModel* screen, Sink sink) : screen_(screen), sink_(std::move(sink)) {}

  void CellWritten(uint16_t row, uint16_t col) override;
  void LineEnded(uint16_t row) override;
  void WindowScrolled(uint16_t top, uint16_t left, uint16_t height, uint16_t width) override;
  void CursorMovedFrom(uint16_t row) override;
  // The program ends: rows still holding unwritten text are written, top to bottom.
  void Finish();
  // The screen was reset (display start): nothing is pending any more.
  void Clear();

 private:
  void WriteRow(uint16_t row);

  const ScreenModel* screen_;
  Sink sink_;
  uint16_t written_end_[ScreenModel::kBufferRows] = {};  // per screen row, 0 if none
};

}  // namespace qult
