#include "platform/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/charset.h"

namespace qult::platform {
namespace {

// PC keyboard scan codes of the keys a terminal can send.
enum Scan : uint8_t {
  kShiftTab = 0x0F, kF1 = 0x3B, kHome = 0x47, kUp = 0x48, kPageUp = 0x49, kLeft = 0x4B,
  kRight = 0x4D, kEnd = 0x4F, kDown = 0x50, kPageDown = 0x51, kInsert = 0x52,
  kDelete = 0x53, kCtrlLeft = 0x73, kCtrlRight = 0x74, kCtrlEnd = 0x75, kCtrlHome = 0x77,
  kAlt1 = 0x78, kAlt0 = 0x81, kF11 = 0x85, kF12 = 0x86, kCtrlUp = 0x8D, kCtrlDown = 0x91,
};

constexpr int kEscapeWaitMs = 5;  // a lone Escape: nothing followed within this time

uint8_t AltDigitScan(uint8_t digit) {
  return digit == '0' ? uint8_t{kAlt0} : static_cast<uint8_t>(kAlt1 + (digit - '1'));
}

// Length of the UTF-8 sequence that starts with `lead`, 0 if it cannot start one.
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

// Appends the internal codes of `text`, skipping characters that have none; returns the
// number skipped and the first one in *first_bad.
int AppendCodes(std::string_view text, std::deque<uint8_t>* out, char32_t* first_bad) {
  int skipped = 0;
  while (!text.empty()) {
    std::vector<uint8_t> codes;
    size_t bad = 0;
    bool ok = charset::CodesFromUtf8(text, &codes, &bad);
    for (uint8_t c : codes) out->push_back(c);
    if (ok) break;
    // Skip the offending character: one UTF-8 sequence, or one byte if malformed.
    size_t len = Utf8Length(static_cast<uint8_t>(text[bad]));
    if (len == 0 || bad + len > text.size()) len = 1;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<uint8_t>(text[bad + k]) & 0xC0) != 0x80) len = 1;
    if (skipped++ == 0 && first_bad) {
      uint8_t lead = static_cast<uint8_t>(text[bad]);
      char32_t cp = lead;
      if (len > 1) {
        cp = lead & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<uint8_t>(text[bad + k]) & 0x3F);
        // An overlong form, a surrogate or a value beyond Unicode is no character at all.
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kNotUtf8;
      } else if (lead >= 0x80) {
        cp = kNotUtf8;
      }
      *first_bad = cp;
    }
    text.remove_prefix(bad + len);
  }
  return skipped;
}

}  // namespace

// ---- KeyDecoder ----

void KeyDecoder::Feed(const uint8_t* data, size_t n, bool caps_lock) {
  static constexpr char kPasteEnd[] = "\x1b[201~";
  size_t i = 0;
  while (i < n) {
    if (in_paste_) {
      paste_.push_back(static_cast<char>(data[i++]));
      if (paste_.size() >= 6 && paste_.compare(paste_.size() - 6, 6, kPasteEnd) == 0) {
        paste_.resize(paste_.size() - 6);
        FinishPaste();
      }
      continue;
    }
    partial_.push_back(data[i++]);
    for (;;) {
      if (partial_.empty() || in_paste_) break;
      size_t used = DecodeOne(caps_lock);
      if (used == 0) break;
      partial_.erase(partial_.begin(), partial_.begin() + used);
    }
    if (in_paste_ && !partial_.empty()) {
      // Bytes after the start of a paste belong to it.
      std::vector<uint8_t> rest;
      rest.swap(partial_);
      Feed(rest.data(), rest.size(), caps_lock);
    }
  }
}

void KeyDecoder::Timeout() {
  while (!partial_.empty() && !in_paste_) {
    if (partial_[0] == 0x1B) {
      out_.push_back(27);
      partial_.erase(partial_.begin());
    } else {
      size_t used = DecodeOne(false);
      if (used == 0) {
        used = partial_.size();  // an unfinished character: dropped
        refused_ = true;
      }
      partial_.erase(partial_.begin(), partial_.begin() + used);
    }
    while (!partial_.empty() && !in_paste_) {
      size_t used = DecodeOne(false);
      if (used == 0) break;
      partial_.erase(partial_.begin(), partial_.begin() + used);
    }
  }
}

