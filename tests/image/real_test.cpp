// Decimal floating point in the image: the worked examples of the arithmetic, the
// conversions and the tolerant operations.
#include <string>
#include <vector>

#include "tests/image/real_support.h"

namespace qult::test {
namespace {

// Checks the image's real arithmetic, comparison, rounding and conversion operations against
// tables of worked examples. Operands are written as decimal text, packed into six bytes at the
// scratch addresses, and handed to a named operation by address. Results come back as a stack flag
// or value, as bytes at the result address, or both. A real result is read as canonical text and
// the expected text passes through Canon, so both sides share one spelling. Tests of the unpacked
// form use a separate work area at 0x7E40, above the four operand slots.
struct BinaryCase {
  const char* op;
  const char* a;
  const char* b;
  const char* want;  // a decimal text, or "fail"
};

// The last of ten digits sets what survives. In 1 + 9E-10 the last place of 1 is worth 1E-9, so
// the small operand falls off and 1 remains. The product of 0.6666666666 with itself is
// 0.44444444435555..., whose eleventh digit is 5, so it rounds up to 0.4444444444.
TEST_F(RealTest, ArithmeticExamples) {
  const std::vector<BinaryCase> cases = {
      // addition: truncation and the ten-place cut-off
      {"RealAdd", "1", "9E-10", "1"},
      {"RealAdd", "1", "5E-11", "1"},
      {"RealAdd", "1", "-9E-10", "1"},
      {"RealAdd", "1", "1E-9", "1.000000001"},
      {"RealAdd", "1", "-1E-9", "0.999999999"},
      {"RealAdd", "9.999999999", "9.999999999", "19.99999999"},
      {"RealAdd", "1", "-0.9999999999", "1E-10"},
      {"RealAdd", "0.1", "0.2", "0.3"},
      {"RealAdd", "1E-64", "1E-64", "2E-64"},
      {"RealAdd", "9.999999999E62", "9.999999999E62", "fail"},
      {"RealAdd", "-9.999999999E62", "-1E53", "fail"},
      {"RealAdd", "0", "-2.5", "-2.5"},
      {"RealAdd", "-2.5", "0", "-2.5"},
      {"RealAdd", "2.5", "-2.5", "0"},
      {"RealAdd", "-1", "0.25", "-0.75"},
      {"RealAdd", "0.25", "-1", "-0.75"},
      {"RealAdd", "-7", "-0.5", "-7.5"},
      {"RealAdd", "1.1E-64", "-1E-64", "0"},  // 1E-65 underflows
      {"RealSub", "1", "9E-10", "1"},
      {"RealSub", "5", "5", "0"},
      {"RealSub", "0", "3", "-3"},
      {"RealSub", "-9.999999999E62", "9.999999999E62", "fail"},
      // multiplication: half up on the eleventh digit
      {"RealMul", "0.6666666666", "0.6666666666", "0.4444444444"},
      {"RealMul", "0.2133063676", "0.3517457551", "0.07502960934"},
      {"RealMul", "1E-32", "1E-33", "0"},
      {"RealMul", "1E-62", "1E-10", "0"},
      {"RealMul", "1E62", "1000", "fail"},
      {"RealMul", "-3", "0.5", "-1.5"},
      {"RealMul", "-3", "-4", "12"},
      {"RealMul", "0", "-4", "0"},
      {"RealMul", "9.999999999", "9.999999999", "99.99999998"},
      {"RealMul", "9.999999999E31", "9.999999999E30", "9.999999998E62"},
      {"RealMul", "3.162277661E31", "3.162277661E31", "fail"},  // 1.0000000000E63
      // division
      {"RealDiv", "2", "3", "0.6666666667"},
      {"RealDiv", "1", "7", "0.1428571429"},
      {"RealDiv", "1E-63", "10", "1E-64"},
      {"RealDiv", "1E-60", "1E10", "0"},
      {"RealDiv", "0", "0", "1"},
      {"RealDiv", "0", "5", "0"},
      {"RealDiv", "5", "0", "fail"},
      {"RealDiv", "1E62", "1E-5", "fail"},
      {"RealDiv", "-1", "3", "-0.3333333333"},
      {"RealDiv", "-1", "-8", "0.125"},
      {"RealDiv", "9.999999999", "1", "9.999999999"},
      {"RealDiv", "1", "9.999999999", "0.1"},
      // exact comparison picks one operand unchanged
      {"RealMax", "-1", "0", "0"},
      {"RealMax", "-2", "-3", "-2"},
      {"RealMin", "1E-64", "0", "0"},
      {"RealMin", "-9.999999999E62", "9.999999999E62", "-9.999999999E62"},
  };
  for (const auto& c : cases) {
    // "fail" must bypass Canon, since RealFromText reports a test failure on any letter but E. For
    // the rest, Canon turns "19.99999999" into "1.999999999E1", which is how RealText spells the
    // result.
    std::string want = std::string(c.want) == "fail" ? "fail" : Canon(c.want);
    // RealMax and RealMin cannot fail and leave nothing on the stack. Binary expects exactly one
    // cell and would return "stack" for them, so they are called directly and the empty stack is
    // part of the check.
    if (std::string(c.op) == "RealMax" || std::string(c.op) == "RealMin") {
      Put(kRealA, c.a);
      Put(kRealB, c.b);
      EXPECT_TRUE(vm.Call(c.op, {kRealA, kRealB, kRealR}).empty());
      EXPECT_EQ(Get(kRealR), want) << c.op << " " << c.a << " " << c.b;
    } else {
      EXPECT_EQ(Binary(c.op, c.a, c.b), want) << c.op << " " << c.a << " " << c.b;
    }
  }
}

// The result address may equal one operand or both. An operation that wrote its result before it
// had finished reading its operands would fail here. The steps build on one another: kRealB goes
// from 3 to 9 and then to 0, so their order matters.
TEST_F(RealTest, ResultMayBeAnOperand) {
  Put(kRealA, "2");
  Put(kRealB, "3");
  // The quotient replaces the dividend; the single cell 1 is the ok flag.
  EXPECT_EQ(vm.Call("RealDiv", {kRealA, kRealB, kRealA}), std::vector<uint16_t>{1});
  EXPECT_EQ(Get(kRealA), Canon("0.6666666667"));
  // Here both operands and the result are the same six bytes.
  EXPECT_EQ(vm.Call("RealMul", {kRealB, kRealB, kRealB}), std::vector<uint16_t>{1});
  EXPECT_EQ(Get(kRealB), Canon("9"));
  EXPECT_EQ(vm.Call("RealSub", {kRealB, kRealB, kRealB}), std::vector<uint16_t>{1});
  EXPECT_EQ(Get(kRealB), "0");
}

TEST_F(RealTest, StoredFormAndConstants) {
  const std::vector<std::pair<const char*, RealBytes>> constants = {
      {"RealOne", {0x41, 0x10, 0, 0, 0, 0}},
      {"RealMinusOne", {0xC1, 0x10, 0, 0, 0, 0}},
      {"RealPi", {0x41, 0x31, 0x41, 0x59, 0x26, 0x54}},
      {"RealHalf", {0x40, 0x50, 0, 0, 0, 0}},
      {"RealZero", {0, 0, 0, 0, 0, 0}},
      {"RealLargest", {0x7F, 0x99, 0x99, 0x99, 0x99, 0x99}},
      {"RealMostNegative", {0xFF, 0x99, 0x99, 0x99, 0x99, 0x99}},
      {"RealTolNear", RealFromText("1E-8")},
      {"RealCTLimit", RealFromText("1E-5")},
  };
  for (const auto& [name, bytes] : constants) EXPECT_EQ(GetBytes(vm.Addr(name)), bytes) << name;
  // 1E-64 is 0.1 × 10^-63, so its exponent byte is -63 + 64 = 1, the smallest a non-zero value can
  // have. An exponent byte of 0 belongs to zero alone.
  EXPECT_EQ(RealFromText("1E-64"), (RealBytes{0x01, 0x10, 0, 0, 0, 0}));

  // Unpacking splits the digits and appends a zero guard digit; packing reverses it.
  const uint16_t u = 0x7E40;
  // The filler 0xEE is neither a digit nor a sign flag, so a byte that RealUnpack leaves unwritten
  // shows up in the comparison of the thirteen bytes below.
  vm.SetBytes(u, std::vector<uint8_t>(14, 0xEE));
  PutBytes(kRealA, {0xC1, 0x31, 0x41, 0x59, 0x26, 0x54});
  vm.Call("RealUnpack", {kRealA, u});
  // The unpacked layout is a sign flag, the exponent byte without its sign bit, ten digits of one
  // byte each, and the guard digit. 0xC1 therefore splits into 1 and 0x41.
  EXPECT_EQ(vm.Bytes(u, 13), (std::vector<uint8_t>{1, 0x41, 3, 1, 4, 1, 5, 9, 2, 6, 5, 4, 0}));
  vm.SetBytes(u + 12, {7});  // the guard digit is dropped, not rounded
  vm.Call("RealPack", {u, kRealR});
  // Rounding by the guard digit 7 would have given -3.141592655.
  EXPECT_EQ(Get(kRealR), Canon("-3.141592654"));
}

// Zero must stay unsigned. If RealNeg merely flipped the top bit, zero would become 0x80 followed
// by zeros, which RealText shows as "bad:" instead of "0".
TEST_F(RealTest, SignsAndNegation) {
  EXPECT_EQ(Unary("RealNeg", "0"), "0");
  EXPECT_EQ(Unary("RealNeg", "2.5"), Canon("-2.5"));
  EXPECT_EQ(Unary("RealNeg", "-2.5"), Canon("2.5"));
  EXPECT_EQ(Unary("RealAbs", "-1E-64"), Canon("1E-64"));
  EXPECT_EQ(Unary("RealAbs", "0"), "0");
  // The sign comes back as a 16-bit cell, so -1 appears as 0xFFFF.
  const std::vector<std::pair<const char*, uint16_t>> signs = {{"0", 0}, {"3", 1}, {"-1E-64", 0xFFFF}};
  for (const auto& [a, s] : signs) {
    Put(kRealA, a);
    EXPECT_EQ(vm.Call("RealSignum", {kRealA}), std::vector<uint16_t>{s}) << a;
  }
}

// The pairs cover what decides an order: the sign, the exponent (0.5 and 5 have the same digits)
// and the tenth digit. For two negative operands the order of the magnitudes is reversed, so -2 is
// below -1 although 2 is above 1.
TEST_F(RealTest, ExactComparison) {
  const std::vector<std::tuple<const char*, const char*, int16_t>> cases = {
      {"1", "2", -1}, {"2", "1", 1}, {"2", "2", 0}, {"-1", "0", -1}, {"0", "-1E-64", 1},
      {"-2", "-1", -1}, {"-1", "-2", 1}, {"0", "0", 0}, {"1E-64", "0", 1},
      {"1.000000001", "1", 1}, {"-1.000000001", "-1", -1}, {"9.999999999E62", "1E-64", 1},
      {"0.5", "5", -1}, {"1.234567891", "1.234567892", -1},
  };
  for (const auto& [a, b, want] : cases) {
    Put(kRealA, a);
    Put(kRealB, b);
    EXPECT_EQ(vm.Call("RealCompare", {kRealA, kRealB}),
              std::vector<uint16_t>{static_cast<uint16_t>(want)}) << a << " " << b;
  }
}

TEST_F(RealTest, FloorIsExact) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"3.7", "3"}, {"-3.7", "-4"}, {"0.5", "0"}, {"-0.0001", "-1"}, {"0", "0"},
      {"-9.5", "-10"}, {"-99.01", "-100"}, {"7", "7"}, {"-7", "-7"},
      {"1234567890", "1234567890"}, {"-123456789.1", "-123456790"}, {"-999999999.9", "-1000000000"},
      {"1E20", "1E20"}, {"-1.5E-60", "-1"},
  };
  for (const auto& [a, want] : cases) EXPECT_EQ(Unary("RealFloor", a), Canon(want)) << a;
}

