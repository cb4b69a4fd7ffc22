// The executor and the error latch, run as image routines.
#include <string>

#include "tests/image/exec_fixture.h"
#include "tests/image/image_fixture.h"

namespace qult::test {
namespace {

// A code is stored only while ErrorCode is zero. Code 1 is refused while 6 is held and accepted
// once the byte is cleared, so it is the occupied latch that keeps it out, not its value.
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
  // The whole screen text with its newlines; empty when the line shows nothing.
  const char* shown;
};

class SessionLines : public ExecTest {
 protected:
  // The workspace lives on from line to line, so the order matters: a later line may use names an
  // earlier one set. Line() also checks the heap and the cleared error code after each.
  void Session(std::initializer_list<Shown> lines) {
    for (auto& l : lines) EXPECT_EQ(Line(l.line), l.shown) << l.line;
  }
};

// An assignment that ends a line hides its value, even in parentheses, yet the value can still be
// used: 1+A←3 shows 4. In D←⎕←6 the one 6 comes from ⎕, not from D.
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

TEST_F(SessionLines, FreeSpaceOfAClearWorkspace) {
  // The second time the first line's tokens are kept as the last line.
  Session({{"⎕WA", "31644\n"}, {"⎕WA", "31640\n"}});
}

// W←V may share V's value, but V[2]←9 must not reach W, which still shows 5 6 7. The value of an
// indexed assignment is what was assigned, not the array: 1+V[1]←4 is 5.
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

// The text starts after six blanks, so a caret at offset n of the line has 6+n blanks before it:
// the undefined X in 1+X is at offset 2 and gets eight. A and B are given values first, so that A
// B fails for its syntax and not for a missing value.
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

// Text without a value is fine as a whole line, but not as an argument: 1+⍎'' is a VALUE ERROR. An
// error inside the text shows the text and then the line around it; when ⍎ itself rejects its
// arguments, only the one line is shown.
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
  // 128 times "1+" is 256 characters. The first 255 drop the last +, leaving 128 ones to add,
  // hence 128. All 256 are one too many and give LIMIT ERROR before the dangling + can be a syntax
  // error.
  for (int i = 0; i < 128; ++i) text += "1+";
  Assign("T", Chars(text.substr(0, 255)));
  Assign("U", Chars(text.substr(0, 256)));
  EXPECT_EQ(Line("⍎T"), "128\n");
  std::string shown = Line("⍎U");
  EXPECT_EQ(shown.rfind("LIMIT ERROR\n      1+1+", 0), 0u) << shown;
  EXPECT_NE(shown.find("\n      ⍎U\n      ∧\n"), std::string::npos) << shown;
}


TEST_F(SessionLines, EvaluatedInput) {
  // An error in the input is shown with its own line and the prompt comes again; a blank
  // line asks again too.
  vm.host.TypeKeys("1 2+1 2 3\n\n4\n");
  EXPECT_EQ(Line("A←1+⎕"),
            "⎕:\n      1 2+1 2 3\nLENGTH ERROR\n      1 2+1 2 3\n      ∧\n⎕:\n      \n⎕:\n      4\n");
  // Only the last answer reached the sum: 1+4.
  EXPECT_EQ(Line("A"), "5\n");
  // Out of keys, the fake host answers Escape: the line that asked is interrupted.
  std::string shown = Line("⎕");
  EXPECT_NE(shown.find("\nINTERRUPT\n      ⎕\n      ∧\n"), std::string::npos) << shown;
  // The interrupted line must not stay behind on the state indicator.
  EXPECT_EQ(Depth(), 0);
}

