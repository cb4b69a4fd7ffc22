// Benchmark: the emulated processor's speed, how often a running loop is asked whether
// to stop (the delay before two Escapes take effect), and the cost of one call of the
// callback stub (what a service request through ⎕MC costs on the host's side).
#include <chrono>
#include <cstdio>

#include "platform/x86_runner.h"

namespace {

using namespace qult;
using namespace qult::platform;
using Clock = std::chrono::steady_clock;

class CountingHost : public CodeHost {
 public:
  int asks = 0;
  int stop_at = 0;
  uint16_t Callback(VmMemory&, uint16_t, uint16_t) override { return 1; }
  bool StopRequested() override { return ++asks >= stop_at; }
};

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

}  // namespace

int main() {
  if (!MachineCodeEmulated()) {
    std::printf("machine code: built without the processor emulator, nothing to measure\n");
    return 0;
  }
  static VmMemory mem;
  const uint8_t loop[] = {0x40,         // again: inc ax
                          0xEB, 0xFD};  // jmp again
  for (int i = 0; i < 3; ++i) mem[0x3000 + i] = loop[i];
  CountingHost host;
  host.stop_at = 50;
  auto t0 = Clock::now();
  RunMachineCode(mem, {.ip = 0x3000, .sp = 0x79F0}, host);
  double s = Seconds(t0);
  double instructions = static_cast<double>(host.asks) * kInstructionSlice;
  std::printf("machine code: %.1f million emulated instructions a second\n",
              instructions / s / 1e6);
  std::printf("machine code: a running loop is asked whether to stop every %.2f ms\n",
              s / host.asks * 1e3);

  const uint8_t stub[] = {0xFF, 0x1C, 0xCB};
  for (int i = 0; i < 3; ++i) mem[0x3000 + i] = stub[i];
  const int calls = 20000;
  t0 = Clock::now();
  for (int i = 0; i < calls; ++i) RunMachineCode(mem, {.ip = 0x3000, .sp = 0x79F0}, host);
  std::printf("machine code: one run of the callback stub takes %.1f us\n",
              Seconds(t0) / calls * 1e6);
  return 0;
}
