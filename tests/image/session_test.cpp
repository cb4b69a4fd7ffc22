// The session loop: interrupt levels, the line-reading states, error reports and the
// whole image from its start word.
#include <string>
#include <vector>

#include "tests/image/lineio_fixture.h"

namespace qult::test {
namespace {

// Reads the interpreter's interrupt level and error latch by symbol name. Tests that loop over a
// table build a new Console for each row, so a level or latch left by one row cannot leak into the
// next.
class SessionTest : public LineTest {
 protected:
  uint8_t Level() const { return vm.ByteAt("IntLevel"); }
  uint8_t Error() const { return vm.ByteAt("ErrorCode"); }
};

// An Escape lowers the level by one but not below 0, and an unheld poll that arrives at 0 latches
// error 15. Unheld level 2 gives 1 with no error, level 1 gives 0 with the latch, and level 0
// stays 0 and latches again. While held, level 1 is the floor and nothing is latched.
TEST_F(SessionTest, PollInterruptLowersTheLevelOneStepPerEscape) {
  struct { uint8_t held, level; bool escape; uint8_t after; bool latched; } cases[] = {
      {0, 2, false, 2, false}, {0, 2, true, 1, false}, {0, 1, true, 0, true},
      {0, 1, false, 1, false}, {1, 2, true, 1, false}, {1, 1, true, 1, false},
      {0, 0, true, 0, true},
  };
  for (auto& c : cases) {
    Console t;
    t.vm.mem[t.vm.Addr("IntHeld")] = c.held;
    t.vm.mem[t.vm.Addr("IntLevel")] = c.level;
    // 0 makes the first poll report an Escape; -1 means none comes.
    t.vm.host.interrupt_after = c.escape ? 0 : -1;
    auto s = t.vm.Call("PollInterrupt");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0], c.after) << int(c.held) << int(c.level) << c.escape;
    EXPECT_EQ(t.vm.ByteAt("IntLevel"), c.after);
    EXPECT_EQ(t.vm.ByteAt("ErrorCode"), c.latched ? 15 : 0) << int(c.held) << int(c.level) << c.escape;
    EXPECT_EQ(t.vm.host.polls, 1);
  }
}

// Asking for attention does not use up the request: the second call still answers non-zero, and
// ResetInterrupt must put the level back to 2.
TEST_F(SessionTest, AttentionAfterOneEscape) {
  EXPECT_EQ(vm.Call("AttentionRequested"), std::vector<uint16_t>{0});
  vm.host.interrupt_after = 0;
  EXPECT_NE(vm.Call("AttentionRequested")[0], 0);
  EXPECT_NE(vm.Call("AttentionRequested")[0], 0) << "the level stays until it is reset";
  vm.Call("ResetInterrupt");
  EXPECT_EQ(Level(), 2);
  EXPECT_EQ(Error(), 0) << "attention latches nothing";
}

// Holding raises level 0 to 1, so the following Escape has no step left to take and latches
// nothing. Level 2 must not be pulled down to 1, as that would look like a request.
TEST_F(SessionTest, HoldingKeepsTheLevelAboveInterrupt) {
  SetByte("IntLevel", 0);
  vm.Call("HoldInterrupts");
  EXPECT_EQ(Level(), 1);
  EXPECT_EQ(vm.ByteAt("IntHeld"), 1);
  vm.host.interrupt_after = 0;
  vm.Call("PollInterrupt");
  EXPECT_EQ(Level(), 1);
  EXPECT_EQ(Error(), 0);
  vm.Call("ReleaseInterrupts");
  EXPECT_EQ(vm.ByteAt("IntHeld"), 0);
  SetByte("IntLevel", 2);
  vm.Call("HoldInterrupts");
  EXPECT_EQ(Level(), 2) << "holding leaves a level with no request alone";
}

// The last value returned is the next state, chosen by the first non-blank character: 2 for a
// parenthesis, 3 for a dollar sign, 12 for anything else.
TEST_F(SessionTest, ImmediateLineGoesToItsState) {
  struct { const char* typed; uint16_t state; } cases[] = {
      {")CLEAR\n", 2}, {"   )X\n", 2}, {"$F\n", 3}, {"1+2\n", 12}, {"  A←1\n", 12},
  };
  for (auto& c : cases) {
    Console t;
    t.vm.host.TypeKeys(c.typed);
    EXPECT_EQ(t.vm.Call("ReadImmediateLine", {0}), (std::vector<uint16_t>{0, c.state})) << c.typed;
  }
}

// The second row has nine blanks: six from the prompt and three typed. Neither blank lines nor the
// erased AB end the call; only the fourth entry returns a state.
TEST_F(SessionTest, BlankLinesAndEscapeGiveAFreshPrompt) {
  vm.host.TypeKeys("\n   \nAB");
  vm.host.keys.push_back(27);
  vm.host.TypeKeys(")X\n");
  EXPECT_EQ(vm.Call("ReadImmediateLine", {0}), (std::vector<uint16_t>{0, 2}));
  auto rows = ScreenRows(vm.host.emitted);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "      ");
  EXPECT_EQ(rows[1], "         ");
  EXPECT_EQ(rows[2].find_first_not_of(' '), std::string::npos) << "Escape erased " << rows[2];
  EXPECT_EQ(rows[3], "      )X");
  EXPECT_EQ(LineRead(), "      )X");
}