// V has fifty integers of two bytes, so each sum needs 100 bytes for its elements alone. The line
// runs from the right: V+V is first, with the caret under its left V; the sum with 1 is second,
// with the caret under the 1.
TEST_F(SessionLines, HeapExhaustedInTheMiddleOfALine) {
  std::string v = "V←";
  for (int i = 1; i <= 50; ++i) v += std::to_string(i) + " ";
  Line(v);
  // With this much free beyond the reserve for starting lines, the line is tokenized and
  // started, and its first or its second sum of fifty elements does not fit.
  const uint16_t reserve = 128;  // the image's LINE_RESERVE
  struct { uint16_t free; const char* shown; } cases[] = {
      {uint16_t(140 + reserve), "WS FULL\n      1+V+V\n        ∧\n"},
      {uint16_t(200 + reserve), "WS FULL\n      1+V+V\n      ∧\n"},
  };
  for (auto& c : cases) {
    // The block takes up the rest of the heap and leaves about c.free bytes for the line. Line()
    // cannot be used while it exists, because its heap check knows nothing of a reference held by
    // the test; below, the block is named as held. It is released at the end so that the next case
    // starts from the same free space.
    uint16_t big = Get("Allocate", {static_cast<uint16_t>(vm.Word(0x800A) - c.free)});
    PutLine("1+V+V");
    vm.host.emitted.clear();
    EXPECT_EQ(RunStates(0, 12), 1);
    EXPECT_EQ(vm.host.Screen(), c.shown);
    HeapCheckOptions held;
    held.held = {big};
    EXPECT_EQ(CheckHeap(vm.mem, held), "");
    Do("Release", {big});
  }
  EXPECT_EQ(Depth(), 0);
}

// Line numbers and branch targets in traces and error lines, -32768 among them.
TEST_F(ExecTest, DecimalNumbers) {
  struct { int16_t n; const char* shown; } cases[] = {
      {0, "0"}, {7, "7"}, {10, "10"}, {305, "305"}, {32767, "32767"},
      {-1, "¯1"}, {-90, "¯90"}, {-32768, "¯32768"},
  };
  for (auto& c : cases) {
    vm.host.emitted.clear();
    // Negative numbers go in as their sixteen-bit pattern. -32768 is 0x8000, which negated in
    // sixteen bits is 0x8000 again, so it has no positive counterpart to print.
    Do("OutDecimal", {static_cast<uint16_t>(c.n)});
    Do("OutLineEnd");
    EXPECT_EQ(vm.host.Screen(), std::string(c.shown) + "\n") << c.n;
  }
}

// ---- calls of defined functions ----

class CallTest : public ExecTest {
 protected:
  // The base class must clear the workspace first, since the definitions are entered in its name
  // table. F takes one argument and names a result, G takes two and H none, both without a result.
  // The names own the functions, so the handles kept here are only compared and not released.
  void SetUp() override {
    ExecTest::SetUp();
    f = Function("F", "R←F N", {"R←N"}, "R", "", "N");
    g = Function("G", "A G B", {"A"}, "", "A", "B");
    h = Function("H", "H", {"1"}, "", "", "");
  }
  // Run a typed line up to its call request; the request list.
  uint16_t Request(const std::string& line) {
    PutLine(line);
    // State 4 is the stop, so the call is asked for but not carried out: no arguments are bound
    // and no entry is pushed for the function. The request then belongs to the test, which must
    // release it before any heap check.
    EXPECT_EQ(RunStates(0, 12, 4), 4) << line;
    return last_param;
  }
  // Hand the line a result as the called function would, and finish it.
  std::string Return(uint16_t value) {
    vm.host.emitted.clear();
    // State 10 takes the result as its parameter; the word 32 stands for no result.
    EXPECT_EQ(RunStates(value, 10), 1);
    EXPECT_EQ(CheckHeap(vm.mem), "");
    return vm.host.Screen();
  }
  uint16_t Int(int n) { return Get("IntegerScalar", {static_cast<uint16_t>(n)}); }
  // The operand stack of the top entry, bottom first.
  std::vector<uint16_t> Operands() {
    // Word 3 of an entry is its operand stack, and the stack's depth is at offset 4 of its block.
    // StackNth counts from the top, so going from n-1 down to 0 lists the bottom first.
    uint16_t s = At(Top(), 3), n = vm.Word(static_cast<uint16_t>(Block(s) + 4));
    std::vector<uint16_t> items;
    for (uint16_t i = n; i-- > 0;) items.push_back(Get("StackNth", {s, i}));
    return items;
  }
  uint16_t f = 0, g = 0, h = 0;
};

