// Machine-code calls: the `native` instruction runs 8086 code held in the machine's
// memory on the emulated processor (platform/x86_runner.h); the code reaches the host
// through one far entry point, the callback, whose services work on APL values where
// they lie in the workspace.
//
// The callback takes a list of value addresses: entry 0 is the request R (16-bit
// integers, rank 0 or 1, R[0] the service code), entry 1 the data D. Services:
//    1 change directory           6 write the user file at R[1]   11 a raw key into R[1]
//    2 create the user file       7 the user file's size          100-106 graphics
//    3 open the user file         8 a command, or the shell       200-205 the text screen
//    4 close the user file        9 D read with another element width
//    5 read the user file at R[1] 10 text into the type-ahead
#pragma once
#include <cstdint>

#include "vm/host_calls.h"
#include "vm/vm_memory.h"

namespace qult {

// The fields of an array block (its ArrayHeader) at a machine address.
struct ValueView {
  VmMemory* m;
  uint16_t at;

  uint16_t type() const { return m->Word(at); }
  uint8_t width() const { return (*m)[static_cast<uint16_t>(at + 2)]; }
  uint8_t rank() const { return (*m)[static_cast<uint16_t>(at + 3)]; }
  uint16_t count() const { return m->Word(static_cast<uint16_t>(at + 4)); }
  uint16_t shape_at(int axis) const { return static_cast<uint16_t>(at + 6 + 2 * axis); }
  uint16_t data() const { return static_cast<uint16_t>(at + 6 + 2 * rank()); }
  uint16_t last_axis_at() const { return shape_at(rank() - 1); }
  int16_t Element(int i) const {
    return static_cast<int16_t>(m->Word(static_cast<uint16_t>(data() + 2 * i)));
  }
  void SetElement(int i, int v) {
    m->SetWord(static_cast<uint16_t>(data() + 2 * i), static_cast<uint16_t>(v));
  }
  bool Characters() const { return type() == 'c' && width() == 1; }
};

// The callback: runs the service that the values at `list` (`count` entries) ask for.
// 1 when the request was accepted, 0 when it was refused.
uint16_t ServiceCall(VmMemory& m, uint16_t list, uint16_t count);

// Around a command (code 8) and the interactive shell: the terminal gets its normal mode
// back while they run; for the shell the display is closed and reopened with an empty
// screen. Set by the program at start; nothing is done while unset.
struct ConsoleHandover {
  void (*release)(bool close_display) = nullptr;
  void (*take_back)(bool reopen_display) = nullptr;
};
void SetConsoleHandover(const ConsoleHandover& h);

// Closes the user file of codes 2-7 (at the end of the run, and for tests).
void CloseUserFile();

// The `native` instruction: the code at addr with BX = x, CX = y; two Escapes stop it.
// The result is its AX, or 0 when it was refused or stopped (a stop leaves the
// interrupts pending for the interpreter).
class MachineCode : public NativeCode {
 public:
  uint16_t Run(VmMemory& m, uint16_t x, uint16_t y, uint16_t addr, uint16_t stack) override;
};

}  // namespace qult
