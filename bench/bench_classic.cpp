// Four classic small-machine benchmarks, written in the image notation as test images
// (bench/classic/*.qa), run on the machine with the fast loop: best of five runs, and
// the instructions of one run counted with the counting loop. Each answer is checked.
// When gforth-fast is on the PATH, the same algorithms in Forth (bench/classic/
// classic.fs) are timed beside them.
//
// One line per benchmark: NAME MILLISECONDS ms, then the side-by-side figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vm/machine.h"
#include "vm/host_calls.h"

namespace {

// Main takes the Forth timings first, then for each table entry reads the image, runs it in the
// counting loop and lets the entry's check function judge the memory, and only then times the fast
// loop. The checks rebuild the expected data in C++ from the same seed and compare it with fixed
// addresses in the finished memory. Machine and checks share one memory, so it must be loaded
// again before each run.
constexpr uint16_t kAnswer = 0x0400;

struct Classic {
  // Also the image's file name without .bin and the key for the Forth timing, so it must match the
  // name the Forth run prints.
  const char* name;
  // The answer a correct run leaves, or a check of the memory afterwards.
  bool (*check)(const qult::VmMemory&, std::string* why);
};

// The state wraps modulo 65536. From 9219 the next value is 9219 * 1309 + 13849 = 12081520, which
// is 22896 after the cast.
uint16_t Next(uint16_t& seed) { return seed = static_cast<uint16_t>(seed * 1309 + 13849); }

bool AnswerIs(const qult::VmMemory& m, uint16_t want, std::string* why) {
  if (m.Word(kAnswer) == want) return true;
  *why = "answer " + std::to_string(m.Word(kAnswer)) + ", not " + std::to_string(want);
  return false;
}

bool SieveOk(const qult::VmMemory& m, std::string* why) { return AnswerIs(m, 1899, why); }
bool FibOk(const qult::VmMemory& m, std::string* why) {
  // The expected value keeps only the low 16 bits, here 35549, because the answer is a single
  // word.
  return AnswerIs(m, static_cast<uint16_t>(1346269 % 65536), why);
}

bool BubbleOk(const qult::VmMemory& m, std::string* why) {
  constexpr int kN = 6000;
  std::vector<uint16_t> want(kN);
  uint16_t seed = 74755 % 65536;
  // Masking clears the top bit, so values stay within 0 to 32767 and sort alike as signed or
  // unsigned words.
  for (uint16_t& w : want) w = Next(seed) & 32767;
  std::sort(want.begin(), want.end());
  for (int i = 0; i < kN; ++i)
    if (m.Word(static_cast<uint16_t>(0x8000 + 2 * i)) != want[i]) {
      *why = "word " + std::to_string(i) + " is out of order";
      return false;
    }
  return true;
}

bool MatrixOk(const qult::VmMemory& m, std::string* why) {
  constexpr int kDim = 60;
  std::vector<int16_t> a(kDim * kDim), b(kDim * kDim);
  uint16_t seed = 74755 % 65536;
  for (int16_t& e : a) e = static_cast<int16_t>(Next(seed) % 120 - 60);
  // Continues the seed that filled a, so a must be filled completely before b. Elements range from
  // -60 to 59; the first of a is 22896 % 120 - 60 = 36.
  for (int16_t& e : b) e = static_cast<int16_t>(Next(seed) % 120 - 60);
  for (int r = 0; r < kDim; ++r)
    for (int c = 0; c < kDim; ++c) {
      uint16_t s = 0;
      // The sum can exceed 16 bits and wraps at each step; negative sums end as two's complement
      // words, the form compared below.
      for (int k = 0; k < kDim; ++k) s = static_cast<uint16_t>(s + a[r * kDim + k] * b[k * kDim + c]);
      if (m.Word(static_cast<uint16_t>(0xB840 + 2 * (r * kDim + c))) != s) {
        *why = "element " + std::to_string(r) + "," + std::to_string(c) + " is wrong";
        return false;
      }
    }
  return true;
}

const Classic kClassics[] = {
    {"sieve", SieveOk}, {"fib", FibOk}, {"bubble", BubbleOk}, {"matrix", MatrixOk}};

bool ReadImage(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  out->assign(std::istreambuf_iterator<char>(in), {});
  // A file that cannot be opened yields no bytes and fails this size test too.
  return out->size() == 0x10000;
}

// NAME -> microseconds from gforth-fast, empty when it is not there or fails.
std::map<std::string, double> GforthFigures() {
  std::map<std::string, double> us;
  std::string cmd = "command -v gforth-fast >/dev/null 2>&1 && gforth-fast " QULT_CLASSIC_FS
                    " -e 'run-all bye' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return us;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string name;
    double t;
    long answer;
    // Lines that do not parse as name, time and answer are skipped; the answer is read but not
    // compared.
    if (in >> name >> t >> answer) us[name] = t;
  }
  pclose(p);
  return us;
}

}  // namespace

int main() {
  std::map<std::string, double> forth = GforthFigures();
  if (forth.empty()) std::printf("(gforth-fast not found: no side-by-side figures)\n");
  int failed = 0;
  for (const Classic& c : kClassics) {
    std::vector<uint8_t> image;
    std::string path = std::string(QULT_CLASSIC_DIR) + "/" + c.name + ".bin";
    if (!ReadImage(path, &image)) {
      std::fprintf(stderr, "bench_classic: cannot read %s\n", path.c_str());
      return 1;
    }
    auto mem = std::make_unique<qult::VmMemory>();
    qult::HostCalls host;
    auto load = [&] {
      std::copy(image.begin(), image.end(), mem->bytes.begin());
    };
    load();
    qult::Machine counter(*mem, host);
    // The start address comes from the image, so the load must come first.
    counter.ip = mem->Word(qult::kStartWord);
    counter.RunCounted(UINT64_MAX);
    std::string why;
    if (!c.check(*mem, &why)) {
      std::fprintf(stderr, "bench_classic: %s: %s\n", c.name, why.c_str());
      ++failed;
      // A wrong counted run skips the timing but lets the other benchmarks go on; the exit status
      // still reports it.
      continue;
    }
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
      // Runs change the memory in place; without a fresh copy, bubble would sort data already in
      // order. Loading stays outside the timed span.
      load();
      qult::Machine vm(*mem, host);
      auto t0 = std::chrono::steady_clock::now();
      vm.RunMachine(0);
      auto t1 = std::chrono::steady_clock::now();
      best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
      if (!c.check(*mem, &why)) {
        std::fprintf(stderr, "bench_classic: %s (fast loop): %s\n", c.name, why.c_str());
        return 1;
      }
    }
    std::printf("%s %.1f ms", c.name, best * 1e3);
    std::printf("  (%.1f M instructions, %.3f ns each", counter.executed / 1e6,
                best * 1e9 / static_cast<double>(counter.executed));
    // Forth times are in microseconds: 0.002 s here against 1000 there gives ratio 2.00, so above
    // 1 means this machine is slower.
    auto f = forth.find(c.name);
    if (f != forth.end())
      std::printf("; gforth-fast %.1f ms, ratio %.2f", f->second / 1e3, best * 1e6 / f->second);
    std::printf(")\n");
  }
  return failed ? 1 : 0;
}
