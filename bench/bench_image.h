// The interpreter image in a machine with no devices, for the benchmarks that count the
// instructions of image routines: load the image and its symbol map, find symbols, call
// routines by name, and set up a primitive application as the executor makes it. What
// a benchmark cannot get past is reported on standard error under its name, and the
// benchmark exits.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vm/machine.h"
#include "vm/host_calls.h"
#include "vm/routine_call.h"
#include "vm/symbol_map.h"
#include "vm/vm_memory.h"

namespace qult::bench {

class BenchImage {
 public:
  // who: the benchmark's name in its messages; budget: the instructions one call may run.
  BenchImage(const char* who, uint64_t budget) : who_(who), budget_(budget) {}

  VmMemory mem;
  HostCalls host;  // no devices
  Machine machine{mem, host};
  SymbolMap symbols;

  // The 64 KB image from the program's own copy, or from an image file; and its map.
  // False, after a message, when either cannot be read.
  bool Load(const uint8_t* image, const std::string& map) {
    mem.CopyIn(0, image, 0x10000);
    return LoadMap(map);
  }
  bool LoadFile(const std::string& bin, const std::string& map) {
    std::ifstream in(bin, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() != 0x10000) {
      std::fprintf(stderr, "%s: %s is not a 64 KB image\n", who_, bin.c_str());
      return false;
    }
    mem.CopyIn(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return LoadMap(map);
  }

  bool Has(const std::string& name) const { return symbols.Find(name) != nullptr; }
  uint16_t Addr(const std::string& name) const {
    const Symbol* s = symbols.Find(name);
    if (!s) Fail("no symbol " + name);
    return s->addr;
  }

  // Call a routine with args pushed in order (last on top); the data stack afterwards,
  // bottom first, and in *count the instructions it ran. A routine that does not return
  // within the budget ends the benchmark.
  std::vector<uint16_t> Call(const std::string& name, const std::vector<uint16_t>& args,
                             uint64_t* count = nullptr) {
    RoutineRun run = CallRoutine(machine, Addr(name), args, budget_);
    if (!run.returned) Fail(name + " did not return");
    if (count) *count = run.instructions;
    return machine.DataStack();
  }
  // The instructions of one call, or -1 if the routine is unknown or did not return.
  long TryCall(const std::string& name, const std::vector<uint16_t>& args) {
    const Symbol* s = symbols.Find(name);
    if (!s) return -1;
    RoutineRun run = CallRoutine(machine, s->addr, args, budget_);
    return run.returned ? static_cast<long>(run.instructions) : -1;
  }

  // A fresh heap with no interrupt pending and no error latched.
  void FreshHeap() {
    Call("InitHeap", {});
    mem[Addr("IntLevel")] = 2;
    mem[Addr("ErrorCode")] = 0;
  }
  // A new array of n elements of the given type and element width; its handle.
  uint16_t AllocateArray(uint16_t type, uint16_t width, uint16_t rank, uint16_t n) {
    std::vector<uint16_t> r = Call("AllocateArray", {type, width, rank, n});
    if (r.empty() || r.back() == 0) Fail("no room for " + std::to_string(n) + " elements");
    return r.back();
  }
  // Apply the primitive whose codes the caller has put at 0x200 to the arguments (left
  // 0: monadic) along axis, as the executor calls ApplyPrimitive; the result's handle,
  // and in *count the instructions. A failed application ends the benchmark.
  uint16_t Apply(const char* what, uint16_t left, uint16_t right, uint16_t axis, uint64_t* count) {
    mem.SetWord(Addr("LeftArg"), left);
    mem.SetWord(Addr("RightArg"), right);
    mem.SetWord(Addr("CallAxis"), axis);
    mem.SetWord(Addr("AxisAllowance"), 0);
    std::vector<uint16_t> r = Call("ApplyPrimitive", {}, count);
    if (r.empty() || r.back() == 0 || mem[Addr("ErrorCode")] != 0)
      Fail(std::string(what) + " failed (error " + std::to_string(mem[Addr("ErrorCode")]) + ")");
    return r.back();
  }

  [[noreturn]] void Fail(const std::string& why) const {
    std::fprintf(stderr, "%s: %s\n", who_, why.c_str());
    std::exit(1);
  }

 private:
  bool LoadMap(const std::string& map) {
    if (symbols.Load(map)) return true;
    std::fprintf(stderr, "%s: %s\n", who_, symbols.error().c_str());
    return false;
  }

  const char* who_;
  uint64_t budget_;
};

}  // namespace qult::bench
