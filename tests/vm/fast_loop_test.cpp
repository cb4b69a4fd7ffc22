// The fast loop runs threaded code decoded from the memory's bytes, with calls fused to
// the first instruction of the routine they call and instructions fused to the ret after
// them: every write into code, by any path, must be seen the next time that code runs.
#include <gtest/gtest.h>

#include "tests/vm/vm_fixture.h"

namespace qult::test {
namespace {

class FastLoop : public VmTest {
 protected:
  // Lays code (with a halt after it) at `at` and runs it with the fast loop.
  Words RunFast(const Bytes& code, uint16_t at = kCode) {
    Bytes c = code;
    c.push_back(O(halt));
    Put(at, c);
    vm.ip = at;
    vm.Run();
    return vm.DataStack();
  }
  static Bytes Call(uint16_t t) { return {Lo(CallWord(t)), Hi(CallWord(t))}; }
  static Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
};

TEST_F(FastLoop, SeesStoresIntoCodeAlreadyRun) {
  // A loop whose body's first instruction is overwritten on the first pass: lit1 the
  // first time, lit2 after.
  const uint16_t body = kCode + 4;
  Bytes code = {O(litb), 3, O(for_), 5, O(lit1), O(litb), O(lit2), O(litw), Lo(body), Hi(body), O(cstore),
                O(next), 0xF7};
  code[3] = 7;  // the body runs from lit1 to cstore
  EXPECT_EQ(RunFast(code), (Words{1, 2, 2}));
}

TEST_F(FastLoop, SeesEveryKindOfWrite) {
  // Each case runs a routine at 0x2000 (nop, then lit1), rewrites its lit1 to lit2 by one
  // kind of write, and runs it again: 1 then 2.
  struct Case {
    const char* name;
    Bytes write;
  } cases[] = {
      {"store", {O(litw), 0xA4, 0x8C, O(litw), 0x01, 0x20, O(store)}},  // lit2 ret
      {"cstore", {O(litb), O(lit2), O(litw), 0x01, 0x20, O(cstore)}},
      {"fill", {O(litb), O(lit2), O(litw), 0x01, 0x20, O(lit1), O(fill)}},
      {"move", {O(litw), 0x00, 0x30, O(litw), 0x01, 0x20, O(lit1), O(move)}},
      {"move6", {O(litw), 0x00, 0x30, O(litw), 0x01, 0x20, O(move6)}},
      {"host call", {O(litw), 0x01, 0x20, O(litb), 1, O(host_fread), O(drop)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(0x2000, {O(nop), O(lit1), O(ret), O(halt), O(halt), O(halt), O(halt)});
    Put(0x3000, {O(lit2), O(ret), O(halt), O(halt), O(halt), O(halt)});
    host.file = {O(lit2)};
    vm.sp = kDataStackStart;
    vm.rp = kReturnStackStart;
    // Two passes through the same call: the fused call made on the first pass must see
    // the changed routine on the second.
    Bytes body = Cat({Call(0x2000), c.write});
    Bytes code = Cat({{O(litb), 2, O(for_), static_cast<uint8_t>(body.size())}, body,
                      {O(next), static_cast<uint8_t>(256 - body.size() - 2)}});
    EXPECT_EQ(RunFast(code), (Words{1, 2}));
  }
}

TEST_F(FastLoop, SeesAChangedFirstInstruction) {
  // A call runs its routine's first instruction with it; that instruction (lit1) is then
  // overwritten by lit2, from the routine itself and by a store, between two passes
  // through the same call.
  for (bool from_routine : {false, true}) {
    SCOPED_TRACE(from_routine);
    vm.sp = kDataStackStart;
    vm.rp = kReturnStackStart;
    const Bytes write = {O(litb), O(lit2), O(litw), 0x00, 0x20, O(cstore)};
    Bytes routine = {O(lit1)};
    if (from_routine) routine.insert(routine.end(), write.begin(), write.end());
    routine.push_back(O(ret));
    Put(0x2000, routine);
    Bytes body = Call(0x2000);
    if (!from_routine) body.insert(body.end(), write.begin(), write.end());
    Bytes code = Cat({{O(litb), 2, O(for_), static_cast<uint8_t>(body.size())}, body,
                      {O(next), static_cast<uint8_t>(256 - body.size() - 2)}});
    EXPECT_EQ(RunFast(code), (Words{1, 2}));
  }
}

TEST_F(FastLoop, SeesAChangedReturn) {
  // An instruction (not the routine's first, which runs fused to the call) and the ret
  // after it run as one; the ret is then overwritten by lit2, so the routine goes on to its
  // next ret. The routine runs twice from the same call.
  struct Case {
    const char* name;
    Bytes routine;
    uint16_t ret_at;
    Words want;
  } cases[] = {
      {"lit1 ret", {O(nop), O(lit1), O(ret), O(ret)}, 0x2002, {1, 1, 2}},
      {"litw ret", {O(nop), O(litw), 5, 0, O(ret), O(ret)}, 0x2004, {5, 5, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(0x2000, c.routine);
    vm.sp = kDataStackStart;
    vm.rp = kReturnStackStart;
    Bytes body = Cat({Call(0x2000), {O(litb), O(lit2), O(litw), Lo(c.ret_at), Hi(c.ret_at), O(cstore)}});
    Bytes code = Cat({{O(litb), 2, O(for_), static_cast<uint8_t>(body.size())}, body,
                      {O(next), static_cast<uint8_t>(256 - body.size() - 2)}});
    EXPECT_EQ(RunFast(code), c.want);
  }
}

TEST_F(FastLoop, SeesAChangedCallTarget) {
  // The call word's high byte is rewritten: the second pass calls 0x2100 instead.
  Put(0x2000, {O(lit1), O(ret)});
  Put(0x2100, {O(lit2), O(ret)});
  const uint16_t call_at = kCode + 4;
  Bytes code = Cat({{O(litb), 2, O(for_), 8}, Call(0x2000),
                    {O(litb), Hi(CallWord(0x2100)), O(litw), Lo(call_at + 1), Hi(call_at + 1), O(cstore)},
                    {O(next), 0xF6}});
  EXPECT_EQ(RunFast(code), (Words{1, 2}));
}

TEST_F(FastLoop, RunsCodeInTheStacksRoomAndAcrossTheTop) {
  // Code that rewrites its next instruction (lit1 into lit2), in the return stack's room
  // and elsewhere.
  for (uint16_t at : {0x7000, 0x3000}) {
    SCOPED_TRACE(at);
    vm.sp = kDataStackStart;
    const uint16_t next = static_cast<uint16_t>(at + 6);
    EXPECT_EQ(RunFast({O(litb), O(lit2), O(litw), Lo(next), Hi(next), O(cstore), O(lit1)}, at), (Words{2}));
  }
  // A litw whose operand wraps to address 0.
  vm.sp = kDataStackStart;
  Put(0xFFFE, {O(litw), 0x34});
  Put(0x0000, {0x12, O(halt)});
  vm.ip = 0xFFFE;
  vm.Run();
  EXPECT_EQ(vm.DataStack(), (Words{0x1234}));
}

TEST_F(FastLoop, CountsAgreeWithTheCountingLoop) {
  // Calls into routines starting with each kind of instruction, run both ways.
  Put(0x2000, {O(dup), O(ret)});
  Put(0x2010, Cat({Call(0x2000), {O(ret)}}));
  Put(0x2020, {O(jmp), 1, O(halt), O(inc), O(ret)});
  Put(0x2030, {0xF0, O(inc), O(ret)});
  const Bytes code = Cat({{O(lit1)}, Call(0x2000), Call(0x2010), Call(0x2020), {O(lit0)}, Call(0x2030)});
  Words fast = RunFast(code);
  Machine counted(mem, host);
  counted.ip = kCode;
  ASSERT_TRUE(counted.RunCounted(1000));
  EXPECT_EQ(fast, counted.DataStack());
  EXPECT_EQ(vm.rp, counted.rp);
}

}  // namespace
}  // namespace qult::test