// With argument 1 the text already on the row is the start of the line. The result keeps its five
// blanks, where a fresh prompt would have added six more.
TEST_F(SessionTest, ContinuedLineHasNoIndent) {
  Out("     1+2");
  vm.host.TypeKeys("\n");
  EXPECT_EQ(vm.Call("ReadImmediateLine", {1}), (std::vector<uint16_t>{0, 12}));
  EXPECT_EQ(LineRead(), "     1+2");
}

TEST_F(SessionTest, EvaluatedInputPromptsWithQuad) {
  vm.host.TypeKeys("\n4\n");
  EXPECT_EQ(vm.Call("EvaluatedInput", {0}), (std::vector<uint16_t>{113, 12}));
  EXPECT_EQ(Screen(), "⎕:\n      \n⎕:\n      4\n");
  EXPECT_EQ(LineRead(), "      4");
}

// Unlike the immediate prompt, which starts afresh after Escape, this one gives up with state 0
// and leaves error 15 latched.
TEST_F(SessionTest, EscapeAtTheQuadPromptInterrupts) {
  vm.host.TypeKeys("12");
  vm.host.keys.push_back(27);
  EXPECT_EQ(vm.Call("EvaluatedInput", {0}), (std::vector<uint16_t>{0, 0}));
  EXPECT_EQ(Error(), 15);
}

// Code 0 still prints a message, while 255 prints nothing. In each case recovery clears the latch,
// raises the level from 0 to 2 and returns state 1.
TEST_F(SessionTest, RecoverReportsTheLatchedErrorOnce) {
  struct { uint8_t code; const char* shown; } cases[] = {
      {8, "DOMAIN ERROR\n"}, {0, "UNKNOWN ERROR\n"}, {2, "INCORRECT COMMAND\n"},
      {15, "INTERRUPT\n"}, {5, "WS FULL\n"}, {255, ""},
  };
  for (auto& c : cases) {
    Console t;
    t.vm.mem[t.vm.Addr("ErrorCode")] = c.code;
    t.vm.mem[t.vm.Addr("IntLevel")] = 0;
    EXPECT_EQ(t.vm.Call("RecoverFromError", {0}), (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(t.Screen(), c.shown) << int(c.code);
    EXPECT_EQ(t.vm.ByteAt("ErrorCode"), 0);
    EXPECT_EQ(t.vm.ByteAt("IntLevel"), 2);
  }
}

// The report breaks the line first because the cursor stands after ABC, not at the left margin.
TEST_F(SessionTest, ErrorReportStartsANewLine) {
  Out("ABC");
  SetByte("ErrorCode", 9);
  vm.Call("ReportError");
  EXPECT_EQ(Screen(), "ABC\nRANK ERROR\n");
}

TEST_F(SessionTest, ErrorWhileAttentionIsPendingIsDroppedNotKept) {
  SetByte("ErrorCode", 8);
  vm.host.interrupt_after = 0;
  vm.Call("RecoverFromError", {0});
  EXPECT_EQ(Screen(), "");
  EXPECT_EQ(Error(), 0) << "a kept latch would hide the next line's error";
}

TEST_F(SessionTest, StartsWithBannerThenClearWorkspaceAndThePrompt) {
  vm.host.TypeKeys("\n)OFF\n");
  ASSERT_TRUE(vm.RunImage());
  EXPECT_EQ(vm.host.Screen(),
            "THE FREE APL INTERPRETER\n"
            "QULT: VERSION 1.1\n"
            "SUPPLIED BY:\n"
            "THE QULT PROJECT\n"
            "FREE APL FOR LINUX\n"
            "NO WARRANTIES\n"
            "\n"
            "CLEAR WS\n"
            "      \n"
            "      )OFF\n");
  EXPECT_EQ(vm.ByteAt("IntHeld"), 0) << "CLEAR releases the hold of the entry routine";
  EXPECT_EQ(vm.ByteAt("QuadPW"), 79);
}

// The stack pointers after a bare )OFF are the baseline. A single cell left behind by any kind of
// line would add up over 40 rounds and show as a difference.
TEST_F(SessionTest, LinesLeaveNothingOnTheMachineStacks) {
  vm.host.TypeKeys(")OFF\n");
  ASSERT_TRUE(vm.RunImage());
  Console many;
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "\n   \n)FOO\n)CLEAR\n)OFF X\n)FNS\n1+2\n)\n\n";
  many.vm.host.TypeKeys(lines + ")OFF\n");
  // The first two lines take five keys (a newline, then three blanks and a newline), so the Escape
  // lands just before the first )FOO.
  many.vm.host.keys.insert(many.vm.host.keys.begin() + 5, 27);
  ASSERT_TRUE(many.vm.RunImage(0, 200'000'000));
  EXPECT_EQ(many.vm.machine.sp, vm.machine.sp);
  EXPECT_EQ(many.vm.machine.rp, vm.machine.rp);
}

// The states run one after another on the same machine, without the setup the session loop would
// give them. Only the form of the answer is checked: two values, the second a state number no
// higher than 13.
TEST_F(SessionTest, EveryStateReturnsAStateNumber) {
  for (const char* s : {"DefineFunction", "CallRequest", "DefineDirect", "ContinueFunction", "StartLine",
                        "Execute", "StatementDone", "DeliverResult", "NextLine", "TokenizeLine"}) {
    auto r = vm.Call(s, {0});
    ASSERT_EQ(r.size(), 2u) << s;
    EXPECT_LE(r[1], 13) << s;
  }
}

}  // namespace
}  // namespace qult::test
