// Scalar functions through ApplyPrimitive: both drivers, scalar extension, widening, the
// integer and real kernels, the numerical algorithms digit for digit, and the random
// generator. Reals are compared at ten digits, as with ⎕PP←10.
#include <gmpxx.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/image/primitive_fixture.h"

namespace qult::test {
namespace {

// Runs APL scalar functions in the image and compares the outcome, as text, with tables or with
// values computed outside it. A table row gives the argument and function texts to Run, which
// returns a kind letter (b for bits, i for integers, r for reals) with the elements, or an error
// name. Tests that need finer control build arguments with Make, call into the image directly, and
// release what they made. The last two tests parse real results and compare them with the C
// library and with high-precision GMP sums, within tolerances.
struct Case {
  const char* left;  // "" for a monadic call
  const char* fn;
  const char* right;
  const char* expect;  // kind letter and elements (see PrimitiveTest::Text), or an error
};

// APL number text as C number text: high minus to minus.
std::string Decimal2Plain(const std::string& t) {
  std::string s;
  for (size_t k = 0; k < t.size(); ++k) {
    // The high minus takes two bytes in UTF-8, so two bytes are compared and the extra step skips
    // the second one; other bytes are copied singly. It is replaced in exponents too: "7E¯40"
    // becomes "7E-40", which std::stold can read.
    if (t.compare(k, 2, "¯") == 0) { s += '-'; ++k; } else s += t[k];
  }
  return s;
}

class ScalarTest : public PrimitiveTest {
 protected:
  // A mismatch does not stop the table, so one run shows all failing rows, each with its
  // expression.
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(Run(c.left, c.fn, c.right), c.expect) << c.left << " " << c.fn << " " << c.right;
  }
};

// The kind follows from the 16-bit range and from the argument kinds. ¯128×256 is ¯32768 and still
// fits, while 300×300 is 90000 and becomes real. 40000-39999 stays real although 1 would fit,
// because real arguments are not narrowed. A quotient stays integer only when it is exact: 10÷2
// gives i:5 and 7÷2 gives r:3.5. The residue takes the sign of its left argument, so 3∣¯1 is 2 and
// ¯3∣5 is ¯1.
TEST_F(ScalarTest, IntegerArithmeticStaysIntegerUntilItOverflows) {
  Check({
      {"1 2 3", "+", "10 20 30", "i:11 22 33"},
      {"32767", "+", "1", "r:32768"},
      {"¯32768", "+", "¯1", "r:¯32769"},
      {"¯32768", "+", "32767", "i:¯1"},
      {"40000", "-", "39999", "r:1"},
      {"¯32768", "-", "1", "r:¯32769"},
      {"5", "-", "¯32768", "r:32773"},
      {"300", "×", "300", "r:90000"},
      {"¯128", "×", "256", "i:¯32768"},
      {"10", "÷", "2", "i:5"},
      {"7", "÷", "2", "r:3.5"},
      {"¯7", "÷", "2", "r:¯3.5"},
      {"0", "÷", "0", "i:1"},
      {"5", "÷", "0", "DOMAIN ERROR"},
      {"¯32768", "÷", "¯1", "r:32768"},
      {"2.5", "×", "2", "r:5"},
      {"3 ¯3 0", "∣", "¯1 5 5", "i:2 ¯1 5"},
      {"¯3", "∣", "5", "i:¯1"},
      {"3", "∣", "1E10", "r:0"},
      {"0.1", "∣", "0.3", "r:0"},
      {"1E20", "∣", "1", "r:0"},
      {"¯32768", "∣", "5", "r:¯32763"},
      {"3 1", "⌊", "2 4", "i:2 1"},
      {"3 1", "⌈", "2 4", "i:3 4"},
      {"2.5 1", "⌊", "2.5000001 0.5", "r:2.5 0.5"},
  });
}

// The executor takes two bit or integer scalars under a function that works on them as
// integers at once (QuickScalar): what it makes must be what the driver makes, kind and
// value, and every case it leaves (overflow, domain failures) must be left to the driver.
TEST_F(ScalarTest, TwoScalarsTakenAtOnceGiveWhatTheDriverGives) {
  const char* fns[] = {"+", "-", "×", "÷", "*", "∣", "⌊", "⌈", "<", "≤", "=", "≥", ">", "≠",
                       "∧", "∨", "⍱", "⍲", "!", "○", "⍟"};
  // The values include both ends of the 16-bit range, to provoke overflow. 2.5 is a real and ,3 a
  // one-element vector, so they fall outside the case of two bit or integer scalars.
  const char* values[] = {"0", "1", "2", "¯7", "300", "¯32768", "32767", "2.5", ",3"};
  int taken = 0;
  for (const char* fn : fns)
    for (const char* l : values)
      for (const char* r : values) {
        // The expected text comes from the ordinary path first; the arguments for the direct call
        // are then made separately and placed in LeftArg and RightArg.
        std::string driver = Run(l, fn, r);
        uint16_t a = Make(l), b = Make(r);
        vm.mem[0x200] = Code(fn);
        vm.mem[0x201] = vm.mem[0x202] = 0;
        vm.SetWord(vm.Addr("LeftArg"), a);
        vm.SetWord(vm.Addr("RightArg"), b);
        std::vector<uint16_t> out = vm.Call("QuickScalar");
        // Two cells come back: the result, and above it a flag that says whether the case was
        // taken.
        ASSERT_EQ(out.size(), 2u);
        if (out[1]) {
          ++taken;
          // The result is held while its text is compared and released afterwards. A result of 0
          // is no array, so there is nothing to hold or release.
          if (out[0]) held.push_back(out[0]);
          EXPECT_EQ(Outcome(out[0]), driver) << l << " " << fn << " " << r;
          if (out[0]) Release(out[0]);
        } else {
          // Leaving a case must have no effect that the driver would notice: no result and no
          // error.
          EXPECT_EQ(out[0], 0);
          EXPECT_EQ(Error(), 0) << "a case left to the driver latches nothing";
        }
        Release(a);
        Release(b);
      }
  // Without this count the loop would also pass if QuickScalar declined everything. The grid has
  // 21 × 9 × 9 = 1701 cases.
  EXPECT_GT(taken, 400) << "two small integers under + - × and the comparisons are taken";
}

// Integer powers stay integer while they fit: ¯2*15 is ¯32768 and keeps kind i, but 2*15 is 32768
// and becomes real. The expected digits are those of the image's own algorithm. *1 is listed as
// 2.718281813, although e begins 2.718281828, so a change in the method of computing shows here
// even if it is more accurate.
TEST_F(ScalarTest, Powers) {
  Check({
      {"2", "*", "0.5", "r:1.414213563"},
      {"0", "*", "0", "i:1"},
      {"0 0", "*", "3 0", "i:0 1"},
      {"0", "*", "¯1", "DOMAIN ERROR"},
      {"¯2", "*", "2", "i:4"},
      {"¯1 ¯1", "*", "3 4", "i:¯1 1"},
      {"2", "*", "15", "r:32768"},
      {"¯2", "*", "15", "i:¯32768"},
      {"2", "*", "¯1", "r:0.5"},
      {"2", "*", "¯20", "r:9.536743164E¯7"},
      {"¯8", "*", "0.3333333333", "DOMAIN ERROR"},
      {"10", "*", "¯100", "DOMAIN ERROR"},
      {"0.1", "*", "100", "r:0"},
      {"4", "*", "¯0.5", "r:0.5"},
      {"0", "*", "0.5", "r:0"},
      {"0", "*", "¯0.5", "DOMAIN ERROR"},
      {"", "*", "1", "r:2.718281813"},
      {"", "*", "¯1000", "r:0"},
      {"", "*", "1000", "DOMAIN ERROR"},
  });
}

// Large arguments test results that fit although a plain formula would pass through values that do
// not. 7○200 is 1, yet the hyperbolic sine of 200 is about 3.6E86, beyond the largest real; 4○1E40
// is 1E40, yet the square 1E80 is out of range. The left argument must be an integer from ¯7 to 7,
// so 8 and 1.5 are refused.
TEST_F(ScalarTest, LogarithmsAndCircleFunctions) {
  Check({
      {"", "⍟", "2", "r:0.6931471806"},
      {"", "⍟", "0.5", "r:¯0.6931472087"},
      {"", "⍟", "0", "DOMAIN ERROR"},
      {"", "⍟", "¯1", "DOMAIN ERROR"},
      {"1", "⍟", "1", "r:1"},
      {"10", "⍟", "1000", "r:3"},
      {"1", "○", "1", "r:0.8414709798"},
      {"2", "○", "1", "r:0.5403023072"},
      {"3", "○", "1", "r:1.557407718"},
      {"¯3", "○", "1", "r:0.7853981635"},
      {"5", "○", "1", "r:1.175201185"},
      {"¯1", "○", "0.5", "r:0.5235988121"},
      {"¯1", "○", "¯0.5", "r:¯0.5235988121"},
      {"¯1", "○", "1", "r:1.570796327"},
      {"¯7", "○", "1", "DOMAIN ERROR"},
      {"0", "○", "2", "DOMAIN ERROR"},
      {"8", "○", "1", "DOMAIN ERROR"},
      {"1.5", "○", "1", "DOMAIN ERROR"},
      {"7", "○", "200", "r:1"},
      {"7", "○", "¯200", "r:¯1"},
      {"4", "○", "1E40", "r:1E40"},
      {"¯4", "○", "1E40", "r:1E40"},
      {"", "○", "1", "r:3.141592654"},
  });
}

// !40 is about 8.2E47 and fits; !50 is about 3E64, above the largest real of 9.999999999E62, and
// fails. Negative right arguments follow the falling product: 2!¯3 is (¯3 × ¯4) ÷ 2 = 6.
TEST_F(ScalarTest, FactorialAndBinomial) {
  Check({
      {"", "!", "0.5", "r:0.8862269959"},
      {"", "!", "20", "r:2.432902008E18"},
      {"", "!", "40", "r:8.15915283E47"},
      {"", "!", "5 0", "r:120 1"},
      {"", "!", "50", "DOMAIN ERROR"},
      {"", "!", "¯1", "DOMAIN ERROR"},
      {"2", "!", "5", "r:10"},
      {"2", "!", "¯3", "r:6"},
      {"¯3", "!", "¯2", "r:¯2"},
      {"30", "!", "60", "r:0"},
      {"2", "!", "50", "DOMAIN ERROR"},
      {"3", "!", "2", "r:0"},
      {"¯2", "!", "3", "r:0"},
      {"1", "!", "¯2", "r:¯2"},
      {"0.5", "!", "¯2", "DOMAIN ERROR"},
  });
}

// 3.0000001 differs from 3 by about 3.3E-8 of its size and counts as equal; 3.000001 differs by
// ten times that and does not. A character may be tested for equality with a number and is simply
// unequal, but ordering characters is an error. The logical functions accept a real near 0 or 1 as
// a bit, so 1.000000001 passes and 0.5 does not.
TEST_F(ScalarTest, ComparisonsAreTolerantOnRealsAndExactOnIntegers) {
  Check({
      {"3", "=", "3.0000001", "b:1"},
      {"3", "=", "3.000001", "b:0"},
      {"1 2 3", "<", "2 2 2", "b:1 0 0"},
      {"1 2 3", "≤", "2 2 2", "b:1 1 0"},
      {"1 2 3", "≥", "2 2 2", "b:0 1 1"},
      {"1 2 3", ">", "2 2 2", "b:0 0 1"},
      {"1 2 3", "≠", "2 2 2", "b:1 0 1"},
      {"0", "=", "1E¯20", "b:0"},
      {"'A'", "=", "65", "b:0"},
      {"'A'", "≠", "65", "b:1"},
      {"'AB'", "=", "'AC'", "b:1 0"},
      {"'A'", "<", "'B'", "DOMAIN ERROR"},
      {"1 1 0 0", "∨", "1 0 1 0", "b:1 1 1 0"},
      {"1 1 0 0", "∧", "1 0 1 0", "b:1 0 0 0"},
      {"1 1 0 0", "⍱", "1 0 1 0", "b:0 0 0 1"},
      {"1 1 0 0", "⍲", "1 0 1 0", "b:0 1 1 1"},
      {"1.000000001", "∧", "1", "b:1"},
      {"2", "∧", "1", "DOMAIN ERROR"},
      {"0.5", "∧", "1", "DOMAIN ERROR"},
  });
}

// One element can decide the kind of the whole result: negating ¯32768 gives 32768, so ¯3 beside
// it becomes real as well. In the same way 1E10 keeps its floor vector real. Floor and ceiling are
// tolerant, so 2.9999999 gives 3 and 2.0000001 gives 2.
TEST_F(ScalarTest, MonadicKernels) {
  Check({
      {"", "-", "3 ¯32768", "r:¯3 32768"},
      {"", "-", "1 0", "i:¯1 0"},
      {"", "+", "2.5", "r:2.5"},
      {"", "×", "¯2 0 7", "i:¯1 0 1"},
      {"", "×", "¯0.5", "i:¯1"},
      {"", "∣", "¯2 3", "i:2 3"},
      {"", "∣", "¯2.5", "r:2.5"},
      {"", "÷", "4", "r:0.25"},
      {"", "÷", "0", "DOMAIN ERROR"},
      {"", "⌊", "2.9999999 2.999999 ¯0.5", "i:3 2 ¯1"},
      {"", "⌈", "2.0000001 2.5 ¯0.5", "i:2 3 0"},
      {"", "⌊", "1E10 2.5", "r:1E10 2"},
      {"", "~", "1 0 1", "b:0 1 0"},
      {"", "~", "2", "DOMAIN ERROR"},
      {"", "-", "'A'", "DOMAIN ERROR"},
  });
}

// When both arguments have one element, the result takes the shape of higher rank in either order.
// Rank is compared before length: a 2 by 2 matrix and a four-element vector give RANK ERROR
// although their counts agree. With an empty argument no element reaches the kernel, so 'A'+0⍴5 is
// an empty result and no DOMAIN ERROR.
TEST_F(ScalarTest, OneElementArraysExtendWhateverTheirRank) {
  Check({
      {"1 1⍴5", "+", "1 2 3", "i:6 7 8"},
      {"1 1 1⍴5", "+", "1 2", "i:6 7"},
      {"1 2", "+", ",3", "i:4 5"},
      {",3", "+", "1 1⍴4", "1 1⍴i:7"},
      {"1 1⍴4", "+", ",3", "1 1⍴i:7"},
      {"2 2⍴1 2 3 4", "×", "10", "2 2⍴i:10 20 30 40"},
      {"1 2", "+", "1 2 3", "LENGTH ERROR"},
      {"2 2⍴1", "+", "1 2 3 4", "RANK ERROR"},
      {"2 3⍴1", "+", "3 2⍴1", "LENGTH ERROR"},
      {"'A'", "+", "0⍴5", "b:"},
      {"0⍴5", "÷", "0⍴5", "b:"},
  });
}

// In the first row 2 fits an integer, and only then does 32768 call for reals. The 2 already made
// must survive the change of kind, and the 6 after it must be stored in the new kind.
TEST_F(ScalarTest, TheResultWidensAsItsValuesNeedAndKeepsWhatWasStored) {
  Check({
      {"1 32767 5", "+", "1", "r:2 32768 6"},
      {"4 7 10", "÷", "2", "r:2 3.5 5"},
      {"", "⌊", "1.5 1E10 2.5", "r:1 1E10 2"},
  });
}

// In "6 0" the bad element comes second, after one that could be rolled, so the link must hold its
// old value even when the failure shows up late.
TEST_F(ScalarTest, RollFollowsTheRandomLinkAndAFailureLeavesIt) {
  EXPECT_EQ(Run("?", "6 6 6"), "i:2 2 2");
  EXPECT_EQ(vm.WordAt("RandomLink"), 9201);
  EXPECT_EQ(Run("?", "6 0"), "DOMAIN ERROR");
  EXPECT_EQ(vm.WordAt("RandomLink"), 9201) << "a failing roll consumes no numbers";
  // With the index origin at 0 the range of a roll starts at 0, so these results are one lower
  // than the 2 2 2 above.
  vm.mem[vm.Addr("QuadIO")] = 0;
  vm.SetWord(vm.Addr("RandomLink"), 0);
  EXPECT_EQ(Run("?", "6 6 6"), "i:1 1 1");
  // The roll just made moved the link, so it is set to 0 again to make the next draw predictable.
  vm.SetWord(vm.Addr("RandomLink"), 0);
  EXPECT_EQ(Run("?", "1E10"), "r:2112248100") << "two draws of four digits scale a real";
  EXPECT_EQ(Run("?", "1E10 2.5"), "DOMAIN ERROR");
}

TEST_F(ScalarTest, AnInterruptStopsTheLoopAndDiscardsThePartialResult) {
  uint16_t a = Make("1000⍴1.5");
  vm.mem[vm.Addr("IntLevel")] = 1;  // one Escape seen already
  // The thousand elements keep the loop running well past the twentieth poll. The limit of 30
  // below leaves a little room for polls outside the loop.
  vm.host.interrupt_after = 20;
  // The call is made directly so that the returned cell can be examined: 0 means that no partial
  // array was handed out. The array a serves as both arguments and is released once at the end.
  uint16_t r = ApplyOn('+', a, a);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Error(), kInterrupt);
  EXPECT_LT(vm.host.polls, 30) << "the loop stops at the poll that saw the interrupt";
  ClearError();
  Release(a);
}

