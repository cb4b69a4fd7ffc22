// One-instruction disassembler for byte code in the machine's memory.
#pragma once
#include <cstdint>
#include <string>

#include "vm/vm_memory.h"

namespace qult {

// The instruction at addr as text: "call 0x1000", "jz 0x10c4" (jumps show their
// absolute target), "get1 0x0134" (page variables show their address), "litb 13",
// "case [0x2000 0x2100]" (the table's call targets), "skip3 0x10c8" (the short skips
// read their distance from the short-branch table in memory). *next, when given,
// receives the address of the following instruction. Addresses wrap at 64 KB.
std::string DisassembleOne(const VmMemory& mem, uint16_t addr, uint16_t* next);

}  // namespace qult
