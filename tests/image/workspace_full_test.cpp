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
  Run("A←'⍎(200>N←N+1)/A'");
  Run("N←0");
  fprintf(stderr, "free %d start %x\n", Free(), DataStart());
  trim = false;
  Run("⍎A");
  fprintf(stderr, "free %d start %x\n", Free(), DataStart());
  std::vector<bool> spare(0x10000);
  for (uint16_t d = vm.Word(0x8008); d; d = vm.Word(d)) spare[d] = true;
  std::string m;
  for (uint16_t d = 0x8020; d < DataStart(); d += 8) m += spare[d] ? '.' : (Refs(d) ? 'U' : 'f');
  fprintf(stderr, "%s\n", m.c_str());
  fprintf(stderr, "spares %x top %x count %d holder %x\n", vm.Word(0x8008), DataStart() - 8, Refs(DataStart() - 8), Get("ValueHolder", {uint16_t(DataStart() - 8)}));
  Do("TrimDescriptors");
  fprintf(stderr, "free %d start %x\n", Free(), DataStart());
  uint16_t top = DataStart() - 8;
  fprintf(stderr, "holder %x  N %x value %x\n", Get("ValueHolder", {top}), Lookup("N"), At(Lookup("N"), 2));
  for (int a = 0x8000; a < 0x10000; a += 2) if (vm.Word(a) == top) fprintf(stderr, " at %x\n", a);
  for (uint16_t d = DataStart() - 8; d > DataStart() - 80; d -= 8)
    fprintf(stderr, "%x: kind %c count %d\n", d, Kind(d) ? Kind(d) : '0', Refs(d));
}

}  // namespace
}  // namespace qult::test
