// The keyboard of a graphics mode: the keys typed into the graphics window and those
// typed on the terminal, as one console input. The window's keys are console bytes
// already (platform/window.h); like the terminal's, letters are switched in case while
// the emulated Caps Lock (bit 6 of the status byte) is on. Closing the window ends the
// session: reading or polling then raises EndOfInput.
#pragma once
#include <cstdint>
#include <functional>

#include "host/keyboard.h"
#include "platform/window.h"

namespace qult::platform {

class WindowConsoleInput : public ConsoleInput {
 public:
  explicit WindowConsoleInput(ConsoleInput* terminal) : terminal_(terminal) {}
  bool KeyWaiting() override;
  uint8_t ReadByte() override;
  void WaitForInput(int ms) override;
  uint8_t StatusByte() const override { return terminal_->StatusByte(); }
  void SetStatusByte(uint8_t b) override { terminal_->SetStatusByte(b); }
  // Called when a key typed into the window has no APL character (to ring the bell).
  void SetRefused(std::function<void()> f) { refused_ = std::move(f); }

 private:
  uint8_t FromWindow();
  // Waits up to ms milliseconds (forever if negative) for a key from either side; false
  // when the time is up or the window is no longer open.
  bool Wait(int ms);
  void TakeRefused() {
    if (WindowTakeRefused() && refused_) refused_();
  }
  ConsoleInput* terminal_;
  std::function<void()> refused_;
  bool scan_code_next_ = false;  // the byte after a 0 from the window is a scan code
};

}  // namespace qult::platform