TEST_F(RealTest, IntegerConversions) {
  // The cast passes a negative number as its two's complement cell: -5 goes in as 0xFFFB.
  for (int n : {0, 1, -1, 10, 100, 12345, -5, 32767, -32768, 20000, -10000, 7}) {
    vm.Call("RealFromInt", {static_cast<uint16_t>(n), kRealR});
    EXPECT_EQ(Get(kRealR), Canon(std::to_string(n))) << n;
  }
  // RealToInt leaves the integer and then the ok flag on top. It demands an exact integer from
  // -32768 to 32767, so 3.5 is refused, and so is 32768 while -32768 is accepted. In the failing
  // rows the third member is only a filler.
  const std::vector<std::tuple<const char*, bool, int16_t>> to_int = {
      {"0", true, 0},       {"32767", true, 32767}, {"-32768", true, -32768},
      {"32768", false, 0},  {"-32769", false, 0},   {"3.5", false, 0},
      {"99999", false, 0},  {"1E10", false, 0},     {"0.5", false, 0},
      {"-12", true, -12},   {"32760", true, 32760}, {"-32760", true, -32760},
      {"40000", false, 0},
      // Six and seven digits whose first five sum past 32767: the running sum wraps.
      {"327690", false, 0}, {"-327691", false, 0}, {"3276999", false, 0}, {"-32769", false, 0},
      {"32769", false, 0},  {"327680", false, 0},
  };
  for (const auto& [a, ok, n] : to_int) {
    Put(kRealA, a);
    auto st = vm.Call("RealToInt", {kRealA});
    ASSERT_EQ(st.size(), 2u) << a;
    EXPECT_EQ(st[1], ok ? 1 : 0) << a;
    // The integer is compared only on success; its value after a failure is not part of what is
    // tested.
    if (ok) {
      EXPECT_EQ(static_cast<int16_t>(st[0]), n) << a;
    }
  }
  // Near integers: within relative 1E-8 of an integer that fits.
  const std::vector<std::tuple<const char*, bool, int16_t>> near = {
      {"2.00000001", true, 2},  {"1.99999999", true, 2}, {"2.0000001", false, 0},
      {"-3.000000001", true, -3}, {"32767.0001", true, 32767}, {"32768", false, 0},
      {"1E-9", true, 0}, {"0.5", false, 0}, {"-32768", true, -32768}, {"1E20", false, 0},
  };
  // 2.00000001 is off by 1E-8, which is 5E-9 of 2, and is accepted; 2.0000001 is off by 5E-8 of 2
  // and is refused. 32767.0001 passes because its distance is only about 3E-9 of its size.
  for (const auto& [a, ok, n] : near) {
    Put(kRealA, a);
    auto st = vm.Call("RealToIntNear", {kRealA});
    ASSERT_EQ(st.size(), 2u) << a;
    EXPECT_EQ(st[1], ok ? 1 : 0) << a;
    if (ok) {
      EXPECT_EQ(static_cast<int16_t>(st[0]), n) << a;
    }
  }
}

