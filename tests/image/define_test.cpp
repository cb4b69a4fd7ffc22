// Function definition as image routines: the editor's line numbers, the header check and
// the name list a header builds.
#include <string>

#include "tests/image/exec_fixture.h"

namespace qult::test {
namespace {

// The line after n: one more in the lowest digit that is not 0, with decimal carries;
// n itself where that would reach 80. Numbers are packed decimal (2.5 is 0x0250).
TEST_F(ExecTest, NextLineNumber) {
  struct { uint16_t n, next; } cases[] = {
      {0x0000, 0x0100}, {0x0100, 0x0200}, {0x0900, 0x1000}, {0x0250, 0x0260}, {0x0255, 0x0256},
      {0x0259, 0x0260}, {0x0299, 0x0300}, {0x0990, 0x1000}, {0x1999, 0x2000}, {0x7900, 0x7900},
      {0x7999, 0x7999}, {0x7990, 0x7990}, {0x0050, 0x0060},
  };
  for (auto& c : cases) EXPECT_EQ(Get("NextNumber", {c.n}), c.next) << std::hex << c.n;
}

// The prompt: the number in brackets, two blanks after a one-digit whole number.
TEST_F(ExecTest, LineNumberPrompt) {
  struct { uint16_t n; const char* shown; } cases[] = {
      {0x0100, "[1]  "}, {0x1000, "[10] "}, {0x0250, "[2.5] "}, {0x1234, "[12.34] "}, {0x0050, "[0.5] "},
      {0x0000, "[0]  "}, {0x7900, "[79] "},
  };
  for (auto& c : cases) {
    vm.host.emitted.clear();
    Do("OutLineNumber", {c.n});
    Do("OutLineEnd");
    EXPECT_EQ(vm.host.Screen(), std::string(c.shown) + "\n") << std::hex << c.n;
  }
}

// CheckHeader names the function of every header form, locals after it, and refuses the
// rest; BuildNameList puts result, left and right argument, the locals and the labels in
// their pairs.
TEST_F(ExecTest, HeadersAndTheirNameLists) {
  struct { const char* header; const char* name; const char* pairs; } cases[] = {
      {"F", "F", "- - - "},
      {"F B", "F", "- - B "},
      {"A F B", "F", "- A B "},
      {"R←F", "F", "R - - "},
      {"R←F B", "F", "R - B "},
      {"R←A F B", "F", "R A B "},
      {"R←A F B;X;⎕IO", "F", "R A B X ⎕IO "},
      {"F;X", "F", "- - - X "},
      {"", nullptr, nullptr},
      {"R←", nullptr, nullptr},
      {"←F", nullptr, nullptr},
      {"A F B C", nullptr, nullptr},
      {"R←A F B;", nullptr, nullptr},
      {"F;;X", nullptr, nullptr},
      {"1 F", nullptr, nullptr},
      {"⎕IO←F", nullptr, nullptr},
      {"R←F 2", nullptr, nullptr},
  };
  for (auto& c : cases) {
    uint16_t header = Tokens(c.header);
    uint16_t e = Get("CheckHeader", {header});
    if (!c.name) {
      EXPECT_EQ(e, 0) << c.header;
      Do("Release", {header});
      continue;
    }
    ASSERT_NE(e, 0) << c.header;
    EXPECT_EQ(NameOf(e), c.name) << c.header;
    uint16_t fn = List({0, header, Tokens("L:1"), Tokens("2")}, 'f');
    ASSERT_EQ(Get("BuildNameList", {fn}), 1) << c.header;
    uint16_t names = At(fn, 0);
    std::string pairs;
    for (uint16_t i = 0; i + 1 < Words(names); i += 2) {
      uint16_t n = At(names, i);
      pairs += (n ? NameOf(n) : "-") + (At(names, i + 1) ? "=" + std::to_string(At(names, i + 1)) : "") + " ";
    }
    EXPECT_EQ(pairs, std::string(c.pairs) + "L=1 ") << c.header;
    Do("Release", {fn});
    EXPECT_EQ(CheckHeap(vm.mem), "") << c.header;
  }
}

// A function looping forever: one interrupt stops it before its next line, suspended;
// two interrupts in one line stop the primitive running in it with INTERRUPT, the
// function suspended too. Either way, once the state indicator is cleared the heap holds
// no block more than before the call.
TEST_F(ExecTest, InterruptedFunctionLeavesNoBlock) {
  EXPECT_EQ(Line("⎕FX 3 6⍴'L     N←N+1 →1    '"), "L\n");
  EXPECT_EQ(Line("N←0"), "");
  EXPECT_EQ(Line("N"), "0\n");  // the last line kept is then as large as the call's
  uint16_t before = Get("FreeBytes");
  bool interrupted = false;
  for (int at = 400; at < 420 && !interrupted; ++at) {
    for (int twice = 0; twice < 2; ++twice) {
      PutLine("L");
      vm.host.emitted.clear();
      vm.host.polls = 0;
      vm.host.interrupt_at = twice ? std::vector<int>{at, at + 1} : std::vector<int>{at};
      EXPECT_EQ(RunStates(0, 12), 1);
      std::string shown = vm.host.Screen();
      if (shown.rfind("INTERRUPT\n", 0) == 0)
        interrupted = true;
      else
        EXPECT_TRUE(shown == "L[1]\n" || shown == "L[2]\n") << shown;
      EXPECT_EQ(Depth(), 2) << "the function stays suspended under its line";
      EXPECT_EQ(Kind(At(Top(), 0)), 'f');
      Do("PopEntry");
      Do("PopEntry");
      vm.host.interrupt_at.clear();
      Do("ResetInterrupt");
      EXPECT_EQ(CheckHeap(vm.mem), "");
      EXPECT_EQ(Get("FreeBytes"), before) << at;
    }
  }
  EXPECT_TRUE(interrupted) << "two interrupts within a line";
}

}  // namespace
}  // namespace qult::test
