// The byte-coded stack machine that runs the interpreter image.
//
// Registers: ip, the data stack (top word in `tos`, the rest in memory at 0x7900-0x79FF,
// growing down from 0x7A00) and the return stack (growing down from 0x7900). The
// instruction loop keeps the registers in locals and writes them back here when it
// stops, before every host call, and before each call of a trace function.
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "vm/host_calls.h"
#include "vm/vm_memory.h"

namespace qult {

class SymbolMap;

// What the checked loop stops at: the message names the fault, the routine and the
// offset in it (from the symbol map, when there is one) and the instruction's address.
class MachineFault : public std::runtime_error {
 public:
  MachineFault(const std::string& what, uint16_t at) : std::runtime_error(what), at(at) {}
  uint16_t at;  // address of the instruction that broke the limit
};

// The limits the image keeps and the checked loop enforces.
struct MachineLimits {
  uint16_t data_low = 0x7900;    // the data stack's lowest word (128 words down from 0x7A00)
  uint16_t return_low = 0x6E7C;  // the return stack's lowest word
  // The code region when there is no symbol map; with one, the code is the bytes of its
  // routines (the data blocks between them may be written).
  uint16_t code_low = 0x10A8;
  uint16_t code_end = 0x6E7C;
};

class Machine {
 public:
  // The host calls go to console and services (vm/host_calls.h); native null: the
  // `native` instruction leaves 0.
  Machine(VmMemory& mem, Console& console, Services& services, NativeCode* native = nullptr);
  Machine(VmMemory& mem, HostCalls& host, NativeCode* native = nullptr)
      : Machine(mem, host, host, native) {}

  // Start the image: copy the 12-byte display-mode name at 0x7D48 + mode_offset to
  // 0x7D24, set both stacks to their starts, take ip from the start word at 0x07FE and
  // run until `halt`.
  void RunMachine(uint16_t mode_offset);

  // Run from the current registers until `halt`.
  void Run();

  // Run until `halt` or until `budget` instructions have run; true if it halted (the
  // `halt` counts as one instruction). `trace`, when set, is called before every
  // instruction, with the registers as they are before it runs.
  bool RunCounted(uint64_t budget, const std::function<void(const Machine&)>& trace = {});

  // From now on Run and RunCounted without a trace use the checked loop: it counts like
  // the counting loop and throws MachineFault, with the registers written back, at the
  // first instruction that leaves either stack past its end, calls past the end of a
  // `case` table or writes into the code. The map, when given, tells which bytes are
  // code and names the routine and its callers in the message; it must outlive the
  // machine's runs.
  void SetChecked(const SymbolMap* map, const MachineLimits& limits = {});
  bool checked() const { return checked_; }

  // Registers. `sp` is the address of the word below the top (the second element);
  // push x is { sp -= 2; mem[sp] = tos; tos = x; }. At the start the stack holds one
  // word of no defined value (tos), so the first word pushed is at 0x79FC once flushed.
  // `rp` is the return-stack pointer; push w is { rp -= 2; mem[rp] = w; }.
  uint16_t ip = 0, sp = kDataStackStart, rp = kReturnStackStart, tos = 0;
  uint64_t executed = 0;  // instructions run by RunCounted, summed over its calls

  void Push(uint16_t w);
  uint16_t Pop();
  // The pushed words, bottom first, top last (the initial undefined word left out).
  std::vector<uint16_t> DataStack() const;
  // Number of pushed words: (0x7A00 - sp) / 2; negative once more words were popped
  // than pushed.
  int Depth() const;

  VmMemory& memory() { return mem_; }
  const VmMemory& memory() const { return mem_; }

 private:
  enum Mode { kFast, kCounted, kTraced, kChecked };
  template <Mode kMode>
  bool Loop(uint64_t budget, const std::function<void(const Machine&)>* trace);

  // A host call, decoded from its HOST row in vm/opcodes.def: the stack's memory image
  // has been written out, p is the address of the top word; the call reads its
  // arguments there, stores its result and returns the address of the new top.
  uint16_t HostCall(uint8_t op, uint16_t p);

  // The checked loop's stop: throws MachineFault for the instruction at `at`.
  [[noreturn]] void Fault(const char* what, uint16_t at) const;

  VmMemory& mem_;
  Console& console_;
  Services& services_;
  NativeCode* native_;
  bool checked_ = false;
  const SymbolMap* map_ = nullptr;
  MachineLimits limits_;
  std::vector<uint8_t> code_;  // checked loop: 1 for each byte of code
  std::vector<void*> decoded_;         // fast loop: the handler for the instruction at each address
  std::vector<uint8_t> decoded_pages_;  // fast loop: 1 for a page holding a decoded address
};

}  // namespace qult