bool KeyDecoder::Pop(uint8_t* b) {
  if (out_.empty()) return false;
  *b = out_.front();
  out_.pop_front();
  return true;
}

size_t KeyDecoder::DecodeOne(bool caps_lock) {
  uint8_t b = partial_[0];
  if (b == 0x1B) return DecodeEscape();
  if (b == 127 || b == 8) {
    out_.push_back(8);
  } else if (b == 13 || b == 10) {
    out_.push_back(13);
  } else if (b == 0) {
    Key(0x03);  // Ctrl-@, an extended key on the PC as well
  } else if (b < 0x20) {
    out_.push_back(b);
  } else if (b < 0x7F) {
    bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    out_.push_back(letter && caps_lock ? static_cast<uint8_t>(b ^ 0x20) : b);
  } else {
    size_t len = Utf8Length(b);
    if (len == 0) {
      // A byte that cannot start a character: a meta bit on a digit is Alt+digit.
      if (b >= 0xB0 && b <= 0xB9) Key(AltDigitScan(b & 0x7F));
      else refused_ = true;
      return 1;
    }
    if (partial_.size() < len) return 0;
    std::string_view ch(reinterpret_cast<const char*>(partial_.data()), len);
    std::vector<uint8_t> codes;
    if (charset::CodesFromUtf8(ch, &codes) && codes.size() == 1) out_.push_back(codes[0]);
    else refused_ = true;  // a character without a code is dropped
    return len;
  }
  return 1;
}

size_t KeyDecoder::DecodeEscape() {
  const std::vector<uint8_t>& p = partial_;
  if (p.size() < 2) return 0;
  uint8_t b = p[1];
  if (b == '[') {
    size_t i = 2;
    while (i < p.size() && p[i] >= 0x30 && p[i] <= 0x3F) ++i;
    size_t params_end = i;
    while (i < p.size() && p[i] >= 0x20 && p[i] <= 0x2F) ++i;
    if (i >= p.size()) return 0;
    uint8_t final = p[i];
    if (final < 0x40 || final > 0x7E) return i;  // malformed: dropped
    if (final == 'M' && params_end == 2 && i == 2) {
      // A mouse report of the old form: three bytes of button and position follow.
      return p.size() < 6 ? 0 : 6;
    }
    std::string params(p.begin() + 2, p.begin() + params_end);
    int n1 = 0, n2 = 1;
    if (!params.empty() && params[0] >= '0' && params[0] <= '9') {
      n1 = std::atoi(params.c_str());
      size_t semi = params.find(';');
      if (semi != std::string::npos) n2 = std::atoi(params.c_str() + semi + 1);
    } else if (!params.empty()) {
      return i + 1;  // private sequences (focus, mouse) mean nothing here
    }
    bool ctrl = n2 >= 5 && n2 <= 8;
    switch (final) {
      case 'A': Key(ctrl ? kCtrlUp : kUp); break;
      case 'B': Key(ctrl ? kCtrlDown : kDown); break;
      case 'C': Key(ctrl ? kCtrlRight : kRight); break;
      case 'D': Key(ctrl ? kCtrlLeft : kLeft); break;
      case 'H': Key(ctrl ? kCtrlHome : kHome); break;
      case 'F': Key(ctrl ? kCtrlEnd : kEnd); break;
      case 'Z': Key(kShiftTab); break;
      case 'P': case 'Q': case 'R': case 'S':
        Key(static_cast<uint8_t>(kF1 + (final - 'P')));
        break;
      case '~':
        switch (n1) {
          case 1: case 7: Key(ctrl ? kCtrlHome : kHome); break;
          case 4: case 8: Key(ctrl ? kCtrlEnd : kEnd); break;
          case 2: Key(kInsert); break;
          case 3: Key(kDelete); break;
          case 5: Key(kPageUp); break;
          case 6: Key(kPageDown); break;
          case 11: case 12: case 13: case 14: case 15:
            Key(static_cast<uint8_t>(kF1 + n1 - 11));
            break;
          case 17: case 18: case 19: case 20: case 21:
            Key(static_cast<uint8_t>(kF1 + 5 + n1 - 17));
            break;
          case 23: Key(kF11); break;
          case 24: Key(kF12); break;
          case 200:
            in_paste_ = true;
            paste_.clear();
            break;
          default: break;
        }
        break;
      default:
        break;
    }
    return i + 1;
  }
  if (b == 'O') {
    if (p.size() < 3) return 0;
    switch (p[2]) {
      case 'A': Key(kUp); break;
      case 'B': Key(kDown); break;
      case 'C': Key(kRight); break;
      case 'D': Key(kLeft); break;
      case 'H': Key(kHome); break;
      case 'F': Key(kEnd); break;
      case 'M': out_.push_back(13); break;
      case 'P': case 'Q': case 'R': case 'S':
        Key(static_cast<uint8_t>(kF1 + (p[2] - 'P')));
        break;
      default: break;
    }
    return 3;
  }
  if (b >= '0' && b <= '9') {
    Key(AltDigitScan(b));
    return 2;
  }
  if (b > 0x20 && b < 0x7F) return 2;  // Alt with another key: no meaning here
  out_.push_back(27);  // Escape, then whatever follows on its own
  return 1;
}

