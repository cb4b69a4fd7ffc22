// The interface between the machine and the host program. The machine decodes each
// host-call instruction, reads its arguments from the data stack (the frame calls from
// the stack's memory image), calls one of these functions and puts the result where
// the instruction's stack effect says. Tests supply their own implementations.
#pragma once
#include <cstdint>

#include "vm/vm_memory.h"

namespace qult {

class HostCalls {
 public:
  virtual ~HostCalls() = default;
  // host.key ( -- key ): wait for the next key code.
  virtual uint16_t Key() = 0;
  // host.emit ( word -- ): show one output word on the screen.
  virtual void Emit(uint16_t word) = 0;
  // host.poll ( -- f ): 1 if an interrupt was asked for.
  virtual uint16_t Poll() = 0;
  // host.print ( word -- ): send one output word to the printer.
  virtual void Print(uint16_t word) = 0;
  // host.fopen_r ( name -- ok ), host.fopen_w ( name -- ok ): name is the address of
  // an 8-byte blank-filled field.
  virtual uint16_t FileOpenRead(const VmMemory& m, uint16_t name) = 0;
  virtual uint16_t FileOpenWrite(const VmMemory& m, uint16_t name) = 0;
  // host.fread ( dst max -- ok )
  virtual uint16_t FileRead(VmMemory& m, uint16_t dst, uint16_t max) = 0;
  // host.fwrite ( src n -- ok )
  virtual uint16_t FileWrite(const VmMemory& m, uint16_t src, uint16_t n) = 0;
  // host.fclose ( -- ok )
  virtual uint16_t FileClose() = 0;
  // host.fblock ( dst off n -- ok )
  virtual uint16_t FileBlock(VmMemory& m, uint16_t dst, uint16_t off, uint16_t n) = 0;
  // host.fdelete ( -- ok )
  virtual uint16_t FileDelete() = 0;
  // host.dir ( next dst -- len )
  virtual uint16_t Dir(VmMemory& m, uint16_t next, uint16_t dst) = 0;
  // host.time ( dst -- dst ): 7 words at dst.
  virtual void Time(VmMemory& m, uint16_t dst) = 0;
  // host.wait ( f secs -- f' secs ): returns f'.
  virtual uint16_t Wait(uint16_t f, uint16_t secs) = 0;
};

// The native instruction ( x y addr -- r ): run machine code held in the memory.
// `stack` is the address of the lowest word of the data stack's memory image (addr,
// while the code runs); the code's own stack lies below it.
class NativeCode {
 public:
  virtual ~NativeCode() = default;
  virtual uint16_t Run(VmMemory& m, uint16_t x, uint16_t y, uint16_t addr, uint16_t stack) = 0;
};

}  // namespace qult