TEST_F(RealTest, TolerantCompareAndFloor) {
  const std::vector<std::tuple<const char*, const char*, const char*, int16_t>> cmp = {
      {"1", "1.00000001", "1E-7", 0},     {"100", "100.00001", "1E-7", 0},
      {"100", "100.00002", "1E-7", -1},   {"0", "1E-20", "1E-7", -1},
      {"0", "1E-20", "1E-5", -1},         {"0", "1E-20", "0", -1},
      {"1E-20", "0", "1E-5", 1},          {"-1", "1", "1E-5", -1},
      {"2", "1", "1E-7", 1},              {"-2", "-2.0000001", "1E-7", 0},
      {"5", "5", "0", 0},                 {"1", "1.000000001", "0", -1},
  };
  // The tolerance is relative to the operands. For 100 and 1E-7 it allows about 1E-5, so 100.00001
  // counts as equal and 100.00002 does not. Against zero no tolerance in the table helps: 1E-5 of
  // 1E-20 is far less than the difference of 1E-20.
  for (const auto& [a, b, t, want] : cmp) {
    Put(kRealA, a);
    Put(kRealB, b);
    Put(kRealT, t);
    EXPECT_EQ(vm.Call("TolerantCompare", {kRealA, kRealB, kRealT}),
              std::vector<uint16_t>{static_cast<uint16_t>(want)}) << a << " " << b << " " << t;
  }
  const std::vector<std::tuple<const char*, const char*, const char*, bool>> floor = {
      {"2.9999999", "1E-7", "3", true},   {"2.999999", "1E-7", "2", false},
      {"-1E-8", "1E-7", "0", true},       {"2.999999999", "0", "2", false},
      {"-2.5", "1E-7", "-3", false},      {"2.5", "1E-7", "2", false},
      {"-3", "1E-7", "-3", true},         {"0", "1E-7", "0", true},
      {"-0.4", "1E-7", "-1", false},      {"1E20", "1E-7", "1E20", true},
  };
  // The flag tells whether the operand counted as an integer. 2.9999999 lies 1E-7 below 3, within
  // tolerance, and gives 3 with flag 1; 2.999999 lies 1E-6 below and gets the ordinary floor 2
  // with flag 0.
  for (const auto& [a, t, want, flag] : floor) {
    Put(kRealA, a);
    Put(kRealT, t);
    EXPECT_EQ(vm.Call("TolerantFloor", {kRealA, kRealT, kRealR}),
              std::vector<uint16_t>{static_cast<uint16_t>(flag)}) << a;
    EXPECT_EQ(Get(kRealR), Canon(want)) << a << " " << t;
  }
}

