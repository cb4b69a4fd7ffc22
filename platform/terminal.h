// The console on Linux: a real terminal (raw keyboard, a 25-row text screen drawn with
// VT/ANSI sequences at the bottom of the terminal) or, for scripts, a stream of UTF-8
// text. The keyboard sees PC console bytes (an extended key is 0 and its scan code); the
// screen offers the operations of a PC text screen.
#pragma once
#include <chrono>
#include <ctime>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/keyboard.h"
#include "host/text_driver.h"

namespace qult::platform {

// Raised by a console's ReadByte when its input has ended for good (end of a script, a
// terminal that went away): the program then ends as after )OFF.
struct EndOfInput {};

// Turns the bytes a terminal sends into PC console bytes: xterm key sequences become 0
// and the scan code, UTF-8 characters their internal codes, bracketed paste is wrapped
// in the literal-input keys, letters change case while Caps Lock is on.
class KeyDecoder {
 public:
  // Feed bytes from the terminal; `caps_lock` inverts the case of typed letters.
  void Feed(const uint8_t* data, size_t n, bool caps_lock);
  // True when the bytes fed so far end in an Escape that may still start a sequence.
  bool Pending() const { return !partial_.empty() && !in_paste_; }
  // Nothing more came in time: a pending lone Escape is the Escape key.
  void Timeout();
  bool Pop(uint8_t* b);
  bool Empty() const { return out_.empty(); }
  size_t Size() const { return out_.size(); }
  // True once after characters without an internal code were typed or pasted (they are
  // dropped; the console rings the bell for them).
  bool TakeRefused() {
    bool r = refused_;
    refused_ = false;
    return r;
  }

 private:
  void Key(uint8_t scan) {
    out_.push_back(0);
    out_.push_back(scan);
  }
  // Tries to decode one item at the start of partial_; returns the bytes consumed, or 0
  // if more bytes are needed.
  size_t DecodeOne(bool caps_lock);
  size_t DecodeEscape();
  void FinishPaste();

  std::vector<uint8_t> partial_;
  std::deque<uint8_t> out_;
  bool in_paste_ = false;
  std::string paste_;
  bool refused_ = false;
};

// Turns script text (UTF-8) into console bytes: characters become internal codes, a
// line end (LF, CR or CR LF) becomes 13, the byte 27 is Escape. Characters without a
// code are reported through `complain` and skipped. The end of the input ends the last
// line.
class StreamDecoder {
 public:
  explicit StreamDecoder(std::function<void(const std::string&)> complain = {})
      : complain_(std::move(complain)) {}
  void Feed(const uint8_t* data, size_t n);
  // The input has ended: whatever is left undecoded is reported.
  void Finish();
  bool Pop(uint8_t* b);
  bool Empty() const { return out_.empty(); }

 private:
  size_t DecodeOne(bool at_end);
  void Complain(const std::string& what);

  std::function<void(const std::string&)> complain_;
  std::vector<uint8_t> partial_;
  std::deque<uint8_t> out_;
  bool last_cr_ = false;
  uint8_t last_out_ = 13;  // the last byte decoded: 13 while no line is begun
  bool started_ = false;
  int line_ = 1;
};

// Lets the console ask its file descriptor at most about once a millisecond. The time
// comes from the coarse monotonic clock, a few nanoseconds a read, on every call:
// counting calls between clock reads instead leaves the console blind for as long as the
// counted calls take, and after a run of quick polls a long primitive that polls once per
// element would miss an Escape for many seconds.
class RateLimit {
 public:
  bool Due() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    int64_t now = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    if (now - last_due_ < 1000000) return false;
    last_due_ = now;
    return true;
  }

 private:
  int64_t last_due_ = INT64_MIN / 2;
};

// The keyboard of a terminal in raw mode.
class TerminalConsole : public ConsoleInput {
 public:
  explicit TerminalConsole(int fd) : fd_(fd) {}
  bool KeyWaiting() override;
  uint8_t ReadByte() override;
  void WaitForInput(int ms) override;
  uint8_t StatusByte() const override { return status_; }
  void SetStatusByte(uint8_t b) override { status_ = b; }
  // Called before the console waits for a key (to show what was drawn).
  void SetBeforeWait(std::function<void()> f) { before_wait_ = std::move(f); }
  // Called from the polls at most every few milliseconds.
  void SetPeriodic(std::function<void()> f) { periodic_ = std::move(f); }
  // Called when keys without an internal code were typed (to ring the bell).
  void SetRefused(std::function<void()> f) { refused_ = std::move(f); }

 private:
  bool Fill(int timeout_ms);

  int fd_;
  uint8_t status_ = 0;
  bool eof_ = false;
  KeyDecoder decoder_;
  RateLimit limit_;
  std::chrono::steady_clock::time_point last_periodic_{};
  std::function<void()> before_wait_, periodic_, refused_;
};

// The keyboard of a script: standard input that is not a terminal.
class StreamConsole : public ConsoleInput {
 public:
  explicit StreamConsole(int fd);
  bool KeyWaiting() override;
  uint8_t ReadByte() override;
  void WaitForInput(int ms) override;
  uint8_t StatusByte() const override { return status_; }
  void SetStatusByte(uint8_t b) override { status_ = b; }
  void SetBeforeWait(std::function<void()> f) { before_wait_ = std::move(f); }
  // A stop signal (see CatchStopSignals) ends the script: the first poll or read to see
  // it raises EndOfInput, and nothing more is read.
  void CheckStop() override;

