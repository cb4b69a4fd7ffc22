// Decimal reals against an exact model: the image's results must agree digit for digit with
// the arithmetic's rules applied to exact rational values, over thousands of random
// operands (all exponents, both signs, digits at the cut-off, carries and cancellation).
//
// The model knows nothing of digit strings: it takes the exact sum, product or quotient and
// applies the rules to it (addition: the lower operand cut to eleven places at the higher
// one's scale, the sum truncated to ten digits; multiplication and division: the first
// eleven digits of the exact result, rounded half up on the eleventh; the exponent limits of
// each operation; tolerant comparison and floor built from those operations).
#include <gmpxx.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/image/real_support.h"

namespace qult::test {
namespace {

mpz_class Pow10(long n) {
  mpz_class p;
  mpz_ui_pow_ui(p.get_mpz_t(), 10, static_cast<unsigned long>(n));
  return p;
}

// 10^n for any integer n.
mpq_class Pow10q(long n) {
  return n >= 0 ? mpq_class(Pow10(n)) : mpq_class(mpz_class(1), Pow10(-n));
}

mpz_class Floor(const mpq_class& q) {
  mpz_class f;
  mpz_fdiv_q(f.get_mpz_t(), q.get_num_mpz_t(), q.get_den_mpz_t());
  return f;
}

struct Parts {
  bool neg = false;
  mpz_class mant;  // 0, or ten digits
  int e = 0;       // exponent byte
};

Parts Split(const RealBytes& r) {
  Parts p;
  p.neg = r[0] & 0x80;
  p.e = r[0] & 0x7F;
  for (int k = 1; k < 6; ++k) p.mant = p.mant * 100 + (r[k] >> 4) * 10 + (r[k] & 15);
  return p;
}

mpq_class Value(const RealBytes& r) {
  Parts p = Split(r);
  if (r[0] == 0) return 0;
  mpq_class v = mpq_class(p.mant) * Pow10q(p.e - 74);
  return p.neg ? mpq_class(-v) : v;
}

RealBytes Join(bool neg, const mpz_class& mant, int e) {
  RealBytes r{};
  if (mant == 0) return r;
  std::string d = mant.get_str();
  r[0] = static_cast<uint8_t>(e | (neg ? 0x80 : 0));
  for (int k = 0; k < 5; ++k) r[1 + k] = static_cast<uint8_t>((d[2 * k] - '0') << 4 | (d[2 * k + 1] - '0'));
  return r;
}

// The exponent byte of a positive value: 10^(e-65) <= q < 10^(e-64).
long ExponentByte(const mpq_class& q) {
  long k = static_cast<long>(mpz_sizeinbase(q.get_num_mpz_t(), 10)) -
           static_cast<long>(mpz_sizeinbase(q.get_den_mpz_t(), 10));
  while (Pow10q(k) > q) --k;
  while (Pow10q(k + 1) <= q) ++k;
  return k + 65;
}

using Result = std::optional<RealBytes>;  // nullopt: the operation fails
const RealBytes kZero{};

// |q| truncated to ten digits, with the sign of q; below the range zero, above it failure.
Result Truncated(const mpq_class& q) {
  if (q == 0) return kZero;
  mpq_class m = abs(q);
  long e = ExponentByte(m);
  if (e < 1) return kZero;
  if (e > 127) return std::nullopt;
  return Join(q < 0, Floor(m * Pow10q(74 - e)), static_cast<int>(e));
}

// The first eleven digits of |q| rounded half up on the eleventh, q scaled to exponent
// byte e (10^(e-65) <= |q| < 10^(e-64)).
Result Rounded(bool neg, const mpq_class& m, long e) {
  if (e <= 0) return kZero;
  if (e >= 128) return std::nullopt;
  mpz_class t = Floor(m * Pow10q(75 - e));
  mpz_class mant = t / 10 + (t % 10 >= 5 ? 1 : 0);
  if (mant == Pow10(10)) {
    mant = Pow10(9);
    if (++e > 127) return std::nullopt;
  }
  return Join(neg, mant, static_cast<int>(e));
}

Result ModelAdd(const RealBytes& a, const RealBytes& b) {
  if (a[0] == 0) return b;
  if (b[0] == 0) return a;
  int ea = a[0] & 0x7F, eb = b[0] & 0x7F;
  const RealBytes& x = ea >= eb ? a : b;
  const RealBytes& y = ea >= eb ? b : a;
  int ex = x[0] & 0x7F, ey = y[0] & 0x7F;
  if (ex - ey >= 10) return x;
  // y keeps the eleven places of x's scale (ten digits and the guard)
  mpq_class unit = Pow10q(ex - 64 - 11);
  mpq_class ym = mpq_class(Floor(abs(Value(y)) / unit)) * unit;
  return Truncated(Value(x) + ((y[0] & 0x80) ? mpq_class(-ym) : ym));
}

RealBytes Negated(RealBytes r) {
  if (r[0]) r[0] ^= 0x80;
  return r;
}

Result ModelSub(const RealBytes& a, const RealBytes& b) { return ModelAdd(a, Negated(b)); }

Result ModelMul(const RealBytes& a, const RealBytes& b) {
  if (a[0] == 0 || b[0] == 0) return kZero;
  bool neg = (a[0] ^ b[0]) & 0x80;
  long e = (a[0] & 0x7F) + (b[0] & 0x7F) - 64;
  if (e <= 0) return kZero;
  mpq_class p = abs(Value(a) * Value(b));
  if (p < Pow10q(e - 65)) --e;  // the product's first place is zero
  return Rounded(neg, p, e);
}

Result ModelDiv(const RealBytes& a, const RealBytes& b) {
  if (b[0] == 0) return a[0] == 0 ? Result(RealFromText("1")) : std::nullopt;
  if (a[0] == 0) return kZero;
  bool neg = (a[0] ^ b[0]) & 0x80;
  long e = (a[0] & 0x7F) - (b[0] & 0x7F) + 65;
  if (e <= 0) return kZero;
  mpq_class q = abs(Value(a) / Value(b));
  if (q < Pow10q(e - 65)) --e;
  return Rounded(neg, q, e);
}

RealBytes Abs(RealBytes r) {
  r[0] &= 0x7F;
  return r;
}

int Sign(const mpq_class& q) { return q > 0 ? 1 : q < 0 ? -1 : 0; }

int ModelTolerantCompare(const RealBytes& a, const RealBytes& b, const RealBytes& t) {
  int sa = Sign(Value(a)), sb = Sign(Value(b));
  if (sa != sb) return Sign(sa - sb);
  RealBytes d = *ModelSub(a, b);
  if (d[0] == 0) return 0;
  RealBytes m = Value(Abs(a)) >= Value(Abs(b)) ? Abs(a) : Abs(b);
  Result tm = ModelMul(t, m);
  if (!tm || abs(Value(d)) < Value(*tm)) return 0;
  return Sign(Value(d));
}

std::pair<RealBytes, bool> ModelTolerantFloor(const RealBytes& a, const RealBytes& t) {
  // N: |a| + 0.5 by the addition's rules, floored exactly, with a's sign
  RealBytes half = RealFromText("0.5");
  mpq_class up = Value(*ModelAdd(Abs(a), half));
  RealBytes n = *Truncated(mpq_class(Floor(up)));
  if (a[0] & 0x80) n = Negated(n);
  bool integer = n[0] ? ModelTolerantCompare(a, n, t) == 0 : abs(Value(a)) <= Value(t);
  if (integer) return {n, true};
  if (Value(a) < Value(n)) return {*ModelSub(n, RealFromText("1")), false};
  return {n, false};
}

std::optional<int> ModelToInt(const RealBytes& a) {
  mpq_class v = Value(a);
  if (v.get_den() != 1 || v < -32768 || v > 32767) return std::nullopt;
  return static_cast<int>(v.get_num().get_si());
}

// ---- random operands ----

class Operands {
 public:
  explicit Operands(uint32_t seed) : rng_(seed) {}

  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  mpz_class Mantissa() {
    switch (Int(0, 7)) {
      case 0: return Pow10(9) * Int(1, 9);                     // one digit
      case 1: return Pow10(10) - 1;                            // all nines
      case 2: return Pow10(10) - Int(1, 20);                   // nines at the end
      case 3: return Pow10(9) + Int(0, 20);                    // one and zeros
      case 4: {                                                // a few digits
        int n = Int(1, 10);
        mpz_class m = Int(1, 9);
        for (int k = 1; k < n; ++k) m = m * 10 + Int(0, 9);
        return m * Pow10(10 - n);
      }
      default: {
        mpz_class m = Int(1, 9);
        for (int k = 1; k < 10; ++k) m = m * 10 + Int(0, 9);
        return m;
      }
    }
  }