void KeyDecoder::FinishPaste() {
  in_paste_ = false;
  Key(kScanLiteralBegin);
  size_t i = 0;
  bool last_cr = false;
  while (i < paste_.size()) {
    uint8_t c = static_cast<uint8_t>(paste_[i]);
    if (c < 0x20 || c == 0x7F) {
      if (c == '\r' || (c == '\n' && !last_cr)) out_.push_back(13);
      else if (c == '\t') out_.push_back(9);
      last_cr = c == '\r';
      ++i;
      continue;
    }
    last_cr = false;
    size_t j = i;
    while (j < paste_.size() && static_cast<uint8_t>(paste_[j]) >= 0x20 &&
           static_cast<uint8_t>(paste_[j]) != 0x7F)
      ++j;
    if (AppendCodes(std::string_view(paste_).substr(i, j - i), &out_, nullptr)) refused_ = true;
    i = j;
  }
  Key(kScanLiteralEnd);
  paste_.clear();
}

// ---- StreamDecoder ----

void StreamDecoder::Complain(const std::string& what) {
  if (complain_) complain_("input line " + std::to_string(line_) + ": " + what);
}

void StreamDecoder::Feed(const uint8_t* data, size_t n) {
  partial_.insert(partial_.end(), data, data + n);
  if (partial_.empty()) return;
  if (!started_ && (partial_[0] != 0xEF || partial_.size() >= 3)) {
    started_ = true;
    if (partial_[0] == 0xEF && partial_[1] == 0xBB && partial_[2] == 0xBF)
      partial_.erase(partial_.begin(), partial_.begin() + 3);  // a byte-order mark
  }
  while (!partial_.empty()) {
    size_t used = DecodeOne(false);
    if (used == 0) break;
    partial_.erase(partial_.begin(), partial_.begin() + used);
    if (!out_.empty()) last_out_ = out_.back();
  }
}

void StreamDecoder::Finish() {
  started_ = true;
  while (!partial_.empty()) {
    size_t used = DecodeOne(true);
    partial_.erase(partial_.begin(), partial_.begin() + used);
    if (!out_.empty()) last_out_ = out_.back();
  }
  // The end of the input ends a last line that has no line end of its own.
  if (last_out_ != 13) out_.push_back(13);
  last_out_ = 13;
}

bool StreamDecoder::Pop(uint8_t* b) {
  if (out_.empty()) return false;
  *b = out_.front();
  out_.pop_front();
  return true;
}

