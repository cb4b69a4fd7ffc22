// Applying structural primitives and operators in tests: the call record is filled in
// as the executor does it (the default axis is the last for , / \ ⌽ and the first for
// the others; an axis given in brackets counts from 0 here; a laminate position k stands
// for the fractional axis between k-1 and k), ApplyPrimitive runs, and the result comes
// back as text: "s:" in front of a scalar, the shape in front of a matrix or higher, the
// kind letter before numbers (b bit, i integer, r real).
#pragma once
#include <string>
#include <vector>

#include "tests/image/primitive_fixture.h"

namespace qult::test {

class StructuralTest : public PrimitiveTest {
 public:
  static constexpr int kDefault = -1;

 protected:
  static constexpr uint8_t kIndex = 17;

  static bool LastAxisByDefault(uint8_t fn) {
    for (const char* s : {",", "/", "\\", "⌽"})
      if (fn == Code(s)) return true;
    return false;
  }

  // The call record for fn with an axis (kDefault, an axis counted from 0, or with
  // laminate a new axis' position); then ApplyPrimitive.
  uint16_t ApplyAxis(uint8_t fn, uint16_t left, uint16_t right, int axis, bool laminate, uint8_t op1 = 0,
                     uint8_t op2 = 0) {
    vm.mem[0x200] = fn;
    vm.mem[0x201] = op1;
    vm.mem[0x202] = op2;
    vm.SetWord(vm.Addr("LeftArg"), left);
    vm.SetWord(vm.Addr("RightArg"), right);
    int rank = Rank(right);
    if (left && Rank(left) > rank) rank = Rank(left);
    int room = 0;
    if (laminate) {
      axis += 256;
      room = 257;
    } else if (axis == kDefault) {
      axis = LastAxisByDefault(fn) && rank ? rank - 1 : 0;
      room = rank == 0 ? 1 : 0;
    }
    vm.SetWord(vm.Addr("CallAxis"), static_cast<uint16_t>(axis));
    vm.SetWord(vm.Addr("AxisAllowance"), static_cast<uint16_t>(room));
    return New("ApplyPrimitive");
  }

  std::string Apply(const std::string& left, const std::string& fn, const std::string& right,
                    int axis = kDefault, bool laminate = false, const std::string& op1 = "",
                    const std::string& op2 = "") {
    uint16_t l = left.empty() ? 0 : Make(left);
    uint16_t r = Make(right);
    uint16_t res = ApplyAxis(Code(fn), l, r, axis, laminate, op1.empty() ? 0 : Code(op1),
                             op2.empty() ? 0 : Code(op2));
    std::string text = Show(res);
    if (res) Release(res);
    if (l) Release(l);
    Release(r);
    return text;
  }
  std::string Apply(const std::string& fn, const std::string& right, int axis = kDefault) {
    return Apply("", fn, right, axis);
  }

  // The outcome as text; a scalar result gets "s:" in front.
  std::string Show(uint16_t res) {
    std::string text = Outcome(res);
    if (text == "error 17") text = "INDEX ERROR";
    return res && Rank(res) == 0 ? "s:" + text : text;
  }
};

}  // namespace qult::test
