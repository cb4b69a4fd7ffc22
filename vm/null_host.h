// A host with no devices: no key is ever typed (every key request answers Escape, 27),
// screen and printer output is dropped, no interrupt is asked for, every file call
// fails with 0, the library listing is empty at once, the time record is left as it is
// and a wait returns its flag unchanged. Tools and benchmarks derive from it and
// override only the calls they care about.
#pragma once
#include <cstdint>

#include "vm/host_calls.h"
#include "vm/vm_memory.h"

namespace qult {

class NullHost : public HostCalls {
 public:
  uint16_t Key() override { return 27; }
  void Emit(uint16_t) override {}
  uint16_t Poll() override { return 0; }
  void Print(uint16_t) override {}
  uint16_t FileOpenRead(const VmMemory&, uint16_t) override { return 0; }
  uint16_t FileOpenWrite(const VmMemory&, uint16_t) override { return 0; }
  uint16_t FileRead(VmMemory&, uint16_t, uint16_t) override { return 0; }
  uint16_t FileWrite(const VmMemory&, uint16_t, uint16_t) override { return 0; }
  uint16_t FileClose() override { return 0; }
  uint16_t FileBlock(VmMemory&, uint16_t, uint16_t, uint16_t) override { return 0; }
  uint16_t FileDelete() override { return 0; }
  uint16_t Dir(VmMemory&, uint16_t, uint16_t) override { return 0; }
  void Time(VmMemory&, uint16_t) override {}
  uint16_t Wait(uint16_t f, uint16_t) override { return f; }
};

}  // namespace qult