// Decodes a control character, or a run of text up to the next control character (the
// run must end inside the buffer unless at_end, so that a letter and a combining low line
// that follows it are decoded together).
size_t StreamDecoder::DecodeOne(bool at_end) {
  if (!started_ && !at_end) return 0;
  uint8_t c = partial_[0];
  if (c < 0x20 || c == 0x7F) {
    if (c == '\r' || (c == '\n' && !last_cr_)) {
      out_.push_back(13);
      ++line_;
    } else if (c != '\n' && c != 0) {
      out_.push_back(c);  // Escape (27), Tab, Backspace and the like; NUL would start a key
    }
    last_cr_ = c == '\r';
    return 1;
  }
  last_cr_ = false;
  size_t j = 0;
  while (j < partial_.size() && partial_[j] >= 0x20 && partial_[j] != 0x7F) ++j;
  if (j == partial_.size() && !at_end) {
    if (j < 65536) return 0;  // wait for the line's end
    // A very long line: decode up to the last complete character.
    while (j > 0 && (partial_[j - 1] & 0xC0) == 0x80) --j;
    if (j > 0 && partial_[j - 1] >= 0xC0) --j;
    if (j == 0) return 0;
  }
  char32_t bad = 0;
  std::string_view text(reinterpret_cast<const char*>(partial_.data()), j);
  int skipped = AppendCodes(text, &out_, &bad);
  if (skipped) {
    char buf[80];
    if (bad == kNotUtf8)
      std::snprintf(buf, sizeof buf, "text that is not UTF-8 skipped");
    else
      std::snprintf(buf, sizeof buf, "no APL character for U+%04X, skipped", unsigned(bad));
    std::string msg = buf;
    if (skipped > 1) msg += " (and " + std::to_string(skipped - 1) + " more)";
    Complain(msg);
  }
  return j;
}

// ---- TerminalConsole ----

bool TerminalConsole::Fill(int timeout_ms) {
  pollfd p{fd_, POLLIN, 0};
  int r = poll(&p, 1, timeout_ms);
  if (r <= 0) return !decoder_.Empty();
  uint8_t buf[4096];
  for (;;) {
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      eof_ = true;
      decoder_.Timeout();
      break;
    }
    if (n > 0) decoder_.Feed(buf, static_cast<size_t>(n), (status_ & 0x40) != 0);
    if (!decoder_.Pending()) break;
    // The bytes end in an Escape: a key sequence follows at once, or it was the Escape key.
    pollfd q{fd_, POLLIN, 0};
    if (poll(&q, 1, kEscapeWaitMs) <= 0) {
      decoder_.Timeout();
      break;
    }
  }
  if (decoder_.TakeRefused() && refused_) refused_();
  return !decoder_.Empty();
}

bool TerminalConsole::KeyWaiting() {
  if (!decoder_.Empty()) return true;
  if (eof_ || !limit_.Due()) return false;
  if (periodic_) {
    auto now = std::chrono::steady_clock::now();
    if (now - last_periodic_ >= std::chrono::milliseconds(20)) {
      last_periodic_ = now;
      periodic_();
    }
  }
  return Fill(0);
}

uint8_t TerminalConsole::ReadByte() {
  for (;;) {
    uint8_t b;
    if (decoder_.Pop(&b)) return b;
    if (eof_) throw EndOfInput{};
    if (before_wait_) before_wait_();
    Fill(-1);
  }
}

