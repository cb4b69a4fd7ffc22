// Operators through the dispatcher: reduction, scan, inner and outer product, with the
// identities of empty reductions, the widening of integer results and the axis;
// compression and expansion; and the conversion of an axis in brackets. The heap checker
// runs after every test.
#include <string>
#include <vector>

#include "tests/image/structural_fixture.h"

namespace qult::test {
namespace {

// One case is one application, and the expected text carries the rank and kind as well as the
// values: "s:" marks a scalar, then b, i or r gives the element kind. So a 5 that comes back as a
// real, or as a one-element vector, fails. op2 and axis come last because few cases need them; a
// case that gives an axis but no op2 must write "" in between.
struct OpCase {
  const char* left;  // "" for a reduction or scan
  const char* fn;    // the operator symbol, or "." for a product
  const char* op;    // the operand (a product's right operand)
  const char* right;
  const char* expect;
  // For f.g this holds f and op holds g: "-" here with "×" in op is -.×, which on 1 2 3 and 4 5 6
  // gives 4-(10-18), or 12.
  const char* op2 = "";  // a product's left operand, or ∘
  // Counted from 0: axis 0 of a 2 3 matrix adds down the columns, 5 7 9, where the default for /
  // adds along the rows, 6 15.
  int axis = StructuralTest::kDefault;
};

class OperatorTest : public StructuralTest {
 protected:
  // A mismatch does not stop the loop, so one run reports every failing case, each with its
  // expression spelled out.
  void Check(const std::vector<OpCase>& cases) {
    for (const OpCase& c : cases)
      EXPECT_EQ(Apply(c.left, c.fn, c.right, c.axis, false, c.op, c.op2), c.expect)
          << c.left << " " << c.op2 << c.fn << c.op << "[" << c.axis << "] " << c.right;
  }
};

// Reduction works from the right: 1-(2-(3-4)) is ¯2. An intermediate value outside 16 bits makes
// the result real even if the final value would fit: in 1 32767 ¯1 ¯32768 the first sum is ¯32769,
// so the answer is the real ¯1. A single element is returned as it is without applying the
// function, which is why ,'A' stays a character.
TEST_F(OperatorTest, Reduction) {
  Check({
      {"", "/", "+", "5", "s:i:5"},
      {"", "/", "+", ",1", "s:b:1"},
      {"", "/", "+", "1 2 3 4", "s:i:10"},
      {"", "/", "-", "1 2 3 4", "s:i:¯2"},
      {"", "/", "÷", "2 3 4", "s:r:2.666666667"},
      {"", "/", "*", "2 3 2", "s:i:512"},
      {"", "/", "+", "32767 1", "s:r:32768"},
      {"", "/", "+", "1.5 2 ¯0.5", "s:r:3"},
      {"", "/", "∧", "1 1 0", "s:b:0"},
      {"", "/", "∨", "0 0 1", "s:b:1"},
      {"", "/", "<", "1 2 3", "s:b:0"},
      {"", "/", "⌈", "3 1 4 1 5", "s:i:5"},
      // integers straight through their kernel, and where a result leaves the integers
      {"", "/", "×", "300 300 1", "s:r:90000"},
      {"", "/", "+", "1 32767 ¯1 ¯32768", "s:r:¯1"},
      {"", "/", "⌊", "3 ¯7 4", "s:i:¯7"},
      {"", "/", "∣", "3 10 7", "s:i:1"},
      {"", "⌿", "-", "3 2⍴1 2 10 20 100 200", "i:91 182"},
      {"", "/", "=", "3 3 1", "s:b:0"},
      {"", "/", "+", "2 3⍴1 2 3 4 5 6", "i:6 15"},
      {"", "⌿", "+", "2 3⍴1 2 3 4 5 6", "i:5 7 9"},
      {"", "/", "+", "2 3⍴1 2 3 4 5 6", "i:5 7 9", "", 0},
      {"", "/", "+", "2 2 2⍴1 2 3 4 5 6 7 8", "2 2⍴i:4 6 12 14", "", 1},
      {"", "/", "=", "'AAB'", "s:b:0"},
      {"", "/", "≠", "'AB'", "s:b:1"},
      {"", "/", "=", ",'A'", "s:'A'"},
      {"", "/", "+", "'AB'", "DOMAIN ERROR"},
      {"", "/", "∧", "1 2", "DOMAIN ERROR"},
      {"", "/", "∨", "0 1 2", "DOMAIN ERROR"},
      {"", "/", "∧", "1 0.5", "DOMAIN ERROR"},
      {"", "/", "∧", "1 1.0", "s:b:1"},
      {"", "/", "!", "2 4", "s:r:6"},
      {"", "/", "~", "1 0", "SYNTAX ERROR"},
      {"", "/", "⍳", "1 0", "SYNTAX ERROR"},
  });
}

// The operand table's mark for the functions whose kernel is called on two integers at
// once must say what their signatures say: two integers are worked as integers.
TEST_F(OperatorTest, IntegerMarkAgreesWithTheSignatures) {
  // Both tables are walked with one index: FunctionRows from the entry of FN_EXCLAM, OperandTable
  // from its start. The 22 functions must therefore keep consecutive codes in the same order as
  // the table.
  const uint16_t rows = vm.Addr("FunctionRows") + vm.Addr("FN_EXCLAM"), table = vm.Addr("OperandTable");
  for (uint16_t i = 0; i < 22; ++i) {
    uint16_t row = vm.Call("SignatureRow", {vm.Byte(static_cast<uint16_t>(rows + i))}).back();
    // The high half of the row's fourth byte holds the kinds that WorkingKind chooses from.
    uint16_t kinds = vm.Byte(static_cast<uint16_t>(row + 3)) >> 4;
    // 2 is the width of an integer element, so this asks what two integer operands are worked as;
    // an answer of 2 means integers.
    bool ints = vm.Call("WorkingKind", {2, 2, kinds}).back() == 2;
    // Bit 16 is the mark. Comparing two truth values catches a mark that is missing as well as one
    // set wrongly.
    EXPECT_EQ((vm.Byte(static_cast<uint16_t>(table + i)) & 16) != 0, ints) << "class index " << i;
  }
}

// The identity, not the empty argument, decides the kind: 0⍴0 is made as bits, yet + gives an
// integer and ⌊ a real. With 2 0⍴5 each of the two rows yields one identity. With 0 2⍴5 the result
// itself has no elements, so no identity is needed and even ⍱, which fails on 0⍴0, succeeds.
TEST_F(OperatorTest, EmptyReductionsGiveTheIdentity) {
  Check({
      {"", "/", "+", "0⍴0", "s:i:0"},
      {"", "/", "×", "0⍴0", "s:i:1"},
      {"", "/", "⌊", "0⍴0", "s:r:9.999999999E62"},
      {"", "/", "⌈", "0⍴0", "s:r:¯9.999999999E62"},
      {"", "/", "!", "0⍴0", "s:r:1"},
      {"", "/", "∧", "0⍴0", "s:b:1"},
      {"", "/", "+", "2 0⍴5", "i:0 0"},
      {"", "/", "+", "0 2⍴5", "b:"},
      {"", "/", "⍱", "0 2⍴5", "b:"},
      {"", "/", "⍱", "0⍴0", "DOMAIN ERROR"},
      {"", "/", "○", "0⍴0", "DOMAIN ERROR"},
  });
}

// Each element is the reduction of the items up to it, again from the right: the third of -\1 2 3
// 4 is 1-(2-3), or 2. All elements share one kind, so the single 32768 in the middle of 32767
// 32768 32767 makes the whole result real. =\'AB' fails although =/'AB' works, since its result
// would mix the character 'A' with a bit.
TEST_F(OperatorTest, Scan) {
  Check({
      {"", "\\", "+", "1 2 3", "i:1 3 6"},
      {"", "\\", "-", "1 2 3 4", "i:1 ¯1 2 ¯2"},
      {"", "\\", "<", "0 0 1 0 1", "b:0 0 1 0 0"},
      {"", "\\", "÷", "1 2 4", "r:1 0.5 2"},
      {"", "\\", "∧", "1 1 0 1", "b:1 1 0 0"},
      {"", "\\", "=", "1 0 1", "b:1 0 0"},
      {"", "\\", "⌈", "3 1 4 1 5", "i:3 3 4 4 5"},
      {"", "\\", "+", "32767 1 ¯1", "r:32767 32768 32767"},
      {"", "⍀", "+", "2 2⍴32767 ¯32767 1 ¯1", "2 2⍴r:32767 ¯32767 32768 ¯32768"},
      {"", "\\", "⌊", "2 3⍴5 2 7 ¯4 0 ¯9", "2 3⍴i:5 2 2 ¯4 ¯4 ¯9"},
      {"", "\\", "+", "2 3⍴1 2 3 4 5 6", "2 3⍴i:1 3 6 4 9 15"},
      {"", "⍀", "+", "2 3⍴1 2 3 4 5 6", "2 3⍴i:1 2 3 5 7 9"},
      {"", "\\", "×", "2 3⍴1 2 3 4 5 6", "2 3⍴i:1 2 3 4 10 18", "", 0},
      {"", "\\", "+", "5", "s:i:5"},
      {"", "\\", "+", "0⍴0", "b:"},
      {"", "\\", "=", "'AB'", "DOMAIN ERROR"},
  });
}

// The last axis of the left and the first of the right are joined and drop out of the shape: 2 3
// with 3 4 5 gives 2 4 5. A joined axis of length 0 makes every item an empty reduction, hence the
// zeros of the 2 3 result and the DOMAIN ERROR for ⍱. An outer product joins the two shapes
// instead.
TEST_F(OperatorTest, InnerAndOuterProduct) {
  Check({
      {"5", ".", "×", "1 2 3", "s:i:30", "+"},
      {"1 2 3", ".", "+", "4", "s:i:18", "+"},
      {"2 2⍴1 2 3 4", ".", "×", "2 2⍴5 6 7 8", "2 2⍴i:19 22 43 50", "+"},
      {"1 3⍴1 2 3", ".", "×", "3 1⍴4 5 6", "1 1⍴i:12", "-"},
      {"1 2⍴200 300", ".", "×", "2 2⍴200 2 1 3", "1 2⍴r:40300 1300", "+"},
      {"1 2⍴32767 1", ".", "×", "2 1⍴1 1", "1 1⍴r:32768", "+"},
      {"1 2 3", ".", "×", "3 2⍴1 0 0 1 1 1", "i:4 5", "+"},
      {"2 3⍴1", ".", "×", "3 4 5⍴1", "2 4 5⍴i:3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3", "+"},
      {"'ABC'", ".", "=", "'ABC'", "s:b:1", "∧"},
      {"1 2", ".", "×", "0.5 3", "s:r:6.5", "+"},
      {"0⍴0", ".", "×", "0⍴0", "s:i:0", "+"},
      {"2 0⍴0", ".", "×", "0 3⍴0", "2 3⍴i:0 0 0 0 0 0", "+"},
      {"0⍴0", ".", "∧", "0⍴0", "DOMAIN ERROR", "⍱"},
      {"1 2 3", ".", "×", "1 2", "LENGTH ERROR", "+"},
      {"1 2", ".", "~", "3 4", "SYNTAX ERROR", "+"},
      {"1 2", ".", "+", "3 4 5", "2 3⍴i:4 5 6 5 6 7", "∘"},
      {"'AB'", ".", "=", "'AC'", "2 2⍴b:1 0 0 0", "∘"},
      {"5", ".", "×", "5", "s:i:25", "∘"},
      {"1 2", ".", "÷", "1 2", "2 2⍴r:1 0.5 2 1", "∘"},
      {"0⍴0", ".", "+", "1 2", "0 2⍴b:", "∘"},
      {"1 2", ".", "÷", "0 1", "DOMAIN ERROR", "∘"},
      // the operands' items take the working kinds of the function that combines them:
      // ! on reals, ∧ only on 0 and 1
      {"1 2 3", ".", "+", "1 2 3", "s:r:105", "!"},
      {"1 2 3", ".", "+", "1 2 3", "DOMAIN ERROR", "∧"},
      {"1 2 3", ".", "-", "1 2 3", "s:b:0", "∨"},
      {"1.5 2", ".", "×", "2 0.5", "s:r:3", "⌈"},
      {"3", ".", "×", "1.5 2", "s:r:6", "⌈"},
      {"1 2", ".", "!", "3 4", "2 2⍴r:3 4 3 6", "∘"},
      {"1 0", ".", "∧", "1 0", "2 2⍴b:1 0 0 0", "∘"},
      {"1 2", ".", "∧", "1 0", "DOMAIN ERROR", "∘"},
  });
}

// An empty operand with a left argument selects compression or expansion. Compression accepts
// repeat counts and extends a scalar on either side. Expansion takes only 0 and 1, and the number
// of ones must equal the length of the axis unless the right is a scalar; zeros are filled with 0
// or a blank.
TEST_F(OperatorTest, CompressionAndExpansion) {
  Check({
      {"1 0 1", "/", "", "1 2 3", "i:1 3"},
      {"2 0 1", "/", "", "1 2 3", "i:1 1 3"},
      {"2", "/", "", "1 2 3", "i:1 1 2 2 3 3"},
      {"1 0 1", "/", "", "5", "i:5 5"},
      {"1 0 1", "/", "", "1 0 1", "b:1 1"},
      {"1 0", "/", "", "'AB'", "'A'"},
      {"0 1", "/", "", "2 2⍴1 2 3 4", "2 1⍴i:2 4"},
      {"1 0", "⌿", "", "2 2⍴1 2 3 4", "1 2⍴i:1 2"},
      {"0 1", "/", "", "2 2⍴1 2 3 4", "1 2⍴i:3 4", "", 0},
      {"0 0", "/", "", "1 2", "b:"},
      {"¯1 0 1", "/", "", "1 2 3", "LIMIT ERROR"},
      {"1 0", "/", "", "1 2 3", "LENGTH ERROR"},
      {"1.5", "/", "", "1", "DOMAIN ERROR"},
      {"1 0 1 1", "\\", "", "1 2 3", "i:1 0 2 3"},
      {"1 0 1", "\\", "", "'AB'", "'A B'"},
      {"0 0", "\\", "", "0⍴0", "b:0 0"},
      {"1 0 1", "\\", "", "5", "i:5 0 5"},
      {"1 0 1", "⍀", "", "2 2⍴1 2 3 4", "3 2⍴i:1 2 0 0 3 4"},
      {"1 0 1", "\\", "", "2 2⍴1.5 2 3 4", "2 3⍴r:1.5 0 2 3 0 4"},
      {"2 1", "\\", "", "1 2", "DOMAIN ERROR"},
      {"1 1", "\\", "", "1 2 3", "LENGTH ERROR"},
  });
}

// Decode of 1 2 3 in 24 60 60 is 1×3600 + 2×60 + 3; the first base adds no weight. Encode works
// from the last base, and a base of 0 takes all that is left: 0 10 gives 12 3, but 10 0 gives 0
// 123. A negative number wraps, so ¯123 in 10 10 is 77.
TEST_F(OperatorTest, DecodeAndEncode) {
  Check({
      {"24 60 60", "⊥", "", "1 2 3", "s:i:3723"},
      {"1.5", "⊥", "", "1 2 3", "s:r:8.25"},
      {"2", "⊥", "", "1 0 1", "s:i:5"},
      {"10", "⊥", "", "0⍴0", "s:i:0"},
      {"10", "⊥", "", "2 3⍴1 2 3 4 5 6", "i:14 25 36"},
      {"2 2⍴2 2 10 10", "⊥", "", "1 1", "i:3 11"},
      {"1000", "⊥", "", "1 2 3", "s:r:1002003"},
      {"1 2 3", "⊥", "", "1 2", "LENGTH ERROR"},
      {"10", "⊥", "", "'AB'", "DOMAIN ERROR"},
      {"10 10 10", "⊤", "", "123", "i:1 2 3"},
      {"0 10", "⊤", "", "123", "i:12 3"},
      {"10 0", "⊤", "", "123", "i:0 123"},
      {"10 10", "⊤", "", "¯123", "i:7 7"},
      {"1.5 1", "⊤", "", "4.2", "r:1 0.2"},
      {"24 60 60", "⊤", "", "3723", "i:1 2 3"},
      {"2 2 2", "⊤", "", "5 6", "3 2⍴i:1 1 0 1 1 0"},
      {"2 2⍴10 2 10 2", "⊤", "", "5", "2 2⍴i:0 0 5 1"},
  });
}

// The axis in brackets: converted as the executor does it, then applied.
class AxisTest : public OperatorTest {
 protected:
  // Convert the axis value for fn applied to left and right: "axis allowance",
  // "invalid", the error latched, or (with apply) the outcome of the application.
  std::string Axis(const std::string& left, const std::string& fn, const std::string& right,
                   const std::string& axis, const std::string& op = "", bool apply = false) {
    uint16_t l = left.empty() ? 0 : Make(left), r = Make(right);
    // A list with one slot stands for the brackets; when axis is empty the slot stays unfilled,
    // which is the elided axis.
    uint16_t list = New("AllocateList", {1});
    if (!axis.empty()) {
      uint16_t a = Make(axis);
      Let(a);
      Put(list, 0, a);
    }
    // The call record must be complete before ConvertAxis runs, because the meaning of an axis
    // depends on it: 1.5 is a lamination for a dyadic comma, a SYNTAX ERROR for a monadic one and
    // invalid for ⌽.
    vm.mem[0x200] = Code(fn);
    vm.mem[0x201] = op.empty() ? 0 : Code(op);
    vm.SetWord(vm.Addr("LeftArg"), l);
    vm.SetWord(vm.Addr("RightArg"), r);
    Let(list);
    Do("ConvertAxis", {list});
    std::string out;
    if (Error()) {
      out = ErrorName(Error());
      // Cleared so that the next conversion in the same test does not find this error still
      // latched.
      ClearError();
    } else if (apply) {
      // ApplyPrimitive uses the CallAxis and AxisAllowance that ConvertAxis left. An unusable axis
      // is not filtered out first, so it shows up here as AXIS ERROR.
      uint16_t res = New("ApplyPrimitive");
      out = Show(res);
      if (res) Release(res);
    } else if (static_cast<int16_t>(vm.WordAt("AxisAllowance")) == -1) {
      out = "invalid";
    } else {
      out = std::to_string(vm.WordAt("CallAxis")) + " " + std::to_string(vm.WordAt("AxisAllowance"));
    }
    if (l) Release(l);
    Release(r);
    return out;
  }
};

TEST_F(AxisTest, Conversion) {
  EXPECT_EQ(Axis("", "/", "2 2⍴1", "1", "+"), "0 0");
  // Off by 1E¯9, near enough to 2 to count as the second axis.
  EXPECT_EQ(Axis("", "/", "2 2⍴1", "2.000000001", "+"), "1 0");
  EXPECT_EQ(Axis("", "/", "5", "1", "+"), "0 1") << "room for the axis of a scalar";
  // A fractional axis is rounded up, made zero-based and marked by adding 256: 1.5 becomes 2, then
  // 1, then 257. The same steps take 0.5 to 256.
  EXPECT_EQ(Axis("1 2", ",", "3 4", "1.5"), "257 257") << "a lamination";
  EXPECT_EQ(Axis("1 2", ",", "3 4", "1.2"), "257 257");
  EXPECT_EQ(Axis("1 2", "⍪", "3 4", "0.5"), "256 257");
  EXPECT_EQ(Axis("1 2", ",", "3 4", "¯0.5"), "invalid");
  EXPECT_EQ(Axis("", ",", "3 4", "1.5"), "SYNTAX ERROR");
  EXPECT_EQ(Axis("", "⌽", "3 4", "1.5"), "invalid");
  EXPECT_EQ(Axis("1", "+", "3 4", "1"), "SYNTAX ERROR");
  EXPECT_EQ(Axis("", "/", "3 4", "1 2", "+"), "invalid");
  EXPECT_EQ(Axis("", "/", "3 4", "'A'", "+"), "invalid");
  EXPECT_EQ(Axis("", "/", "3 4", "", "+"), "invalid") << "an elided axis";
  // From here on axes count from 0, so 1 now names the second axis and 0.5 gives 257 instead of
  // 256.
  vm.mem[vm.Addr("QuadIO")] = 0;
  EXPECT_EQ(Axis("", "/", "2 2⍴1", "1", "+"), "1 0");
  EXPECT_EQ(Axis("1 2", ",", "3 4", "0.5"), "257 257");
}

TEST_F(AxisTest, ConvertedAxesApplied) {
  EXPECT_EQ(Axis("", "/", "2 3⍴1 2 3 4 5 6", "1", "+", true), "i:5 7 9");
  EXPECT_EQ(Axis("", "/", "2 2⍴1", "0", "+", true), "AXIS ERROR");
  EXPECT_EQ(Axis("", "/", "2 2⍴1", "3", "+", true), "AXIS ERROR");
  EXPECT_EQ(Axis("1 2", ",", "3 4", "2", "", true), "AXIS ERROR");
  // The new axis goes in last, pairing 1 with 3 and 2 with 4.
  EXPECT_EQ(Axis("1 2", ",", "3 4", "1.5", "", true), "2 2⍴i:1 3 2 4");
  // This converts to 258, one past the last place where two vectors can be laminated.
  EXPECT_EQ(Axis("1 2", ",", "3 4", "2.5", "", true), "AXIS ERROR");
  EXPECT_EQ(Axis("", "⌽", "2 3⍴1 2 3 4 5 6", "1", "", true), "2 3⍴i:4 5 6 1 2 3");
}

TEST_F(OperatorTest, AnInterruptStopsALongReduction) {
  uint16_t r = Make("2000⍴1 2 3");
  vm.mem[vm.Addr("IntLevel")] = 1;
  vm.host.interrupt_after = 3;
  // Reset after the argument is built, so that the count covers the reduction alone.
  vm.host.polls = 0;
  EXPECT_EQ(Show(ApplyAxis(Code("/"), 0, r, kDefault, false, Code("+"))), "INTERRUPT");
  // With 2000 elements, a loop that noted the interrupt but ran on could poll far more often; the
  // bound leaves some room above the third poll.
  EXPECT_LT(vm.host.polls, 10) << "the reduction stops at once";
  Release(r);
}

}  // namespace
}  // namespace qult::test
