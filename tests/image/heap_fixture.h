// A fresh image with an initialised heap for each test, helpers to call the heap
// routines, and the heap checker run at the end of every test. A test lists in `held`
// the handles it keeps (one reference each) so that the checker can count them.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/image/heap_checker.h"
#include "tests/image/image_fixture.h"

namespace qult::test {

class HeapTest : public ImageTest {
 protected:
  static constexpr uint16_t kFreeTotal = 0x800A, kDataStart = 0x8002, kSpares = 0x8008,
                            kFreeBlocks = 0x800E;

  void SetUp() override {
    Do("ResetInterrupt");  // no interrupt pending: allocations poll it
    Do("InitHeap");
  }
  void TearDown() override {
    if (check_at_end) {
      EXPECT_EQ(CheckHeap(vm.mem, {held}), "");
    }
  }

  // A routine that leaves one word.
  uint16_t Get(const std::string& name, const std::vector<uint16_t>& args = {}) { return vm.CallOne(name, args); }
  // A routine that leaves nothing.
  void Do(const std::string& name, const std::vector<uint16_t>& args = {}) { vm.CallNone(name, args); }
  // A routine returning a new handle that the test then holds.
  uint16_t New(const std::string& name, const std::vector<uint16_t>& args = {}) {
    uint16_t h = Get(name, args);
    if (h) held.push_back(h);
    return h;
  }
  // The test hands its reference on (to a list, a name, a release).
  void Let(uint16_t h) {
    auto it = std::find(held.begin(), held.end(), h);
    ASSERT_NE(it, held.end()) << "not held: " << h;
    held.erase(it);
  }
  void Release(uint16_t h) { Let(h); Do("Release", {h}); }

  uint16_t Block(uint16_t h) const { return vm.Word(static_cast<uint16_t>(h + 2)); }
  uint16_t Count(uint16_t h) const { return vm.Word(static_cast<uint16_t>(h + 4)); }
  uint16_t FreeTotal() const { return vm.Word(kFreeTotal); }
  uint16_t DataStart() const { return vm.Word(kDataStart); }
  uint8_t Error() const { return vm.ByteAt("ErrorCode"); }
  void ClearError() { vm.mem[vm.Addr("ErrorCode")] = 0; }
  // Word i of a block.
  uint16_t At(uint16_t h, int i) const { return vm.Word(static_cast<uint16_t>(Block(h) + 2 * i)); }
  void Put(uint16_t h, int i, uint16_t w) { vm.SetWord(static_cast<uint16_t>(Block(h) + 2 * i), w); }
  // Fill a block with a pattern derived from seed; check it.
  void Stamp(uint16_t h, uint16_t size, uint8_t seed) {
    for (uint16_t i = 0; i < size; ++i) vm.mem[static_cast<uint16_t>(Block(h) + i)] = static_cast<uint8_t>(seed + i * 7);
  }
  bool HasStamp(uint16_t h, uint16_t size, uint8_t seed) const {
    for (uint16_t i = 0; i < size; ++i)
      if (vm.Byte(static_cast<uint16_t>(Block(h) + i)) != static_cast<uint8_t>(seed + i * 7)) return false;
    return true;
  }

  std::vector<uint16_t> held;
  bool check_at_end = true;
};

}  // namespace qult::test
