// VM instructions per element of the scalar functions, through ApplyPrimitive as the
// executor calls it: + × = on integer vectors and + on real vectors. Each figure is the
// difference between two vector lengths divided by the difference of the lengths, so the
// fixed cost of a call (analysis, signature check, allocation) drops out; that fixed cost
// is printed too. The heap holds 32 KB, so a dyadic call on integer vectors (two
// arguments and a result) fits up to about 5,000 elements.
#include <cstdio>
#include <string>
#include <vector>

#include "image/interpreter_image.h"
#include "vm/host_calls.h"
#include "vm/machine.h"
#include "vm/symbol_map.h"

namespace {

class QuietHost : public qult::HostCalls {
 public:
  uint16_t Key() override { return 27; }
  void Emit(uint16_t) override {}
  uint16_t Poll() override { return 0; }
  void Print(uint16_t) override {}
  uint16_t FileOpenRead(const qult::VmMemory&, uint16_t) override { return 0; }
  uint16_t FileOpenWrite(const qult::VmMemory&, uint16_t) override { return 0; }
  uint16_t FileRead(qult::VmMemory&, uint16_t, uint16_t) override { return 0; }
  uint16_t FileWrite(const qult::VmMemory&, uint16_t, uint16_t) override { return 0; }
  uint16_t FileClose() override { return 0; }
  uint16_t FileBlock(qult::VmMemory&, uint16_t, uint16_t, uint16_t) override { return 0; }
  uint16_t FileDelete() override { return 0; }
  uint16_t Dir(qult::VmMemory&, uint16_t, uint16_t) override { return 0; }
  void Time(qult::VmMemory&, uint16_t) override {}
  uint16_t Wait(uint16_t f, uint16_t) override { return f; }
};

struct Image {
  qult::VmMemory mem;
  QuietHost host;
  qult::Machine machine{mem, host};
  qult::SymbolMap symbols;

  uint16_t Addr(const std::string& name) const {
    const qult::Symbol* s = symbols.Find(name);
    if (!s) {
      std::fprintf(stderr, "bench_scalar: no symbol %s\n", name.c_str());
      std::exit(1);
    }
    return s->addr;
  }

  // Call a routine with args; the words it leaves and the instructions it ran.
  std::vector<uint16_t> Call(const std::string& name, const std::vector<uint16_t>& args, uint64_t* count = nullptr) {
    mem[0] = 0x60;  // the routine returns to 0, where halt stops the machine
    machine.sp = qult::kDataStackStart;
    machine.rp = qult::kReturnStackStart;
    for (uint16_t a : args) machine.Push(a);
    machine.rp = static_cast<uint16_t>(machine.rp - 2);
    mem.SetWord(machine.rp, 0);
    machine.ip = Addr(name);
    uint64_t before = machine.executed;
    if (!machine.RunCounted(2'000'000'000)) {
      std::fprintf(stderr, "bench_scalar: %s did not return\n", name.c_str());
      std::exit(1);
    }
    if (count) *count = machine.executed - before - 1;
    return machine.DataStack();
  }
  uint16_t Get(const std::string& name, const std::vector<uint16_t>& args = {}) {
    auto r = Call(name, args);
    return r.empty() ? 0 : r.back();
  }
};

// A fresh heap with vectors of n integers (value v + i) or of n reals (1.5 + i); the
// instructions of one application of fn to them.
uint64_t Measure(Image& im, uint8_t fn, bool reals, uint16_t n) {
  im.Call("InitHeap", {});
  im.mem[im.Addr("IntLevel")] = 2;
  im.mem[im.Addr("ErrorCode")] = 0;
  const uint8_t ct[6] = {0x3A, 0x10, 0, 0, 0, 0};  // 1E¯7
  im.mem.CopyIn(im.Addr("QuadCT"), ct, 6);
  uint16_t args[2];
  for (int side = 0; side < 2; ++side) {
    uint16_t h = im.Get("AllocateArray", {'n', static_cast<uint16_t>(reals ? 6 : 2), 1, n});
    if (!h) {
      std::fprintf(stderr, "bench_scalar: no room for %u elements\n", n);
      std::exit(1);
    }
    uint16_t block = im.mem.Word(static_cast<uint16_t>(h + 2));
    im.mem.SetWord(static_cast<uint16_t>(block + 6), n);
    uint16_t data = static_cast<uint16_t>(block + 8);
    for (uint16_t i = 0; i < n; ++i) {
      if (reals) {
        // 1.5 + (i mod 8): a two-digit mantissa with exponent 1
        const uint8_t r[6] = {0x41, static_cast<uint8_t>(0x15 + (i % 8) * 16), 0, 0, 0, 0};
        im.mem.CopyIn(static_cast<uint16_t>(data + 6 * i), r, 6);
      } else {
        im.mem.SetWord(static_cast<uint16_t>(data + 2 * i), static_cast<uint16_t>(side + i % 100));
      }
    }
    args[side] = h;
  }
  im.mem[0x200] = fn;
  im.mem.SetWord(im.Addr("LeftArg"), args[0]);
  im.mem.SetWord(im.Addr("RightArg"), args[1]);
  im.mem.SetWord(im.Addr("CallAxis"), 0);
  im.mem.SetWord(im.Addr("AxisAllowance"), 0);
  uint64_t count = 0;
  auto r = im.Call("ApplyPrimitive", {}, &count);
  if (r.empty() || r.back() == 0 || im.mem[im.Addr("ErrorCode")] != 0) {
    std::fprintf(stderr, "bench_scalar: the application failed (error %u)\n", im.mem[im.Addr("ErrorCode")]);
    std::exit(1);
  }
  return count;
}

}  // namespace

int main() {
  Image im;
  const uint8_t* bytes = InterpreterImage();
  for (size_t a = 0; a < 0x10000; ++a) im.mem[static_cast<uint16_t>(a)] = bytes[a];
  if (!im.symbols.Load(QULT_IMAGE_MAP)) {
    std::fprintf(stderr, "bench_scalar: %s\n", im.symbols.error().c_str());
    return 1;
  }
  struct Row {
    const char* name;
    uint8_t fn;
    bool reals;
    uint16_t small, large;
  };
  const Row rows[] = {
      {"+ integer", '+', false, 1000, 5000},
      {"x integer", 0xB6, false, 1000, 5000},
      {"= integer", '=', false, 1000, 5000},
      {"+ real", '+', true, 200, 1000},
  };
  std::printf("%-12s %12s %14s\n", "function", "per element", "fixed per call");
  for (const Row& row : rows) {
    uint64_t a = Measure(im, row.fn, row.reals, row.small);
    uint64_t b = Measure(im, row.fn, row.reals, row.large);
    double per = static_cast<double>(b - a) / (row.large - row.small);
    double fixed = static_cast<double>(a) - per * row.small;
    std::printf("%-12s %12.1f %14.0f\n", row.name, per, fixed);
  }
  return 0;
}