TEST_F(CallTest, MonadicCallLeavesPlaceholdersForItsResult) {
  uint16_t req = Request("1+F 3");
  EXPECT_EQ(At(req, 0), f);
  // Zero means that there is no left argument.
  EXPECT_EQ(At(req, 1), 0);
  // An array's elements follow three header words and its shape. A scalar has no shape, so word 3
  // is its value.
  EXPECT_EQ(At(At(req, 2), 3), 3) << "the right argument";
  // The + to the left of F has already been stacked, but the 1 has not. The 32s keep the place of
  // the result.
  EXPECT_EQ(Operands(), (std::vector<uint16_t>{0, '+', 32, 32}));
  Do("Release", {req});
  EXPECT_EQ(Return(Int(5)), "6\n");
}

TEST_F(CallTest, DyadicAndNiladicCalls) {
  uint16_t req = Request("2 G 3");
  EXPECT_EQ(At(req, 0), g);
  EXPECT_EQ(At(At(req, 1), 3), 2);
  EXPECT_EQ(At(At(req, 2), 3), 3);
  // No function waits to the left of this call, so there are no placeholders as in 1+F 3.
  EXPECT_EQ(Operands(), std::vector<uint16_t>{0});
  Do("Release", {req});
  // G's header names no result, yet the 7 is shown: delivery goes by the word handed over, not by
  // the definition.
  EXPECT_EQ(Return(Int(7)), "7\n");

  req = Request("H");
  EXPECT_EQ(At(req, 0), h);
  EXPECT_EQ(At(req, 2), 0);
  Do("Release", {req});
  EXPECT_EQ(Return(32), "") << "a function without a result ends the line with no value";
}

TEST_F(CallTest, AResultWhereNoneCameIsAValueError) {
  Do("Release", {Request("1+F 3")});
  // The + needs a value and is handed 32, so the caret stands under the +, at offset 1.
  EXPECT_EQ(Return(32), "VALUE ERROR\n      1+F 3\n       ∧\n");
}

TEST_F(CallTest, FunctionWithAxisWaitsForTheResult) {
  uint16_t req = Request("+/[1]F 3");
  EXPECT_EQ(At(req, 0), f);
  auto items = Operands();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(Kind(items[1]), 'l') << "the axis list";
  EXPECT_EQ(items[2], '/');
  EXPECT_EQ(items[3], 32);
  Do("Release", {req});
  // What the line shows is not checked; the registers left by the reduction are.
  Return(Int(5));
  // The reduction was applied to the result, with its axis.
  EXPECT_EQ(vm.ByteAt("PrimFunction"), '/');
  EXPECT_EQ(vm.ByteAt("PrimOperand"), '+');
  // Axes are kept counting from zero, so [1] arrives as 0.
  EXPECT_EQ(vm.WordAt("CallAxis"), 0);
}

TEST_F(CallTest, WrongCallsAreSyntaxErrors) {
  EXPECT_EQ(Line("2 F 3"), "SYNTAX ERROR\n      2 F 3\n      ∧\n");
  EXPECT_EQ(Line("X←F"), "SYNTAX ERROR\n      X←F\n        ∧\n");
  EXPECT_EQ(Line("F←1"), "SYNTAX ERROR\n      F←1\n      ∧\n");
  EXPECT_EQ(Line("H←1"), "SYNTAX ERROR\n      H←1\n      ∧\n");
  // Lines that fail in immediate execution leave no entry behind.
  EXPECT_EQ(Depth(), 0);
}