// The algorithms against the mathematical functions: every circle function, exp, ln,
// power and gamma agree with the C library to within the accuracy of their polynomials
// (a few units in the seventh digit; less near the cancellations of ln near 1).
TEST_F(ScalarTest, ElementaryFunctionsAgreeWithTheirMathematicalValues) {
  using F = long double (*)(long double);
  // Each argument text goes to the image as it stands and to the C function after Decimal2Plain,
  // so both sides start from the same decimal. The factorial is compared with tgammal(x + 1),
  // since !x is the gamma function at x + 1.
  struct Fn {
    const char* sel;  // left argument of ○, or "" with name for the monadic functions
    const char* name;
    F f;
    std::vector<const char*> args;
  };
  const std::vector<Fn> fns = {
      {"0", "○", [](long double x) { return sqrtl(1 - x * x); }, {"0", "0.3", "¯0.9", "1"}},
      {"1", "○", [](long double x) { return sinl(x); }, {"0.1", "¯2", "3.1", "10", "¯100.5", "0.05"}},
      {"2", "○", [](long double x) { return cosl(x); }, {"0", "0.7", "¯2.5", "7", "50"}},
      {"3", "○", [](long double x) { return tanl(x); }, {"0.2", "¯1", "1.5", "4", "¯20"}},
      {"4", "○", [](long double x) { return sqrtl(1 + x * x); }, {"0", "0.5", "¯3", "1E5"}},
      {"5", "○", [](long double x) { return sinhl(x); }, {"0.5", "¯2", "10", "¯0.001"}},
      {"6", "○", [](long double x) { return coshl(x); }, {"0", "0.5", "¯2", "10"}},
      {"7", "○", [](long double x) { return tanhl(x); }, {"0.5", "¯2", "10", "0.01"}},
      {"¯1", "○", [](long double x) { return asinl(x); }, {"0", "0.2", "¯0.7", "0.99"}},
      {"¯2", "○", [](long double x) { return acosl(x); }, {"0", "0.2", "¯0.7", "0.99", "1", "¯1"}},
      {"¯3", "○", [](long double x) { return atanl(x); }, {"0", "0.5", "¯2", "100", "1"}},
      {"¯4", "○", [](long double x) { return sqrtl(x * x - 1); }, {"1", "1.5", "¯3", "1E5"}},
      {"¯5", "○", [](long double x) { return asinhl(x); }, {"0.5", "¯2", "100", "1E60", "6E62"}},
      {"¯6", "○", [](long double x) { return acoshl(x); }, {"1", "1.5", "100"}},
      {"¯7", "○", [](long double x) { return atanhl(x); }, {"0", "0.5", "¯0.9", "0.3"}},
      {"", "*", [](long double x) { return expl(x); }, {"0", "0.5", "¯3", "20", "140", "¯140"}},
      {"", "⍟", [](long double x) { return logl(x); }, {"1", "1.5", "0.001", "3E20", "7E¯40"}},
      {"", "!", [](long double x) { return tgammal(x + 1); }, {"0.25", "3.5", "¯0.5", "¯2.5", "10.1"}},
      {"2.5", "*", [](long double x) { return powl(2.5L, x); }, {"0.3", "¯1.7", "12", "¯12"}},
  };
  for (const Fn& fn : fns) {
    for (const char* a : fn.args) {
      std::string got = Run(fn.sel, fn.name, a);
      long double x = std::stold(Decimal2Plain(a));
      long double want = fn.f(x);
      // An error name must stop the test here, because std::stold would throw on it.
      ASSERT_EQ(got.substr(0, 2), "r:") << fn.sel << fn.name << a << " gave " << got;
      long double have = std::stold(Decimal2Plain(got.substr(2)));
      // The tolerance is relative, 5E-7 of the expected value, but does not fall below 5E-10.
      // Without that lower bound an expected 0, as for 0○1, would allow no error at all.
      long double tol = 5e-7L * (fabsl(want) > 1e-3L ? fabsl(want) : 1e-3L);
      EXPECT_NEAR(static_cast<double>(have), static_cast<double>(want), static_cast<double>(tol))
          << fn.sel << fn.name << a;
    }
  }
}

