// Soundness of the workspace heap, read straight from machine memory: the layout of the
// control block, the tiling of the data area by the blocks in address order, the
// free-block, spare-descriptor and deferred lists, the contents of every block by its
// kind, the name table's chains, and every reference count against the holders that can
// be seen from the heap and the interpreter's page-2 state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vm/vm_memory.h"

namespace qult {

struct HeapCheckOptions {
  // Handles held outside the heap and page 2 (by a test, or on a stack the checker does
  // not see): one reference each, repeats counting again.
  std::vector<uint16_t> held;
  // Compare every reference count with the number of holders.
  bool counts = true;
  // Every used block must be reachable from the page-2 state, the saved-settings word
  // and the held handles (through the blocks' handles and the name table's chains).
  bool reachable = false;
};

// Empty when the heap is sound; otherwise one line per fault found (at most 20).
std::string CheckHeap(const VmMemory& m);
std::string CheckHeap(const VmMemory& m, const HeapCheckOptions& options);

// One block of the address order, D0 and the end sentinel excluded.
struct HeapBlock {
  uint16_t handle, addr, size, count;
  uint8_t kind, mark;
};
// The blocks in address order (empty when the order is broken).
std::vector<HeapBlock> HeapBlocks(const VmMemory& m);

}  // namespace qult
