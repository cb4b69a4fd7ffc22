// qult-trace: a developer tool that runs an interpreter image and prints every
// instruction it executes.
//
//   qult-trace IMAGE.bin MAP [--budget N] [--from NAME]
//
// Keys come from the bytes of standard input (a newline is the End-then-Enter pair
// 4, 13); the run ends when the input does. Output words go to standard output, the
// trace to standard error, one line per instruction:
//   routine+off  addr  disassembly  [depth: top words]
// --from NAME starts printing when execution first reaches NAME; --budget N stops
// after N instructions.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>

#include "vm/disasm.h"
#include "vm/machine.h"
#include "vm/host_calls.h"
#include "vm/symbol_map.h"

namespace {

struct EndOfInput {};

// Keys from standard input, screen and printer output to standard output, the real
// clock; no interrupts, no files.
class TraceHost : public qult::HostCalls {
 public:
  uint16_t Key() override {
    if (pending_.empty()) {
      int c = std::getchar();
      if (c == EOF) throw EndOfInput{};
      if (c == '\n') {
        pending_.push_back(4);
        pending_.push_back(13);
      } else {
        pending_.push_back(static_cast<uint16_t>(c));
      }
    }
    uint16_t k = pending_.front();
    pending_.pop_front();
    return k;
  }
  void Emit(uint16_t w) override { Show(w); }
  void Print(uint16_t w) override { Show(w); }
  void Time(qult::VmMemory& m, uint16_t dst) override {
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const int rec[7] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                        tm.tm_min,         tm.tm_sec,     static_cast<int>(ms)};
    for (int i = 0; i < 7; ++i) m.SetWord(static_cast<uint16_t>(dst + 2 * i), static_cast<uint16_t>(rec[i]));
  }

 private:
  // The high byte when it is plain ASCII, otherwise the low byte (the transliteration,
  // or the raw byte of a word whose high byte is 0).
  static void Show(uint16_t w) {
    if (w == 0x0D0D) {
      std::putchar('\n');
    } else if (w == 0x0808) {
      std::putchar('\b');
    } else {
      int hi = w >> 8;
      std::putchar(hi >= 0x20 && hi < 0x7F ? hi : w & 0xFF);
    }
    std::fflush(stdout);
  }
  std::deque<uint16_t> pending_;
};

int Usage() {
  std::fprintf(stderr, "usage: qult-trace IMAGE.bin MAP [--budget N] [--from NAME]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string image_path, map_path, from;
  uint64_t budget = UINT64_MAX;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--budget" && i + 1 < argc) {
      char* end = nullptr;
      budget = std::strtoull(argv[++i], &end, 10);
      if (!end || *end) {
        std::fprintf(stderr, "qult-trace: --budget wants a number, not '%s'\n", argv[i]);
        return 2;
      }
    } else if (a == "--from" && i + 1 < argc) {
      from = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else if (image_path.empty()) {
      image_path = a;
    } else if (map_path.empty()) {
      map_path = a;
    } else {
      return Usage();
    }
  }
  if (map_path.empty()) return Usage();

  static qult::VmMemory mem;
  std::FILE* f = std::fopen(image_path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "qult-trace: cannot read %s\n", image_path.c_str());
    return 1;
  }
  size_t n = std::fread(mem.bytes.data(), 1, mem.bytes.size(), f);
  bool too_long = std::fgetc(f) != EOF;
  std::fclose(f);
  if (n == 0 || too_long) {
    std::fprintf(stderr, "qult-trace: %s is not an image of 1 to 65536 bytes\n", image_path.c_str());
    return 1;
  }
  qult::SymbolMap map;
  if (!map.Load(map_path)) {
    std::fprintf(stderr, "qult-trace: %s\n", map.error().c_str());
    return 1;
  }
  bool printing = from.empty();
  uint16_t from_addr = 0;
  if (!printing) {
    const qult::Symbol* s = map.Find(from);
    if (!s) {
      std::fprintf(stderr, "qult-trace: no symbol %s in %s\n", from.c_str(), map_path.c_str());
      return 1;
    }
    from_addr = s->addr;
  }

  static char errbuf[1 << 16];
  std::setvbuf(stderr, errbuf, _IOFBF, sizeof errbuf);
  TraceHost host;
  qult::Machine vm(mem, host);
  // Start as the host does with the first display mode.
  for (int i = 0; i < 12; ++i)
    mem[static_cast<uint16_t>(qult::kModeNameSlot + i)] = mem[static_cast<uint16_t>(qult::kModeNames + i)];
  vm.ip = mem.Word(qult::kStartWord);

  auto trace = [&](const qult::Machine& m) {
    if (!printing) {
      if (m.ip != from_addr) return;
      printing = true;
    }
    char where[96];
    const qult::Symbol* s = map.Containing(m.ip);
    if (s)
      std::snprintf(where, sizeof where, "%s+0x%x", s->name.c_str(), m.ip - s->addr);
    else
      std::snprintf(where, sizeof where, "?");
    std::string text = qult::DisassembleOne(m.memory(), m.ip, nullptr);
    std::fprintf(stderr, "%-28s 0x%04x  %-28s [%d:", where, m.ip, text.c_str(), m.Depth());
    int d = m.Depth();
    int shown = d < 4 ? d : 4;
    for (int i = shown - 1; i >= 1; --i)
      std::fprintf(stderr, " %04x", m.memory().Word(static_cast<uint16_t>(m.sp + 2 * (i - 1))));
    if (shown > 0) std::fprintf(stderr, " %04x", m.tos);
    std::fprintf(stderr, "]\n");
  };

  try {
    bool halted = vm.RunCounted(budget, trace);
    std::fprintf(stderr, "%s after %llu instructions\n", halted ? "halted" : "budget used up",
                 static_cast<unsigned long long>(vm.executed));
  } catch (const EndOfInput&) {
    // The registers were saved with ip past the one-byte host.key.
    std::fprintf(stderr, "end of input at the host.key at 0x%04x, after %llu instructions\n",
                 static_cast<uint16_t>(vm.ip - 1), static_cast<unsigned long long>(vm.executed));
  }
  std::fflush(stderr);
  return 0;
}
