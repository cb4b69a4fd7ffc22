// VM instructions per result element of structural functions and operators, through
// ApplyPrimitive as the executor calls it, on integer arguments. Each figure is the
// difference between two sizes divided by the difference of the element counts, so the
// fixed cost of a call drops out. The scans show the two methods: +\ keeps a running
// value (a constant cost per element), -\ reduces every prefix again (a cost that grows
// with the row, printed as per element at the larger size). The grade's figure includes
// its n log n growth.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/charset.h"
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
      std::fprintf(stderr, "bench_structural: no symbol %s\n", name.c_str());
      std::exit(1);
    }
    return s->addr;
  }
  std::vector<uint16_t> Call(const std::string& name, const std::vector<uint16_t>& args, uint64_t* count = nullptr) {
    mem[0] = 0x60;  // the routine returns to 0, where halt stops the machine
    machine.sp = qult::kDataStackStart;
    machine.rp = qult::kReturnStackStart;
    for (uint16_t a : args) machine.Push(a);
    machine.rp = static_cast<uint16_t>(machine.rp - 2);
    mem.SetWord(machine.rp, 0);
    machine.ip = Addr(name);
    uint64_t before = machine.executed;
    if (!machine.RunCounted(4'000'000'000)) {
      std::fprintf(stderr, "bench_structural: %s did not return\n", name.c_str());
      std::exit(1);
    }
    if (count) *count = machine.executed - before - 1;
    return machine.DataStack();
  }
  // An integer array of the given shape holding (i * 7) mod 100.
  uint16_t Integers(const std::vector<uint16_t>& shape) {
    uint32_t n = 1;
    for (uint16_t s : shape) n *= s;
    auto r = Call("AllocateArray", {'n', 2, static_cast<uint16_t>(shape.size()), static_cast<uint16_t>(n)});
    if (r.empty() || r.back() == 0) {
      std::fprintf(stderr, "bench_structural: no room for %u elements\n", n);
      std::exit(1);
    }
    uint16_t block = mem.Word(static_cast<uint16_t>(r.back() + 2));
    for (size_t k = 0; k < shape.size(); ++k) mem.SetWord(static_cast<uint16_t>(block + 6 + 2 * k), shape[k]);
    uint16_t data = static_cast<uint16_t>(block + 6 + 2 * shape.size());
    for (uint32_t i = 0; i < n; ++i) mem.SetWord(static_cast<uint16_t>(data + 2 * i), static_cast<uint16_t>(i * 7 % 100));
    return r.back();
  }
};

// The internal code of one APL symbol.
uint8_t Code(const char* utf8) {
  std::vector<uint8_t> c;
  size_t bad = 0;
  if (!qult::charset::CodesFromUtf8(utf8, &c, &bad) || c.size() != 1) {
    std::fprintf(stderr, "bench_structural: not one symbol: %s\n", utf8);
    std::exit(1);
  }
  return c[0];
}

struct Row {
  const char* name;
  const char *fn, *op;
  bool axis_last;
  // left argument (empty: monadic) and right argument shapes for size n
  std::vector<uint16_t> (*left)(uint16_t n);
  std::vector<uint16_t> (*right)(uint16_t n);
  uint16_t small, large;
};

// Instructions of one application at size n, and the result's element count.
uint64_t Measure(Image& im, const Row& row, uint16_t n, uint32_t* elements) {
  im.Call("InitHeap", {});
  im.mem[im.Addr("IntLevel")] = 2;
  im.mem[im.Addr("ErrorCode")] = 0;
  im.mem[im.Addr("QuadIO")] = 1;
  std::vector<uint16_t> ls = row.left ? row.left(n) : std::vector<uint16_t>{};
  std::vector<uint16_t> rs = row.right(n);
  uint16_t l = 0;
  if (row.left) {
    l = im.Integers({static_cast<uint16_t>(ls.size() > 1 ? ls.size() : 1)});
    // the left argument holds the given values themselves (a shape or counts)
    uint16_t data = static_cast<uint16_t>(im.mem.Word(static_cast<uint16_t>(l + 2)) + 8);
    for (size_t k = 0; k < ls.size(); ++k) im.mem.SetWord(static_cast<uint16_t>(data + 2 * k), ls[k]);
  }
  uint16_t r = im.Integers(rs);
  im.mem[0x200] = Code(row.fn);
  im.mem[0x201] = *row.op ? Code(row.op) : 0;
  im.mem.SetWord(im.Addr("LeftArg"), l);
  im.mem.SetWord(im.Addr("RightArg"), r);
  im.mem.SetWord(im.Addr("CallAxis"), row.axis_last ? static_cast<uint16_t>(rs.size() - 1) : 0);
  im.mem.SetWord(im.Addr("AxisAllowance"), 0);
  uint64_t count = 0;
  auto res = im.Call("ApplyPrimitive", {}, &count);
  if (res.empty() || res.back() == 0 || im.mem[im.Addr("ErrorCode")] != 0) {
    std::fprintf(stderr, "bench_structural: %s failed (error %u)\n", row.name, im.mem[im.Addr("ErrorCode")]);
    std::exit(1);
  }
  *elements = im.mem.Word(static_cast<uint16_t>(im.mem.Word(static_cast<uint16_t>(res.back() + 2)) + 4));
  return count;
}

}  // namespace

int main() {
  Image im;
  const uint8_t* bytes = InterpreterImage();
  for (size_t a = 0; a < 0x10000; ++a) im.mem[static_cast<uint16_t>(a)] = bytes[a];
  if (!im.symbols.Load(QULT_IMAGE_MAP)) {
    std::fprintf(stderr, "bench_structural: %s\n", im.symbols.error().c_str());
    return 1;
  }
  using V = std::vector<uint16_t>;
  const Row rows[] = {
      {"n⍴V", "⍴", "", true, [](uint16_t n) { return V{n}; }, [](uint16_t) { return V{7}; }, 1000, 5000},
      {"⍉M", "⍉", "", true, nullptr, [](uint16_t n) { return V{n, 10}; }, 100, 500},
      {"n↑M", "↑", "", true, [](uint16_t n) { return V{n, 10}; }, [](uint16_t) { return V{50, 10}; }, 100, 500},
      {"V,V", ",", "", true, [](uint16_t n) { return V{n}; }, [](uint16_t n) { return V{n}; }, 1000, 3000},
      {"⌽M", "⌽", "", true, nullptr, [](uint16_t n) { return V{n, 10}; }, 100, 500},
      {"+/M", "/", "+", true, nullptr, [](uint16_t n) { return V{n, 10}; }, 100, 500},
      {"+\\V", "\\", "+", true, nullptr, [](uint16_t n) { return V{n}; }, 200, 1000},
      {"-\\V", "\\", "-", true, nullptr, [](uint16_t n) { return V{n}; }, 100, 300},
      {"⍋V", "⍋", "", true, nullptr, [](uint16_t n) { return V{n}; }, 1000, 5000},
  };
  std::printf("%-8s %12s %14s\n", "function", "per element", "fixed per call");
  for (const Row& row : rows) {
    uint32_t ea = 0, eb = 0;
    uint64_t a = Measure(im, row, row.small, &ea);
    uint64_t b = Measure(im, row, row.large, &eb);
    double per = static_cast<double>(b - a) / (eb - ea);
    double fixed = static_cast<double>(a) - per * ea;
    std::printf("%-8s %12.1f %14.0f\n", row.name, per, fixed);
  }
  return 0;
}
