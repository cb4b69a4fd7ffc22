// Machine code for the 8086, run on an emulated processor in real mode.
//
// The emulated processor sees a small PC of its own:
//   segment 0x1000        the machine's 64 KB: code, data, extra and stack segment
//   A000-BFFF             the emulated display adapters' video memory (in a text mode the
//                         host may serve the text page at B800 from its text screen)
//   0040:0000-00FF        the BIOS data area, read only (video mode, screen width)
//   segment 0xF000        the host's entry points: the callback and the return trap
//   the adapters' ports   CRT controllers, sequencer, graphics controller, Hercules
// Everything else is refused: an access to other memory, another port, any `int`
// instruction, `hlt` or a processor fault ends the run with kRefused, so that machine
// code can never reach the host's own memory. Between slices of instructions the host
// is asked whether to stop, so that an endless loop can be interrupted.
//
// A build without the emulator library runs only the plain callback stub (a far call
// through [SI], then a far return) by calling the callback directly.
#pragma once
#include <cstdint>

#include "vm/vm_memory.h"

namespace qult::platform {

inline constexpr uint16_t kCodeSegment = 0x1000;
inline constexpr uint16_t kHostSegment = 0xF000;
inline constexpr uint16_t kCallbackEntry = 0x0000;  // the far reference at 0x7DD0 points here
inline constexpr uint16_t kReturnEntry = 0x0010;    // the code's own far return lands here

// Instructions run between two questions to the host whether to stop.
inline constexpr uint64_t kInstructionSlice = 100000;

enum class CodeEnd : uint8_t {
  kReturned,     // the code made its far return; ax is its result
  kRefused,      // it reached something the host does not serve
  kInterrupted,  // the host asked it to stop
  kUnavailable,  // this build cannot run it
};

struct CodeRun {
  CodeEnd end = CodeEnd::kRefused;
  uint16_t ax = 0;
};

// Where the code starts: IP (also given in DI), BX, CX, and SP, the top of its stack in
// the machine's memory. SI holds 0x7DD0, the address of the callback's far reference.
struct CodeEntry {
  uint16_t ip = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t sp = 0;
};

// What the running code reaches on the host.
class CodeHost {
 public:
  virtual ~CodeHost() = default;
  // The host callback, entered by a far call: BX and CX as the code set them; the
  // result goes to AX, and the code continues after its call.
  virtual uint16_t Callback(VmMemory& m, uint16_t list, uint16_t count) = 0;
  // Asked after every slice of instructions: true ends the run with kInterrupted.
  virtual bool StopRequested() = 0;
  // While the adapters show a text mode, the text screen may stand behind the text-mode
  // video memory at B800 (offset from B800:0000; even bytes characters, odd bytes
  // attributes): true when the host served the byte, false to leave it to the adapter.
  virtual bool TextMemory(uint16_t offset, uint8_t* byte, bool write) { return false; }
};

// Run the code in `m` until its far return (or a refusal, or a stop). Writes the far
// reference of the callback into 0x7DD0.
CodeRun RunMachineCode(VmMemory& m, const CodeEntry& entry, CodeHost& host);

// True when this build emulates the processor (false: only the callback stub runs).
bool MachineCodeEmulated();

}  // namespace qult::platform
