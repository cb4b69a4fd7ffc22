// Calling one routine of an image from outside, as tests, tools and benchmarks do: the
// routine runs on empty stacks with its arguments pushed and returns to a halt placed
// at address 0.
#pragma once
#include <cstdint>
#include <vector>

#include "vm/machine.h"

namespace qult {

struct RoutineRun {
  bool returned;          // it returned (and the halt at 0 stopped the machine)
  uint64_t instructions;  // instructions it ran, its final return included, the halt not
};

// Put a halt at address 0, reset both stacks, push `args` in order (last on top), push
// return address 0 and run the machine from `addr` for at most `budget` instructions.
// The words the routine leaves are then in machine.DataStack().
RoutineRun CallRoutine(Machine& machine, uint16_t addr, const std::vector<uint16_t>& args, uint64_t budget);

}  // namespace qult
