// The devices the machine calls. Each host-call instruction is one HOST row of
// vm/opcodes.def naming its device and method; the machine decodes the call from the
// row's stack effect, so a method here takes the instruction's arguments in the order of
// the effect (deepest first) and returns its result word.
//
// The base implementations are a host without the device: no key is ever typed (every
// key request answers Escape, 27), screen and printer output is dropped, no interrupt is
// asked for, every file call fails with 0, the library listing is empty at once, the time
// record is left as it is and a wait returns its flag unchanged. Real devices, tools and
// test hosts override the calls they serve.
#pragma once
#include <cstdint>

#include "vm/vm_memory.h"

namespace qult {

// The operator's devices: keyboard, screen and printer.
class Console {
 public:
  virtual ~Console() = default;
  // host.key ( -- key ): wait for the next key code.
  virtual uint16_t Key() { return 27; }
  // host.emit ( word -- ): show one output word on the screen.
  virtual void Emit(uint16_t) {}
  // host.poll ( -- f ): 1 if an interrupt was asked for.
  virtual uint16_t Poll() { return 0; }
  // host.print ( word -- ): send one output word to the printer.
  virtual void Print(uint16_t) {}
};

// Workspace files, the library listing, the clock and the delay. A file call's result is
// non-zero when it succeeded.
class Services {
 public:
  virtual ~Services() = default;
  // host.fopen_r ( name -- ok ), host.fopen_w ( name -- ok ): name is the address of an
  // 8-byte blank-filled field.
  virtual uint16_t FileOpenRead(const VmMemory&, uint16_t /*name*/) { return 0; }
  virtual uint16_t FileOpenWrite(const VmMemory&, uint16_t /*name*/) { return 0; }
  // host.fread ( dst max -- ok ): the open file's contents into memory at dst.
  virtual uint16_t FileRead(VmMemory&, uint16_t /*dst*/, uint16_t /*max*/) { return 0; }
  // host.fwrite ( src n -- ok ): n bytes from src as the open file's contents.
  virtual uint16_t FileWrite(const VmMemory&, uint16_t /*src*/, uint16_t /*n*/) { return 0; }
  // host.fclose ( -- ok )
  virtual uint16_t FileClose() { return 0; }
  // host.fblock ( dst off n -- ok ): n bytes of the open file from offset off to dst.
  virtual uint16_t FileBlock(VmMemory&, uint16_t /*dst*/, uint16_t /*off*/, uint16_t /*n*/) { return 0; }
  // host.fdelete ( -- ok ): delete the file last opened.
  virtual uint16_t FileDelete() { return 0; }
  // host.dir ( next dst -- len ): the next workspace name of the listing at dst, its
  // length; 0 when the listing is over.
  virtual uint16_t Dir(VmMemory&, uint16_t /*next*/, uint16_t /*dst*/) { return 0; }
  // host.time ( dst -- dst ): year, month, day, hour, minute, second, millisecond as 7
  // words at dst.
  virtual void Time(VmMemory&, uint16_t /*dst*/) {}
  // host.wait ( f secs -- f' secs ): wait secs seconds unless interrupted; returns f'.
  virtual uint16_t Wait(uint16_t f, uint16_t /*secs*/) { return f; }
};

// Both device groups in one object, for tools and tests that serve every call.
class HostCalls : public Console, public Services {};

// The native instruction ( x y addr -- r ): run machine code held in the memory.
// `stack` is the address of the lowest word of the data stack's memory image (addr,
// while the code runs); the code's own stack lies below it.
class NativeCode {
 public:
  virtual ~NativeCode() = default;
  virtual uint16_t Run(VmMemory& m, uint16_t x, uint16_t y, uint16_t addr, uint16_t stack) = 0;
};

}  // namespace qult
