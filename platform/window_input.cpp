#include "platform/window_input.h"

#include <chrono>

#include "platform/terminal.h"
#include "platform/window.h"

namespace qult::platform {
namespace {

// How long one wait for the window's events lasts before the terminal is asked again.
constexpr int kWaitSliceMs = 20;

// Closing the window ends the session, as the end of the input does.
void EndIfClosed() {
  if (WindowCloseRequested()) throw EndOfInput{};
}

}  // namespace

bool WindowConsoleInput::KeyWaiting() {
  EndIfClosed();
  bool waiting = WindowKeyWaiting();
  TakeRefused();
  return waiting || terminal_->KeyWaiting();
}

uint8_t WindowConsoleInput::FromWindow() {
  uint8_t b = static_cast<uint8_t>(WindowReadKey());
  bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
  if (!scan_code_next_ && letter && (terminal_->StatusByte() & 0x40)) b ^= 0x20;
  scan_code_next_ = !scan_code_next_ && b == 0;
  return b;
}

// Waits on the window and the terminal in turn: the window's event wait sleeps, and the
// terminal is looked at without delay between two slices, so that waiting costs no
// processor time.
bool WindowConsoleInput::Wait(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    EndIfClosed();
    bool waiting = WindowKeyWaiting();
    TakeRefused();
    if (waiting) return true;
    if (!WindowIsOpen()) return false;
    terminal_->WaitForInput(0);
    if (terminal_->KeyWaiting()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now()).count();
    if (ms >= 0 && left <= 0) return false;
    WindowWaitKey(ms >= 0 && left < kWaitSliceMs ? static_cast<int>(left) : kWaitSliceMs);
  }
}

uint8_t WindowConsoleInput::ReadByte() {
  Wait(-1);
  if (WindowKeyWaiting()) return FromWindow();
  return terminal_->ReadByte();  // the window is closed, or the terminal has a key
}

void WindowConsoleInput::WaitForInput(int ms) {
  if (WindowIsOpen()) Wait(ms);
  else terminal_->WaitForInput(ms);
}

}  // namespace qult::platform
