// ⎕DL hands the host the whole seconds to wait and the interrupt level; the level the
// host gives back is the session's: two Escapes during the wait are an interrupt.
#include "tests/image/exec_fixture.h"

namespace qult::test {
namespace {

class DelayTest : public ExecTest {};

TEST_F(DelayTest, TheWaitGetsWholeSecondsAndTheInterruptLevel) {
  struct { const char* line; uint16_t secs; const char* shown; } cases[] = {
      {"⎕DL 1", 1, "1\n"}, {"⎕DL 0.5", 1, "1\n"}, {"⎕DL 1.2", 2, "2\n"}, {"⎕DL 3", 3, "3\n"},
      {"⎕DL ¯1.5", 0, "0\n"}, {"⎕DL 1E10", 32767, "32767\n"}};
  for (auto& c : cases) {
    EXPECT_EQ(Line(c.line), c.shown) << c.line;
    EXPECT_EQ(vm.host.last_args, (std::vector<uint16_t>{2, c.secs})) << c.line;
  }
}

TEST_F(DelayTest, TwoEscapesInterrupt) {
  vm.host.wait_escapes = 2;
  PutLine("X←⎕DL 10");
  vm.host.emitted.clear();
  RunStates(0, 12);
  EXPECT_EQ(vm.host.Screen().substr(0, 10), "INTERRUPT\n");
  EXPECT_EQ(CheckHeap(vm.mem), "");
  EXPECT_EQ(Line("⎕NC 'X'"), "0\n") << "nothing assigned";
}

}  // namespace
}  // namespace qult::test
