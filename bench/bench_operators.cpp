// VM instructions per element that an operator combines, through ApplyPrimitive as the
// executor calls it: +/ and +\ on integer vectors, +/ on real vectors (each the
// difference between two lengths over the difference of the lengths, so the fixed cost
// of a call drops out), and +.× on 30 by 30 integer matrices (the whole application
// over its 27,000 multiply-adds). The scalar driver's + on reals, which +/ on reals is
// measured against, is in bench_scalar.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_image.h"
#include "host/charset.h"
#include "image/interpreter_image.h"

namespace {

using qult::bench::BenchImage;

uint8_t Code(const char* utf8) {
  std::vector<uint8_t> c;
  if (!qult::charset::CodesFromUtf8(utf8, &c) || c.size() != 1) {
    std::fprintf(stderr, "bench_operators: not one symbol: %s\n", utf8);
    std::exit(1);
  }
  return c[0];
}

// An array of the given shape: integers i mod 10 (no sum of 5,000 of them leaves the
// integers), or reals 1.5 + (i mod 8).
uint16_t Array(BenchImage& im, const std::vector<uint16_t>& shape, bool reals) {
  uint32_t n = 1;
  for (uint16_t s : shape) n *= s;
  uint16_t h = im.AllocateArray('n', reals ? 6 : 2, static_cast<uint16_t>(shape.size()), static_cast<uint16_t>(n));
  uint16_t block = im.mem.Word(static_cast<uint16_t>(h + 2));
  for (size_t k = 0; k < shape.size(); ++k) im.mem.SetWord(static_cast<uint16_t>(block + 6 + 2 * k), shape[k]);
  uint16_t data = static_cast<uint16_t>(block + 6 + 2 * shape.size());
  for (uint32_t i = 0; i < n; ++i) {
    if (reals) {
      const uint8_t r[6] = {0x41, static_cast<uint8_t>(0x15 + (i % 8) * 16), 0, 0, 0, 0};
      im.mem.CopyIn(static_cast<uint16_t>(data + 6 * i), r, 6);
    } else {
      im.mem.SetWord(static_cast<uint16_t>(data + 2 * i), static_cast<uint16_t>(i % 10));
    }
  }
  return h;
}

// Instructions of op applied with the given symbols (function, operand, left operand).
uint64_t Measure(BenchImage& im, const char* what, const char* fn, const char* operand, const char* operand2,
                 const std::vector<uint16_t>& left, const std::vector<uint16_t>& right, bool reals) {
  im.FreshHeap();
  im.mem[im.Addr("QuadIO")] = 1;
  uint16_t l = left.empty() ? 0 : Array(im, left, reals);
  uint16_t r = Array(im, right, reals);
  im.mem[0x200] = Code(fn);
  im.mem[0x201] = Code(operand);
  im.mem[0x202] = *operand2 ? Code(operand2) : 0;
  uint64_t count = 0;
  im.Apply(what, l, r, static_cast<uint16_t>(right.size() - 1), &count);
  return count;
}

}  // namespace

int main() {
  BenchImage im("bench_operators", 4'000'000'000);
  if (!im.Load(InterpreterImage(), QULT_IMAGE_MAP)) return 1;
  using V = std::vector<uint16_t>;
  struct Row {
    const char* name;
    const char *fn, *operand;
    bool reals;
    uint16_t small, large;
  };
  const Row rows[] = {
      {"+/ integer", "/", "+", false, 1000, 5000},
      {"+\\ integer", "\\", "+", false, 500, 2500},
      {"+/ real", "/", "+", true, 200, 1000},
  };
  std::printf("%-12s %14s\n", "operator", "per element");
  for (const Row& row : rows) {
    uint64_t a = Measure(im, row.name, row.fn, row.operand, "", {}, V{row.small}, row.reals);
    uint64_t b = Measure(im, row.name, row.fn, row.operand, "", {}, V{row.large}, row.reals);
    std::printf("%-12s %14.1f\n", row.name, static_cast<double>(b - a) / (row.large - row.small));
  }
  uint64_t ip = Measure(im, "+.×", ".", "×", "+", V{30, 30}, V{30, 30}, false);
  std::printf("%-12s %14.1f  (per multiply-add, the whole call)\n", "+.× integer", ip / 27000.0);
  return 0;
}
