// The host program's console for the machine: the keyboard, the screen and the printer
// (the interface is in vm/host_calls.h; the services are in services/).
#pragma once
#include <cstdint>

#include "vm/host_calls.h"
#include "vm/vm_memory.h"

namespace qult {

class Keyboard;
class ScreenModel;

// Keys from the keyboard, output words onto the screen model, printed words to the
// printer function (none: dropped).
class HostConsole : public Console {
 public:
  using PrintFn = void (*)(uint16_t word);
  HostConsole(Keyboard* keyboard, ScreenModel* screen, PrintFn print = nullptr)
      : keyboard_(keyboard), screen_(screen), print_(print) {}
  void SetPrinter(PrintFn print) { print_ = print; }

  uint16_t Key() override;
  void Emit(uint16_t word) override;
  uint16_t Poll() override;
  void Print(uint16_t word) override;

 private:
  Keyboard* keyboard_;
  ScreenModel* screen_;
  PrintFn print_;
};

}  // namespace qult