void TerminalConsole::WaitForInput(int ms) {
  if (!decoder_.Empty()) return;
  if (eof_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  Fill(ms);
}

// ---- StreamConsole ----

StreamConsole::StreamConsole(int fd)
    : fd_(fd), decoder_([](const std::string& msg) {
        std::string line = "qult: " + msg + "\n";
        ssize_t r = write(2, line.data(), line.size());
        (void)r;
      }) {}

bool StreamConsole::Fill(bool wait) {
  pollfd p{fd_, POLLIN, 0};
  if (!wait) {
    if (poll(&p, 1, 0) <= 0) return !decoder_.Empty();
  } else {
    // Waits in poll, not in read: a stop signal wakes it even where a read would be
    // restarted. The timeout covers a signal that comes just before the wait begins.
    for (;;) {
      int r = poll(&p, 1, 250);
      CheckStop();
      if (r > 0 || (r < 0 && errno != EINTR)) break;
    }
  }
  uint8_t buf[4096];
  ssize_t n;
  do n = read(fd_, buf, sizeof buf);
  while (n < 0 && errno == EINTR);
  if (n <= 0) {
    eof_ = true;
    decoder_.Finish();
  } else {
    decoder_.Feed(buf, static_cast<size_t>(n));
  }
  return !decoder_.Empty();
}

void StreamConsole::CheckStop() {
  if (stopped_ || StopSignal() == 0) return;
  stopped_ = true;
  throw EndOfInput{};
}

bool StreamConsole::KeyWaiting() {
  if (stopped_) return false;
  CheckStop();
  if (!decoder_.Empty()) return true;
  if (eof_ || !limit_.Due()) return false;
  return Fill(false);
}

uint8_t StreamConsole::ReadByte() {
  for (;;) {
    if (stopped_) throw EndOfInput{};
    CheckStop();
    uint8_t b;
    if (decoder_.Pop(&b)) return b;
    if (eof_) throw EndOfInput{};
    if (before_wait_) before_wait_();
    Fill(true);
  }
}

void StreamConsole::WaitForInput(int ms) {
  if (stopped_) return;
  CheckStop();
  if (!decoder_.Empty()) return;
  if (eof_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, ms) > 0) Fill(false);
}

// ---- ShadowTextScreen ----

void ShadowTextScreen::OpenTextMode(char mode) {
  mode_ = mode;
  std::memset(cells_, 0x20, sizeof cells_);
  row_ = kRows;
  col_ = 0;
}

uint8_t ShadowTextScreen::ReadChar() {
  if (row_ >= kRows || col_ >= cols_) return 0x20;
  return cells_[row_][col_];
}

void ShadowTextScreen::WriteChar(uint8_t c, uint16_t n) {
  if (row_ >= kRows) return;
  for (uint16_t i = 0; i < n && col_ + i < cols_; ++i) cells_[row_][col_ + i] = c;
}

void ShadowTextScreen::TeletypeLineFeed() {
  if (row_ < kRows - 1) {
    ++row_;
    return;
  }
  std::memmove(cells_[0], cells_[1], sizeof cells_[0] * (kRows - 1));
  std::memset(cells_[kRows - 1], 0x20, sizeof cells_[0]);
}

// ---- VtTextScreen ----

VtTextScreen::VtTextScreen(int fd, uint16_t cols, uint16_t term_rows)
    : ShadowTextScreen(cols), fd_(fd), term_rows_(term_rows) {
  std::memset(cells_, 0x20, sizeof cells_);
}

void VtTextScreen::OpenTextMode(char mode) {
  ShadowTextScreen::OpenTextMode(mode);
  for (int b = 0; b < 256; ++b) {
    glyphs_[b].clear();
    charset::AppendUtf8(charset::DeviceGlyph(mode, static_cast<uint8_t>(b)), &glyphs_[b]);
  }
  out_ += "\x1b[0m\x1b[?2004h";
  if (term_rows_ < kRows) {
    // Room for the screen's first rows; what the terminal showed goes to its scrollback.
    out_ += "\x1b[" + std::to_string(term_rows_) + ";1H" + std::string(term_rows_, '\n');
    top_ = 0;
  } else if (!opened_) {
    out_ += std::string(kRows, '\n');  // room for the screen, history above it
  }
  opened_ = true;
  term_row_ = term_col_ = -1;
  for (int r = 0; r < kRows; ++r) {
    if (!Shown(r)) continue;
    MoveTo(r, 0);
    out_ += "\x1b[2K";
  }
  out_ += "\x1b[?25l";
  term_cursor_visible_ = false;
  Flush();
}

void VtTextScreen::SetTitle(const std::string& title) {
  if (title == title_) return;
  if (title_.empty()) out_ += kSaveTitle;
  out_ += "\x1b]0;" + title + "\x07";
  title_ = title;
}

void VtTextScreen::CloseTextMode() {
  if (!title_.empty()) out_ += kRestoreTitle;
  title_.clear();
  term_row_ = term_col_ = -1;
  MoveTo(std::min(kRows - 1, top_ + term_rows_ - 1), 0);
  out_ += "\r\n\x1b[0m\x1b[?25h\x1b[?2004l";
  term_cursor_visible_ = true;
  term_row_ = term_col_ = -1;
  row_ = kRows;
  WriteRest();
}

