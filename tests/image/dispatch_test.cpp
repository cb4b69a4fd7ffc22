// The dispatcher: argument analysis, the axis check, the signature check (valence,
// ranks, operands of operators), the working kinds and result kinds it chooses, and the
// tidying of results.
#include <string>
#include <vector>

#include "tests/image/primitive_fixture.h"

namespace qult::test {
namespace {

class DispatchTest : public PrimitiveTest {
 protected:
  // Analysis and signature check alone: "left-kind right-kind result-kind", or the
  // error. Kinds are element sizes (0 bit, 1 character, 2 integer, 6 real).
  std::string Kinds(const std::string& left, const std::string& fn, const std::string& right,
                    uint8_t op1 = 0, uint8_t op2 = 0) {
    uint16_t l = left.empty() ? 0 : Make(left);
    uint16_t r = Make(right);
    vm.mem[0x200] = fn.size() == 1 && fn[0] < 11 ? static_cast<uint8_t>(fn[0]) : Code(fn);
    vm.mem[0x201] = op1;
    vm.mem[0x202] = op2;
    vm.SetWord(vm.Addr("LeftArg"), l);
    vm.SetWord(vm.Addr("RightArg"), r);
    Do("AnalyseArguments");
    std::string out;
    if (Get("CheckSignature"))
      out = std::to_string(left.empty() ? -1 : vm.ByteAt("LeftWork")) + " " + std::to_string(vm.ByteAt("RightWork")) +
            " " + std::to_string(vm.ByteAt("ResultKind"));
    else
      out = ErrorName(Error());
    ClearError();
    if (l) Release(l);
    Release(r);
    return out;
  }
};

TEST_F(DispatchTest, AnalysisFillsTheArgumentRegisters) {
  uint16_t l = Make("2 3⍴1.5"), r = Make("'AB'");
  vm.mem[0x200] = '/';
  vm.mem[0x201] = '+';
  vm.SetWord(vm.Addr("LeftArg"), l);
  vm.SetWord(vm.Addr("RightArg"), r);
  Do("AnalyseArguments");
  EXPECT_EQ(vm.ByteAt("LeftSize"), 6);
  EXPECT_EQ(vm.ByteAt("LeftRank"), 2);
  EXPECT_EQ(vm.WordAt("LeftCount"), 6);
  EXPECT_EQ(vm.ByteAt("RightSize"), 1);
  EXPECT_EQ(vm.ByteAt("RightRank"), 1);
  EXPECT_EQ(vm.WordAt("RightCount"), 2);
  EXPECT_EQ(vm.ByteAt("ScalarIndex"), 2) << "an operator's index is its operand's: + is class 30";
  vm.SetWord(vm.Addr("LeftArg"), 0);
  vm.mem[0x200] = 0xB6;  // ×
  Do("AnalyseArguments");
  EXPECT_EQ(vm.ByteAt("LeftSize") + vm.ByteAt("LeftRank") + vm.WordAt("LeftCount"), 0) << "monadic: no left facts";
  EXPECT_EQ(vm.ByteAt("ScalarIndex"), 17);
  Release(l);
  Release(r);
}

TEST_F(DispatchTest, WorkingAndResultKindsFollowTheSignature) {
  struct Case {
    const char *left, *fn, *right;
    uint8_t op1, op2;
    const char* expect;
  };
  const Case cases[] = {
      {"1 2", "+", "1.5", 0, 0, "6 6 6"},        // class 9: both at the widest; code 4
      {"1 0", "+", "1 1", 0, 0, "2 2 2"},        // never narrower than integer
      {"'A'", "=", "1 2", 0, 0, "1 2 0"},        // class 4 with characters: own kinds
      {"1 0", "=", "2.5", 0, 0, "6 6 0"},        // class 4 without characters: the widest
      {"", "!", "3", 0, 0, "-1 6 6"},            // class 5: reals
      {"", "-", "1 0", 0, 0, "-1 2 2"},          // class 6, code 6
      {"", "×", "2.5", 0, 0, "-1 6 2"},          // signum starts integer
      {"", "~", "1 0", 0, 0, "-1 0 0"},
      {"2 2", "⍴", "'AB'", 0, 0, "2 1 1"},       // code 3: the right argument's kind
      {"1 0 1", "∨", "0 1 1", 0, 0, "0 0 0"},
      {"", "/", "1.5 2", '+', 0, "-1 6 6"},       // reduce: operand's right class and code
      {"", "\\", "1 0 1", 0xA5, 0, "-1 0 0"},     // scan by a logical function keeps the kind
      {"", "\\", "1 2 3", '<', 0, "-1 2 2"},
      {"'AB'", ".", "'AC'", '=', 0xB4, "1 1 0"},  // outer product ∘.=
      {"1 2", ".", "3 4", 0xB6, '+', "2 2 2"},     // inner product +.×
      {"0 1", "/", "2.5 3", 0, 0, "2 6 6"},       // compress
  };
  for (const Case& c : cases)
    EXPECT_EQ(Kinds(c.left, c.fn, c.right, c.op1, c.op2), c.expect) << c.left << " " << c.fn << " " << c.right;
}

TEST_F(DispatchTest, TheSignatureRejectsValencesRanksAndOperands) {
  struct Case {
    const char *left, *fn, *right;
    uint8_t op1, op2;
    const char* expect;
  };
  const Case cases[] = {
      {"", "<", "1", 0, 0, "SYNTAX ERROR"},        // no monadic <
      {"1", "~", "0", 0, 0, "SYNTAX ERROR"},       // no dyadic ~
      {"", "∘", "1", 0, 0, "SYNTAX ERROR"},
      {"", "↑", "1 2", 0, 0, "SYNTAX ERROR"},
      {"1", "⍋", "1 2", 0, 0, "SYNTAX ERROR"},
      {"", "⍋", "5", 0, 0, "RANK ERROR"},
      {"2 2⍴1", "⍴", "5", 0, 0, "RANK ERROR"},
      {"5", "⍳", "1", 0, 0, "RANK ERROR"},
      {"", "/", "1 0", '~', 0, "SYNTAX ERROR"},    // ~/
      {"", "/", "1 0", 0xB4, 0, "SYNTAX ERROR"},   // ∘/
      {"", "/", "1 0", ',', 0, "SYNTAX ERROR"},
      {"1 2", ".", "3 4", '~', '+', "SYNTAX ERROR"},  // +.~
      {"1 2", ".", "3 4", '+', '~', "SYNTAX ERROR"},  // ~.+
      {"", "\x01", "1 2", 0, 0, "RANK ERROR"},      // ⎕DL takes a scalar only
      {"1", "\x0A", "65", 0, 0, "2 2 0"},           // ⎕TX dyadic
      {"", "\x0A", "65", 0, 0, "SYNTAX ERROR"},     // ⎕TX monadic
      {"", "⍝", "1", 0, 0, "SYNTAX ERROR"},         // not a function at all
  };
  for (const Case& c : cases)
    EXPECT_EQ(Kinds(c.left, c.fn, c.right, c.op1, c.op2), c.expect) << c.left << " " << c.fn << " " << c.right;
}

TEST_F(DispatchTest, ElementsThatCannotTakeTheWorkingKindAreDomainErrors) {
  EXPECT_EQ(Run("'A'", "<", "'B'"), "DOMAIN ERROR");
  EXPECT_EQ(Run("2", "∧", "1"), "DOMAIN ERROR");
  EXPECT_EQ(Run("1.0", "∨", "0"), "b:1");
  EXPECT_EQ(Run("1 2", "+", "'AB'"), "DOMAIN ERROR");
  EXPECT_EQ(Run("", "÷", "'A'"), "DOMAIN ERROR");
}

TEST_F(DispatchTest, TheAxisMustLieWithinTheRank) {
  uint16_t m = Make("2 3⍴1");
  struct Case { uint16_t axis, room; bool ok; };
  const Case cases[] = {{0, 0, true}, {1, 0, true}, {2, 0, false}, {2, 1, true}, {0xFFFF, 0, false}, {0, 0xFFFF, false}};
  for (const Case& c : cases) {
    vm.mem[0x200] = '+';
    vm.SetWord(vm.Addr("LeftArg"), m);
    vm.SetWord(vm.Addr("RightArg"), m);
    vm.SetWord(vm.Addr("CallAxis"), c.axis);
    vm.SetWord(vm.Addr("AxisAllowance"), c.room);
    uint16_t r = New("ApplyPrimitive");
    EXPECT_EQ(r != 0, c.ok) << c.axis << " " << c.room;
    EXPECT_EQ(Error(), c.ok ? 0 : kAxis);
    ClearError();
    if (r) Release(r);
  }
  Release(m);
}

TEST_F(DispatchTest, EmptyNumericResultsAreBoolean) {
  uint16_t e = Make("0⍴2.5");
  uint16_t r = ApplyOn('+', e, e);
  ASSERT_NE(r, 0);
  EXPECT_EQ(Width(r), 0);
  EXPECT_EQ(Shape(r), std::vector<uint16_t>{0});
  Release(r);
  Release(e);
}

TEST_F(DispatchTest, AnInterruptSeenAfterTheRoutineDiscardsItsResult) {
  uint16_t a = Make("1 2 3");
  vm.mem[vm.Addr("IntLevel")] = 0;  // an interrupt already pending
  EXPECT_EQ(ApplyOn('-', 0, a), 0);
  Release(a);
}

TEST_F(DispatchTest, FormatGoesToTheNumberFormatter) {
  EXPECT_EQ(Run("⍕", "12 ¯3.5"), "'12 ¯3.5'");
  EXPECT_EQ(Run("6 1", "⍕", "2.25"), "'   2.3'");
}

TEST_F(DispatchTest, SystemFunctionsCheckTheirOwnArguments) {
  uint16_t r = Make("5");
  EXPECT_EQ(Outcome(ApplyOn(9, r, r)), "DOMAIN ERROR") << "⎕MC names that are numbers";
  Release(r);
}

}  // namespace
}  // namespace qult::test
