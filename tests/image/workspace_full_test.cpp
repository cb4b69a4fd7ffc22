// A full workspace: every failure and every line gives back all the bytes it took (⎕WA
// comes back to its value), and no full workspace is a dead end. The lines run as the
// session runs them, the descriptor area trimmed before each next line is read.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/image/exec_fixture.h"

namespace qult::test {
namespace {

class FullTest : public ExecTest {
 protected:
  // One line as the session runs it: the states from tokenizing back to reading, then
  // what reading the next line does first. What the line shows.
  std::string Run(const std::string& text) {
    PutLine(text);
    vm.host.emitted.clear();
    EXPECT_EQ(RunStates(0, 12, 0xFFFF, 1000000), 1) << text;
    Do("ResetInterrupt");
    Do("TrimDescriptors");
    EXPECT_EQ(CheckHeap(vm.mem), "") << "after " << text;
    EXPECT_EQ(Depth(), 0) << "after " << text;
    return vm.host.Screen();
  }
  void RunAll(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) Run(l);
  }
  int Wa() { return std::atoi(Run("⎕WA").c_str()); }
  // ⎕WA after `lines` in a clear workspace.
  int ClearWa(const std::vector<std::string>& lines) {
    Do("ClearWorkspace");
    RunAll(lines);
    return Wa();
  }
  static std::vector<std::string> Times(int n, const std::string& line) {
    return std::vector<std::string>(n, line);
  }
};

TEST_F(FullTest, FailuresGiveBackEveryByte) {
  std::string sum = "1";
  for (int i = 1; i < 120; ++i) sum += "+1";
  struct Case {
    std::vector<std::string> before, failing, after;
  } cases[] = {
      {{}, {sum}, {"1"}},
      // Failures that compaction cannot cure grow nothing.
      {{"A←20000⍴'AB'"}, Times(60, "B←20000⍴'AB'"), {"A←0"}},
      // Deep recursion that fills the workspace, and a deep one that succeeds: the
      // descriptors it needed go back, even below the value it left.
      {{"A←'⍎A'"}, {"⍎A"}, {"A←B←0"}},
      {{"A←'⍎(200>N←N+1)/A'", "N←0"}, {"⍎A"}, {"N←0"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> plain = c.before;
    plain.insert(plain.end(), c.after.begin(), c.after.end());
    int want = ClearWa(plain);
    Do("ClearWorkspace");
    RunAll(c.before);
    RunAll(c.failing);
    RunAll(c.after);
    EXPECT_EQ(Wa(), want) << c.failing[0];
  }
  // What fitted before the failure fits after it.
  Do("ClearWorkspace");
  RunAll({"A←'⍎A'", "⍎A", "A←B←0"});
  EXPECT_EQ(Run("⍴B←⍳15000"), "15000\n");
}

TEST_F(FullTest, AFullWorkspaceIsNoDeadEnd) {
  // Large arrays until nothing fits, then lines that free space or ask for none.
  for (int i = 1; i <= 25; ++i) Run("F" + std::to_string(i) + "←1500⍴'AB'");
  EXPECT_EQ(Run("F22←1500⍴'AB'"), "WS FULL\n      F22←1500⍴'AB'\n          ∧\n");
  EXPECT_EQ(Run("F1←0"), "");
  EXPECT_EQ(Run("→"), "");
  EXPECT_EQ(Run("1+1"), "2\n");
  // A workspace filled to the last bytes the values may take: a line too long for what
  // is left fails with WS FULL, and the assignment that frees the space still works.
  int refused = 0;
  for (int left : {0, 2, 8, 20, 60}) {
    Do("ClearWorkspace");
    Run("⎕PW←254");
    int n = Wa() - left;
    while (n > 0 && Run("A←" + std::to_string(n) + "⍴'AB'") != "") n -= 2;
    ASSERT_LT(Wa(), 200 + left) << left;
    std::string numbers = "1";
    for (int k = 2; k <= 60; ++k) numbers += " " + std::to_string(k);
    std::string shown = Run(numbers);
    if (shown.rfind("WS FULL", 0) == 0) {  // a line that cannot be tokenized is shown as any other
      EXPECT_EQ(shown, "WS FULL\n      " + numbers + "\n      ∧\n") << left;
      ++refused;
    }
    EXPECT_EQ(Run("→"), "") << left;
    EXPECT_EQ(Run("A←0"), "") << left;
    EXPECT_GT(Wa(), 31000) << left;
  }
  EXPECT_GT(refused, 0) << "the fullest workspaces cannot take the long line";
}

// A seeded random mix of lines that allocate, fail with WS FULL, are interrupted, erase
// and reassign; the heap is checked after every line, and after a final erase ⎕WA is
// what it is in a clear workspace. QULT_SOAK_SEED replays another mix.
TEST_F(FullTest, Soak) {
  unsigned seed = 20261218;
  if (const char* s = std::getenv("QULT_SOAK_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  std::printf("soak seed %u\n", seed);
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto var = [&] { return "V" + std::to_string(pick(5)); };
  const std::vector<std::string> start = {"V0←V1←V2←V3←V4←0", "A←'⍎A'"};
  const std::vector<std::string> erase = {"V0←V1←V2←V3←V4←0", "A←0"};
  std::vector<std::string> clear = start;
  clear.insert(clear.end(), erase.begin(), erase.end());
  int want = ClearWa(clear);

  Do("ClearWorkspace");
  RunAll(start);
  int full = 0, interrupted = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string line;
    switch (pick(12)) {
      case 0: case 1: line = var() + "←" + std::to_string(pick(20000)) + "⍴'AB'"; break;
      case 2: line = var() + "←⍳" + std::to_string(pick(12000)); break;
      case 3: line = var() + "←" + std::to_string(pick(4000)) + "⍴1.5 2.25"; break;
      case 4: line = var() + "←" + var() + "," + var(); break;
      case 5: line = var() + "←⍎'" + var() + "'"; break;
      case 6: line = var() + "←0"; break;
      case 7: line = "→"; break;
      case 8: line = var() + "←" + var() + "+" + var(); break;
      case 9: line = var() + "←⍴" + var(); break;
      case 10: line = pick(20) ? var() + "←" + var() + "=" + var() : "⍎A"; break;
      default: line = var() + "←(" + std::to_string(pick(300)) + "⍴" + var() + ")," + var(); break;
    }
    if (pick(8) == 0) {  // an Escape asked for attention; a second one comes during the line
      vm.mem[vm.Addr("IntLevel")] = 1;
      vm.host.interrupt_after = pick(40);
    }
    SCOPED_TRACE("line " + std::to_string(i) + ": " + line);
    std::string shown = Run(line);
    full += shown.rfind("WS FULL", 0) == 0;
    interrupted += shown.find("INTERRUPT") != std::string::npos;
    vm.host.interrupt_after = -1;
    if (HasFailure()) break;
  }
  RunAll(erase);
  EXPECT_EQ(Wa(), want) << "seed " << seed;
  std::printf("soak: %d lines failed with WS FULL, %d were interrupted\n", full, interrupted);
  EXPECT_GT(full, 0) << "the mix fills the workspace";
  EXPECT_GT(interrupted, 0) << "the mix interrupts lines";
}

}  // namespace
}  // namespace qult::test
