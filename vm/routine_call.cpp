/*
 * Runs one routine by hand-building the stacks a caller would leave, with a halt as its return
 * point.
 */
#include "vm/routine_call.h"

#include "vm/opcodes.h"

namespace qult {

RoutineRun CallRoutine(Machine& machine, uint16_t addr, const std::vector<uint16_t>& args, uint64_t budget) {
  VmMemory& mem = machine.memory();
  mem[0] = static_cast<uint8_t>(Op::halt);
  machine.sp = kDataStackStart;
  machine.rp = kReturnStackStart;
  for (uint16_t a : args) machine.Push(a);
  machine.rp = static_cast<uint16_t>(machine.rp - 2);
  mem.SetWord(machine.rp, 0);
  machine.ip = addr;
  // The counter adds up over runs, so only the difference belongs to this call.
  uint64_t before = machine.executed;
  bool returned = machine.RunCounted(budget);
  // The halt that stopped the machine is not the routine's.
  return {returned, machine.executed - before - (returned ? 1 : 0)};
}

}  // namespace qult