TEST_F(CallTest, CallBindsTheArgumentsInANewEntry) {
  uint16_t n = Lookup("N");
  // A global value for the parameter's name, to show that the call hides it and the return brings
  // it back.
  Do("SetValue", {Int(9), n});
  PutLine("F 3");
  EXPECT_EQ(RunStates(0, 12, 11), 11) << "on to the function's first line";
  // The typed line's entry and the function's on top of it.
  EXPECT_EQ(Depth(), 2);
  EXPECT_EQ(At(Top(), 0), f);
  EXPECT_EQ(At(Top(), 1), 0) << "before line 1";
  EXPECT_EQ(At(Get("CurrentValue", {n}), 3), 3) << "N is the argument inside";
  // Removing the function's entry is what restores the hidden value. The typed line's entry goes
  // further down, after the reference to N.
  Do("PopEntry");
  EXPECT_EQ(At(Get("CurrentValue", {n}), 3), 9) << "and the global N again after";
  Do("Release", {n});
  Do("PopEntry");
  EXPECT_EQ(CheckHeap(vm.mem), "");
}

// ---- lines of functions ----

TEST_F(CallTest, FunctionLines) {
  uint16_t k = Function("K", "K", {"L:3+4", "→2", "Z←5"}, "", "", "");
  // The entry is pushed without a call, and its line number is written by hand, so each line can
  // be run alone.
  PushFunction(k, 1);
  EXPECT_EQ(RunTop(11), "7\n") << "a label and its colon are skipped";
  EXPECT_EQ(last_param, 0) << "then the next line";
  // Word 0 of a function is its name list and word 1 its header, so line n is word n+1. Word 0 of
  // a line's token list holds its flags: 2 traces the line, 1 stops before it.
  vm.SetWord(Block(At(k, 2)), 2);  // trace line 1
  EXPECT_EQ(RunTop(11), "K[1] 7\n");
  vm.SetWord(Block(Top()) + 2, 2);
  vm.SetWord(Block(At(k, 3)), 2);
  EXPECT_EQ(RunTop(11), "K[2] →2\n");
  // A branch passes its target on as a scalar marked 'b', where an ordinary line passes 0. The
  // test now owns it and must release it.
  uint16_t target = last_param;
  EXPECT_EQ(Mark(target), 'b');
  EXPECT_EQ(At(target, 3), 2);
  Do("Release", {target});
  vm.SetWord(Block(Top()) + 2, 3);
  EXPECT_EQ(RunTop(11), "") << "an assignment shows nothing";
  Do("PopEntry");
  EXPECT_EQ(CheckHeap(vm.mem), "");
}

TEST_F(CallTest, ABranchMarksOnlyAValueTheLineAloneHolds) {
  uint16_t k = Function("K", "K", {"→N", "→1+N"}, "", "", "");
  Assign("N", Int(2));
  // The value is borrowed from the name and not released here; only the entry from Lookup is.
  uint16_t n = Lookup("N"), v = Get("CurrentValue", {n});
  PushFunction(k, 1);
  EXPECT_EQ(RunTop(11), "");
  // Marking the shared scalar itself would turn N's own value into a branch target. The 3 from
  // →1+N in the second line belongs to nobody else.
  EXPECT_NE(last_param, v) << "the name's value is shared: a new scalar is marked";
  EXPECT_EQ(Mark(last_param), 'b');
  EXPECT_NE(Mark(v), 'b');
  EXPECT_EQ(At(last_param, 3), 2);
  Do("Release", {last_param});
  vm.SetWord(Block(Top()) + 2, 2);
  EXPECT_EQ(RunTop(11), "");
  EXPECT_EQ(Mark(last_param), 'b');
  EXPECT_EQ(At(last_param, 3), 3);
  Do("Release", {last_param});
  Do("Release", {n});
  Do("PopEntry");
  EXPECT_EQ(CheckHeap(vm.mem), "");
}

