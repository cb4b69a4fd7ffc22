/*
 * Lets tests run interpreter routines on a simulated machine, with no real screen, keyboard or
 * clock. The constructor loads the image and its symbols; a call then looks up a name, runs the
 * routine under a budget and hands back the data stack, while a fake host queues keys and records
 * output. Memory and host state carry over between calls, so their order within a test matters.
 */
#include "tests/image/harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>

#include "host/charset.h"
#include "vm/routine_call.h"

namespace qult::test {

void FakeHost::TypeKeys(const std::string& ascii) {
  for (unsigned char c : ascii) {
    if (c == '\n') {
      keys.push_back(4);
      keys.push_back(13);
    } else {
      keys.push_back(c);
    }
  }
}

std::string FakeHost::Screen() const {
  std::string s;
  for (uint16_t w : emitted) {
    uint8_t h = static_cast<uint8_t>(w >> 8), l = static_cast<uint8_t>(w);
    // Both control words have a nonzero high byte, so they are tested before the last case, which
    // would look that byte up as a character code. 0x0041 has a zero high byte and gives its low
    // byte, A.
    if (w == 0x0D0D) s += '\n';
    else if (w == 0x0808) s += '\b';
    else if (h == 0) s += static_cast<char>(l);
    else s += charset::Utf8FromCode(h);
  }
  return s;
}

uint16_t FakeHost::Key() {
  if (keys.empty()) return 27;
  uint16_t k = keys.front();
  keys.pop_front();
  return k;
}

uint16_t FakeHost::Poll() {
  ++polls;
  // Firing leaves the counter at -1, so the interrupt comes once until it is set again: with 2,
  // two polls pass and the third reports it.
  if (interrupt_after >= 0 && interrupt_after-- == 0) return 1;
  for (int at : interrupt_at)
    if (at == polls) return 1;
  return 0;
}

void FakeHost::Time(VmMemory& m, uint16_t dst) {
  // A fixed moment keeps tests repeatable: 2026-12-18 09:30:15.250.
  const uint16_t t[7] = {2026, 12, 18, 9, 30, 15, 250};
  for (int i = 0; i < 7; ++i) m.SetWord(static_cast<uint16_t>(dst + 2 * i), t[i]);
}

ImageHarness::ImageHarness(const std::string& bin, const std::string& map) {
  std::ifstream in(bin, std::ios::binary);
  image_.assign(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(image_.size(), 0x10000u) << "cannot read image " << bin;
  // The failed size check does not stop the constructor, so a short image is padded with zeros to
  // 64K before the copy.
  image_.resize(0x10000);
  std::copy(image_.begin(), image_.end(), mem.bytes.begin());
  EXPECT_TRUE(symbols.Load(map)) << symbols.error();
  // Every image routine runs under the checked loop: a stack that overflows, a case
  // index past its table or a write into the code fails the test, naming the routine.
  machine.SetChecked(&symbols);
}

uint16_t ImageHarness::Addr(const std::string& name) const {
  const Symbol* s = symbols.Find(name);
  EXPECT_NE(s, nullptr) << "no symbol " << name;
  return s ? s->addr : 0;
}

std::vector<uint16_t> ImageHarness::Call(const std::string& name, const std::vector<uint16_t>& args,
                                         uint64_t budget) {
  RoutineRun run = CallRoutine(machine, Addr(name), args, budget);
  returned_ = run.returned;
  last_count_ = run.instructions;
  EXPECT_TRUE(returned_) << name << " did not return within " << budget << " instructions";
  // A routine cut off by the budget may still have words on the return stack, so the balance is
  // checked only after a return.
  if (returned_) {
    EXPECT_EQ(machine.rp, kReturnStackStart) << name << " left words on the return stack";
  }
  return machine.DataStack();
}

uint16_t ImageHarness::CallOne(const std::string& name, const std::vector<uint16_t>& args) {
  auto r = Call(name, args);
  EXPECT_EQ(r.size(), 1u) << name << " left " << r.size() << " words";
  return r.empty() ? 0 : r.back();
}

void ImageHarness::CallNone(const std::string& name, const std::vector<uint16_t>& args) {
  auto r = Call(name, args);
  EXPECT_TRUE(r.empty()) << name << " left " << r.size() << " words";
}

bool ImageHarness::RunImage(uint16_t mode_offset, uint64_t budget) {
  mem.CopyIn(kModeNameSlot, &mem[static_cast<uint16_t>(kModeNames + mode_offset)], 12);
  machine.sp = kDataStackStart;
  machine.rp = kReturnStackStart;
  machine.ip = mem.Word(kStartWord);
  returned_ = machine.RunCounted(budget);
  return returned_;
}

std::vector<uint8_t> ImageHarness::Bytes(uint16_t a, size_t n) const {
  std::vector<uint8_t> b(n);
  mem.CopyOut(a, b.data(), n);
  return b;
}

}  // namespace qult::test
