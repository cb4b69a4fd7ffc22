// Applying primitives in tests: arrays written as APL-like literals are built in the
// heap, the call record is filled in as the executor does, ApplyPrimitive runs, and the
// result comes back as text (or as the name of the error latched). The heap checker
// runs at the end of every test (HeapTest).
//
// Literals: numbers separated by blanks ("1 2 3", "¯2.5", "1E¯7"), narrowed like number
// constants (all 0 or 1: bits; all 16-bit integers: integers; else reals); 'text' for
// characters (one character is a scalar); "S⍴values" for shape S, values cycled; a
// leading comma makes a one-element vector. Reals print with ten digits at most, in
// exponent form outside 1E¯5 .. 1E10.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/charset.h"
#include "tests/image/heap_fixture.h"

namespace qult::test {

// A decimal number: value = (neg ? -1 : 1) × 0.digits × 10^point, digits without
// leading or trailing zeros (empty for zero).
struct Decimal {
  bool neg = false;
  std::string digits;
  int point = 0;
};

inline Decimal ParseDecimal(const std::string& text) {
  std::string s;  // the high minus (two bytes of UTF-8) as '-'
  for (size_t k = 0; k < text.size(); ++k) {
    if (text.compare(k, 2, "¯") == 0) { s += '-'; ++k; } else s += text[k];
  }
  Decimal d;
  size_t i = 0;
  if (i < s.size() && s[i] == '-') { d.neg = true; ++i; }
  std::string digits;
  int point = -1, exp = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') digits += c;
    else if (c == '.') point = static_cast<int>(digits.size());
    else if (c == 'E' || c == 'e') { exp = std::stoi(s.substr(i + 1)); break; }
  }
  if (point < 0) point = static_cast<int>(digits.size());
  size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) return Decimal{};
  d.point = point - static_cast<int>(lead) + exp;
  d.digits = digits.substr(lead);
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

inline std::vector<uint8_t> RealBytes(const std::string& text) {
  Decimal d = ParseDecimal(text);
  std::vector<uint8_t> b(6, 0);
  if (d.digits.empty()) return b;
  EXPECT_TRUE(d.point + 64 >= 1 && d.point + 64 <= 127) << text << " is outside the range of reals";
  std::string m = d.digits.substr(0, 10);
  m.resize(10, '0');
  b[0] = static_cast<uint8_t>((d.point + 64) | (d.neg ? 0x80 : 0));
  for (int k = 0; k < 5; ++k) b[1 + k] = static_cast<uint8_t>((m[2 * k] - '0') << 4 | (m[2 * k + 1] - '0'));
  return b;
}

inline std::string IntText(long v) { return v < 0 ? "¯" + std::to_string(-v) : std::to_string(v); }

inline std::string RealText(const uint8_t* b) {
  if (b[0] == 0) return "0";
  std::string m;
  for (int k = 0; k < 5; ++k) { m += static_cast<char>('0' + (b[1 + k] >> 4)); m += static_cast<char>('0' + (b[1 + k] & 15)); }
  while (m.size() > 1 && m.back() == '0') m.pop_back();
  int p = (b[0] & 0x7F) - 64;
  std::string s = b[0] & 0x80 ? "¯" : "";
  if (p > 10 || p < -4) {
    s.append(m, 0, 1);
    if (m.size() > 1) s.append(".").append(m, 1);
    s.append("E").append(IntText(p - 1));
  } else if (p <= 0) {
    s.append("0.").append(static_cast<size_t>(-p), '0').append(m);
  } else if (m.size() <= static_cast<size_t>(p)) {
    s.append(m).append(static_cast<size_t>(p) - m.size(), '0');
  } else {
    s.append(m, 0, static_cast<size_t>(p)).append(".").append(m, static_cast<size_t>(p));
  }
  return s;
}

class PrimitiveTest : public HeapTest {
 protected:
  static constexpr uint8_t kSyntax = 1, kNonce = 4, kWsFull = 5, kLimit = 6, kValue = 7, kDomain = 8,
                           kRank = 9, kLength = 10, kInterrupt = 15, kAxis = 18;

  void SetUp() override {
    HeapTest::SetUp();
    vm.SetBytes(vm.Addr("QuadCT"), RealBytes("1E-7"));
    vm.mem[vm.Addr("QuadIO")] = 1;
    vm.mem[vm.Addr("QuadPP")] = 10;
    vm.mem[vm.Addr("QuadPW")] = 79;
    vm.SetWord(vm.Addr("RandomLink"), 0);
    vm.mem[vm.Addr("IntLevel")] = 2;
  }

  static std::vector<uint8_t> Codes(const std::string& utf8) {
    std::vector<uint8_t> c;
    size_t bad;
    EXPECT_TRUE(charset::CodesFromUtf8(utf8, &c, &bad)) << utf8;
    return c;
  }
  static uint8_t Code(const std::string& utf8) {
    auto c = Codes(utf8);
    EXPECT_EQ(c.size(), 1u) << utf8;
    return c.empty() ? 0 : c[0];
  }