TEST_F(CallTest, AStopLeavesTheFunctionSuspendedWithoutItsOperandStack) {
  uint16_t k = Function("K", "K", {"3+4", "5", "6"}, "", "", "");
  vm.SetWord(Block(At(k, 3)), 1);  // stop before line 2
  PushFunction(k, 1);
  EXPECT_EQ(RunTop(11), "7\n");
  vm.host.emitted.clear();
  EXPECT_EQ(RunStates(last_param, 11, 1), 1);
  EXPECT_EQ(vm.host.Screen(), "K[2]\n");
  EXPECT_EQ(At(Top(), 1), 2);
  EXPECT_EQ(At(Top(), 3), 0) << "its operand stack is gone";
  EXPECT_EQ(CheckHeap(vm.mem), "");
  Do("PopEntry");
}

TEST_F(CallTest, ErrorInAFunctionLeavesItSuspended) {
  uint16_t e = Function("E", "R←E N", {"R←N÷0"}, "R", "", "N");
  Assign("N", Int(2));
  PushLine("E 2");
  PushFunction(e, 1);
  // "E[1]  " is six columns wide, like the prompt, so the N at offset 2 has eight blanks before
  // its caret.
  EXPECT_EQ(RunTop(1), "DOMAIN ERROR\nE[1]  R←N÷0\n        ∧\n");
  // Unlike a failing typed line, the function stays, with the line that called it beneath.
  EXPECT_EQ(Depth(), 2);
  EXPECT_EQ(At(Top(), 0), e);
  EXPECT_EQ(At(Top(), 3), 0) << "its operand stack is gone";
  EXPECT_EQ(CheckHeap(vm.mem), "");
}

// The headers put the name first, after the arrow, and between the arguments.
TEST_F(CallTest, ErrorLineNamesTheFunctionWhateverItsHeader) {
  struct { const char* name; const char* header; const char* result; const char* left; const char* right; } cases[] = {
      {"P", "P", "", "", ""},           {"Q", "Q Y", "", "", "Y"},         {"S", "Z←S Y", "Z", "", "Y"},
      {"T", "X T Y", "", "X", "Y"},     {"U", "Z←X U Y", "Z", "X", "Y"},
  };
  for (auto& c : cases) {
    uint16_t fn = Function(c.name, c.header, {"1÷0"}, c.result, c.left, c.right);
    PushLine("1");
    PushFunction(fn, 1);
    EXPECT_EQ(RunTop(1), std::string("DOMAIN ERROR\n") + c.name + "[1]  1÷0\n      ∧\n") << c.header;
    // Both the suspended function and the line below it are still there after the error and must
    // be removed by hand.
    Do("PopEntry");
    Do("PopEntry");
    EXPECT_EQ(Depth(), 0);
  }
  EXPECT_EQ(CheckHeap(vm.mem), "");
}

TEST_F(CallTest, DirectDefinitionReturnsItsValue) {
  Direct("D", "A←⍵×2");
  PutLine("1+D 3");
  EXPECT_EQ(RunStates(0, 12, 11), 11);
  vm.SetWord(Block(Top()) + 2, 1);
  // 3×2 is 6, and the waiting 1+ makes it 7.
  EXPECT_EQ(RunTop(1), "7\n");
  PutLine("D 4");
  EXPECT_EQ(RunStates(0, 12, 11), 11);
  vm.SetWord(Block(Top()) + 2, 1);
  EXPECT_EQ(RunTop(1), "8\n") << "shown, though the definition ends in an assignment";
  EXPECT_EQ(Depth(), 0);
  EXPECT_EQ(CheckHeap(vm.mem), "");
}

TEST_F(CallTest, ErrorInADirectDefinitionShowsEveryLevel) {
  Direct("D", "⍵÷0");
  PutLine("1+D 3");
  EXPECT_EQ(RunStates(0, 12, 11), 11);
  vm.SetWord(Block(Top()) + 2, 1);
  // The inner caret counts from the three columns of "D: ", the outer one points at the + that
  // waits for the value. Unlike a function, a failing direct definition is not left suspended.
  EXPECT_EQ(RunTop(1), "DOMAIN ERROR\nD: ⍵÷0\n   ∧\n      1+D 3\n       ∧\n");
  EXPECT_EQ(Depth(), 0);
  EXPECT_EQ(CheckHeap(vm.mem), "");
}

