// VM instructions spent by the decimal-real operations of the interpreter image on
// ten-digit operands: one RealAdd, RealSub, RealMul and RealDiv for a few operand pairs,
// the mean over random ten-digit pairs, and one NumberFromText of a ten-digit number.
// Prints one line per figure.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "vm/host_calls.h"
#include "vm/machine.h"
#include "vm/symbol_map.h"
#include "vm/vm_memory.h"

namespace {

class NoHost : public qult::HostCalls {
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

constexpr uint16_t kA = 0x7E00, kB = 0x7E10, kR = 0x7E20, kRef = 0x7E30, kText = 0x7E40;

class Image {
 public:
  bool Load() {
    std::ifstream in(QULT_IMAGE_BIN, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.size() != 0x10000 || !symbols_.Load(QULT_IMAGE_MAP)) return false;
    mem_.CopyIn(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
  }
  bool Has(const std::string& name) const { return symbols_.Find(name) != nullptr; }
  // The word a call left on top of the stack.
  uint16_t Top() const { return machine_.tos; }

  // Instructions spent by one call (the final return included), or -1 if it did not return.
  long Call(const std::string& name, const std::vector<uint16_t>& args) {
    const qult::Symbol* s = symbols_.Find(name);
    if (!s) return -1;
    mem_[0] = 0x60;  // the routine returns to a halt at address 0
    machine_.sp = qult::kDataStackStart;
    machine_.rp = qult::kReturnStackStart;
    for (uint16_t a : args) machine_.Push(a);
    machine_.rp = static_cast<uint16_t>(machine_.rp - 2);
    mem_.SetWord(machine_.rp, 0);
    machine_.ip = s->addr;
    uint64_t before = machine_.executed;
    if (!machine_.RunCounted(1'000'000)) return -1;
    return static_cast<long>(machine_.executed - before - 1);
  }

  void PutReal(uint16_t at, bool neg, int e, const std::string& digits) {
    mem_[at] = static_cast<uint8_t>(e | (neg ? 0x80 : 0));
    for (int k = 0; k < 5; ++k)
      mem_[static_cast<uint16_t>(at + 1 + k)] =
          static_cast<uint8_t>((digits[2 * k] - '0') << 4 | (digits[2 * k + 1] - '0'));
  }
  qult::VmMemory& mem() { return mem_; }

 private:
  qult::VmMemory mem_;
  NoHost host_;
  qult::Machine machine_{mem_, host_};
  qult::SymbolMap symbols_;
};

std::string RandomDigits(std::mt19937& rng) {
  std::uniform_int_distribution<int> d(0, 9), first(1, 9);
  std::string s(1, static_cast<char>('0' + first(rng)));
  while (s.size() < 10) s += static_cast<char>('0' + d(rng));
  return s;
}

}  // namespace

int main() {
  Image img;
  if (!img.Load()) {
    std::fprintf(stderr, "cannot load %s and %s\n", QULT_IMAGE_BIN, QULT_IMAGE_MAP);
    return 1;
  }
  struct Pair { const char* what; bool nb; int ea, eb; const char* a; const char* b; };
  const Pair pairs[] = {
      {"3.141592654 and 2.718281828", false, 65, 65, "3141592654", "2718281828"},
      {"3.141592654 and -0.02718281828", true, 65, 63, "3141592654", "2718281828"},
      {"9.999999999 and 9.999999999", false, 65, 65, "9999999999", "9999999999"},
      {"1.234567891 and 9.876543219E3", false, 65, 68, "1234567891", "9876543219"},
  };
  for (const char* op : {"RealAdd", "RealSub", "RealMul", "RealDiv"}) {
    for (const Pair& p : pairs) {
      img.PutReal(kA, false, p.ea, p.a);
      img.PutReal(kB, p.nb, p.eb, p.b);
      std::printf("%-8s %-34s %6ld instructions\n", op, p.what, img.Call(op, {kA, kB, kR}));
    }
    std::mt19937 rng(42);
    long total = 0, most = 0;
    const int n = 1000;
    for (int i = 0; i < n; ++i) {
      img.PutReal(kA, rng() & 1, 60 + static_cast<int>(rng() % 10), RandomDigits(rng));
      img.PutReal(kB, rng() & 1, 60 + static_cast<int>(rng() % 10), RandomDigits(rng));
      long c = img.Call(op, {kA, kB, kR});
      total += c;
      if (c > most) most = c;
    }
    std::printf("%-8s mean over %d random ten-digit pairs %6ld instructions (most %ld)\n", op, n,
                total / n, most);
  }
  if (img.Has("NumberFromText") && img.Has("InitHeap")) {
    img.mem()[0x01F6] = 2;  // no interrupt pending: allocations poll for one
    img.Call("InitHeap", {});
    img.Call("Release", {static_cast<uint16_t>(img.Call("Allocate", {2}) >= 0 ? img.Top() : 0)});
    for (const std::string text : {"1234567891", "3.141592654", "12", "1 2 3 4 5 6 7 8 9 10"}) {
      // a text reference without owner: 0, the address, the length
      img.mem().CopyIn(kText, reinterpret_cast<const uint8_t*>(text.data()), text.size());
      img.mem().SetWord(kRef, 0);
      img.mem().SetWord(kRef + 2, kText);
      img.mem().SetWord(kRef + 4, static_cast<uint16_t>(text.size()));
      long c = img.Call("NumberFromText", {kRef});
      std::printf("NumberFromText %-28s %6ld instructions\n", text.c_str(), c);
      img.Call("Release", {img.Top()});
    }
  } else {
    std::printf("NumberFromText: not in the image yet\n");
  }
  return 0;
}
