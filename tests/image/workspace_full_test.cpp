// A full workspace: every failure and every line gives back all the bytes it took, and
// no full workspace is a dead end.
#include <string>
#include <vector>

#include "tests/image/exec_fixture.h"

namespace qult::test {
namespace {

class FullTest : public ExecTest {
 protected:
  // One line as the session runs it: the states from tokenizing back to reading, then
  // what reading the next line does first.
  std::string Run(const std::string& text) {
    PutLine(text);
    vm.host.emitted.clear();
    EXPECT_EQ(RunStates(0, 12, 0xFFFF, 1000000), 1) << text;
    EXPECT_EQ(CheckHeap(vm.mem), "") << "after " << text;
    std::string shown = vm.host.Screen();
    if (trim) Do("TrimDescriptors");
    EXPECT_EQ(CheckHeap(vm.mem), "") << "after trimming, after " << text;
    return shown;
  }
  bool trim = true;
  int Free() { return vm.Word(0x800A); }
  int DataStart() { return vm.Word(0x8002); }
};

TEST_F(FullTest, Debug) {
  Run("A←31588⍴'AB'");
  fprintf(stderr, "free %d start %x depth %d last %x\n", Free(), DataStart(), Depth(), vm.Word(0x22B));
  Run("⎕WA");
  fprintf(stderr, "%s free %d start %x depth %d last %x\n", vm.host.Screen().c_str(), Free(), DataStart(), Depth(), vm.Word(0x22B));
  Run("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25");
  fprintf(stderr, "%s free %d start %x depth %d last %x\n", vm.host.Screen().c_str(), Free(), DataStart(), Depth(), vm.Word(0x22B));
  Run("A←0");
  fprintf(stderr, "%s free %d start %x depth %d last %x\n", vm.host.Screen().c_str(), Free(), DataStart(), Depth(), vm.Word(0x22B));
}

}  // namespace
}  // namespace qult::test
