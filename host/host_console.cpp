/*
 * Passes console calls straight on; the keyboard and screen pointers must be set before use, the
 * print function may be null.
 */
#include "host/host_console.h"

#include "host/keyboard.h"
#include "host/screen.h"

namespace qult {

uint16_t HostConsole::Key() { return keyboard_->ReadKey(); }
void HostConsole::Emit(uint16_t word) { screen_->Emit(word); }
uint16_t HostConsole::Poll() { return static_cast<uint16_t>(keyboard_->PollKeyboard()); }
void HostConsole::Print(uint16_t word) {
  if (print_) print_(word);
}

}  // namespace qult
