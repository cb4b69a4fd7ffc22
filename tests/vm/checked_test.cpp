// The checked loop: it runs correct code exactly as the other loops do, and stops with a
// message naming the fault and the routine at the first instruction that breaks one of
// the limits the image keeps.
#include <gtest/gtest.h>

#include <string>

#include "tests/vm/vm_fixture.h"
#include "vm/symbol_map.h"

namespace qult::test {
namespace {

class Checked : public VmTest {
 protected:
  Checked() {
    EXPECT_TRUE(map.Parse("0x1000 64 code Culprit t.qa:1\n0x2000 16 code Deep t.qa:9\n"));
    vm.SetChecked(&map);
    for (uint16_t a = 0x2000; a < 0x2010; ++a) mem[a] = O(halt);
  }
  // The fault message of running `code` at kCode, or "" when it halts cleanly.
  std::string Fault(const Bytes& code) {
    Bytes c = code;
    c.push_back(O(halt));
    Put(kCode, c);
    vm.ip = kCode;
    try {
      EXPECT_TRUE(vm.RunCounted(100'000));
    } catch (const MachineFault& f) {
      return f.what();
    }
    return "";
  }
  SymbolMap map;
};

TEST_F(Checked, StopsAtTheInstructionThatBreaksALimit) {
  const uint16_t call = CallWord(0x2000);
  const struct {
    const char* name;
    Bytes code;
    const char* message;  // "" for a clean run
  } cases[] = {
      {"128 words fit", {O(litb), 128, O(for_), 1, O(lit1), O(next), 0xFD}, ""},
      {"the 129th word", {O(litb), 129, O(for_), 1, O(lit1), O(next), 0xFD},
       "data stack overflow in Culprit+0x4 (0x1004)"},
      {"drop on an empty stack", {O(lit1), O(drop2)}, "data stack underflow in Culprit+0x1 (0x1001)"},
      {"ret with nothing to return to", {O(ret)}, "return stack underflow in Culprit+0x0 (0x1000)"},
      {"rdrop with nothing to drop", {O(lit1), O(tor), O(rdrop), O(rdrop)}, "return stack underflow in Culprit+0x3"},
      {"case entry 1 of 2", {O(lit1), O(case_), 4, Lo(call), Hi(call), Lo(call), Hi(call)}, ""},
      {"case entry 2 of 2", {O(lit2), O(case_), 4, Lo(call), Hi(call), Lo(call), Hi(call)},
       "case index past its table in Culprit+0x1"},
      // The code is the bytes of the map's routines: Culprit 0x1000-0x103F, Deep
      // 0x2000-0x200F.
      {"byte store below a routine", {O(lit1), O(litw), 0xFF, 0x0F, O(cstore)}, ""},
      {"word store reaching a routine", {O(lit1), O(litw), 0xFF, 0x0F, O(store)}, "write into the code in Culprit+0x4"},
      {"byte store into a routine", {O(lit1), O(litw), 0x08, 0x20, O(cstore)}, "write into the code"},
      {"on at a routine's last byte", {O(litw), 0x3F, 0x10, O(on)}, "write into the code"},
      {"con", {O(litw), 0x0F, 0x20, O(con)}, "write into the code"},
      {"off and coff just past it", {O(litw), 0x40, 0x10, O(off), O(litw), 0x10, 0x20, O(coff)}, ""},
      {"fill across a routine", {O(lit0), O(litw), 0x00, 0x0F, O(litw), 0x01, 0x01, O(fill)}, "write into the code"},
      {"fill up to a routine", {O(lit0), O(litw), 0x00, 0x0F, O(litw), 0x00, 0x01, O(fill)}, ""},
      {"move into a routine", {O(lit0), O(litw), 0x00, 0x20, O(lit2), O(move)}, "write into the code"},
      {"move6 into a routine", {O(lit0), O(litw), 0xFB, 0x1F, O(move6)}, "write into the code"},
      {"dadd into a routine", {O(lit0), O(litw), 0x00, 0x20, O(lit1), O(dadd)}, "write into the code"},
      {"writes between routines", {O(lit0), O(litw), 0x00, 0x18, O(store), O(lit0), O(litw), 0x00, 0x18, O(litw), 0x00, 0x01, O(fill)}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vm.sp = kDataStackStart;
    vm.rp = kReturnStackStart;
    std::string got = Fault(c.code);
    if (*c.message == 0)
      EXPECT_EQ(got, "");
    else
      EXPECT_NE(got.find(c.message), std::string::npos) << "message: " << got;
  }
}

TEST_F(Checked, CatchesRunawayRecursionInTheRoutine) {
  Put(0x2000, {Lo(CallWord(0x2000)), Hi(CallWord(0x2000))});
  std::string got = Fault({Lo(CallWord(0x2000)), Hi(CallWord(0x2000))});
  EXPECT_NE(got.find("return stack overflow in Deep+0x0 (0x2000)"), std::string::npos) << got;
  EXPECT_EQ(vm.rp, 0x6E7A);  // the registers are written back at the fault
}

TEST_F(Checked, RunsCorrectCodeAsTheCountingLoopDoes) {
  // A loop with a call, a case and memory traffic, under both loops.
  const uint16_t inc = CallWord(0x2100);
  Put(0x2100, {O(inc), O(ret)});
  const Bytes code = {O(lit0), O(litb), 50, O(for_), 10, O(lit0), O(case_), 2, Lo(inc), Hi(inc),
                      O(dup), O(litw), 0x00, 0x80, O(store), O(next), 0xF4};
  std::string fault = Fault(code);
  EXPECT_EQ(fault, "");
  const uint64_t checked_count = vm.executed;
  const Words checked_stack = vm.DataStack();

  Machine plain(mem, host);
  plain.ip = kCode;
  ASSERT_TRUE(plain.RunCounted(100'000));
  EXPECT_EQ(checked_count, plain.executed);
  EXPECT_EQ(checked_stack, plain.DataStack());
  EXPECT_EQ(mem.Word(0x8000), 50);

  Machine fast(mem, host);  // Run() of a checked machine is checked too
  fast.SetChecked(nullptr);  // without a map the code is 0x10A8-0x6E7B
  Put(0x7000, {O(lit1), O(litw), 0xA7, 0x10, O(cstore), O(lit1), O(litw), 0x7C, 0x6E, O(cstore), O(halt)});
  fast.ip = 0x7000;
  fast.Run();
  Put(0x7000, {O(lit1), O(litw), 0xA8, 0x10, O(cstore), O(halt)});
  fast.ip = 0x7000;
  EXPECT_THROW(fast.Run(), MachineFault);
  fast.sp = kDataStackStart;
  Put(kCode, {O(drop), O(halt)});
  fast.ip = kCode;
  try {
    fast.Run();
    ADD_FAILURE() << "no fault";
  } catch (const MachineFault& f) {
    EXPECT_STREQ(f.what(), "checked machine: data stack underflow in 0x1000");
    EXPECT_EQ(f.at, kCode);
  }
}

}  // namespace
}  // namespace qult::test