void VtTextScreen::Release() {
  // Whatever the terminal shows from now on (a shell's session) is kept: opening the
  // screen again makes room below it, as at the start.
  opened_ = false;
  if (!title_.empty()) out_ += kRestoreTitle;
  title_.clear();
  if (!term_cursor_visible_) out_ += "\x1b[?25h";
  term_cursor_visible_ = true;
  WriteRest();
}

// Writes what is queued, at the end: a failure has nobody left to tell.
void VtTextScreen::WriteRest() {
  std::string rest;
  rest.swap(out_);
  size_t done = 0;
  while (done < rest.size()) {
    ssize_t n = write(fd_, rest.data() + done, rest.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void VtTextScreen::MoveTo(int row, int col) {
  if (row == term_row_ && col == term_col_) return;
  out_ += "\x1b[" + std::to_string(TermRow(row)) + ";" + std::to_string(col + 1) + "H";
  term_row_ = row;
  term_col_ = col;
}

void VtTextScreen::Reveal(int row) {
  int below = row - (top_ + term_rows_ - 1);
  if (term_rows_ >= kRows || below <= 0) return;
  out_ += "\x1b[" + std::to_string(term_rows_) + ";1H" + std::string(below, '\n');
  top_ += below;
  term_row_ = term_col_ = -1;
  // Rows that come into view are drawn if they hold anything.
  for (int r = row - below + 1; r <= row; ++r)
    for (int c = 0; c < cols_; ++c)
      if (cells_[r][c] != 0x20) {
        DrawRow(r);
        break;
      }
}

void VtTextScreen::WriteChar(uint8_t c, uint16_t n) {
  if (row_ >= kRows || col_ >= cols_) return;
  ShadowTextScreen::WriteChar(c, n);
  Reveal(row_);
  if (!Shown(row_)) return;
  int k = std::min<int>(n, cols_ - col_);
  if (term_cursor_visible_) {
    out_ += "\x1b[?25l";
    term_cursor_visible_ = false;
  }
  MoveTo(row_, col_);
  for (int i = 0; i < k; ++i) out_ += glyphs_[c];
  term_col_ += k;
  if (term_col_ >= cols_) term_col_ = -1;  // the terminal may be waiting to wrap
  if (out_.size() > 65536) Flush();
}

void VtTextScreen::TeletypeLineFeed() {
  if (row_ < kRows - 1) {
    ++row_;
    return;
  }
  Reveal(kRows - 1);
  ShadowTextScreen::TeletypeLineFeed();
  term_col_ = -1;  // force a full move: the line feed must start on the bottom row
  MoveTo(kRows - 1, 0);
  out_ += "\n";
  term_col_ = -1;
}

void VtTextScreen::WriteRaw(uint8_t byte) {
  if (row_ < kRows) Reveal(row_);
  if (row_ < kRows && Shown(row_)) MoveTo(row_, col_);
  out_.push_back(static_cast<char>(byte));
  term_row_ = term_col_ = -1;
}

void VtTextScreen::DrawRow(int row) {
  MoveTo(row, 0);
  out_ += "\x1b[2K";
  for (int c = 0; c < cols_; ++c) out_ += glyphs_[cells_[row][c]];
  term_row_ = term_col_ = -1;
}

void VtTextScreen::Resized(uint16_t term_rows) {
  term_rows_ = term_rows;
  term_row_ = term_col_ = -1;
  if (term_rows_ >= kRows) top_ = 0;
  else top_ = std::min(top_, kRows - term_rows_);
  if (row_ < kRows) Reveal(row_);
  for (int r = 0; r < kRows; ++r)
    if (Shown(r)) DrawRow(r);
}

void VtTextScreen::StepAside() {
  Flush();
  out_ += "\x1b[0m\x1b[?2004l\x1b[?25h";
  term_cursor_visible_ = true;
  out_ += "\r\n";
  term_row_ = term_col_ = -1;
  WriteRest();
}

void VtTextScreen::TakeBack() {
  int push = std::min<int>(kRows, term_rows_);
  out_ += "\x1b[?2004h\x1b[" + std::to_string(term_rows_) + ";1H" + std::string(push, '\n');
  term_row_ = term_col_ = -1;
  for (int r = 0; r < kRows; ++r)
    if (Shown(r)) DrawRow(r);
  Flush();
}

void VtTextScreen::Flush() {
  if (row_ < kRows && col_ < cols_) Reveal(row_);
  bool show = row_ < kRows && col_ < cols_ && Shown(row_);
  if (show) {
    MoveTo(row_, col_);
    if (!term_cursor_visible_) out_ += "\x1b[?25h";
  } else if (term_cursor_visible_) {
    out_ += "\x1b[?25l";
  }
  term_cursor_visible_ = show;
  size_t done = 0;
  while (done < out_.size()) {
    ssize_t n = write(fd_, out_.data() + done, out_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      out_.clear();
      if (write_failed_) write_failed_(err);
      break;
    }
    done += static_cast<size_t>(n);
  }
  out_.clear();
}

// ---- terminal state ----

namespace {
struct termios g_saved;
volatile sig_atomic_t g_raw_fd = -1;
char g_restore_text[256];
volatile sig_atomic_t g_restore_len = 0;
volatile sig_atomic_t g_resized = 0;

void OnFatalSignal(int sig) {
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnResize(int) { g_resized = 1; }

volatile sig_atomic_t g_stop_signal = 0;

// Only async-signal-safe work here: the first signal is recorded, a second one (the
// session did not end in time) restores the terminal and ends the program as the
// signal does by default.
void OnStopSignal(int sig) {
  if (g_stop_signal == 0) {
    g_stop_signal = sig;
    return;
  }
  RestoreTerminal();
  signal(sig, SIG_DFL);
  raise(sig);
}
}  // namespace

void CatchStopSignals(const std::vector<int>& signals) {
  for (int sig : signals) {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // Calls are restarted (a write is not cut short); the waits for input are polls,
    // which the signal always wakes.
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
  }
}

int StopSignal() { return g_stop_signal; }

void RestoreTerminal() {
  int fd = g_raw_fd;
  if (fd >= 0) {
    tcsetattr(fd, TCSANOW, &g_saved);
    g_raw_fd = -1;
  }
  int len = g_restore_len;
  if (len > 0) {
    g_restore_len = 0;
    ssize_t r = write(1, g_restore_text, static_cast<size_t>(len));
    (void)r;
  }
}

void LeaveRawMode() {
  int fd = g_raw_fd;
  if (fd >= 0) {
    tcsetattr(fd, TCSANOW, &g_saved);
    g_raw_fd = -1;
  }
}

void SetRestoreText(const std::string& text) {
  g_restore_len = 0;
  size_t n = std::min(text.size(), sizeof g_restore_text);
  std::memcpy(g_restore_text, text.data(), n);
  g_restore_len = static_cast<sig_atomic_t>(n);
}

bool EnterRawMode(int fd) {
  if (g_raw_fd >= 0) return true;  // already raw: keep the settings saved first
  if (tcgetattr(fd, &g_saved) != 0) return false;
  struct termios raw = g_saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  static bool handlers = false;
  if (!handlers) {
    handlers = true;
    std::atexit(RestoreTerminal);
    for (int sig : {SIGTERM, SIGHUP, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
                    SIGTRAP, SIGXCPU, SIGXFSZ}) {
      struct sigaction sa {};
      sa.sa_handler = OnFatalSignal;
      sigemptyset(&sa.sa_mask);
      sigaction(sig, &sa, nullptr);
    }
  }
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;
  g_raw_fd = fd;
  return true;
}

bool TerminalSize(int fd, uint16_t* rows, uint16_t* cols) {
  struct winsize ws {};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  *rows = ws.ws_row;
  *cols = ws.ws_col;
  return true;
}

void WatchResize() {
  struct sigaction sa {};
  sa.sa_handler = OnResize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a waiting read wakes up and redraws
  sigaction(SIGWINCH, &sa, nullptr);
}

bool TakeResize() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

}  // namespace qult::platform
