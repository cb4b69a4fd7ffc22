// Running image routines in tests: load an assembled image and its symbol map, put words
// on the data stack and bytes in memory, call a routine by name, run it to its return
// under an instruction budget, then look at the stack, the memory and what the routine
// sent to the host.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "services/workspace_file.h"
#include "vm/host_calls.h"
#include "vm/machine.h"
#include "vm/symbol_map.h"
#include "vm/vm_memory.h"

namespace qult::test {

// A host that records output and hands out queued keys. Out of keys it answers 27
// (Escape) so that a routine waiting for input cannot hang a test.
class FakeHost : public HostCalls {
 public:
  std::deque<uint16_t> keys;
  std::vector<uint16_t> emitted, printed;
  int interrupt_after = -1;  // polls before one interrupt is reported; -1 never
  std::vector<int> interrupt_at;  // further interrupts, at these poll counts
  int polls = 0;
  uint16_t file_result = 0;          // what every file call answers
  std::vector<uint16_t> last_args;   // arguments of the last file, listing or wait call
  WorkspaceFile* files = nullptr;    // when set, the file calls go to these real files

  void TypeKeys(const std::string& ascii);  // each character as its key code
  // The emitted words as text: internal codes as UTF-8, line ends as '\n'.
  std::string Screen() const;

  uint16_t Key() override;
  void Emit(uint16_t word) override { emitted.push_back(word); }
  uint16_t Poll() override;
  void Print(uint16_t word) override { printed.push_back(word); }
  uint16_t FileOpenRead(const VmMemory& m, uint16_t n) override {
    return files ? files->OpenRead(m, n) : Answer({n});
  }
  uint16_t FileOpenWrite(const VmMemory& m, uint16_t n) override {
    return files ? files->OpenWrite(m, n) : Answer({n});
  }
  uint16_t FileRead(VmMemory& m, uint16_t d, uint16_t x) override {
    return files ? files->Read(m, d, x) : Answer({d, x});
  }
  uint16_t FileWrite(const VmMemory& m, uint16_t s, uint16_t n) override {
    return files ? files->Write(m, s, n) : Answer({s, n});
  }
  uint16_t FileClose() override { return files ? files->Close() : Answer({}); }
  uint16_t FileBlock(VmMemory& m, uint16_t d, uint16_t o, uint16_t n) override {
    return files ? files->Block(m, d, o, n) : Answer({d, o, n});
  }
  uint16_t FileDelete() override { return files ? files->Delete() : Answer({}); }
  uint16_t Dir(VmMemory&, uint16_t n, uint16_t d) override { Answer({n, d}); return 0; }
  void Time(VmMemory& m, uint16_t dst) override;
  int wait_escapes = 0;  // Escapes pressed during a wait
  uint16_t Wait(uint16_t f, uint16_t s) override {
    last_args = {f, s};
    return static_cast<uint16_t>(f > wait_escapes ? f - wait_escapes : 0);
  }

 private:
  uint16_t Answer(std::vector<uint16_t> args) {
    last_args = std::move(args);
    return file_result;
  }
};

class ImageHarness {
 public:
  // bin and map as written by qasm; failures are reported through GoogleTest.
  ImageHarness(const std::string& bin, const std::string& map);

  VmMemory mem;
  FakeHost host;
  Machine machine{mem, host};
  SymbolMap symbols;

  // Address of a symbol (code, data or variable); a test failure if it is unknown.
  uint16_t Addr(const std::string& name) const;

  // Call a routine with `args` pushed in order (last on top) on an empty stack; run until
  // it returns. The result is the data stack afterwards, bottom first. `ok()` tells
  // whether it returned within the budget.
  std::vector<uint16_t> Call(const std::string& name, const std::vector<uint16_t>& args = {},
                             uint64_t budget = 20'000'000);
  // A routine that leaves one word (a test failure otherwise), and one that leaves none.
  uint16_t CallOne(const std::string& name, const std::vector<uint16_t>& args = {});
  void CallNone(const std::string& name, const std::vector<uint16_t>& args = {});
  bool ok() const { return returned_; }
  uint64_t instructions() const { return last_count_; }

  // Run the image from its start word, as the host does, until it halts.
  bool RunImage(uint16_t mode_offset = 0, uint64_t budget = 50'000'000);

  uint16_t Word(uint16_t a) const { return mem.Word(a); }
  uint8_t Byte(uint16_t a) const { return mem[a]; }
  void SetWord(uint16_t a, uint16_t w) { mem.SetWord(a, w); }
  void SetBytes(uint16_t a, const std::vector<uint8_t>& b) { mem.CopyIn(a, b.data(), b.size()); }
  std::vector<uint8_t> Bytes(uint16_t a, size_t n) const;
  // Word and byte variables by name.
  uint16_t WordAt(const std::string& var) const { return mem.Word(Addr(var)); }
  uint8_t ByteAt(const std::string& var) const { return mem[Addr(var)]; }

 private:
  std::vector<uint8_t> image_;
  bool returned_ = false;
  uint64_t last_count_ = 0;
};

}  // namespace qult::test
