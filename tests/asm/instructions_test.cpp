// The instruction test image: every instruction against its edge cases, and the
// assembler's encodings checked by running them.
#include <gtest/gtest.h>

#include <vector>

#include "tests/image/harness.h"

namespace qult::test {
namespace {

using Words = std::vector<uint16_t>;

// Runs routines of the test image by name: arguments and results are stack words, the deepest
// first.
class Instructions : public ::testing::Test {
 protected:
  ImageHarness vm{ASMTEST_BIN, ASMTEST_MAP};
  // Declared after vm, because its initializer looks the address up there.
  uint16_t buf = vm.Addr("Buf");
  Words Call(const char* name, const Words& args = {}) { return vm.Call(name, args); }
  uint8_t CodeByte(const char* routine, int offset) { return vm.Byte(static_cast<uint16_t>(vm.Addr(routine) + offset)); }
};

// Taken low byte first, the two calls are the words 0x2001 and 0x7FFF.
TEST_F(Instructions, CallsReachTheirFifteenBitTargets) {
  EXPECT_EQ(Call("CallLow"), Words{7});
  EXPECT_EQ(CodeByte("CallLow", 0), 0x01);
  EXPECT_EQ(CodeByte("CallLow", 1), 0x20);
  EXPECT_EQ(Call("CallHigh"), Words{9});
  EXPECT_EQ(CodeByte("CallHigh", 0), 0xFF);
  EXPECT_EQ(CodeByte("CallHigh", 1), 0x7F);
}

TEST_F(Instructions, ForNextCounts) {
  // A count of 0 must skip the body, and 0xFFFF must count as unsigned rather than as -1.
  struct { uint16_t x, n, want; } cases[] = {{5, 0, 5}, {5, 3, 8}, {0, 0xFFFF, 0xFFFF}};
  for (auto c : cases) EXPECT_EQ(Call("CountLoop", {c.x, c.n}), Words{c.want}) << c.n;
  EXPECT_EQ(Call("SixByteBody", {0, 2}), Words{12});
  EXPECT_EQ(CodeByte("SixByteBody", 8), 0x86);
  // 0xF8 is -8 as a signed byte: next ends at offset 10, and 10 - 8 = 2 is where the six-byte body
  // starts.
  EXPECT_EQ(CodeByte("SixByteBody", 9), 0xF8);  // back 8 bytes from the end of next
}

TEST_F(Instructions, Arithmetic) {
  // Division rounds down and the remainder takes the divisor's sign: 7 / -2 is -4 remainder -1,
  // since -4 * -2 - 1 = 7. C++ itself would give -3 and 1.
  struct { int16_t a, b, q, r; } div[] = {{7, -2, -4, -1}, {-7, 2, -4, 1}, {-8, 2, -4, 0}, {7, 2, 3, 1}};
  for (auto d : div)
    EXPECT_EQ(Call("DivMod", {uint16_t(d.a), uint16_t(d.b)}), (Words{uint16_t(d.q), uint16_t(d.r)})) << d.a << "/" << d.b;
  // The low word comes first: 300 * 300 = 90000 = 0x15F90. The next case shows the product is
  // signed, as -1 * 1 fills the high word with ones.
  EXPECT_EQ(Call("Mul", {300, 300}), (Words{0x5F90, 0x0001}));
  EXPECT_EQ(Call("Mul", {0xFFFF, 1}), (Words{0xFFFF, 0xFFFF}));
  EXPECT_EQ(Call("Eqb13", {13}), Words{1});
  // 269 has the low byte 13, so this fails if only the low byte is compared.
  EXPECT_EQ(Call("Eqb13", {13 + 256}), Words{0});
  EXPECT_EQ(Call("DupEqb13", {13}), (Words{13, 1}));
}

TEST_F(Instructions, DecimalAdd) {
  // Numbers are one digit a byte, highest digit first: 099 + 001 leaves 100 in the second operand,
  // and the result is the carry out.
  vm.SetBytes(buf, {0, 9, 9, 0, 0, 1});
  EXPECT_EQ(Call("DAdd", {buf, uint16_t(buf + 3), 3}), Words{0});
  EXPECT_EQ(vm.Bytes(buf + 3, 3), (std::vector<uint8_t>{1, 0, 0}));
  vm.SetBytes(buf, {9, 9});
  EXPECT_EQ(Call("DAdd", {buf, uint16_t(buf + 1), 1}), Words{1});
  EXPECT_EQ(vm.Byte(buf + 1), 8);
  // With no digits the carry is 0 and memory stays as it was.
  EXPECT_EQ(Call("DAdd", {buf, uint16_t(buf + 1), 0}), Words{0});
  EXPECT_EQ(vm.Byte(buf + 1), 8);
}

TEST_F(Instructions, Messages) {
  EXPECT_EQ(Call("Msg", {26, buf}), Words{2});
  EXPECT_EQ(vm.Bytes(buf, 2), (std::vector<uint8_t>{'7', '9'}));
  // The marker byte shows that a message of length 0 writes nothing.
  vm.SetBytes(buf, {0xAA});
  EXPECT_EQ(Call("Msg", {48, buf}), Words{0});
  EXPECT_EQ(vm.Byte(buf), 0xAA);
}

TEST_F(Instructions, MovesAndFills) {
  auto reset = [&] { vm.SetBytes(buf, {10, 11, 12, 13, 14, 15}); };
  reset();
  // Overlapping moves must come out right in both directions; copying upwards from the first byte
  // would spread the 10 here.
  Call("Move", {buf, uint16_t(buf + 1), 4});
  EXPECT_EQ(vm.Bytes(buf, 6), (std::vector<uint8_t>{10, 10, 11, 12, 13, 15}));
  reset();
  Call("Move", {uint16_t(buf + 1), buf, 4});
  EXPECT_EQ(vm.Bytes(buf, 6), (std::vector<uint8_t>{11, 12, 13, 14, 14, 15}));
  reset();
  Call("Move", {buf, uint16_t(buf + 1), 0});
  EXPECT_EQ(vm.Bytes(buf, 6), (std::vector<uint8_t>{10, 11, 12, 13, 14, 15}));
  // Only the low byte of 0x1FF is stored, and the 13 after the three bytes must survive.
  Call("Fill", {0x1FF, buf, 3});
  EXPECT_EQ(vm.Bytes(buf, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 13}));
  Call("Move6", {buf, uint16_t(buf + 1)});  // first byte first: the first byte spreads
  EXPECT_EQ(vm.Bytes(buf, 8), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}));
  vm.SetBytes(0xFFFF, {0xAB});
  EXPECT_EQ(Call("FetchWrap"), Words{0x60AB});  // the high byte wraps to address 0
}

