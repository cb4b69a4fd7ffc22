// Speed of the machine's instruction loop: a loop body of everyday instructions (stack
// shuffles, a page-1 store and fetch, a call and a return, shifts) inside for/next,
// run with the fast loop for about a second. Prints instructions per second and, last,
// nanoseconds per instruction.
#include <chrono>
#include <cstdio>
#include <vector>

#include "vm/machine.h"
#include "vm/host_calls.h"
#include "vm/opcodes.h"

namespace {

using qult::Op;

uint8_t B(Op o) { return static_cast<uint8_t>(o); }

constexpr uint16_t kMain = 0x1000;
constexpr uint16_t kRoutine = 0x2000;

// outer: litw n  for  [ litw 0xFFFF for [ body ] next ]  next  halt
void Assemble(qult::VmMemory& mem, uint16_t outer) {
  const std::vector<uint8_t> body = {
      B(Op::dup),   B(Op::addr1), 0x20, B(Op::store),                  // ( x ) var := x
      B(Op::addr1), 0x20,         B(Op::fetch),                        // ( x x )
      static_cast<uint8_t>(qult::CallWord(kRoutine)),                  // call: inc, ret
      static_cast<uint8_t>(qult::CallWord(kRoutine) >> 8),             // ( x x+1 )
      B(Op::swap),  B(Op::drop),  B(Op::shl1), B(Op::sar1),            // ( x+1 )
  };
  std::vector<uint8_t> inner = {B(Op::litw), 0xFF, 0xFF, B(Op::for_), static_cast<uint8_t>(body.size())};
  inner.insert(inner.end(), body.begin(), body.end());
  inner.push_back(B(Op::next));
  inner.push_back(static_cast<uint8_t>(256 - body.size() - 2));

  std::vector<uint8_t> code = {B(Op::lit0), B(Op::litw), static_cast<uint8_t>(outer),
                               static_cast<uint8_t>(outer >> 8), B(Op::for_),
                               static_cast<uint8_t>(inner.size())};
  code.insert(code.end(), inner.begin(), inner.end());
  code.push_back(B(Op::next));
  code.push_back(static_cast<uint8_t>(256 - inner.size() - 2));
  code.push_back(B(Op::halt));
  mem.CopyIn(kMain, code.data(), code.size());
  const uint8_t routine[] = {B(Op::inc), B(Op::ret)};
  mem.CopyIn(kRoutine, routine, sizeof routine);
}

struct Result {
  uint64_t instructions;
  double seconds;
};

Result Measure(qult::VmMemory& mem, uint16_t outer) {
  qult::HostCalls host;
  Assemble(mem, outer);
  // Count the instructions once with the counting loop, then time the fast loop.
  qult::Machine counter(mem, host);
  counter.ip = kMain;
  counter.RunCounted(UINT64_MAX);
  qult::Machine vm(mem, host);
  vm.ip = kMain;
  auto t0 = std::chrono::steady_clock::now();
  vm.Run();
  auto t1 = std::chrono::steady_clock::now();
  return {counter.executed, std::chrono::duration<double>(t1 - t0).count()};
}

}  // namespace

int main() {
  static qult::VmMemory mem;
  // Calibrate the outer count so that the timed run takes about a second.
  Result probe = Measure(mem, 20);
  double per_outer = probe.seconds / 20;
  uint16_t outer = static_cast<uint16_t>(per_outer > 0 ? std::min(60000.0, 1.0 / per_outer) : 1000);
  if (outer < 1) outer = 1;
  Result best{0, 0};
  for (int run = 0; run < 3; ++run) {
    Result r = Measure(mem, outer);
    if (best.instructions == 0 || r.seconds < best.seconds) best = r;
  }
  double ns = best.seconds * 1e9 / static_cast<double>(best.instructions);
  std::printf("bench_vm: %llu instructions in %.3f s (best of 3)\n",
              static_cast<unsigned long long>(best.instructions), best.seconds);
  std::printf("VM instructions per second: %.0f million\n", best.instructions / best.seconds / 1e6);
  std::printf("ns per instruction: %.3f\n", ns);
  return 0;
}
