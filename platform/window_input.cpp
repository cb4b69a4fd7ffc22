#include "platform/window_input.h"

#include "platform/window.h"

namespace qult::platform {

bool WindowConsoleInput::KeyWaiting() {
  return WindowKeyWaiting() || terminal_->KeyWaiting();
}

uint8_t WindowConsoleInput::FromWindow() {
  uint8_t b = static_cast<uint8_t>(WindowReadKey());
  bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
  if (!scan_code_next_ && letter && (terminal_->StatusByte() & 0x40)) b ^= 0x20;
  scan_code_next_ = !scan_code_next_ && b == 0;
  return b;
}

uint8_t WindowConsoleInput::ReadByte() {
  for (;;) {
    if (WindowKeyWaiting()) return FromWindow();
    if (!WindowIsOpen() || terminal_->KeyWaiting()) return terminal_->ReadByte();
    WindowWaitKey(10);  // shows the screen and takes the window's events meanwhile
  }
}

}  // namespace qult::platform
