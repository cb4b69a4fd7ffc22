// The executor and the error latch, run as image routines.
#include <string>

#include "tests/image/exec_fixture.h"
#include "tests/image/image_fixture.h"

namespace qult::test {
namespace {

TEST_F(ImageTest, FirstLatchedErrorWins) {
  const uint16_t code = vm.Addr("ErrorCode");
  vm.Call("LatchError", {6});
  EXPECT_EQ(vm.Byte(code), 6);
  vm.Call("LatchError", {1});
  EXPECT_EQ(vm.Byte(code), 6) << "a later error must not replace the first";
  vm.mem[code] = 0;
  vm.Call("LatchError", {1});
  EXPECT_EQ(vm.Byte(code), 1);
}

// Lines typed one after another in one workspace, and what each shows.
struct Shown {
  const char* line;
  const char* shown;
};

class SessionLines : public ExecTest {
 protected:
  void Session(std::initializer_list<Shown> lines) {
    for (auto& l : lines) EXPECT_EQ(Line(l.line), l.shown) << l.line;
  }
};

TEST_F(SessionLines, ValuesAssignmentsAndTheirDisplay) {
  Session({
      {"2+3×4", "14\n"},
      {"(1+2)×3", "9\n"},
      {"1+-3", "¯2\n"},
      {"A←3", ""},
      {"(A←3)", ""},
      {"1+A←3", "4\n"},
      {"A", "3\n"},
      {"B←C←4", ""},
      {"B+C", "8\n"},
      {"⎕←5", "5\n"},
      {"D←⎕←6", "6\n"},
      {"D", "6\n"},
      {"'DON''T'", "DON'T\n"},
      {"", ""},
      {"⍝ only a comment", ""},
      {"1+2 ⍝ and a comment", "3\n"},
  });
}

TEST_F(SessionLines, IndexingAndIndexedAssignment) {
  Session({
      {"V←5 6 7", ""},
      {"V[2]", "6\n"},
      {"V[3 1]+1", "8 6\n"},
      {"W←V", ""},
      {"V[2]←9", ""},
      {"V", "5 9 7\n"},
      {"W", "5 6 7\n"},
      {"1+V[1]←4", "5\n"},
      {"V", "4 9 7\n"},
      {"V[]", "4 9 7\n"},
  });
}

TEST_F(SessionLines, ErrorsShowTheLineWithACaret) {
  Session({
      {"A←3", ""},
      {"B←4", ""},
      {"1 2+1 2 3", "LENGTH ERROR\n      1 2+1 2 3\n      ∧\n"},
      {"3A", "SYNTAX ERROR\n      3A\n      ∧\n"},
      {"A B", "SYNTAX ERROR\n      A B\n      ∧\n"},
      {"X", "VALUE ERROR\n      X\n      ∧\n"},
      {"1+X", "VALUE ERROR\n      1+X\n        ∧\n"},
      {"V←1 2 3", ""},
      {"V[4]", "INDEX ERROR\n      V[4]\n      ∧\n"},
      {"1+", "SYNTAX ERROR\n      1+\n       ∧\n"},
      {"(3", "SYNTAX ERROR\n      (3\n      ∧\n"},
      {"A[1]←", "SYNTAX ERROR\n      A[1]←\n          ∧\n"},
      {"⎕AV←1", "SYNTAX ERROR\n      ⎕AV←1\n      ∧\n"},
      {"⎕NC←1", "SYNTAX ERROR\n      ⎕NC←1\n      ∧\n"},
  });
}

TEST_F(SessionLines, ExecuteRunsTextAsALineOfItsOwn) {
  Session({
      {"⍎'1+2'", "3\n"},
      {"⍎'A←5'", ""},
      {"A×⍎'2'", "10\n"},
      {"⍎''", ""},
      {"1+⍎''", "VALUE ERROR\n      1+⍎''\n       ∧\n"},
      {"⍎'1 2+1 2 3'", "LENGTH ERROR\n      1 2+1 2 3\n      ∧\n      ⍎'1 2+1 2 3'\n      ∧\n"},
      {"⍎'X:1'", "SYNTAX ERROR\n      X:1\n      ∧\n      ⍎'X:1'\n      ∧\n"},
      {"⍎1", "DOMAIN ERROR\n      ⍎1\n      ∧\n"},
      {"2⍎'1'", "SYNTAX ERROR\n      2⍎'1'\n      ∧\n"},
  });
}

TEST_F(ExecTest, ExecuteOfTheLongestText) {
  std::string text;
  for (int i = 0; i < 128; ++i) text += "1+";
  Assign("T", Chars(text.substr(0, 255)));
  Assign("U", Chars(text.substr(0, 256)));
  EXPECT_EQ(Line("⍎T"), "128\n");
  std::string shown = Line("⍎U");
  EXPECT_EQ(shown.rfind("LIMIT ERROR\n      1+1+", 0), 0u) << shown;
  EXPECT_NE(shown.find("\n      ⍎U\n      ∧\n"), std::string::npos) << shown;
}


}  // namespace
}  // namespace qult::test