// A conditional direct definition C: ⍵ : cond : -⍵ starts before its first part; its
// condition (line 2) chooses the first expression (line 1) or the second (line 3).
TEST_F(CallTest, ConditionChoosesThePart) {
  // A line of 0 marks a condition that fails. One element is required, as a scalar or a vector: ,0
  // passes, but 1 1⍴1 is refused for its rank. A value within a tiny distance of 1 counts as 1,
  // while 0.5 and 2 are domain errors.
  struct { const char* cond; int line; const char* error; } cases[] = {
      {"0", 1, ""},     {"1", 3, ""},     {"1=1", 3, ""},  {",0", 1, ""},       {"1.0000000000001", 3, ""},
      {"2", 0, "DOMAIN ERROR\n"},         {"'1'", 0, "DOMAIN ERROR\n"},        {"0.5", 0, "DOMAIN ERROR\n"},
      {"1 0", 0, "LENGTH ERROR\n"},       {"''", 0, "LENGTH ERROR\n"},         {"1 1⍴1", 0, "RANK ERROR\n"},
  };
  for (auto& c : cases) {
    uint16_t d = List({List({0, 0, Lookup("⍺"), 0, Lookup("⍵"), 0}), Lookup("C"), Tokens("⍵"), Tokens(c.cond),
                       Tokens("-⍵")},
                      'd');
    Assign("C", d);
    PutLine("C 5");
    EXPECT_EQ(RunStates(0, 12, 11), 11) << c.cond;
    EXPECT_EQ(At(Top(), 1), 1) << "before the condition";
    vm.SetWord(Block(Top()) + 2, 2);
    if (c.line) {
      // The run stops before the chosen part is executed, so the entry's line number shows the
      // choice and both entries remain to be popped.
      EXPECT_EQ(RunTop(6), "") << c.cond;
      EXPECT_EQ(At(Top(), 1), c.line) << c.cond;
      Do("PopEntry");
      Do("PopEntry");
    } else {
      std::string shown = RunTop(1);
      // Only the first line, the error's name, is compared, as the rest of the report repeats the
      // condition's text.
      EXPECT_EQ(shown.substr(0, shown.find('\n') + 1), c.error) << c.cond;
    }
    EXPECT_EQ(Depth(), 0) << c.cond;
    EXPECT_EQ(CheckHeap(vm.mem), "") << c.cond;
  }
}

// ---- branches ----

TEST_F(CallTest, BranchesInImmediateExecution) {
  // With nothing to resume, a numeric or empty target does nothing, but a character target is
  // still checked and rejected.
  for (auto [line, shown] : {std::pair<const char*, const char*>{"→5 6", ""}, {"V←''", ""}, {"→V", ""},
                              {"→'A'", "DOMAIN ERROR\n      →'A'\n      ∧\n"}})
    EXPECT_EQ(Line(line), shown) << "with nothing suspended: " << line;
  PushLine("F 1");
  PushFunction(f, 1);
  // Line() insists on state 1, so resuming is run by hand.
  PutLine("→2 3");
  // Only the first element, 2, is used. F has a single line, but the run stops before state 6 acts
  // on the target.
  EXPECT_EQ(RunStates(0, 12, 6), 6) << "the suspended function resumes";
  // The branch line's own entry is gone; what remains is F and the line that called it.
  EXPECT_EQ(Depth(), 2);
  EXPECT_EQ(At(Top(), 1), 2) << "at the target";
  PutLine("⍎'→1'");
  EXPECT_EQ(RunStates(0, 12, 6), 6) << "a branch in execute acts on the function around it";
  EXPECT_EQ(At(Top(), 1), 1);
  EXPECT_EQ(Depth(), 2);
  // A bare arrow leaves nothing to resume, so this line does come back to state 1 and Line() can
  // run it.
  EXPECT_EQ(Line("→"), "") << "clears the suspension";
  EXPECT_EQ(Depth(), 0);
}

}  // namespace
}  // namespace qult::test