TEST_F(Instructions, FrameCallsLeaveTheirResultInPlace) {
  vm.host.file_result = 1;
  EXPECT_EQ(Call("FOpenR", {0x1234}), Words{1});
  EXPECT_EQ(vm.host.last_args, Words{0x1234});
  EXPECT_EQ(Call("FRead", {0x8000, 0x7FFE}), Words{1});
  EXPECT_EQ(vm.host.last_args, (Words{0x8000, 0x7FFE}));
  // The 55 lies below the call's result and must not be disturbed.
  EXPECT_EQ(Call("FClose", {55}), (Words{55, 1}));
  EXPECT_EQ(Call("FBlock", {1, 2, 3}), Words{1});
  EXPECT_EQ(vm.host.last_args, (Words{1, 2, 3}));
  EXPECT_EQ(Call("Time", {buf}), Words{buf});
  EXPECT_EQ(vm.Word(buf), 2026);
  EXPECT_EQ(vm.Word(buf + 12), 250);
  EXPECT_EQ(Call("Wait", {2, 5}), (Words{2, 5}));
}

TEST_F(Instructions, ControlFlow) {
  // Both outcomes of a condition are run where they differ. KeepIf must leave its tested value on
  // the stack on either path, and Sum adds 4 + 3 + 2 + 1 = 10 but runs no turn for 0.
  struct { const char* name; Words args, want; } cases[] = {
      {"Choose", {1}, {10}},   {"Choose", {0}, {20}},   {"SkipN", {1}, {8}},       {"SkipN", {0}, {0}},
      {"KeepIf", {3}, {3, 5}}, {"KeepIf", {0}, {0, 6}}, {"NotIf", {0}, {1}},       {"NotIf", {5}, {0}},
      {"Sum", {4}, {10}},      {"Sum", {0}, {0}},       {"Until", {8}, {4}},       {"Until", {1}, {1}},
      {"Break", {10}, {3}},    {"Break", {2}, {2}},     {"Exit", {1}, {1}},        {"Exit", {0}, {2}},
      {"Far", {1}, {1}},       {"Far", {0}, {2}},       {"FarBack", {3}, {0}},     {"Table", {0}, {10}},
      {"Table", {2}, {30}},    {"AddLits", {0}, {199}}, {"Outer", {5}, {17}},
      {"Lits", {}, {0, 1, 2, 0xFFFF, 0x7FFE, 200, 1000}},
  };
  for (auto& c : cases) EXPECT_EQ(Call(c.name, c.args), c.want) << c.name;
}

TEST_F(Instructions, ShortestEncodingsAreChosen) {
  EXPECT_EQ(CodeByte("SkipN", 2), 0xFE);   // skip 8 bytes if zero, one byte
  EXPECT_EQ(CodeByte("KeepIf", 0), 0xAA);  // dup if: jzk
  EXPECT_EQ(CodeByte("NotIf", 0), 0x82);   // 0= if: jnz
  EXPECT_EQ(vm.symbols.Find("Lits")->size, 11u);
  // The test is inverted: a two-byte jnz steps over the long jump, which therefore starts at
  // offset 2.
  EXPECT_EQ(CodeByte("Far", 0), 0x82);     // far forward: jnz over jmpl
  EXPECT_EQ(CodeByte("Far", 2), 0x8E);
}

}  // namespace
}  // namespace qult::test
