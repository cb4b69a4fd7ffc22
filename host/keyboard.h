// The keyboard: raw console bytes become the key codes the interpreter's line editor
// understands. Keys typed while the interpreter computes wait in the type-ahead ring;
// Escape is noticed by the polls; Insert switches between the APL and the ASCII keyboard.
#pragma once
#include <cstdint>

namespace qult {

class ScreenModel;

// The console as the keyboard sees it: a PC console delivers an extended key as two
// bytes, 0 and the keyboard scan code.
class ConsoleInput {
 public:
  virtual ~ConsoleInput() = default;
  virtual bool KeyWaiting() = 0;  // is a byte waiting (must be cheap: called per poll)
  virtual uint8_t ReadByte() = 0;  // the next byte, waiting for it; no echo
  // Sleep until a byte is waiting or `ms` milliseconds have passed (a delay waits here,
  // so that it costs no processor time). A console that cannot wait just sleeps.
  virtual void WaitForInput(int ms);
  // The keyboard status byte; bit 6 (0x40) is Caps Lock.
  virtual uint8_t StatusByte() const = 0;
  virtual void SetStatusByte(uint8_t b) = 0;
  // Called at every poll of the keyboard, also while a script is read strictly in order
  // (when no key is looked at): a console that has been asked to stop the session ends
  // it from here, as at the end of its input.
  virtual void CheckStop() {}
};

// Two extended keys of this system's own (no PC key has these scan codes): the console
// wraps pasted text in them. Between them (and throughout a script) every printable
// character is delivered as its code in the high byte and 0 in the low byte: taken
// literally, and known to the line reader as text that was not typed, so that a line
// too long for it is refused as a whole rather than run cut.
inline constexpr uint8_t kScanLiteralBegin = 0xF0;
inline constexpr uint8_t kScanLiteralEnd = 0xF1;
inline constexpr uint8_t kScanInsert = 0x52;

// Raw keyboard bytes, oldest at head; all index arithmetic modulo 256; at most 255 bytes.
struct TypeAheadRing {
  uint8_t bytes[256] = {};
  uint8_t head = 0;
  uint8_t count = 0;

  // Mode 0: empty the ring, then append; -1: append; 1: insert in front, in order.
  // Returns 1, or 0 when the text does not fit (the ring is then emptied).
  int Push(const uint8_t* text, int n, int mode);
  bool Pop(uint8_t* b);
  void Append(uint8_t b) { bytes[static_cast<uint8_t>(head + count++)] = b; }
};

class Keyboard {
 public:
  using LogFn = void (*)(uint8_t ch);
  Keyboard(ConsoleInput* console, ScreenModel* screen, LogFn log = nullptr)
      : console_(console), screen_(screen), log_(log) {}

  int PushTypeAhead(const uint8_t* text, int count, int mode);
  uint8_t ReadRawKey();
  uint16_t ReadKey();
  int ScanKeyboard();
  int16_t PendingInterrupts(int scan);
  int PollKeyboard();

  // The keyboard status byte as it was before start-up forced Caps Lock on.
  void SetStartupStatus(uint8_t b) { startup_status_ = b; }
  // Take every printable character literally (a script's input).
  void SetLiteralInput(bool on) { literal_always_ = on; }
  // Take the console's bytes strictly in order (a script): the polls never read ahead,
  // so an Escape acts where it stands, after the lines before it have run.
  void SetInOrder(bool on) { in_order_ = on; }
  bool ascii_mode() const { return ascii_mode_ != 0; }

  TypeAheadRing& ring() { return ring_; }
  ConsoleInput* console() const { return console_; }
  void set_console(ConsoleInput* c) { console_ = c; }
  void set_log(LogFn log) { log_ = log; }

 private:
  void ClearRing();
  void DiscardWaiting();

  ConsoleInput* console_;
  ScreenModel* screen_;
  LogFn log_;
  TypeAheadRing ring_;
  uint16_t ascii_mode_ = 0;
  bool pending_enter_ = false;
  int16_t pending_interrupts_ = 0;
  uint8_t saved_apl_status_ = 0;
  uint8_t startup_status_ = 0;
  bool literal_ = false;
  bool literal_always_ = false;
  bool in_order_ = false;
};

// The one keyboard of the program (its console is set by start-up), and its operations.
Keyboard& TheKeyboard();
int PushTypeAhead(const uint8_t* text, int count, int mode);
uint8_t ReadRawKey();
int ScanKeyboard();
int16_t PendingInterrupts(int scan);

}  // namespace qult