  // A new array (held by the test) from a literal.
  uint16_t Make(const std::string& literal) {
    std::string lit = literal;
    std::vector<uint16_t> shape;
    bool shaped = false;
    size_t rho = lit.find("⍴");
    if (rho != std::string::npos) {
      shaped = true;
      std::string s = lit.substr(0, rho);
      lit = lit.substr(rho + std::string("⍴").size());
      size_t i = 0;
      while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t j = s.find(' ', i);
        if (j == std::string::npos) j = s.size();
        if (j > i) shape.push_back(static_cast<uint16_t>(std::stoi(s.substr(i, j - i))));
        i = j;
      }
    }
    bool ravel = !lit.empty() && lit[0] == ',';
    if (ravel) lit = lit.substr(1);
    if (!lit.empty() && lit[0] == '\'') {
      auto codes = Codes(lit.substr(1, lit.size() - 2));
      if (!shaped) shape = codes.size() == 1 && !ravel ? std::vector<uint16_t>{} : std::vector<uint16_t>{static_cast<uint16_t>(codes.size())};
      return Build('c', 1, shape, [&](uint16_t data, size_t i) { vm.mem[static_cast<uint16_t>(data + i)] = codes[i % codes.size()]; });
    }
    std::vector<Decimal> nums;
    size_t i = 0;
    while (i < lit.size()) {
      while (i < lit.size() && lit[i] == ' ') ++i;
      size_t j = lit.find(' ', i);
      if (j == std::string::npos) j = lit.size();
      if (j > i) nums.push_back(ParseDecimal(lit.substr(i, j - i)));
      i = j;
    }
    if (!shaped) shape = nums.size() == 1 && !ravel ? std::vector<uint16_t>{} : std::vector<uint16_t>{static_cast<uint16_t>(nums.size())};
    bool bits = true, ints = true;
    std::vector<long> iv;
    for (const Decimal& d : nums) {
      long v = 0;
      bool integral = d.digits.empty() || (d.point >= static_cast<int>(d.digits.size()) && d.point <= 6);
      if (integral && !d.digits.empty()) {
        v = std::stol(d.digits + std::string(static_cast<size_t>(d.point) - d.digits.size(), '0'));
        if (d.neg) v = -v;
      }
      if (!integral || v < -32768 || v > 32767) ints = false;
      if (!integral || (v != 0 && v != 1)) bits = false;
      iv.push_back(v);
    }
    if (bits)
      return Build('n', 0, shape, [&](uint16_t data, size_t k) {
        if (iv[k % iv.size()]) vm.mem[static_cast<uint16_t>(data + k / 8)] |= static_cast<uint8_t>(1 << (k % 8));
      });
    if (ints)
      return Build('n', 2, shape, [&](uint16_t data, size_t k) {
        vm.SetWord(static_cast<uint16_t>(data + 2 * k), static_cast<uint16_t>(iv[k % iv.size()]));
      });
    std::vector<std::string> raw;
    i = 0;
    while (i < lit.size()) {
      while (i < lit.size() && lit[i] == ' ') ++i;
      size_t j = lit.find(' ', i);
      if (j == std::string::npos) j = lit.size();
      if (j > i) raw.push_back(lit.substr(i, j - i));
      i = j;
    }
    return Build('n', 6, shape, [&](uint16_t data, size_t k) {
      vm.SetBytes(static_cast<uint16_t>(data + 6 * k), RealBytes(raw[k % raw.size()]));
    });
  }

  // A real array, whatever its values.
  uint16_t MakeReal(const std::vector<std::string>& values, std::vector<uint16_t> shape = {}) {
    if (shape.empty() && values.size() != 1) shape = {static_cast<uint16_t>(values.size())};
    return Build('n', 6, shape, [&](uint16_t data, size_t k) {
      vm.SetBytes(static_cast<uint16_t>(data + 6 * k), RealBytes(values[k % values.size()]));
    });
  }

  template <class Fill>
  uint16_t Build(char type, uint16_t width, const std::vector<uint16_t>& shape, Fill fill) {
    size_t count = 1;
    for (uint16_t s : shape) count *= s;
    uint16_t h = New("AllocateArray", {static_cast<uint16_t>(type), width, static_cast<uint16_t>(shape.size()),
                                       static_cast<uint16_t>(count)});
    if (!h) return 0;
    uint16_t block = Block(h);
    for (size_t k = 0; k < shape.size(); ++k) vm.SetWord(static_cast<uint16_t>(block + 6 + 2 * k), shape[k]);
    uint16_t data = static_cast<uint16_t>(block + 6 + 2 * shape.size());
    for (size_t k = 0; k < count; ++k) fill(data, k);
    return h;
  }

  // Fill in the call record as the executor does (the default axis is the first, with
  // room 1 for scalars) and apply. The arguments stay held by the test.
  uint16_t ApplyOn(uint8_t fn, uint16_t left, uint16_t right, uint8_t op1 = 0, uint8_t op2 = 0) {
    vm.mem[0x200] = fn;
    vm.mem[0x201] = op1;
    vm.mem[0x202] = op2;
    vm.SetWord(vm.Addr("LeftArg"), left);
    vm.SetWord(vm.Addr("RightArg"), right);
    uint16_t rank = Rank(right);
    if (left && Rank(left) > rank) rank = Rank(left);
    vm.SetWord(vm.Addr("CallAxis"), 0);
    vm.SetWord(vm.Addr("AxisAllowance"), rank == 0 ? 1 : 0);
    return New("ApplyPrimitive");
  }

  // Apply fn to literals; the result as text, or the error's name. Everything made is
  // released again.
  std::string Run(const std::string& left, const std::string& fn, const std::string& right,
                  const std::string& op1 = "", const std::string& op2 = "") {
    uint16_t l = left.empty() ? 0 : Make(left);
    uint16_t r = Make(right);
    uint16_t res = ApplyOn(Code(fn), l, r, op1.empty() ? 0 : Code(op1), op2.empty() ? 0 : Code(op2));
    std::string text = Outcome(res);
    if (res) Release(res);
    if (l) Release(l);
    Release(r);
    return text;
  }
  std::string Run(const std::string& fn, const std::string& right) { return Run("", fn, right); }

  // The result's text, or the error latched (cleared afterwards).
  std::string Outcome(uint16_t res) {
    uint8_t e = Error();
    ClearError();
    if (!res) return ErrorName(e);
    if (e) return "result with " + ErrorName(e);
    return Text(res);
  }

  static std::string ErrorName(uint8_t e) {
    switch (e) {
      case 0: return "no error";
      case kSyntax: return "SYNTAX ERROR";
      case kNonce: return "NONCE ERROR";
      case kWsFull: return "WS FULL";
      case kLimit: return "LIMIT ERROR";
      case kValue: return "VALUE ERROR";
      case kDomain: return "DOMAIN ERROR";
      case kRank: return "RANK ERROR";
      case kLength: return "LENGTH ERROR";
      case kInterrupt: return "INTERRUPT";
      case kAxis: return "AXIS ERROR";
    }
    return "error " + std::to_string(e);
  }

  uint16_t Rank(uint16_t h) const { return vm.Byte(static_cast<uint16_t>(Block(h) + 3)); }
  uint16_t Width(uint16_t h) const { return vm.Byte(static_cast<uint16_t>(Block(h) + 2)); }
  uint16_t Elements(uint16_t h) const { return vm.Word(static_cast<uint16_t>(Block(h) + 4)); }
  std::vector<uint16_t> Shape(uint16_t h) const {
    std::vector<uint16_t> s;
    for (uint16_t k = 0; k < Rank(h); ++k) s.push_back(vm.Word(static_cast<uint16_t>(Block(h) + 6 + 2 * k)));
    return s;
  }
  uint16_t Data(uint16_t h) const { return static_cast<uint16_t>(Block(h) + 6 + 2 * Rank(h)); }

  // Elements of an array as text: numbers separated by blanks (a kind letter in front
  // when kinds are asked for: b bit, i integer, r real), characters in quotes; the
  // shape in front as "S⍴" unless it is a vector or a scalar.
  std::string Text(uint16_t h, bool kinds = true) const {
    std::string s;
    if (Rank(h) > 1) {
      for (uint16_t d : Shape(h)) s += std::to_string(d) + " ";
      s.pop_back();
      s += "⍴";
    }
    uint16_t data = Data(h), n = Elements(h);
    if (vm.Word(Block(h)) == 'c') {
      std::string t;
      for (uint16_t k = 0; k < n; ++k) t += charset::Utf8FromCode(vm.Byte(static_cast<uint16_t>(data + k)));
      return s + "'" + t + "'";
    }
    if (kinds) s += Width(h) == 0 ? "b:" : Width(h) == 2 ? "i:" : "r:";
    for (uint16_t k = 0; k < n; ++k) {
      if (k) s += " ";
      switch (Width(h)) {
        case 0: s += std::to_string((vm.Byte(static_cast<uint16_t>(data + k / 8)) >> (k % 8)) & 1); break;
        case 2: s += IntText(static_cast<int16_t>(vm.Word(static_cast<uint16_t>(data + 2 * k)))); break;
        default: {
          auto b = vm.Bytes(static_cast<uint16_t>(data + 6 * k), 6);
          s += RealText(b.data());
        }
      }
    }
    return s;
  }
};

}  // namespace qult::test