  RealBytes Any() {
    if (Int(0, 30) == 0) return kZero;
    int e = Int(0, 3) == 0 ? (Int(0, 1) ? Int(1, 4) : Int(124, 127)) : Int(1, 127);
    return Join(Int(0, 1), Mantissa(), e);
  }

  // A second operand near the first: exponents around the cut-off, mantissas that
  // cancel or carry.
  RealBytes Near(const RealBytes& a) {
    if (a[0] == 0 || Int(0, 4) == 0) return Any();
    Parts p = Split(a);
    int e = std::clamp(p.e + Int(-11, 11), 1, 127);
    mpz_class m = p.mant;
    switch (Int(0, 3)) {
      case 0: m = Mantissa(); break;
      case 1: m += Int(-30, 30); break;
      case 2: m = Pow10(10) - 1 - m + Pow10(9); break;
      default: break;
    }
    if (m < Pow10(9)) m = Pow10(9);
    if (m >= Pow10(10)) m = Pow10(10) - 1;
    return Join(Int(0, 1), m, e);
  }

  // An operand whose exponent puts a product or quotient near the ends of the range.
  RealBytes Edge(const RealBytes& a, bool quotient) {
    if (a[0] == 0 || Int(0, 2) == 0) return Any();
    int ea = a[0] & 0x7F;
    int target = Int(0, 1) ? Int(-1, 2) : Int(126, 129);  // wanted exponent byte
    int e = quotient ? ea + 65 - target : target + 64 - ea;
    return Join(Int(0, 1), Mantissa(), std::clamp(e, 1, 127));
  }

