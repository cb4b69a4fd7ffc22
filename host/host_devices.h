// The host program's devices for the machine: the console made of the keyboard, the
// screen and the printer, and the basic services (clock and delay) until the workspace
// file services take their place. The interfaces are in vm/host_calls.h.
#pragma once
#include <cstdint>
#include <functional>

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

// The clock and the delay; every file call fails and the listing is empty (the base
// Services).
class BasicServices : public Services {
 public:
  // `scan` is ScanKeyboard; `before_wait` shows pending screen output before a delay.
  BasicServices(std::function<int()> scan, std::function<void()> before_wait = {})
      : scan_(std::move(scan)), before_wait_(std::move(before_wait)) {}
  void Time(VmMemory& m, uint16_t dst) override;
  uint16_t Wait(uint16_t f, uint16_t secs) override;

 private:
  std::function<int()> scan_;
  std::function<void()> before_wait_;
};

// The date and time record of host.time: year, month, day, hour, minute, second,
// millisecond, from the local clock.
void WriteTimeRecord(VmMemory& m, uint16_t dst);
// host.wait: wait `secs` seconds (signed) unless interrupted; every pass asks `scan`
// (ScanKeyboard) and subtracts its result from f; ends early when f reaches 0.
uint16_t WaitSeconds(uint16_t f, uint16_t secs, const std::function<int()>& scan);

}  // namespace qult