 private:
  bool Fill(bool wait);

  int fd_;
  uint8_t status_ = 0;
  bool eof_ = false;
  bool stopped_ = false;
  StreamDecoder decoder_;
  RateLimit limit_;
  std::function<void()> before_wait_;
};

// A text screen kept in memory: 25 rows of up to 128 character bytes and a cursor that
// hides on row 25.
class ShadowTextScreen : public TextScreenDevice {
 public:
  explicit ShadowTextScreen(uint16_t cols = 80) : cols_(cols) {}
  void OpenTextMode(char mode) override;
  void CloseTextMode() override {}
  uint16_t Columns() const override { return cols_; }
  void PlaceCursor(uint16_t row, uint16_t col) override {
    row_ = row;
    col_ = col;
  }
  uint8_t ReadChar() override;
  void WriteChar(uint8_t c, uint16_t n) override;
  void TeletypeLineFeed() override;
  void WriteRaw(uint8_t) override {}

  uint8_t At(int row, int col) const { return cells_[row][col]; }
  uint16_t cursor_row() const { return row_; }
  uint16_t cursor_col() const { return col_; }
  char mode() const { return mode_; }

 protected:
  uint8_t cells_[kRows][128];
  uint16_t cols_;
  uint16_t row_ = kRows, col_ = 0;
  char mode_ = 'Z';
};

// The xterm sequences that save the terminal's title and give it back.
inline constexpr char kSaveTitle[] = "\x1b[22;0t";
inline constexpr char kRestoreTitle[] = "\x1b[23;0t";

// The text screen drawn on a terminal: the 25 rows are the bottom rows of the terminal,
// so that lines scrolled off the top stay in the terminal's scrollback. A terminal of
// fewer rows shows the rows from top_ on; when the session writes below them the terminal
// scrolls, so that every row reaches the scrollback in order and none is dropped.
class VtTextScreen : public ShadowTextScreen {
 public:
  // `cols`: the terminal's width at start, at most 128.
  VtTextScreen(int fd, uint16_t cols, uint16_t term_rows);
  void OpenTextMode(char mode) override;
  void CloseTextMode() override;
  void WriteChar(uint8_t c, uint16_t n) override;
  void TeletypeLineFeed() override;
  void WriteRaw(uint8_t byte) override;
  void Flush() override;
  // The terminal changed its size: redraw in the new bottom rows.
  void Resized(uint16_t term_rows);
  // A command is about to write to the terminal: the cursor goes to a fresh line below the
  // session, visible, with bracketed paste off.
  void StepAside();
  // The command has ended: what it wrote is pushed up above the screen's rows (into the
  // terminal's history) and the whole screen is drawn again below it.
  void TakeBack();
  // Shows `title` in the terminal's title bar; the terminal's own title is saved first
  // and given back when the screen closes.
  void SetTitle(const std::string& title);
  // The program is done with the terminal: its own title back and the cursor shown, also
  // when the text screen was never opened (a graphics mode).
  void Release();
  // What has been queued for the terminal and not yet written (for tests).
  const std::string& pending() const { return out_; }
  // Called with errno when the terminal cannot be written.
  void SetWriteFailed(std::function<void(int)> f) { write_failed_ = std::move(f); }

 private:
  void MoveTo(int row, int col);
  void DrawRow(int row);
  void WriteRest();
  // The terminal row (1-based) of a screen row, and whether the terminal shows it.
  int TermRow(int row) const {
    return row - top_ + (term_rows_ > kRows ? term_rows_ - kRows : 0) + 1;
  }
  bool Shown(int row) const { return TermRow(row) >= 1 && TermRow(row) <= term_rows_; }
  // Scrolls a terminal of fewer rows than the screen until it shows screen row `row`.
  void Reveal(int row);

  int fd_;
  uint16_t term_rows_;
  int top_ = 0;  // the screen row on the terminal's first row, when it has fewer rows
  std::string title_;  // the title shown, empty while the terminal has its own
  std::string out_;
  std::string glyphs_[256];
  int term_row_ = -1, term_col_ = -1;  // where the terminal's cursor is, -1 unknown
  bool term_cursor_visible_ = true;
  bool opened_ = false;
  std::function<void(int)> write_failed_;
};

// Terminal set-up and restoring. EnterRawMode saves the terminal's settings and installs
// the handlers that restore them on every way out (exit, SIGTERM, SIGHUP, SIGPIPE and the
// fatal signals). `restore_text` is written to standard output when restoring.
bool EnterRawMode(int fd);
// Give the terminal back its own settings for a while (a shell runs); EnterRawMode again
// afterwards.
void LeaveRawMode();
void SetRestoreText(const std::string& text);
void RestoreTerminal();
// The terminal's size, or false if it cannot be read.
bool TerminalSize(int fd, uint16_t* rows, uint16_t* cols);
// Notice changes of the terminal's size; TakeResize is true once after each.
void WatchResize();
bool TakeResize();

// Signals that ask a script's session to end (SIGINT, SIGTERM, SIGHUP). The handler only
// records the signal; the script's console sees the record at its next poll or read and
// ends the session as at the end of its input, so that the transcript is written out and
// the terminal given back. A second such signal ends the program at once (the terminal
// restored).
void CatchStopSignals(const std::vector<int>& signals);
// The signal that asked the session to end, 0 while none has.
int StopSignal();

}  // namespace qult::platform