TEST_F(RealTest, RoundAndShiftTheUnpackedForm) {
  const uint16_t u = 0x7E40;
  // RealRound and RealShift change the work area in place, so each case unpacks its operand afresh
  // before the call.
  auto unpack = [&](const char* a) { Put(kRealA, a); vm.Call("RealUnpack", {kRealA, u}); };
  auto pack = [&] { vm.Call("RealPack", {u, kRealR}); return Get(kRealR); };
  // A k of zero or more keeps k decimal places (12.345 with 2 gives 12.35); a negative k keeps -k
  // significant digits (1.234567891 with -7 gives 1.234568). A half rounds away from zero, so -2.5
  // with 0 gives -3.
  struct Case { const char* a; int k; uint16_t ok; const char* want; };
  const std::vector<Case> round = {
      {"9.999999999E62", -7, 0, "9.999999E62"},  // saturates instead of overflowing
      {"1.234567891", -7, 1, "1.234568"},
      {"1.234567491", -7, 1, "1.234567"},
      {"9.9999995", -7, 1, "10"},
      {"-2.5", 0, 1, "-3"},
      {"0.6", 0, 1, "1"},
      {"0.4", 0, 1, "0"},
      {"0.06", 0, 1, "0"},
      {"12.345", 2, 1, "12.35"},
      {"12.344", 2, 1, "12.34"},
      {"1234567.891", 5, 1, "1234567.891"},  // ten digits kept: unchanged
      {"0.00995", 2, 1, "0.01"},
      {"0", -3, 1, "0"},
      {"-1.5E-20", 2, 1, "0"},  // far below the last kept place: zero, without its sign
  };
  for (const auto& c : round) {
    unpack(c.a);
    EXPECT_EQ(vm.Call("RealRound", {u, static_cast<uint16_t>(c.k)}), std::vector<uint16_t>{c.ok}) << c.a;
    // The value is checked after a failure too: the saturated first row must still pack to
    // 9.999999E62.
    EXPECT_EQ(pack(), Canon(c.want)) << c.a << " " << c.k;
  }
  // Shifting moves the eleven digit places and changes the exponent by k; the value stays
  // but for the digits that fall off.
  struct Shift { const char* a; int k; uint16_t ok; int e; std::vector<uint8_t> digits; };
  // A positive k moves digits towards the end and raises the exponent. 1.5 has exponent byte 65
  // and digits 1 5; shifted by 2 it has 67 and 0 0 1 5. A negative k drops leading digits, so -1
  // leaves only the 5 with exponent 64.
  const std::vector<Shift> shift = {
      {"1.5", 2, 1, 67, {0, 0, 1, 5, 0, 0, 0, 0, 0, 0, 0}},
      {"1.234567891", 3, 1, 68, {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},  // 9 and 1 pushed out
      {"1.234567891", 12, 1, 77, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"1.5", -1, 1, 64, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"1E-63", -1, 1, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"1E-63", -2, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // below the range: zero
      {"1E62", 1, 0, 127, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // above it: failure
      {"1E61", 1, 1, 127, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"0", 5, 1, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : shift) {
    unpack(c.a);
    EXPECT_EQ(vm.Call("RealShift", {u, static_cast<uint16_t>(c.k)}), std::vector<uint16_t>{c.ok}) << c.a;
    // The exponent must stay within 0 to 127. 1E62 already holds 127, so a shift by 1 fails and
    // leaves exponent and digits as they were.
    EXPECT_EQ(vm.Byte(u + 1), c.e) << c.a << " " << c.k;
    EXPECT_EQ(vm.Bytes(u + 2, 11), c.digits) << c.a << " " << c.k;
  }
  // Digits entering from the end are zeros; the guard digit takes part.
  unpack("1.234567891");
  // The guard digit is set by hand because unpacking writes a zero there. After the shift by -2
  // the leading 1 and 2 are gone and the 7 stands in the ninth place.
  vm.SetBytes(u + 12, {7});
  vm.Call("RealShift", {u, static_cast<uint16_t>(-2)});
  EXPECT_EQ(vm.Bytes(u + 2, 11), (std::vector<uint8_t>{3, 4, 5, 6, 7, 8, 9, 1, 7, 0, 0}));
}

TEST_F(RealTest, OneLineHelpers) {
  // The sum must be the all-zero form, since leftover sign or exponent bits would read as "bad:".
  EXPECT_EQ(Unary("RealInc", "-1"), "0");
  EXPECT_EQ(Unary("RealDec", "0.5"), Canon("-0.5"));
  EXPECT_EQ(Unary("RealOneMinus", "0.25"), Canon("0.75"));
  EXPECT_EQ(Unary("RealSquare", "-1.5"), Canon("2.25"));
  vm.Call("RealSetOne", {kRealR});
  EXPECT_EQ(Get(kRealR), Canon("1"));
  vm.Call("RealSetZero", {kRealR});
  EXPECT_EQ(GetBytes(kRealR), RealBytes{});
}

}  // namespace
}  // namespace qult::test
