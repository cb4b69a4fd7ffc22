// The tokenizer: token lists of typical lines, malformed tokens, the limits, and the
// heap left sound when tokenizing fails.
#include <string>

#include "tests/image/exec_fixture.h"

namespace qult::test {
namespace {

using TokenizerTest = ExecTest;

TEST_F(TokenizerTest, TokenListsOfTypicalLines) {
  // A name of 32 letters is still accepted; one of 33 becomes a limit token, and the rest of its
  // line is tokenized as usual.
  const std::string a32(32, 'A'), a33(33, 'A');
  std::string long_assigned = a33, long_shown = "!";
  long_assigned.append("←1");
  long_shown.append(a33).append(" | ← | #1");
  // In the expected text " | " parts the tokens, "#" marks a numeric constant, "?" a malformed
  // token and "!" one beyond a limit.
  struct { std::string text, tokens; } cases[] = {
      {"1 2 3", "#1 2 3"},
      {"1  2   3+4", "#1 2 3 | + | #4"},
      {"1 2 E", "#1 2 | E"},
      {"+.5", "+ | #.5"},
      {"1E¯7 5. ¯0.25", "#1E¯7 5. ¯0.25"},
      {"1E63", "!1E63"},
      {"X←3 ⍝ note ", "X | ← | #3 | ⍝ note"},
      {"+.×", "+ | . | ×"},
      {"A.B", "?A.B"},
      {"⍺⍵", "⍺ | ⍵"},
      {"A[1;]←'DON''T'", "A | [ | #1 | ; | ] | ← | 'DON'T'"},
      {"F∆1 ¯3", "F∆1 | #¯3"},
      {"⎕IO ⎕ ⍞", "⎕IO | ⎕ | ⍞"},
      {"3A", "?3A"},
      {"1.2.3", "?1.2.3"},
      {"1 2 3A", "?1 2 3A"},
      {"1¯2", "?1¯2"},
      {"¯ 1", "?¯ 1"},
      {"¯+1", "?¯ | + | #1"},
      {"A_B", "?A_B"},
      {"⎕XY+1", "?⎕XY | + | #1"},
      {"⍞X", "?⍞X"},
      {"'ABC", "?'ABC"},
      {"'AB' 'C'", "'AB' | 'C'"},
      {a32, a32},
      {long_assigned, long_shown},
      {"", ""},
  };
  for (auto& c : cases) {
    uint16_t list = Tokens(c.text);
    // A malformed token does not make the call fail: it is kept in the list with its text, and 0
    // is left for failures of the whole line.
    ASSERT_NE(list, 0) << c.text;
    EXPECT_EQ(Describe(list), c.tokens) << c.text;
    EXPECT_EQ(At(list, 0), 0) << "line flags start clear";
    Do("Release", {list});
    EXPECT_EQ(CheckHeap(vm.mem), "") << c.text;
  }
}

TEST_F(TokenizerTest, CharacterConstantsAreScalarsOnlyForOneCharacter) {
  struct { const char* text; uint8_t rank; uint16_t count; } cases[] = {
      {"'A'", 0, 1}, {"''", 1, 0}, {"''''", 0, 1}, {"'AB'", 1, 2}, {"'DON''T'", 1, 5},
  };
  for (auto& c : cases) {
    uint16_t list = Tokens(c.text);
    // Word 0 of a list holds the line flags and the tokens start at word 1, so one token makes two
    // words.
    ASSERT_EQ(Words(list), 2) << c.text;
    uint16_t v = At(list, 1);
    ASSERT_EQ(Kind(v), 'a') << c.text;
    // The rank is byte 3 of the array's block and the element count is word 2. A doubled quote
    // counts once, so 'DON''T' has 5 elements.
    EXPECT_EQ(vm.Byte(Block(v) + 3), c.rank) << c.text;
    EXPECT_EQ(At(v, 2), c.count) << c.text;
    Do("Release", {list});
  }
}

TEST_F(TokenizerTest, NumericConstantHoldsItsValueAndSqueezedText) {
  uint16_t list = Tokens("12   ¯3  40");
  ASSERT_EQ(Words(list), 2);
  uint16_t t = At(list, 1);
  EXPECT_EQ(Describe(list), "#12 ¯3 40");
  // The first 4 bytes begin with the value's handle and the text follows: "12 ¯3 40" is 8
  // characters, as ¯ takes one byte in the interpreter's codes.
  EXPECT_EQ(Get("BlockSize", {t}), 4 + 8) << "the block holds just the squeezed text";
  uint16_t v = At(t, 0);
  ASSERT_EQ(Kind(v), 'a');
  EXPECT_EQ(At(v, 2), 3);
  // For a vector the elements begin at word 4, after the count and the one length.
  EXPECT_EQ(At(v, 4), 12);
  EXPECT_EQ(At(v, 5), static_cast<uint16_t>(-3));
  Do("Release", {list});
  EXPECT_EQ(CheckHeap(vm.mem), "");
}

TEST_F(TokenizerTest, NamesAreSharedEntriesAndUnknownSystemNamesLeaveNothing) {
  uint16_t list = Tokens("AB+AB+⎕XY");
  uint16_t ab = At(list, 1);
  EXPECT_EQ(At(list, 3), ab);
  // The list holds AB twice and nothing else refers to it, so releasing the list must make the
  // entry disappear.
  EXPECT_EQ(Refs(ab), 2) << "one reference per token";
  Do("Release", {list});
  EXPECT_EQ(CheckHeap(vm.mem), "");
  // Neither AB nor ⎕XY is left in the name table: a fresh lookup creates them anew.
  for (const char* n : {"AB", "⎕XY"}) {
    auto c = Codes(n);
    vm.SetBytes(kScratch, c);
    uint16_t e = Get("LookupName", {kScratch, static_cast<uint16_t>(c.size())});
    // An entry left behind would be found again and its count would be above 1.
    EXPECT_EQ(Refs(e), 1) << n;
    Do("Release", {e});
  }
}

TEST_F(TokenizerTest, TextInsideAnArray) {
  uint16_t v = Chars("A←'B' 1 2");
  vm.SetWord(kScratch, v);
  // The text is given as the array's handle, an offset from the start of its block and a length,
  // not as an absolute address.
  vm.SetWord(kScratch + 2, static_cast<uint16_t>(Get("ArrayData", {v}) - Block(v)));
  vm.SetWord(kScratch + 4, At(v, 2));
  uint16_t list = Get("Tokenize", {kScratch});
  EXPECT_EQ(Describe(list), "A | ← | 'B' | #1 2");
  Do("Release", {list});
  Do("Release", {v});
  EXPECT_EQ(CheckHeap(vm.mem), "");
}

TEST_F(TokenizerTest, AtMost255Tokens) {
  std::string text;
  for (int i = 0; i < 128; ++i) text += "1+";
  // 255 characters of "1+1+..." are 255 tokens, since the blank-free digits and signs alternate;
  // with the flags word that is 256 words. One more character adds the token that is refused.
  uint16_t list = Tokens(text.substr(0, 255));
  ASSERT_NE(list, 0);
  EXPECT_EQ(Words(list), 256);
  Do("Release", {list});
  EXPECT_EQ(Tokens(text.substr(0, 256)), 0);
  EXPECT_EQ(Error(), 6) << "LIMIT ERROR";
  EXPECT_EQ(CheckHeap(vm.mem), "") << "the tokens made are released";
}

TEST_F(TokenizerTest, HeapExhaustedWhileTokenizing) {
  // Leave about a hundred bytes, too few for the tokens of a long line.
  uint16_t big = Get("Allocate", {static_cast<uint16_t>(vm.Word(0x800A) - 100)});
  ASSERT_NE(big, 0);
  EXPECT_EQ(Tokens("A+B+C+D+E+F+G+H+I+J+K+L+M+N+O+P+Q+R+S+T+U+V+W+X+Y+Z"), 0);
  EXPECT_EQ(Error(), 5) << "WS FULL";
  HeapCheckOptions held;
  // Only the test holds the large block, so the heap check must be told of it or would find its
  // count unexplained.
  held.held = {big};
  EXPECT_EQ(CheckHeap(vm.mem, held), "");
}

// The text of a token list as shown again: blanks by the kinds of neighbouring tokens.
TEST_F(TokenizerTest, RenderedLines) {
  // An ordinary line is shown with a leading blank, while a label or a lone comment starts at the
  // margin. Malformed tokens reappear as typed.
  struct { const char* text; const char* shown; } cases[] = {
      {"A←B+(C×D)[1]", " A←B+(C×D)[1]"},
      {"X ← 3  ⍝ note", " X←3 ⍝ note"},
      {"'DON''T',''", " 'DON''T',''"},
      {"1  2   3+A", " 1 2 3+A"},
      {"+/[1]M", " +/[1] M"},
      {"(A)B", " (A) B"},
      {"F X ⍝", " F X ⍝"},
      {"A.B+.×C", " A.B+.×C"},
      {"L:R←R+N", "L:R←R+N"},
      {"⍝ only", "⍝ only"},
      {"3A 1.2.3", " 3A 1.2.3"},
  };
  for (auto& c : cases) {
    uint16_t list = Tokens(c.text);
    std::string expected = c.shown;
    // With 1 as the last argument the line is only counted; the next call writes it at the given
    // address. Both must return the same length, or room reserved from the count would not fit the
    // text.
    uint16_t counted = Get("RenderLine", {list, 0, 1});
    uint16_t n = Get("RenderLine", {list, kScratch, 0});
    EXPECT_EQ(n, counted) << c.text;
    EXPECT_EQ(Text(kScratch, n), expected) << c.text;
    vm.host.emitted.clear();
    Do("ResetOutputLine");
    // Address 0 without the count flag sends the text to the output line, which is reset first so
    // that nothing from the previous case is shown with it.
    Get("RenderLine", {list, 0, 0});
    Do("OutLineEnd");
    EXPECT_EQ(vm.host.Screen(), expected + "\n") << c.text;
    Do("Release", {list});
  }
}

}  // namespace
}  // namespace qult::test
