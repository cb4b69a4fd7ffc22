// VM instructions per element of the scalar functions, through ApplyPrimitive as the
// executor calls it: + × = on integer vectors and + on real vectors. Each figure is the
// difference between two vector lengths divided by the difference of the lengths, so the
// fixed cost of a call (analysis, signature check, allocation) drops out; that fixed cost
// is printed too. The heap holds 32 KB, so a dyadic call on integer vectors (two
// arguments and a result) fits up to about 5,000 elements.
#include <cstdio>

#include "bench/bench_image.h"
#include "image/interpreter_image.h"

namespace {

using qult::bench::BenchImage;

// A fresh heap with vectors of n integers (value v + i) or of n reals (1.5 + i); the
// instructions of one application of fn to them.
uint64_t Measure(BenchImage& im, const char* what, uint8_t fn, bool reals, uint16_t n) {
  im.FreshHeap();
  const uint8_t ct[6] = {0x3A, 0x10, 0, 0, 0, 0};  // 1E¯7
  im.mem.CopyIn(im.Addr("QuadCT"), ct, 6);
  uint16_t args[2];
  for (int side = 0; side < 2; ++side) {
    uint16_t h = im.AllocateArray('n', static_cast<uint16_t>(reals ? 6 : 2), 1, n);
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
  uint64_t count = 0;
  im.Apply(what, args[0], args[1], 0, &count);
  return count;
}

}  // namespace

int main() {
  BenchImage im("bench_scalar", 2'000'000'000);
  if (!im.Load(InterpreterImage(), QULT_IMAGE_MAP)) return 1;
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
    uint64_t a = Measure(im, row.name, row.fn, row.reals, row.small);
    uint64_t b = Measure(im, row.name, row.fn, row.reals, row.large);
    double per = static_cast<double>(b - a) / (row.large - row.small);
    double fixed = static_cast<double>(a) - per * row.small;
    std::printf("%-12s %12.1f %14.0f\n", row.name, per, fixed);
  }
  return 0;
}
