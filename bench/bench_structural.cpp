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

#include "bench/bench_image.h"
#include "host/charset.h"
#include "image/interpreter_image.h"

namespace {

using qult::bench::BenchImage;

// An integer array of the given shape holding (i * 7) mod 100.
uint16_t Integers(BenchImage& im, const std::vector<uint16_t>& shape) {
  uint32_t n = 1;
  for (uint16_t s : shape) n *= s;
  uint16_t h = im.AllocateArray('n', 2, static_cast<uint16_t>(shape.size()), static_cast<uint16_t>(n));
  uint16_t block = im.mem.Word(static_cast<uint16_t>(h + 2));
  for (size_t k = 0; k < shape.size(); ++k) im.mem.SetWord(static_cast<uint16_t>(block + 6 + 2 * k), shape[k]);
  uint16_t data = static_cast<uint16_t>(block + 6 + 2 * shape.size());
  for (uint32_t i = 0; i < n; ++i) im.mem.SetWord(static_cast<uint16_t>(data + 2 * i), static_cast<uint16_t>(i * 7 % 100));
  return h;
}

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
uint64_t Measure(BenchImage& im, const Row& row, uint16_t n, uint32_t* elements) {
  im.FreshHeap();
  im.mem[im.Addr("QuadIO")] = 1;
  std::vector<uint16_t> ls = row.left ? row.left(n) : std::vector<uint16_t>{};
  std::vector<uint16_t> rs = row.right(n);
  uint16_t l = 0;
  if (row.left) {
    l = Integers(im, {static_cast<uint16_t>(ls.size() > 1 ? ls.size() : 1)});
    // the left argument holds the given values themselves (a shape or counts)
    uint16_t data = static_cast<uint16_t>(im.mem.Word(static_cast<uint16_t>(l + 2)) + 8);
    for (size_t k = 0; k < ls.size(); ++k) im.mem.SetWord(static_cast<uint16_t>(data + 2 * k), ls[k]);
  }
  uint16_t r = Integers(im, rs);
  im.mem[0x200] = Code(row.fn);
  im.mem[0x201] = *row.op ? Code(row.op) : 0;
  uint64_t count = 0;
  uint16_t res = im.Apply(row.name, l, r, row.axis_last ? static_cast<uint16_t>(rs.size() - 1) : 0, &count);
  *elements = im.mem.Word(static_cast<uint16_t>(im.mem.Word(static_cast<uint16_t>(res + 2)) + 4));
  return count;
}

}  // namespace

int main() {
  BenchImage im("bench_structural", 4'000'000'000);
  if (!im.Load(InterpreterImage(), QULT_IMAGE_MAP)) return 1;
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
