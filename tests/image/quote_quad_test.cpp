// Reading quote-quad, where a transcript cannot reach: Escape at the input abandons the
// line with INTERRUPT, and the pending prompt goes with it.
#include <string>

#include "tests/image/exec_fixture.h"

namespace qult::test {
namespace {

TEST_F(ExecTest, EscapeAtQuoteQuadInputInterruptsTheLine) {
  // Out of keys, the fake host answers Escape.
  std::string shown = Line("X←⍞");
  EXPECT_NE(shown.find("INTERRUPT\n      X←⍞\n        ∧\n"), std::string::npos) << shown;
  EXPECT_EQ(Line("X"), "VALUE ERROR\n      X\n      ∧\n");
  shown = Line("X←⍞,0⍴⍞←'AB'");
  EXPECT_NE(shown.find("INTERRUPT\n      X←⍞,0⍴⍞←'AB'\n        ∧\n"), std::string::npos) << shown;
  EXPECT_EQ(vm.WordAt("PendingQuote"), 0) << "the prompt is not shown again";
  EXPECT_EQ(Line("1+2"), "3\n");
}

}  // namespace
}  // namespace qult::test