 private:
  std::mt19937 rng_;
};

std::string Show(const Result& r) { return r ? RealText(*r) : "fail"; }

class RealDiffTest : public RealTest {
 protected:
  std::string Run(const std::string& op, const RealBytes& a, const RealBytes& b) {
    PutBytes(kRealA, a);
    PutBytes(kRealB, b);
    auto st = vm.Call(op, {kRealA, kRealB, kRealR});
    if (st.size() != 1) return "stack";
    return st[0] ? Get(kRealR) : "fail";
  }

  // Compare op on n operand pairs with the model; report the first disagreements.
  template <class Model, class Second>
  void Check(const std::string& op, int n, uint32_t seed, Model model, Second second) {
    Operands gen(seed);
    int wrong = 0;
    for (int i = 0; i < n && wrong < 10; ++i) {
      RealBytes a = gen.Any();
      RealBytes b = second(gen, a);
      std::string want = Show(model(a, b));
      std::string got = Run(op, a, b);
      if (got != want) {
        ++wrong;
        ADD_FAILURE() << op << " " << RealText(a) << " " << RealText(b) << ": image " << got
                      << ", model " << want;
      }
    }
  }
};

TEST_F(RealDiffTest, AdditionAndSubtraction) {
  auto near = [](Operands& g, const RealBytes& a) { return g.Near(a); };
  Check("RealAdd", 6000, 1, ModelAdd, near);
  Check("RealSub", 3000, 2, ModelSub, near);
}

TEST_F(RealDiffTest, Multiplication) {
  Check("RealMul", 4000, 3, ModelMul, [](Operands& g, const RealBytes& a) { return g.Edge(a, false); });
}

TEST_F(RealDiffTest, Division) {
  Check("RealDiv", 4000, 4, ModelDiv, [](Operands& g, const RealBytes& a) { return g.Edge(a, true); });
  // Quotients of near-equal operands and of values with few digits.
  Check("RealDiv", 2000, 5, ModelDiv, [](Operands& g, const RealBytes& a) { return g.Near(a); });
}

TEST_F(RealDiffTest, ComparisonFloorAndIntegers) {
  Operands gen(6);
  int wrong = 0;
  for (int i = 0; i < 4000 && wrong < 10; ++i) {
    RealBytes a = gen.Any(), b = gen.Near(a);
    // small exponents give fractions and integers that fit in 16 bits
    if (i % 2) a = Join(gen.Int(0, 1), gen.Mantissa(), gen.Int(60, 70));
    if (i % 7 == 0) a = kZero;
    PutBytes(kRealA, a);
    PutBytes(kRealB, b);
    auto cmp = vm.Call("RealCompare", {kRealA, kRealB});
    int want = Sign(Value(a) - Value(b));
    if (cmp.size() != 1 || static_cast<int16_t>(cmp[0]) != want) {
      ++wrong;
      ADD_FAILURE() << "RealCompare " << RealText(a) << " " << RealText(b);
    }
    vm.Call("RealFloor", {kRealA, kRealR});
    std::string floor = RealText(*Truncated(mpq_class(Floor(Value(a)))));
    if (Get(kRealR) != floor) {
      ++wrong;
      ADD_FAILURE() << "RealFloor " << RealText(a) << ": image " << Get(kRealR) << ", model " << floor;
    }
    auto st = vm.Call("RealToInt", {kRealA});
    auto n = ModelToInt(a);
    if (st.size() != 2 || st[1] != (n ? 1 : 0) || (n && static_cast<int16_t>(st[0]) != *n)) {
      ++wrong;
      ADD_FAILURE() << "RealToInt " << RealText(a);
    }
  }
  for (int n = -32768; n <= 32767; n += 7) {
    vm.Call("RealFromInt", {static_cast<uint16_t>(n), kRealR});
    ASSERT_EQ(Value(GetBytes(kRealR)), mpq_class(n)) << n;
  }
}

TEST_F(RealDiffTest, TolerantOperations) {
  Operands gen(7);
  const std::vector<RealBytes> tolerances = {kZero, RealFromText("1E-7"), RealFromText("1E-5"),
                                             RealFromText("1E-8"), RealFromText("3.5E-10")};
  int wrong = 0;
  for (int i = 0; i < 4000 && wrong < 10; ++i) {
    const RealBytes& t = tolerances[static_cast<size_t>(i) % tolerances.size()];
    // operands near integers and near each other, relative distances around the tolerance
    RealBytes a = Join(gen.Int(0, 1), gen.Mantissa(), gen.Int(58, 75));
    if (i % 3 == 0) {
      mpz_class k = gen.Int(-40000, 40000);
      mpq_class v = mpq_class(k) + mpq_class(gen.Int(-2000, 2000)) * Pow10q(-gen.Int(3, 12));
      if (v != 0) a = *Truncated(v);
    }
    RealBytes b = a;
    if (a[0]) {
      Parts p = Split(a);
      mpz_class m = p.mant + gen.Int(-3000, 3000) * (gen.Int(0, 1) ? 1 : 100);
      if (m >= Pow10(9) && m < Pow10(10)) b = Join(p.neg, m, p.e);
    }
    PutBytes(kRealA, a);
    PutBytes(kRealB, b);
    PutBytes(kRealT, t);
    auto cmp = vm.Call("TolerantCompare", {kRealA, kRealB, kRealT});
    int want = ModelTolerantCompare(a, b, t);
    if (cmp.size() != 1 || static_cast<int16_t>(cmp[0]) != want) {
      ++wrong;
      ADD_FAILURE() << "TolerantCompare " << RealText(a) << " " << RealText(b) << " " << RealText(t)
                    << ": model " << want;
    }
    auto [floor, flag] = ModelTolerantFloor(a, t);
    auto st = vm.Call("TolerantFloor", {kRealA, kRealT, kRealR});
    if (st != std::vector<uint16_t>{flag} || GetBytes(kRealR) != floor) {
      ++wrong;
      ADD_FAILURE() << "TolerantFloor " << RealText(a) << " " << RealText(t) << ": image "
                    << Get(kRealR) << ", model " << RealText(floor) << " " << flag;
    }
    auto near = vm.Call("RealToIntNear", {kRealA});
    std::optional<int> want_near = ModelToInt(a);
    if (!want_near) {
      auto [n, integer] = ModelTolerantFloor(a, RealFromText("1E-8"));
      if (integer) want_near = ModelToInt(n);
    }
    if (near.size() != 2 || near[1] != (want_near ? 1 : 0) ||
        (want_near && static_cast<int16_t>(near[0]) != *want_near)) {
      ++wrong;
      ADD_FAILURE() << "RealToIntNear " << RealText(a);
    }
  }
}

}  // namespace
}  // namespace qult::test
