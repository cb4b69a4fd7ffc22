#include "host/keyboard.h"

#include <chrono>
#include <thread>

#include "host/screen.h"

namespace qult {
namespace {

struct ExtendedKey {
  uint8_t scan;
  uint16_t key;
};

constexpr ExtendedKey kExtendedKeyTable[] = {
    {0x4B, 1},    {0x4D, 2},    {0x47, 3},    {0x4F, 4},    {0x73, 5},    {0x74, 6},
    {0x0F, 7},    {0x53, 127},  {0x78, 0x95}, {0x79, 0xB8}, {0x7A, 0x96}, {0x7B, 0xE0},
    {0x7C, 0xC0}, {0x7D, 0xFD}, {0x7E, 0xFE}, {0x80, 0xA6}, {0x81, 0xA8}, {0, 0},
};

}  // namespace

int TypeAheadRing::Push(const uint8_t* text, int n, int mode) {
  if (mode == 0) count = 0;
  if (n < 0 || count + n > 255) {
    count = 0;
    return 0;
  }
  if (mode == 1) {
    count = static_cast<uint8_t>(count + n);
    for (int i = n - 1; i >= 0; --i) bytes[--head] = text[i];
  } else {
    for (int i = 0; i < n; ++i) Append(text[i]);
  }
  return 1;
}

bool TypeAheadRing::Pop(uint8_t* b) {
  if (count == 0) return false;
  *b = bytes[head++];
  --count;
  return true;
}

void Keyboard::ClearRing() {
  ring_.count = 0;
  literal_ = false;  // an end-of-paste key may have been thrown away with the ring
}

// Throws away the bytes the console has waiting. An Escape among them is one more
// interrupt asked for: it stays pending, so that two Escapes typed (or sent) in one burst,
// or a second one pressed while the first is pending, still count as two.
void Keyboard::DiscardWaiting() {
  while (console_->KeyWaiting())
    if (console_->ReadByte() == 27) ++pending_interrupts_;
}

int Keyboard::PushTypeAhead(const uint8_t* text, int count, int mode) {
  return ring_.Push(text, count, mode);
}

uint8_t Keyboard::ReadRawKey() {
  uint8_t b;
  if (!ring_.Pop(&b)) {
    screen_->ToggleCursor();
    b = console_->ReadByte();
    screen_->ToggleCursor();
  }
  if (log_) log_(b);
  return b;
}

uint16_t Keyboard::ReadKey() {
  // Escapes still pending when the interpreter asks for a key were meant for the
  // computation that has ended (a third one in a burst, or a second one after its last
  // poll): the line read now starts without them.
  pending_interrupts_ = 0;
  if (pending_enter_) {
    pending_enter_ = false;
    return 13;
  }
  uint8_t c = ReadRawKey();
  if (c == 13) {
    pending_enter_ = true;
    return 4;
  }
  if (c != 0) {
    if (c == 27) screen_->ResetWindow();
    if (c == 8 || c == 27 || c == 9) return c;
    if (c < 32) return 0;
    // 0x7F is a printable key here, as on the PC console (the image maps it to Delete).
    if (literal_ || literal_always_) return static_cast<uint16_t>(c << 8);
    return ascii_mode_ ? static_cast<uint16_t>(c | c << 8) : c;
  }
  uint8_t s = ReadRawKey();
  if (s == kScanInsert) {
    ascii_mode_ = static_cast<uint16_t>(~ascii_mode_);
    if (ascii_mode_) {
      saved_apl_status_ = console_->StatusByte();
      console_->SetStatusByte(startup_status_);
    } else {
      console_->SetStatusByte(saved_apl_status_);
    }
  } else if (s == kScanLiteralBegin) {
    literal_ = true;
  } else if (s == kScanLiteralEnd) {
    literal_ = false;
  }
  for (const ExtendedKey* e = kExtendedKeyTable; e->scan; ++e)
    if (e->scan == s) return e->key;
  return 0;
}

int Keyboard::ScanKeyboard() {
  console_->CheckStop();
  if (pending_interrupts_ != 0) {
    --pending_interrupts_;
    DiscardWaiting();
    ClearRing();
    return 1;
  }
  if (in_order_) return 0;
  for (;;) {
    if (ring_.count == 255 || !console_->KeyWaiting()) return 0;
    uint8_t c = console_->ReadByte();
    if (c == 27) {
      DiscardWaiting();
      screen_->ResetWindow();
      ClearRing();
      return 1;
    }
    ring_.Append(c);
  }
}

int16_t Keyboard::PendingInterrupts(int scan) {
  // The scan first: with an interrupt pending it takes that one and gives it back as its
  // result, so that asking again and again leaves the count as it is.
  if (scan) {
    int scanned = ScanKeyboard();
    pending_interrupts_ = static_cast<int16_t>(pending_interrupts_ + scanned);
  }
  return pending_interrupts_;
}

int Keyboard::PollKeyboard() {
  console_->CheckStop();
  if (pending_interrupts_ != 0) return ScanKeyboard();
  if (in_order_ || !console_->KeyWaiting()) return 0;
  return ScanKeyboard();
}

namespace {
class NoConsole : public ConsoleInput {
 public:
  bool KeyWaiting() override { return false; }
  uint8_t ReadByte() override { return 13; }
  uint8_t StatusByte() const override { return status_; }
  void SetStatusByte(uint8_t b) override { status_ = b; }

 private:
  uint8_t status_ = 0;
};
}  // namespace

void ConsoleInput::WaitForInput(int ms) {
  if (!KeyWaiting()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Keyboard& TheKeyboard() {
  static NoConsole none;
  static Keyboard keyboard(&none, &Screen());
  return keyboard;
}

int PushTypeAhead(const uint8_t* text, int count, int mode) {
  return TheKeyboard().PushTypeAhead(text, count, mode);
}
uint8_t ReadRawKey() { return TheKeyboard().ReadRawKey(); }
int ScanKeyboard() { return TheKeyboard().ScanKeyboard(); }
int16_t PendingInterrupts(int scan) { return TheKeyboard().PendingInterrupts(scan); }

}  // namespace qult
