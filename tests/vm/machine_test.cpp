/*
 * Runs short byte programs on the virtual machine and checks what they leave on both stacks, in
 * memory and in the instruction count. Two tables drive the plain stack operators and the jumps;
 * the other tests set up calls, loops, memory blocks and messages by hand. A program is written to
 * memory, ip is set to its first byte, and the run goes on to a halt or to the end of its budget.
 * Where a test builds a second Machine, that one has its own registers but shares the fixture's
 * memory, so earlier bytes are still there. The last test moves the stacks to the edge of memory
 * and compares outcomes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/vm/vm_fixture.h"

namespace qult::test {
namespace {

// Both tables use this type. The last word of `in` is the top of the stack before the run, and
// `out` is the whole data stack afterwards, top last as well.
struct StackCase {
  const char* name;
  Words in;
  Bytes code;
  Words out;
};

// GoogleTest prints a parameter through this operator, so a failing case is reported by its name.
std::ostream& operator<<(std::ostream& os, const StackCase& c) { return os << c.name; }

// Instructions that only work on the data stack: pushed words in, words left out.
const StackCase kStackCases[] = {
    {"add wraps", {0xFFFF, 2}, {O(add)}, {1}},
    {"sub wraps", {1, 2}, {O(sub)}, {0xFFFF}},
    {"and", {0x0FF0, 0x3C3C}, {O(and_)}, {0x0C30}},
    {"or", {0x0FF0, 0x3C3C}, {O(or_)}, {0x3FFC}},
    {"xor", {0x0FF0, 0x3C3C}, {O(xor_)}, {0x33CC}},
    {"not", {0x00FF}, {O(not_)}, {0xFF00}},
    {"dec wraps", {0}, {O(dec)}, {0xFFFF}},
    {"dec2", {1}, {O(dec2)}, {0xFFFF}},
    {"inc wraps", {0xFFFF}, {O(inc)}, {0}},
    {"inc2", {0xFFFF}, {O(inc2)}, {1}},
    {"shl1 drops bit 15", {0x8001}, {O(shl1)}, {0x0002}},
    {"sar1 keeps the sign", {0x8002}, {O(sar1)}, {0xC001}},
    {"sar1 of -1", {0xFFFF}, {O(sar1)}, {0xFFFF}},
    {"neg", {1}, {O(neg)}, {0xFFFF}},
    {"neg of -32768", {0x8000}, {O(neg)}, {0x8000}},
    {"bswap", {0x1234}, {O(bswap)}, {0x3412}},
    {"flipsign 0", {0}, {O(flipsign)}, {0x8000}},
    {"flipsign 6", {6}, {O(flipsign)}, {0x8006}},
    {"eq false", {5, 6}, {O(eq)}, {0}},
    {"eq true", {7, 7}, {O(eq)}, {1}},
    {"ne", {7, 8}, {O(ne)}, {1}},
    {"zeq", {0}, {O(zeq)}, {1}},
    {"zeq of non-zero", {0x8000}, {O(zeq)}, {0}},
    {"gt is signed", {1, 0xFFFF}, {O(gt)}, {1}},
    {"gt equal", {3, 3}, {O(gt)}, {0}},
    {"lt is signed", {0xFFFF, 1}, {O(lt)}, {1}},
    {"lt false", {1, 0xFFFF}, {O(lt)}, {0}},
    {"zgt", {1}, {O(zgt)}, {1}},
    {"zgt of -32768", {0x8000}, {O(zgt)}, {0}},
    {"zgt of 0", {0}, {O(zgt)}, {0}},
    {"zlt", {0x8000}, {O(zlt)}, {1}},
    {"zlt of 32767", {0x7FFF}, {O(zlt)}, {0}},
    {"land", {2, 0x100}, {O(land)}, {1}},
    {"land with 0", {0, 5}, {O(land)}, {0}},
    {"lor", {0, 0x8000}, {O(lor)}, {1}},
    {"lor of zeros", {0, 0}, {O(lor)}, {0}},
    {"lxor both set", {2, 3}, {O(lxor)}, {0}},
    {"lxor one set", {0, 3}, {O(lxor)}, {1}},
    {"bool", {0x4000}, {O(bool_)}, {1}},
    {"isbyte 255", {255}, {O(isbyte)}, {1}},
    {"isbyte 256", {256}, {O(isbyte)}, {0}},
    {"dupisbyte", {0xFFFF}, {O(dupisbyte)}, {0xFFFF, 0}},
    {"dup", {1, 2}, {O(dup)}, {1, 2, 2}},
    {"over", {1, 2}, {O(over)}, {1, 2, 1}},
    {"drop", {1, 2}, {O(drop)}, {1}},
    {"rot", {1, 2, 3}, {O(rot)}, {2, 3, 1}},
    {"mrot", {1, 2, 3}, {O(mrot)}, {3, 1, 2}},
    {"swap", {1, 2}, {O(swap)}, {2, 1}},
    {"nip", {1, 2}, {O(nip)}, {2}},
    {"tuck", {1, 2}, {O(tuck)}, {2, 1, 2}},
    {"dup2", {9, 1, 2}, {O(dup2)}, {9, 1, 2, 1, 2}},
    {"drop2", {9, 1, 2}, {O(drop2)}, {9}},
    {"dup3", {9, 4}, {O(dup3)}, {9, 4, 4, 4}},
    {"literals", {}, {O(lit0), O(lit1), O(lit2), O(litm1), O(lit7ffe)}, {0, 1, 2, 0xFFFF, 0x7FFE}},
    {"litw", {}, {O(litw), 0x34, 0x12}, {0x1234}},
    {"litb zero-extends", {}, {O(litb), 0xC8}, {200}},
    {"addb", {0xFFFF}, {O(addb), 2}, {1}},
    {"eqb consumes", {13}, {O(eqb), 13}, {1}},
    {"eqb zero-extends", {0x010D}, {O(eqb), 13}, {0}},
    {"dupeqb keeps", {13}, {O(dupeqb), 13}, {13, 1}},
    {"dupeqb false", {12}, {O(dupeqb), 13}, {12, 0}},
    {"mul 300x300", {300, 300}, {O(mul)}, {0x5F90, 0x0001}},
    {"mul signs", {0xFFFE, 3}, {O(mul)}, {0xFFFA, 0xFFFF}},
    {"mul -32768 squared", {0x8000, 0x8000}, {O(mul)}, {0x0000, 0x4000}},
    {"divmod 7/-2", {7, 0xFFFE}, {O(divmod)}, {0xFFFC, 0xFFFF}},
    {"divmod -7/2", {0xFFF9, 2}, {O(divmod)}, {0xFFFC, 1}},
    {"divmod -8/2", {0xFFF8, 2}, {O(divmod)}, {0xFFFC, 0}},
    {"divmod 7/2", {7, 2}, {O(divmod)}, {3, 1}},
    {"divmod -7/-2", {0xFFF9, 0xFFFE}, {O(divmod)}, {3, 0xFFFF}},
    {"divmod -32768/-1 wraps", {0x8000, 0xFFFF}, {O(divmod)}, {0x8000, 0}},
    {"divmod by 0 is defined", {5, 0}, {O(divmod)}, {0, 5}},
    {"nops", {1}, {O(nop), 0xD8, 0xDA, 0xDC, 0xDE}, {1}},
};

class StackOps : public VmTest, public ::testing::WithParamInterface<StackCase> {};

// Two-word results have a fixed order. mul leaves the low word below the high one: 300 * 300 =
// 90000 = 0x15F90 gives 0x5F90, then 1 on top. divmod leaves the remainder on top and rounds the
// quotient down: 7 / -2 gives -4 (0xFFFC) and -1 (0xFFFF), since -4 * -2 - 1 = 7.
TEST_P(StackOps, LeaveTheStatedWords) {
  const StackCase& c = GetParam();
  Exec(c.code, c.in);
  EXPECT_EQ(vm.DataStack(), c.out);
  EXPECT_EQ(vm.rp, kReturnStackStart);
}
INSTANTIATE_TEST_SUITE_P(Machine, StackOps, ::testing::ValuesIn(kStackCases));

// Jumps: each case pushes 2 where a jump should have skipped and 1 at the end.
const StackCase kJumpCases[] = {
    {"jmp", {}, {O(jmp), 1, O(lit2), O(lit1)}, {1}},
    {"jz taken", {0}, {O(jz), 1, O(lit2), O(lit1)}, {1}},
    {"jz not taken", {5}, {O(jz), 1, O(lit2), O(lit1)}, {2, 1}},
    {"jnz taken", {5}, {O(jnz), 1, O(lit2), O(lit1)}, {1}},
    {"jnz not taken", {0}, {O(jnz), 1, O(lit2), O(lit1)}, {2, 1}},
    {"jzk keeps", {0}, {O(jzk), 1, O(lit2), O(lit1)}, {0, 1}},
    {"jzk not taken", {5}, {O(jzk), 1, O(lit2), O(lit1)}, {5, 2, 1}},
    {"jnzk keeps", {5}, {O(jnzk), 1, O(lit2), O(lit1)}, {5, 1}},
    {"jnzk not taken", {0}, {O(jnzk), 1, O(lit2), O(lit1)}, {0, 2, 1}},
    {"lit1jmp", {}, {O(lit1jmp), 1, O(lit2), O(lit1)}, {1, 1}},
    {"jmpl forward", {}, {O(jmpl), 1, 0, O(lit2), O(lit1)}, {1}},
    // 0: jmp to 4; 2: lit1 halt; 4: jmpl back to 2 (end 7, d = -5).
    {"jmpl back", {}, {O(jmp), 2, O(lit1), O(halt), O(jmpl), 0xFB, 0xFF, O(lit2)}, {1}},
    {"0xE0 skips one", {}, {0xE0, O(lit2), O(lit1)}, {1}},
    {"0xEE skips eight", {}, {0xEE, O(lit2), O(lit2), O(lit2), O(lit2), O(lit2), O(lit2), O(lit2),
                              O(lit2), O(lit1)}, {1}},
    {"0xE6 skips four", {}, {0xE6, O(lit2), O(lit2), O(lit2), O(lit2), O(lit1)}, {1}},
    {"0xF0 on zero skips one", {0}, {0xF0, O(lit2), O(lit1)}, {1}},
    {"0xF0 on non-zero", {3}, {0xF0, O(lit2), O(lit1)}, {2, 1}},
    {"0xFE on zero skips eight", {0}, {0xFE, O(lit2), O(lit2), O(lit2), O(lit2), O(lit2), O(lit2),
                                       O(lit2), O(lit2), O(lit1)}, {1}},
    {"0xFE on non-zero", {0x8000}, {0xFE, O(lit2), O(lit1)}, {2, 1}},
};

class Jumps : public VmTest, public ::testing::WithParamInterface<StackCase> {};

// A distance counts from the end of the jump instruction, so `jz 1` passes over exactly the
// one-byte lit2 behind it. jzk and jnzk leave the tested word on the stack whether or not they
// jump, hence the extra first word in their results.
TEST_P(Jumps, GoWhereStated) {
  const StackCase& c = GetParam();
  Exec(c.code, c.in);
  EXPECT_EQ(vm.DataStack(), c.out);
}
INSTANTIATE_TEST_SUITE_P(Machine, Jumps, ::testing::ValuesIn(kJumpCases));

// The distance words lie four bytes apart, one for each even opcode from 0xE0, so 0xF0, the ninth,
// has its word at offset 32. In the run 0xE0 passes over two lit2, lit0 supplies the zero that
// 0xF0 tests, and 0xF0 passes over three more, leaving only lit1 to push.
TEST_F(VmTest, ShortSkipsReadTheirDistanceFromMemory) {
  PutWord(kShortBranchTable, 2);       // 0xE0 now skips two bytes
  PutWord(kShortBranchTable + 32, 3);  // 0xF0 skips three
  Exec({0xE0, O(lit2), O(lit2), O(lit0), 0xF0, O(lit2), O(lit2), O(lit2), O(lit1)});
  EXPECT_EQ(vm.DataStack(), (Words{1}));
}

// A call is one word, low byte first, with bit 0 set; the target is that word shifted right by
// one. Bytes 0x01 0x20 make 0x2001 and reach 0x1000, and 0xFFFF reaches the highest target,
// 0x7FFF.
TEST_F(VmTest, CallsPushTheReturnAddressAndReachOnly15BitTargets) {
  struct Case {
    uint8_t lo, hi;
    uint16_t target;
  } cases[] = {{0x01, 0x20, 0x1000}, {0xFF, 0x7F, 0x3FFF}, {0xFF, 0xFF, 0x7FFF}, {0x03, 0x00, 0x0001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Machine m(mem, host);
    mem[c.target] = O(halt);
    Put(0x5000, {c.lo, c.hi});
    m.ip = 0x5000;
    // The budget covers the call and the halt at its target, so ip ends one past the halt.
    ASSERT_TRUE(m.RunCounted(2));
    EXPECT_EQ(m.ip, static_cast<uint16_t>(c.target + 1));
    EXPECT_EQ(m.rp, 0x78FE);
    EXPECT_EQ(mem.Word(0x78FE), 0x5002);
  }
}

TEST_F(VmTest, ReturnsAndReturnsWithAFlag) {
  // Routines at 0x2000 (ret), 0x2010 (ret0), 0x2020 (ret1).
  Put(0x2000, {O(litb), 7, O(ret)});
  Put(0x2010, {O(ret0)});
  Put(0x2020, {O(ret1)});
  auto call = [](uint16_t t) { return std::vector<uint8_t>{Lo(CallWord(t)), Hi(CallWord(t))}; };
  Bytes code;
  // The calls stand back to back, so each routine must return to the next call for 7, 0 and 1 to
  // appear in this order.
  for (uint16_t t : {0x2000, 0x2010, 0x2020}) {
    Bytes c = call(t);
    code.insert(code.end(), c.begin(), c.end());
  }
  Exec(code);
  EXPECT_EQ(vm.DataStack(), (Words{7, 0, 1}));
  EXPECT_EQ(vm.rp, kReturnStackStart);
}

// The operand of case is the table's length in bytes, 6 for three call words, and the index comes
// from the stack. The chosen routine returns behind the table: with i = 1 the entry for 0x2100
// pushes 11, then lit1 pushes 1. The table itself must not be run as code, or more words would
// appear.
TEST_F(VmTest, CaseCallsTheIndexedEntryAndReturnsAfterTheTable) {
  Put(0x2000, {O(litb), 10, O(ret)});
  Put(0x2100, {O(litb), 11, O(ret)});
  Put(0x2200, {O(litb), 12, O(ret)});
  for (uint16_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Machine m(mem, host);
    Put(kCode, {O(litb), Lo(i), O(case_), 6, Lo(CallWord(0x2000)), Hi(CallWord(0x2000)),
                Lo(CallWord(0x2100)), Hi(CallWord(0x2100)), Lo(CallWord(0x2200)),
                Hi(CallWord(0x2200)), O(lit1), O(halt)});
    m.ip = kCode;
    ASSERT_TRUE(m.RunCounted(100));
    EXPECT_EQ(m.DataStack(), (Words{static_cast<uint16_t>(10 + i), 1}));
    EXPECT_EQ(m.rp, kReturnStackStart);
  }
}

TEST_F(VmTest, ReturnStackMovesAndDrops) {
  // tor puts 5 at 0x78FE and 6 at 0x78FC; rdrop then takes off the 6 without moving it to the data
  // stack, so 9 stays alone there.
  Exec({O(litb), 5, O(tor), O(litb), 6, O(tor), O(rdrop)}, {9});
  EXPECT_EQ(vm.DataStack(), (Words{9}));
  EXPECT_EQ(vm.rp, 0x78FE);
  EXPECT_EQ(mem.Word(0x78FE), 5);
}

// for n ... next: the body (six bytes, so next's operand is 0xF8: back 8 bytes from
// its end) increments a counter kept on the data stack.
TEST_F(VmTest, ForNextRunsTheBodyCountTimesUnsigned) {
  // The operand of for, 6, spans the body and so points at next, which lets a count of 0 run no
  // pass at all. 0xFFFF must mean 65535 passes and not -1; at seven instructions a pass that is
  // about 459,000, well inside the budget.
  for (uint16_t n : {0, 1, 3, 0xFFFF}) {
    SCOPED_TRACE(n);
    Machine m(mem, host);
    Put(kCode, {O(lit0), O(litw), Lo(n), Hi(n), O(for_), 6, O(inc), O(nop), O(nop), O(nop), O(nop),
                O(nop), O(next), 0xF8, O(halt)});
    m.ip = kCode;
    ASSERT_TRUE(m.RunCounted(10'000'000));
    EXPECT_EQ(m.DataStack(), (Words{n}));
    EXPECT_EQ(m.rp, kReturnStackStart);
  }
}

TEST_F(VmTest, LoopCounterCountsDownToZero) {
  Put(kCode, {O(litb), 3, O(for_), 1, O(nop), O(next), 0xFD, O(halt)});
  vm.ip = kCode;
  std::vector<uint16_t> seen;
  // The callback runs before each instruction, and kCode + 4 is the one-byte body, so it takes one
  // reading per pass. The counter on top of the return stack is already reduced when the body
  // starts: a count of 3 shows 2, 1, 0.
  ASSERT_TRUE(vm.RunCounted(100, [&](const Machine& m) {
    if (m.ip == kCode + 4) seen.push_back(m.memory().Word(m.rp));
  }));
  EXPECT_EQ(seen, (Words{2, 1, 0}));
}

TEST_F(VmTest, MemoryWordsAndBytes) {
  PutWord(0x3000, 0x1234);
  PutWord(0x3002, 0x5678);
  // Words lie low byte first, so cfetch at 0x3001 gives 0x12, the high byte of 0x1234. fetch2
  // reads the single word two bytes above its address, here 0x5678. The dup forms keep the address
  // below the value, and each swap brings it back to the top for the next read.
  Exec({O(litw), 0x00, 0x30, O(fetch), O(litw), 0x01, 0x30, O(cfetch), O(litw), 0x00, 0x30,
        O(fetch2), O(litw), 0x00, 0x30, O(dupfetch), O(swap), O(dupcfetch), O(swap), O(dupfetch2)});
  EXPECT_EQ(vm.DataStack(), (Words{0x1234, 0x12, 0x5678, 0x1234, 0x34, 0x3000, 0x5678}));

  Machine m(mem, host);
  Put(kCode, {O(litw), 0xBB, 0xAA, O(litw), 0x10, 0x30, O(store), O(litw), 0xCC, 0x01,
              O(litw), 0x12, 0x30, O(cstore), O(litw), 0x14, 0x30, O(on), O(litw), 0x16, 0x30,
              O(con), O(litw), 0x18, 0x30, O(off), O(litw), 0x1A, 0x30, O(coff), O(halt)});
  // The 0xEE filler shows how wide each store is: store, on and off change two bytes, while
  // cstore, con and coff change one. cstore of 0x01CC therefore writes 0xCC and leaves 0xEE beside
  // it.
  for (uint16_t a = 0x3010; a < 0x3020; ++a) mem[a] = 0xEE;
  m.ip = kCode;
  ASSERT_TRUE(m.RunCounted(100));
  const Bytes want = {0xBB, 0xAA, 0xCC, 0xEE, 1, 0, 1, 0xEE, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(Bytes(mem.bytes.begin() + 0x3010, mem.bytes.begin() + 0x3020), want);
  EXPECT_EQ(m.Depth(), 0);
}

TEST_F(VmTest, PageVariables) {
  PutWord(0x0134, 0xBEEF);
  PutWord(0x0256, 0xCAFE);
  // The operand is the low byte of an address whose high byte is 1 or 2, as the opcode says: `get2
  // 0x56` reads the word at 0x0256. put1 and cput1 consume their value; dupput1 leaves it, which
  // is why 0x77 ends on top.
  Exec({O(addr1), 0x34, O(get1), 0x34, O(cget1), 0x35, O(addr2), 0x56, O(get2), 0x56,
        O(litw), 0x11, 0x22, O(put1), 0x40, O(litb), 0x99, O(cput1), 0x42, O(litb), 0x77,
        O(dupput1), 0x44});
  EXPECT_EQ(vm.DataStack(), (Words{0x0134, 0xBEEF, 0xBE, 0x0256, 0xCAFE, 0x77}));
  EXPECT_EQ(mem.Word(0x0140), 0x2211);
  EXPECT_EQ(mem[0x0142], 0x99);
  EXPECT_EQ(mem[0x0143], 0x00);
  EXPECT_EQ(mem.Word(0x0144), 0x77);
}

TEST_F(VmTest, AddressesWrapAt64K) {
  mem[0xFFFF] = 0x34;
  mem[0x0000] = 0x12;
  mem[0x0001] = 0x56;
  // Three reads cross the end. The word at 0xFFFF takes its high byte from 0x0000 and is 0x1234;
  // fetch2 at 0xFFFE reads at 0x0000 and gets 0x5612; dupfetch2 at 0xFFFF reads at 0x0001 and gets
  // 0x0056, after which nip removes the kept address.
  Exec({O(litm1), O(fetch), O(litw), 0xFE, 0xFF, O(fetch2), O(litm1), O(dupfetch2), O(nip)});
  EXPECT_EQ(vm.DataStack(), (Words{0x1234, 0x5612, 0x0056}));

  Machine m(mem, host);  // a store at 0xFFFF writes its high byte at 0x0000
  Put(kCode, {O(litw), 0xCD, 0xAB, O(litm1), O(store), O(halt)});
  m.ip = kCode;
  ASSERT_TRUE(m.RunCounted(10));
  EXPECT_EQ(mem[0xFFFF], 0xCD);
  EXPECT_EQ(mem[0x0000], 0xAB);
}

TEST_F(VmTest, CodeRunsOnAcrossTheTopOfMemory) {
  // litw at 0xFFFE: its operand lies at 0xFFFF and 0x0000; execution goes on at 0x0001.
  Put(0xFFFE, {O(litw), 0x34});
  Put(0x0000, {0x12, O(halt)});
  vm.ip = 0xFFFE;
  ASSERT_TRUE(vm.RunCounted(10));
  EXPECT_EQ(vm.DataStack(), (Words{0x1234}));
  EXPECT_EQ(vm.ip, 0x0002);
}

struct MoveCase {
  const char* name;
  uint16_t src, dst, n;
  Bytes after;  // bytes 10..15, which held 1..6
};

// The result must be as if the source were read in full before the first write. A plain ascending
// copy from 10 to 11 would spread the 1 over bytes 11 to 14, where 1, 2, 3, 4 is wanted.
TEST_F(VmTest, MoveIsSafeForOverlaps) {
  const MoveCase cases[] = {
      {"down, dst above src", 10, 11, 4, {1, 1, 2, 3, 4, 6}},
      {"up, dst below src", 11, 10, 4, {2, 3, 4, 5, 5, 6}},
      {"nothing for n = 0", 10, 11, 0, {1, 2, 3, 4, 5, 6}},
      {"same place", 10, 10, 6, {1, 2, 3, 4, 5, 6}},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m(mem, host);
    Put(10, {1, 2, 3, 4, 5, 6});
    // The operand order is source, destination, then the count on top.
    m.Push(c.src), m.Push(c.dst), m.Push(c.n);
    Put(kCode, {O(move), O(halt)});
    m.ip = kCode;
    ASSERT_TRUE(m.RunCounted(10));
    EXPECT_EQ(Bytes(mem.bytes.begin() + 10, mem.bytes.begin() + 16), c.after);
    EXPECT_EQ(m.Depth(), 0);
  }
}

TEST_F(VmTest, MoveAcrossTheTopOfMemory) {
  Put(0xFFFE, {1, 2});
  Put(0x0000, {3, 4});
  Exec({O(move)}, {0xFFFE, 0x4000, 4});  // reads across the end
  EXPECT_EQ(Bytes(mem.bytes.begin() + 0x4000, mem.bytes.begin() + 0x4004), (Bytes{1, 2, 3, 4}));
  Machine m(mem, host);
  Put(0x4010, {5, 6, 7, 8});
  m.Push(0x4010), m.Push(0xFFFF), m.Push(4);  // writes across the end
  // The code that Exec ran is still at kCode, so this machine performs the same move with new
  // operands.
  m.ip = kCode;
  ASSERT_TRUE(m.RunCounted(10));
  EXPECT_EQ(mem[0xFFFF], 5);
  EXPECT_EQ(Bytes(mem.bytes.begin(), mem.bytes.begin() + 3), (Bytes{6, 7, 8}));
}

// Unlike move, move6 must copy upwards one byte at a time, so overlapping operands repeat the
// first byte. Writes end at byte 16, and byte 17 keeps its 8.
TEST_F(VmTest, Move6CopiesFirstByteFirst) {
  Put(10, {1, 2, 3, 4, 5, 6, 7, 8});
  Exec({O(move6)}, {10, 11});  // overlapping: the first byte runs through all six
  EXPECT_EQ(Bytes(mem.bytes.begin() + 10, mem.bytes.begin() + 18), (Bytes{1, 1, 1, 1, 1, 1, 1, 8}));
  EXPECT_EQ(vm.Depth(), 0);
}

TEST_F(VmTest, FillStoresTheLowByte) {
  Put(20, {9, 9, 9, 9});
  Exec({O(fill)}, {0x1AB, 20, 3});
  EXPECT_EQ(Bytes(mem.bytes.begin() + 20, mem.bytes.begin() + 24), (Bytes{0xAB, 0xAB, 0xAB, 9}));
  Machine m(mem, host);
  // A count of zero must write nothing: the value is now 0, yet byte 20 keeps the 0xAB from the
  // first run.
  m.Push(0), m.Push(20), m.Push(0);
  m.ip = kCode;
  ASSERT_TRUE(m.RunCounted(10));
  EXPECT_EQ(mem[20], 0xAB);
  EXPECT_EQ(m.Depth(), 0);
}

// Numbers hold one digit per byte, most significant first. dadd adds the source to the destination
// in place and leaves the carry: 099 + 001 gives 100 and 0, while 99 + 01 gives 00 and 1. Two
// empty numbers give carry 0.
TEST_F(VmTest, DecimalDigitAddition) {
  struct Case {
    Bytes src, dst, sum;
    uint16_t carry;
  } cases[] = {
      {{0, 9, 9}, {0, 0, 1}, {1, 0, 0}, 0},
      {{9}, {9}, {8}, 1},
      {{9, 9}, {0, 1}, {0, 0}, 1},
      {{}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    Machine m(mem, host);
    Put(0x3000, c.src);
    Put(0x3100, c.dst);
    // A guard byte just past the destination shows a write that runs beyond the last digit.
    mem[static_cast<uint16_t>(0x3100 + c.dst.size())] = 0x55;
    m.Push(0x3000), m.Push(0x3100), m.Push(static_cast<uint16_t>(c.src.size()));
    Put(kCode, {O(dadd), O(halt)});
    m.ip = kCode;
    ASSERT_TRUE(m.RunCounted(10));
    EXPECT_EQ(m.DataStack(), (Words{c.carry}));
    EXPECT_EQ(Bytes(mem.bytes.begin() + 0x3100, mem.bytes.begin() + 0x3100 + c.sum.size()), c.sum);
    EXPECT_EQ(mem[static_cast<uint16_t>(0x3100 + c.dst.size())], 0x55);
  }
}

TEST_F(VmTest, MessagesComeFromTheTable) {
  // 49 texts: 26 is "79", 48 is empty, the others "m<i>"; then the end mark.
  std::string table;
  for (int i = 0; i < 49; ++i) {
    if (i == 26) {
      table += "79";
    } else if (i != 48) {
      table += 'm';
      table += std::to_string(i);
    }
    table += '\0';
  }
  table += '\xFF';
  Put(kMessageTable, Bytes(table.begin(), table.end()));
  // 48 is a real but empty text, whereas 49 is the first number past the table and meets the end
  // mark. 300 checks that the whole word is used: its low byte alone is 44 and would find "m44".
  struct Case {
    uint16_t n;
    std::string text;
  } cases[] = {{0, "m0"}, {26, "79"}, {47, "m47"}, {48, ""}, {49, ""}, {300, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Machine m(mem, host);
    // The text is copied without its terminator, so the byte right after it must still be '#'.
    for (uint16_t a = 0x3000; a < 0x3008; ++a) mem[a] = '#';
    m.Push(c.n), m.Push(0x3000);
    Put(kCode, {O(msg), O(halt)});
    m.ip = kCode;
    ASSERT_TRUE(m.RunCounted(10));
    EXPECT_EQ(m.DataStack(), (Words{static_cast<uint16_t>(c.text.size())}));
    EXPECT_EQ(std::string(mem.bytes.begin() + 0x3000, mem.bytes.begin() + 0x3000 + c.text.size() + 1),
              c.text + "#");
  }
}

TEST_F(VmTest, MessageWalkEndsInMemoryWithoutTerminators) {
  // With neither a zero nor the end mark in the table, the search has to end by some other limit
  // and still reach the halt with one result word. The fill must come first, since it would
  // overwrite the code and the pushed words.
  for (auto& b : mem.bytes) b = 'x';
  Put(kCode, {O(msg), O(halt)});
  vm.Push(5), vm.Push(0x3000);
  vm.ip = kCode;
  ASSERT_TRUE(vm.RunCounted(10));
  EXPECT_EQ(vm.Depth(), 1);
}

TEST_F(VmTest, RunMachineStartsAtTheStartWord) {
  // Six names of twelve bytes each, 'A' to 'F'. The argument 24 below is a byte offset, so it
  // selects the third name, twelve times 'C'.
  for (int i = 0; i < 72; ++i) mem[static_cast<uint16_t>(kModeNames + i)] = static_cast<uint8_t>('A' + i / 12);
  PutWord(kStartWord, 0x1234);
  Put(0x1234, {O(litb), 42, O(halt)});
  // Stray stack pointers show that RunMachine sets both itself before it starts.
  vm.sp = 0x7000;
  vm.rp = 0x6000;
  vm.RunMachine(24);
  EXPECT_EQ(std::string(mem.bytes.begin() + kModeNameSlot, mem.bytes.begin() + kModeNameSlot + 12),
            std::string(12, 'C'));
  EXPECT_EQ(vm.DataStack(), (Words{42}));
  EXPECT_EQ(vm.rp, kReturnStackStart);
  EXPECT_EQ(vm.ip, 0x1237);
}

TEST_F(VmTest, BudgetStopsAndResumes) {
  // An endless loop: inc, then jmpl back to it.
  Put(kCode, {O(inc), O(jmpl), 0xFC, 0xFF});
  vm.Push(0);
  vm.ip = kCode;
  EXPECT_FALSE(vm.RunCounted(0));
  EXPECT_EQ(vm.executed, 0u);
  // 101 steps are 51 incs and 50 jmpls, so the counter reads 51 and the jmpl is next. A false
  // result only means that the budget ran out: the state is kept, the next call goes on from ip,
  // and executed keeps adding up.
  EXPECT_FALSE(vm.RunCounted(101));
  EXPECT_EQ(vm.executed, 101u);
  EXPECT_EQ(vm.DataStack(), (Words{51}));
  EXPECT_EQ(vm.ip, kCode + 1);  // stopped before the jmpl
  EXPECT_FALSE(vm.RunCounted(1));
  EXPECT_EQ(vm.ip, kCode);
  EXPECT_EQ(vm.executed, 102u);
}

TEST_F(VmTest, HaltCountsAndTraceSeesRegistersBeforeEachInstruction) {
  Put(kCode, {O(litb), 5, O(dup), O(add), O(halt), O(lit1)});
  vm.ip = kCode;
  struct Seen {
    uint16_t ip, tos;
    int depth;
    uint64_t executed;
  };
  std::vector<Seen> seen;
  // The callback also sees the halt, before it is counted: executed is 3 there and 4 after the
  // run. Four entries in all show that the lit1 behind the halt does not run.
  ASSERT_TRUE(vm.RunCounted(100, [&](const Machine& m) {
    seen.push_back({m.ip, m.tos, m.Depth(), m.executed});
  }));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].ip, kCode);
  EXPECT_EQ(seen[1].ip, kCode + 2);
  EXPECT_EQ(seen[2].ip, kCode + 3);
  EXPECT_EQ(seen[2].depth, 2);
  EXPECT_EQ(seen[3].ip, kCode + 4);
  EXPECT_EQ(seen[3].tos, 10);
  EXPECT_EQ(seen[3].executed, 3u);
  EXPECT_EQ(vm.executed, 4u);
  EXPECT_EQ(vm.DataStack(), (Words{10}));

  // A budget that ends exactly on the halt still reports it; one short does not.
  Machine a(mem, host), b(mem, host);
  a.ip = b.ip = kCode;
  EXPECT_TRUE(a.RunCounted(4));
  EXPECT_FALSE(b.RunCounted(3));
}

// Run takes no budget and leaves executed alone, so the program has to reach a halt by itself.
TEST_F(VmTest, FastRunStopsAtHalt) {
  Put(kCode, {O(litb), 3, O(for_), 1, O(lit1), O(next), 0xFD, O(halt)});
  vm.ip = kCode;
  vm.Run();
  EXPECT_EQ(vm.DataStack(), (Words{1, 1, 1}));
  EXPECT_EQ(vm.executed, 0u);
}

// The top word lives in tos and only the words below it are in memory. Each push first writes the
// old tos two bytes lower, so the first one stores the initial 0xDEAD at 0x79FE, and 3 never gets
// to memory here. DataStack leaves that initial word out, and the last Pop brings it back into
// tos.
TEST_F(VmTest, StackImageSitsAboveTheInitialWord) {
  vm.tos = 0xDEAD;  // the undefined initial word
  vm.Push(1);
  vm.Push(2);
  vm.Push(3);
  EXPECT_EQ(vm.Depth(), 3);
  EXPECT_EQ(vm.sp, 0x79FA);
  EXPECT_EQ(mem.Word(0x79FE), 0xDEAD);
  EXPECT_EQ(mem.Word(0x79FC), 1);
  EXPECT_EQ(mem.Word(0x79FA), 2);
  EXPECT_EQ(vm.DataStack(), (Words{1, 2, 3}));
  EXPECT_EQ(vm.Pop(), 3);
  EXPECT_EQ(vm.Pop(), 2);
  EXPECT_EQ(vm.Pop(), 1);
  EXPECT_EQ(vm.Depth(), 0);
  EXPECT_TRUE(vm.DataStack().empty());
  EXPECT_EQ(vm.tos, 0xDEAD);
}


// Every instruction, run with the words it uses lying across the end of memory, does
// exactly what it does with the stacks in their usual places, in the counting loop and
// in the fast loop: nothing it reads or writes through a stack pointer may fall outside
// the 64 KB.
namespace wrap {

constexpr uint16_t kAt = 0x2000;         // the instruction under test
constexpr uint16_t kLanding = 0x2100;    // where calls, returns and case entries go
constexpr uint16_t kWindow = 32;         // bytes below a stack start that the run may use
const Words kArgs = {0x3000, 0x3010, 0x0020};  // addresses and a count well away from both stacks

// What two runs are compared by. Stack words are kept apart from `memory`, where their places are
// zeroed, because the runs hold them at different addresses.
struct Outcome {
  uint16_t ip = 0, tos = 0;
  Words data, ret;  // the stacks' words from their pointers up to their starts
  std::vector<HostCall> calls;
  Bytes memory;
};

// Words from p up to (not including) start, lowest address first.
Words Between(const VmMemory& m, uint16_t p, uint16_t start) {
  // The address wraps from 0xFFFE to 0x0000, and the size limit ends the walk when p lies above
  // start and would otherwise circle through memory.
  Words out;
  for (uint16_t a = p; a != start && out.size() < kWindow; a = static_cast<uint16_t>(a + 2))
    out.push_back(m.Word(a));
  return out;
}

// The 16-bit cast makes the window wrap: for start 0, address 0xFFFF gives 0 and is inside, while
// address 0 gives 0xFFFF and is outside.
bool InWindow(uint16_t a, uint16_t start) {
  return static_cast<uint16_t>(start - 1 - a) < kWindow;
}

// Runs `op` (with operand bytes that send every jump onto a halt) with the data stack
// starting at sp0 and the return stack at rp0. pushed_inside: the arguments and the
// return-stack words are pushed by the code run in the same loop as the instruction;
// otherwise they are set up from outside before the run.
Outcome RunAt(uint8_t op, uint16_t sp0, uint16_t rp0, bool pushed_inside,
              uint16_t other_sp0, uint16_t other_rp0, bool fast = false) {
  auto mem = std::make_unique<VmMemory>();
  FakeHost host;
  Machine vm(*mem, host);
  for (int i = 0; i < 16; ++i) mem->SetWord(static_cast<uint16_t>(kShortBranchTable + 4 * i), i % 8 + 1);
  // Halts fill the code area, so a jump, skip, call or return that lands there ends the run at
  // once. The fast loop has no budget and depends on this.
  for (uint32_t a = 0x1000; a < 0x3000; ++a) (*mem)[static_cast<uint16_t>(a)] = O(halt);
  // Bytes 0 to 9 give dadd proper digits to add.
  for (uint16_t i = 0; i < 0x100; ++i) (*mem)[static_cast<uint16_t>(0x3000 + i)] = static_cast<uint8_t>(i % 10);

  Bytes code;
  const OpInfo& info = OpByByte(op);
  code.push_back(op);
  switch (info.operand) {
    case Operand::U8D: case Operand::NEXTD: code.push_back(0); break;
    case Operand::U8B: code.push_back(0x10); break;
    case Operand::S16D: code.insert(code.end(), {0, 0}); break;
    case Operand::U16W: code.insert(code.end(), {0x34, 0x12}); break;
    case Operand::CALL: code.push_back(Hi(CallWord(kLanding))); break;
    case Operand::CASE:  // entries up to the index on top (0x20)
      code.push_back(2 * 0x21);
      for (int i = 0; i <= 0x20; ++i) code.insert(code.end(), {Lo(CallWord(kLanding)), Hi(CallWord(kLanding))});
      break;
    default: break;
  }
  // The first byte of a call is also the low half of its target word, so it has to match the high
  // byte pushed above.
  if (info.operand == Operand::CALL) code[0] = Lo(CallWord(kLanding));

  vm.sp = sp0;
  vm.rp = rp0;
  uint16_t start = kAt;
  if (pushed_inside) {
    Bytes pre;
    for (int i = 0; i < 2; ++i) pre.insert(pre.end(), {O(litw), Lo(kLanding), Hi(kLanding), O(tor)});
    for (uint16_t w : kArgs) pre.insert(pre.end(), {O(litw), Lo(w), Hi(w)});
    // The setup code ends exactly at kAt and runs on into the instruction. It is 2 * 4 + 3 * 3 =
    // 17 bytes long, so it starts at 0x1FEF.
    start = static_cast<uint16_t>(kAt - pre.size());
    mem->CopyIn(start, pre.data(), pre.size());
  } else {
    for (int i = 0; i < 2; ++i) {
      vm.rp = static_cast<uint16_t>(vm.rp - 2);
      mem->SetWord(vm.rp, kLanding);
    }
    for (uint16_t w : kArgs) vm.Push(w);
  }
  mem->CopyIn(kAt, code.data(), code.size());
  vm.ip = start;
  if (fast)
    vm.Run();
  else
    EXPECT_TRUE(vm.RunCounted(100)) << "no halt";

  Outcome o;
  o.ip = vm.ip;
  o.tos = vm.tos;
  o.data = Between(*mem, vm.sp, sp0);
  o.ret = Between(*mem, vm.rp, rp0);
  o.calls = host.calls;
  // The counter is 32 bits wide because a 16-bit one would wrap to 0 and never reach 0x10000.
  for (uint32_t a = 0; a < 0x10000; ++a) {
    uint16_t b = static_cast<uint16_t>(a);
    // Both runs blank the stack areas of both layouts; otherwise words left by one run would
    // differ from untouched bytes in the other.
    bool stack = InWindow(b, sp0) || InWindow(b, rp0) || InWindow(b, other_sp0) || InWindow(b, other_rp0);
    o.memory.push_back(stack ? 0 : (*mem)[b]);
  }
  return o;
}

}  // namespace wrap

TEST(StackWrap, EveryInstructionKeepsItsStackWordsInsideMemory) {
  using namespace wrap;
  std::vector<uint8_t> ops;
  // Odd bytes begin calls, so one call stands for them, and the even bytes are taken one by one.
  for (int b = 0; b < 256; b += 2) ops.push_back(static_cast<uint8_t>(b));
  ops.push_back(Lo(CallWord(kLanding)));
  for (uint8_t op : ops) {
    for (bool inside : {true, false}) {
      // These starts shift the point where a stack crosses address 0. From 4, the first two pushes
      // go to 0x0002 and 0x0000 and the third to 0xFFFE; from 8, three pushes still fit and the
      // instruction itself may cross.
      for (uint16_t at : {0x0000, 0x0002, 0x0004, 0x0006, 0x0008}) {
        const struct {
          uint16_t sp0, rp0;
        } places[] = {{at, kReturnStackStart}, {kDataStackStart, at}};
        for (const auto& p : places) {
          SCOPED_TRACE(std::string(OpByByte(op).mnemonic) + (inside ? " pushed inside" : " pushed before") +
                       " sp0 " + std::to_string(p.sp0) + " rp0 " + std::to_string(p.rp0));
          // The reference run has both stacks in their usual places and is given the moved ones as
          // the other layout, so its blanked bytes match those of the runs below.
          Outcome want = RunAt(op, kDataStackStart, kReturnStackStart, inside, p.sp0, p.rp0);
          for (bool fast : {false, true}) {  // the counting loop and the fast loop
            Outcome got = RunAt(op, p.sp0, p.rp0, inside, kDataStackStart, kReturnStackStart, fast);
            EXPECT_EQ(got.ip, want.ip) << fast;
            EXPECT_EQ(got.tos, want.tos) << fast;
            EXPECT_EQ(got.data, want.data) << fast;
            EXPECT_EQ(got.ret, want.ret) << fast;
            EXPECT_EQ(got.calls, want.calls) << fast;
            EXPECT_TRUE(got.memory == want.memory) << "memory outside the stacks differs " << fast;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace qult::test
