// Shared pieces of the machine tests: a recording host, and a fixture that lays byte
// code into memory and runs it to its `halt`.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "vm/host_calls.h"
#include "vm/machine.h"
#include "vm/opcodes.h"

#define O(x) static_cast<uint8_t>(qult::Op::x)

namespace qult::test {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;

struct HostCall {
  std::string name;
  std::vector<uint16_t> args;
  bool operator==(const HostCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const HostCall& c) {
  os << c.name << "(";
  for (size_t i = 0; i < c.args.size(); ++i) os << (i ? "," : "") << c.args[i];
  return os << ")";
}

// Records every call with its arguments; every file call answers `result`, `wait`
// answers `wait_result`.
class FakeHost : public HostCalls {
 public:
  std::vector<HostCall> calls;
  std::deque<uint16_t> keys;
  uint16_t poll = 0;
  uint16_t result = 0x0AAA;
  uint16_t wait_result = 0x0BBB;
  std::vector<uint8_t> file;  // what FileRead stores

  uint16_t Key() override {
    calls.push_back({"key", {}});
    uint16_t k = keys.empty() ? 0 : keys.front();
    if (!keys.empty()) keys.pop_front();
    return k;
  }
  void Emit(uint16_t w) override { calls.push_back({"emit", {w}}); }
  uint16_t Poll() override {
    calls.push_back({"poll", {}});
    return poll;
  }
  void Print(uint16_t w) override { calls.push_back({"print", {w}}); }
  uint16_t FileOpenRead(const VmMemory&, uint16_t name) override {
    calls.push_back({"fopen_r", {name}});
    return result;
  }
  uint16_t FileOpenWrite(const VmMemory&, uint16_t name) override {
    calls.push_back({"fopen_w", {name}});
    return result;
  }
  uint16_t FileRead(VmMemory& m, uint16_t dst, uint16_t max) override {
    calls.push_back({"fread", {dst, max}});
    m.CopyIn(dst, file.data(), file.size());
    return result;
  }
  uint16_t FileWrite(const VmMemory&, uint16_t src, uint16_t n) override {
    calls.push_back({"fwrite", {src, n}});
    return result;
  }
  uint16_t FileClose() override {
    calls.push_back({"fclose", {}});
    return result;
  }
  uint16_t FileBlock(VmMemory&, uint16_t dst, uint16_t off, uint16_t n) override {
    calls.push_back({"fblock", {dst, off, n}});
    return result;
  }
  uint16_t FileDelete() override {
    calls.push_back({"fdelete", {}});
    return result;
  }
  uint16_t Dir(VmMemory&, uint16_t next, uint16_t dst) override {
    calls.push_back({"dir", {next, dst}});
    return result;
  }
  void Time(VmMemory& m, uint16_t dst) override {
    calls.push_back({"time", {dst}});
    const uint16_t rec[7] = {2024, 2, 29, 23, 59, 58, 999};
    for (int i = 0; i < 7; ++i) m.SetWord(static_cast<uint16_t>(dst + 2 * i), rec[i]);
  }
  uint16_t Wait(uint16_t f, uint16_t secs) override {
    calls.push_back({"wait", {f, secs}});
    return wait_result;
  }
};

constexpr uint16_t kCode = 0x1000;

class VmTest : public ::testing::Test {
 protected:
  VmMemory mem;
  FakeHost host;
  Machine vm{mem, host};

  VmTest() {
    // The short-branch table: the skip opcodes 0xE0, 0xE2, ... 0xFE read the words at
    // 0x7BD0 + 2 * opcode, every fourth byte from 0x7D90; they hold 1..8 twice.
    for (int i = 0; i < 16; ++i) mem.SetWord(static_cast<uint16_t>(kShortBranchTable + 4 * i), i % 8 + 1);
  }

  void Put(uint16_t at, const std::vector<uint8_t>& bytes) {
    mem.CopyIn(at, bytes.data(), bytes.size());
  }
  void PutWord(uint16_t at, uint16_t w) { mem.SetWord(at, w); }

  // Lays `code` followed by `halt` at `at`, pushes `in`, runs to the halt.
  void Exec(const std::vector<uint8_t>& code, const std::vector<uint16_t>& in = {},
            uint16_t at = kCode) {
    std::vector<uint8_t> c = code;
    c.push_back(O(halt));
    Put(at, c);
    for (uint16_t w : in) vm.Push(w);
    vm.ip = at;
    ASSERT_TRUE(vm.RunCounted(1'000'000)) << "no halt";
  }
};

inline uint8_t Lo(uint16_t w) { return static_cast<uint8_t>(w); }
inline uint8_t Hi(uint16_t w) { return static_cast<uint8_t>(w >> 8); }

}  // namespace qult::test
