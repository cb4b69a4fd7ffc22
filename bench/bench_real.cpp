// VM instructions spent by the decimal-real operations of the interpreter image on
// ten-digit operands: one RealAdd, RealSub, RealMul and RealDiv for a few operand pairs,
// the mean over random ten-digit pairs, and one NumberFromText of a ten-digit number.
// Prints one line per figure.
#include <cstdio>
#include <random>
#include <string>

#include "bench/bench_image.h"
#include "vm/vm_memory.h"

namespace {

using qult::bench::BenchImage;

constexpr uint16_t kA = 0x7E00, kB = 0x7E10, kR = 0x7E20, kRef = 0x7E30, kText = 0x7E40;

// A decimal real at `at`: sign and exponent byte, then ten digits in five bytes.
void PutReal(qult::VmMemory& mem, uint16_t at, bool neg, int e, const std::string& digits) {
  mem[at] = static_cast<uint8_t>(e | (neg ? 0x80 : 0));
  for (int k = 0; k < 5; ++k)
    mem[static_cast<uint16_t>(at + 1 + k)] =
        static_cast<uint8_t>((digits[2 * k] - '0') << 4 | (digits[2 * k + 1] - '0'));
}

std::string RandomDigits(std::mt19937& rng) {
  std::uniform_int_distribution<int> d(0, 9), first(1, 9);
  std::string s(1, static_cast<char>('0' + first(rng)));
  while (s.size() < 10) s += static_cast<char>('0' + d(rng));
  return s;
}

}  // namespace

int main() {
  BenchImage img("bench_real", 1'000'000);
  if (!img.LoadFile(QULT_IMAGE_BIN, QULT_IMAGE_MAP)) return 1;
  struct Pair { const char* what; bool nb; int ea, eb; const char* a; const char* b; };
  const Pair pairs[] = {
      {"3.141592654 and 2.718281828", false, 65, 65, "3141592654", "2718281828"},
      {"3.141592654 and -0.02718281828", true, 65, 63, "3141592654", "2718281828"},
      {"9.999999999 and 9.999999999", false, 65, 65, "9999999999", "9999999999"},
      {"1.234567891 and 9.876543219E3", false, 65, 68, "1234567891", "9876543219"},
  };
  for (const char* op : {"RealAdd", "RealSub", "RealMul", "RealDiv"}) {
    for (const Pair& p : pairs) {
      PutReal(img.mem, kA, false, p.ea, p.a);
      PutReal(img.mem, kB, p.nb, p.eb, p.b);
      std::printf("%-8s %-34s %6ld instructions\n", op, p.what, img.TryCall(op, {kA, kB, kR}));
    }
    std::mt19937 rng(42);
    long total = 0, most = 0;
    const int n = 1000;
    for (int i = 0; i < n; ++i) {
      PutReal(img.mem, kA, rng() & 1, 60 + static_cast<int>(rng() % 10), RandomDigits(rng));
      PutReal(img.mem, kB, rng() & 1, 60 + static_cast<int>(rng() % 10), RandomDigits(rng));
      long c = img.TryCall(op, {kA, kB, kR});
      total += c;
      if (c > most) most = c;
    }
    std::printf("%-8s mean over %d random ten-digit pairs %6ld instructions (most %ld)\n", op, n,
                total / n, most);
  }
  if (img.Has("NumberFromText") && img.Has("InitHeap")) {
    img.mem[0x01F6] = 2;  // no interrupt pending: allocations poll for one
    img.TryCall("InitHeap", {});
    img.TryCall("Release", {static_cast<uint16_t>(img.TryCall("Allocate", {2}) >= 0 ? img.machine.tos : 0)});
    for (const std::string text : {"1234567891", "3.141592654", "12", "1 2 3 4 5 6 7 8 9 10"}) {
      // a text reference without owner: 0, the address, the length
      img.mem.CopyIn(kText, reinterpret_cast<const uint8_t*>(text.data()), text.size());
      img.mem.SetWord(kRef, 0);
      img.mem.SetWord(kRef + 2, kText);
      img.mem.SetWord(kRef + 4, static_cast<uint16_t>(text.size()));
      long c = img.TryCall("NumberFromText", {kRef});
      std::printf("NumberFromText %-28s %6ld instructions\n", text.c_str(), c);
      img.TryCall("Release", {img.machine.tos});
    }
  } else {
    std::printf("NumberFromText: not in the image yet\n");
  }
  return 0;
}