// sin, cos and tan against an exact model: the argument reduced by 2π with a π of sixty
// digits, the series summed far beyond ten digits. Below 1E6 a result is right to the
// digits the image's reduction keeps (ten, less the integer digits of x × 2/π), within the
// accuracy of its polynomial; from 1E6 on the reduction keeps too few and the result is a
// DOMAIN ERROR.
TEST_F(ScalarTest, CircleFunctionsAreRightToTheDigitsTheirReductionKeeps) {
  // The precision of 320 bits, about 96 decimal digits, is given explicitly wherever a variable is
  // built, because an mpf_class keeps its own precision when it is assigned to.
  const mpf_class pi("3.141592653589793238462643383279502884197169399375105820974944592", 320);
  auto sine = [&](const mpf_class& x) {
    mpf_class turn(2 * pi, 320), r(x, 320), q(0, 320);
    // Rounding down also works for negative x and leaves r from 0 up to one turn: for ¯2.5 the
    // quotient is -1 and r is about 3.78. A small r keeps the series short and its cancellation
    // slight.
    q = floor(r / turn);
    r -= q * turn;
    mpf_class sum(0, 320), term(r, 320);
    for (int k = 1; k < 200; k += 2) {
      sum += term;
      // The term for k is r^k / k! with alternating sign, so the next odd term follows by
      // multiplying by -r² / ((k+1)(k+2)). The sum takes the term before it is advanced.
      term *= -r * r / ((k + 1) * (k + 2));
    }
    return sum;
  };
  for (const char* a : {"1", "¯2.5", "10", "123.456", "¯1000.5", "12345.678", "99999.9", "543210.9", "¯999999.5"}) {
    mpf_class x(Decimal2Plain(a), 320);
    // The cosine is the sine a quarter turn further on, so one series serves both.
    mpf_class s = sine(x), c = sine(x + pi / 2);
    long double quarter_turns = fabsl(std::stold(Decimal2Plain(a))) * 2 / 3.14159265358979L;
    // Counts the integer digits of x × 2/π, which the reduction loses from its ten. For 123.456
    // the product is about 78.6, so two digits go and the allowance below is 4 × 10^-8; for 1 it
    // is below 1 and none go.
    int int_digits = quarter_turns < 1 ? 0 : static_cast<int>(floorl(log10l(quarter_turns))) + 1;
    long double reduction = 4 * powl(10.0L, static_cast<long double>(int_digits - 10));
    // An error in the reduced argument grows by the slope of the function. For sine and cosine
    // that is at most 1; for the tangent it is 1 + tan², which becomes large near its poles.
    struct { const char* sel; mpf_class want; long double slope; } fns[] = {
        {"1", s, 1}, {"2", c, 1}, {"3", mpf_class(s / c, 320), 1 + s.get_d() * s.get_d() / (c.get_d() * c.get_d())},
    };
    for (auto& f : fns) {
      std::string got = Run(f.sel, "○", a);
      ASSERT_EQ(got.substr(0, 2), "r:") << f.sel << "○" << a << " gave " << got;
      long double have = std::stold(Decimal2Plain(got.substr(2)));
      long double want = f.want.get_d();
      // The polynomial's share is relative to the result, while the reduction's share is an
      // absolute error in the argument, so the two are added.
      long double tol = 5e-7L * (fabsl(want) > 1e-3L ? fabsl(want) : 1e-3L) + reduction * f.slope;
      EXPECT_NEAR(static_cast<double>(have), static_cast<double>(want), static_cast<double>(tol))
          << f.sel << "○" << a;
    }
  }
  // The limit applies to the magnitude: ¯999999.5 gives a result above, while 1E6 and ¯1E6 are
  // both refused.
  for (const char* a : {"1E6", "¯1E6", "1000000.1", "1E8", "1E10", "¯3E40"})
    for (const char* sel : {"1", "2", "3"}) EXPECT_EQ(Run(sel, "○", a), "DOMAIN ERROR") << sel << "○" << a;
}

}  // namespace
}  // namespace qult::test
