// Matrix inverse and matrix divide through the dispatcher: least-squares solutions
// checked against their exact values to nine digits, the shapes of the results, and
// the errors. The heap checker runs after every test.
#include <cmath>
#include <string>
#include <vector>

#include "tests/image/structural_fixture.h"

namespace qult::test {
namespace {

class MatrixTest : public StructuralTest {
 protected:
  // The result's shape and its elements as numbers, or the error's name in `error`.
  struct Numbers {
    std::vector<uint16_t> shape;
    std::vector<double> values;
    std::string error;
  };
  Numbers Solve(const std::string& left, const std::string& right) {
    uint16_t l = left.empty() ? 0 : Make(left), r = Make(right);
    uint16_t res = ApplyAxis(Code("⌹"), l, r, kDefault, false);
    Numbers n;
    if (!res) {
      n.error = ErrorName(Error());
      ClearError();
    } else {
      EXPECT_EQ(Width(res), 6) << "results are reals";
      n.shape = Shape(res);
      for (uint16_t k = 0; k < Elements(res); ++k) {
        auto b = vm.Bytes(static_cast<uint16_t>(Data(res) + 6 * k), 6);
        double m = 0;  // 0.d1..d10 × 10^(E-64), sign in bit 7 of byte 0
        for (int d = 1; d < 6; ++d) m = m * 100 + (b[d] >> 4) * 10 + (b[d] & 15);
        double v = b[0] ? m / 1e10 * std::pow(10.0, (b[0] & 0x7F) - 64) : 0;
        n.values.push_back(b[0] & 0x80 ? -v : v);
      }
      Release(res);
    }
    if (l) Release(l);
    Release(r);
    return n;
  }
  void Expect(const Numbers& n, const std::vector<uint16_t>& shape, const std::vector<double>& values,
              const std::string& what) {
    EXPECT_EQ(n.error, "") << what;
    EXPECT_EQ(n.shape, shape) << what;
    ASSERT_EQ(n.values.size(), values.size()) << what;
    for (size_t k = 0; k < values.size(); ++k)
      EXPECT_NEAR(n.values[k], values[k], 1e-9 * std::max(1.0, std::fabs(values[k]))) << what << " [" << k << "]";
  }
};

TEST_F(MatrixTest, InverseOfSquareAndTallMatrices) {
  Expect(Solve("", "2 2⍴4 7 2 6"), {2, 2}, {0.6, -0.7, -0.2, 0.4}, "⌹2 2⍴4 7 2 6");
  Expect(Solve("", "3 3⍴2 0 0 0 4 0 0 0 5"), {3, 3}, {0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.2}, "a diagonal");
  Expect(Solve("", "2"), {}, {0.5}, "⌹2");
  Expect(Solve("", "¯0.25"), {}, {-4}, "⌹¯0.25");
  Expect(Solve("", "1 2"), {2}, {0.2, 0.4}, "a vector is one column");
  // The pseudo-inverse of a tall matrix: (BᵀB)⁻¹Bᵀ.
  Expect(Solve("", "3 2⍴1 0 0 1 1 1"), {2, 3}, {2.0 / 3, -1.0 / 3, 1.0 / 3, -1.0 / 3, 2.0 / 3, 1.0 / 3},
         "⌹3 2⍴1 0 0 1 1 1");
}

TEST_F(MatrixTest, DivisionSolvesInTheLeastSquaresSense) {
  Expect(Solve("6 5 7", "3 2⍴1 1 1 2 1 3"), {2}, {5, 0.5}, "6 5 7⌹3 2⍴1 1 1 2 1 3");
  Expect(Solve("5 6", "2 2⍴1 2 3 4"), {2}, {-4, 4.5}, "a square system");
  Expect(Solve("2 2⍴5 1 6 2", "2 2⍴1 2 3 4"), {2, 2}, {-4, 0, 4.5, 0.5}, "two right sides");
  Expect(Solve("6", "3"), {}, {2}, "6⌹3");
  Expect(Solve("2 4 6", "1 2 3"), {}, {2}, "one unknown");
}

TEST_F(MatrixTest, Errors) {
  EXPECT_EQ(Solve("", "2 2⍴1 2 2 4").error, "DOMAIN ERROR") << "dependent columns";
  EXPECT_EQ(Solve("", "0").error, "DOMAIN ERROR");
  EXPECT_EQ(Solve("", "3 2⍴1 2 2 4 3 6").error, "DOMAIN ERROR");
  EXPECT_EQ(Solve("", "2 3⍴1 2 3 4 5 6").error, "LENGTH ERROR") << "fewer rows than columns";
  EXPECT_EQ(Solve("1 2", "3 2⍴1 2 3 4 5 6").error, "LENGTH ERROR") << "A's rows must match";
  EXPECT_EQ(Solve("", "'AB'").error, "DOMAIN ERROR");
  EXPECT_EQ(Solve("", "2 2 2⍴1").error, "RANK ERROR");
}

}  // namespace
}  // namespace qult::test
