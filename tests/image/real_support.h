// Decimal reals in image tests: the six-byte form from decimal text and back, and a fixture
// that runs the real operations on operands placed in spare memory.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <cstdio>

#include "tests/image/image_fixture.h"

namespace qult::test {

using RealBytes = std::array<uint8_t, 6>;

// The exact six bytes of a decimal text such as "1.5E3", "-0.25" or "9.999999999E62".
// The text must have at most ten significant digits and lie in range; anything else is a
// test failure (and gives zero).
inline RealBytes RealFromText(const std::string& text) {
  RealBytes out{};
  size_t i = 0;
  bool neg = false;
  if (i < text.size() && text[i] == '-') { neg = true; ++i; }
  std::string digits;
  int point = -1;
  long exp = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') digits += c;
    else if (c == '.' && point < 0) point = static_cast<int>(digits.size());
    else if (c == 'E') { exp = std::stol(text.substr(i + 1)); break; }
    else { ADD_FAILURE() << "bad real text " << text; return out; }
  }
  if (point < 0) point = static_cast<int>(digits.size());
  size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) return out;
  long e = point - static_cast<long>(lead) + exp;
  digits = digits.substr(lead);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (digits.size() > 10 || e + 64 < 1 || e + 64 > 127) {
    ADD_FAILURE() << "real text out of range or too long: " << text;
    return out;
  }
  digits.resize(10, '0');
  out[0] = static_cast<uint8_t>((e + 64) | (neg ? 0x80 : 0));
  for (int k = 0; k < 5; ++k)
    out[1 + k] = static_cast<uint8_t>((digits[2 * k] - '0') << 4 | (digits[2 * k + 1] - '0'));
  return out;
}

// A canonical text: "0", or a sign, the first digit, "." and the other significant digits
// if any, "E" and the decimal exponent ("1.5E3", "-2.5E-7"). Malformed bytes (a non-digit
// nibble, a zero first digit, a zero exponent with a non-zero mantissa, a negative zero)
// show as "bad:" and the bytes in hexadecimal.
inline std::string RealText(const RealBytes& r) {
  auto bad = [&] {
    std::string s = "bad:";
    char buf[4];
    for (uint8_t b : r) { std::snprintf(buf, sizeof buf, "%02X", b); s += buf; }
    return s;
  };
  std::string digits;
  for (int k = 1; k < 6; ++k) {
    int hi = r[k] >> 4, lo = r[k] & 15;
    if (hi > 9 || lo > 9) return bad();
    digits += static_cast<char>('0' + hi);
    digits += static_cast<char>('0' + lo);
  }
  if (r[0] == 0) return digits == "0000000000" ? "0" : bad();
  if ((r[0] & 0x7F) == 0 || digits[0] == '0') return bad();
  while (digits.back() == '0') digits.pop_back();
  std::string s = (r[0] & 0x80) ? "-" : "";
  s += digits[0];
  if (digits.size() > 1) {
    s += '.';
    s.append(digits, 1, std::string::npos);
  }
  return s + "E" + std::to_string((r[0] & 0x7F) - 64 - 1);
}

// Canonical text of a decimal text: RealText(RealFromText(t)).
inline std::string Canon(const std::string& text) { return RealText(RealFromText(text)); }

// Free memory for operands and results: nothing of the image lives at 0x7E00-0x7FFF.
constexpr uint16_t kRealA = 0x7E00, kRealB = 0x7E10, kRealT = 0x7E20, kRealR = 0x7E30;

class RealTest : public ImageTest {
 protected:
  void Put(uint16_t addr, const std::string& text) { PutBytes(addr, RealFromText(text)); }
  void PutBytes(uint16_t addr, const RealBytes& r) { vm.SetBytes(addr, {r.begin(), r.end()}); }
  RealBytes GetBytes(uint16_t addr) const {
    RealBytes r;
    for (int k = 0; k < 6; ++k) r[k] = vm.Byte(static_cast<uint16_t>(addr + k));
    return r;
  }
  std::string Get(uint16_t addr) const { return RealText(GetBytes(addr)); }

  // Run a two-operand operation ( a b r -- ok ): "ok:" or "fail" followed by the result.
  // A failing operation leaves its result undefined, so "fail" stands alone.
  std::string Binary(const std::string& op, const std::string& a, const std::string& b) {
    Put(kRealA, a);
    Put(kRealB, b);
    auto st = vm.Call(op, {kRealA, kRealB, kRealR});
    if (st.size() != 1) return "stack";
    return st[0] ? Get(kRealR) : "fail";
  }
  // ( a r -- ) and ( a r -- ok ) operations: the result text (with "fail" on failure).
  std::string Unary(const std::string& op, const std::string& a) {
    Put(kRealA, a);
    auto st = vm.Call(op, {kRealA, kRealR});
    if (st.size() > 1 || (st.size() == 1 && st[0] == 0)) return st.size() > 1 ? "stack" : "fail";
    return Get(kRealR);
  }
};

}  // namespace qult::test
