// Line output with folding at the print width, and the line editor.
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "tests/image/heap_checker.h"
#include "tests/image/lineio_fixture.h"

namespace qult::test {
namespace {

// Runs the image's output and line-reading routines by name and checks what reaches the host: the
// emitted and printed words, the screen they draw and state bytes such as OutColumn, BreakMark and
// Unfolded. Output tests send items or text, end the line and compare the screen. Editor tests
// first put out a prompt, then queue key words, then call ReadLine, because output still pending
// on the line becomes the editable start of the input. Tests that need several runs build a new
// Console for each, so no column, buffer or key carries over. Routines with one result go through
// a helper that reports a wrong result count and yields 0 for an empty one.
uint16_t Call1(ImageHarness& vm, const std::string& name, std::vector<uint16_t> args) {
  auto s = vm.Call(name, args);
  EXPECT_EQ(s.size(), 1u) << name;
  return s.empty() ? 0 : s.back();
}

// ---- the output word ----

TEST_F(LineTest, OutputWordAgreesWithTheCharacterTableForEveryCode) {
  struct { uint8_t code; uint16_t word; } examples[] = {
      {0x41, 0x4141}, {0x45, 0x4545}, {0x61, 0x613F}, {0xAD, 0xAD24}, {0xB8, 0xB860},
      {0x0D, 0x0D0D}, {0x07, 0x9F3F}, {0x00, 0x9F3F}, {0xA6, 0xA63F}, {0x22, 0x223F},
      {0xC1, 0xC13F}, {0x7F, 0x9F3F}, {0x20, 0x2020}, {0x39, 0x3939}, {0xFF, 0xFF77}};
  for (auto& c : examples) EXPECT_EQ(Call1(vm, "OutputWord", {c.code}), c.word) << std::hex << int(c.code);
  // The whole byte range is compared with the host's table; the literal words above pin values
  // that a mistake shared by both sides would miss.
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(Call1(vm, "OutputWord", {static_cast<uint16_t>(code)}), charset::OutputWord(static_cast<uint8_t>(code)))
        << std::hex << code;
}

// ---- folding ----

// Items 1..n as a displayed vector would be output: items with separators between.
void OutNumbers(ImageHarness& vm, int n) {
  // The separator goes before each item but the first, so the line does not end in one. Digits
  // have the same internal codes as ASCII, so the string's bytes are stored unconverted.
  for (int i = 1; i <= n; ++i) {
    std::string s = std::to_string(i);
    if (i > 1) vm.Call("OutSeparator");
    vm.SetBytes(0x0500, std::vector<uint8_t>(s.begin(), s.end()));
    vm.Call("OutItem", {0x0500, static_cast<uint16_t>(s.size())});
  }
}

// At width 30, items 1 to 13 with their separators take 18 + 12 = 30 columns, so 14 starts a new
// line. There, 6 blanks and 14 to 21 at 3 columns each make 30 again, and 22 moves on. The
// separator before a fold stays as a trailing blank.
TEST_F(LineTest, ItemsMoveWholeToSixBlankContinuationLines) {
  SetWidth(30);
  OutNumbers(vm, 13);
  EXPECT_EQ(Screen(), "") << "nothing is shown before the line ends or folds";
  // Drops the 13 items that were put out but not shown, so the full run starts at column 0.
  vm.Call("ResetOutputLine");
  OutNumbers(vm, 25);
  vm.Call("OutLineEnd");
  EXPECT_EQ(Screen(),
            "1 2 3 4 5 6 7 8 9 10 11 12 13 \n"
            "      14 15 16 17 18 19 20 21 \n"
            "      22 23 24 25\n");
  EXPECT_EQ(vm.ByteAt("OutColumn"), 0);
  EXPECT_EQ(vm.ByteAt("Unfolded"), 1);
}

// Width counts characters, not UTF-8 bytes: 30 of the 40 fill the first line and the other 10
// follow the six blanks.
TEST_F(LineTest, TextWithoutBreakPointsIsCutAtTheWidth) {
  SetWidth(30);
  Out("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789⍴⍳∇⎕");
  vm.Call("OutLineEnd");
  EXPECT_EQ(Screen(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\n      456789⍴⍳∇⎕\n");
}

TEST_F(LineTest, FoldCarriesTheCharactersAfterTheBreak) {
  SetWidth(20);
  vm.Call("OutItem", {Put("ABCDEFGHIJ"), 10});
  vm.Call("OutSeparator");
  vm.Call("OutItem", {Put("KLMNOPQRSTUV"), 12});
  // The first item and its separator take 11 of 20 columns, so 9 letters of the second fit before
  // T forces the fold. These 9 are carried behind 6 blanks to column 15, and TUV brings it to 18.
  EXPECT_EQ(vm.Word(vm.Addr("CarriedChars")), 9) << "KLMNOPQRS went to the continuation line";
  EXPECT_EQ(vm.ByteAt("Unfolded"), 0);
  EXPECT_EQ(vm.ByteAt("OutColumn"), 18);
  vm.Call("OutLineEnd");
  EXPECT_EQ(Screen(), "ABCDEFGHIJ \n      KLMNOPQRSTUV\n");
  EXPECT_EQ(vm.Word(vm.Addr("CarriedChars")), 0);
  EXPECT_EQ(vm.ByteAt("Unfolded"), 1);
}

TEST_F(LineTest, BreakPointBeforeColumnSevenDoesNotCount) {
  // The only break lies at column 3: the whole full line is shown.
  SetWidth(20);
  // Breaking after "AB " would carry 17 characters behind 6 blanks, 23 columns on a line of 20. So
  // the line is cut at the width instead: 17 C's stay and 4 go on.
  vm.Call("OutItem", {Put("AB"), 2});
  vm.Call("OutSeparator");
  vm.Call("OutItem", {Put("CCCCCCCCCCCCCCCCCCCCC"), 21});
  vm.Call("OutLineEnd");
  EXPECT_EQ(Screen(), "AB CCCCCCCCCCCCCCCCC\n      CCCC\n");
}

TEST_F(LineTest, SeparatorAtTheWidthAddsNoBlank) {
  SetWidth(19);
  Out("ABCDEFGHIJKLMNOPQRS");
  vm.Call("OutSeparator");
  // The 19 letters fill the line, so the separator leaves the column alone but still records a
  // break there, at which a following item can move whole.
  EXPECT_EQ(vm.ByteAt("OutColumn"), 19);
  EXPECT_EQ(vm.ByteAt("BreakMark"), 19);
}

TEST_F(LineTest, PrinterCopyPrintsEveryShownLine) {
  SetWidth(30);
  SetPrinterCopy(true);
  OutNumbers(vm, 25);
  vm.Call("OutLineEnd");
  // Compares raw words, so folds, continuation blanks and line ends must reach the printer in the
  // same order as the screen.
  EXPECT_EQ(vm.host.printed, vm.host.emitted);
  SetPrinterCopy(false);
  vm.host.printed.clear();
  Out("X");
  vm.Call("OutLineEnd");
  EXPECT_TRUE(vm.host.printed.empty());
}

TEST_F(LineTest, OutputWordsCarryTheTransliteration) {
  Out("⍴∇a");
  vm.Call("OutLineEnd");
  EXPECT_EQ(vm.host.emitted, (std::vector<uint16_t>{0xBC72, 0xAD24, 0x613F, 0x0D0D}));
}

// ---- pending quote-quad output ----

// A character vector in a fresh heap, made the pending quote-quad output.
void SetPending(Console& t, const std::string& text) {
  t.vm.Call("InitHeap");
  // The ASSERT leaves this helper alone, not the calling test, but it does guard the h[0] uses
  // below. The reference from AllocateVector passes to PendingQuote, so the flush has to release
  // it.
  auto h = t.vm.Call("AllocateVector", {'c', 1, static_cast<uint16_t>(text.size())});
  ASSERT_EQ(h.size(), 1u);
  t.vm.SetBytes(t.vm.Call("ArrayData", {h[0]})[0], std::vector<uint8_t>(text.begin(), text.end()));
  t.vm.SetWord(t.vm.Addr("PendingQuote"), h[0]);
}

TEST_F(LineTest, PendingQuoteOutputIsShownOnceAndReleased) {
  SetPending(*this, "HELLO");
  // Argument 1 shows the text and ends the line; with 0, as in the next test, it stays pending as
  // the start of the input.
  vm.Call("FlushQuoteQuad", {1});
  EXPECT_EQ(Screen(), "HELLO\n");
  EXPECT_EQ(vm.WordAt("PendingQuote"), 0);
  EXPECT_EQ(CheckHeap(vm.mem), "") << "the pending text is released";
  vm.Call("FlushQuoteQuad", {1});
  EXPECT_EQ(Screen(), "HELLO\n") << "nothing pending: no line end either";
}

TEST_F(LineTest, PendingQuoteOutputBecomesTheStartOfTheInputLine) {
  SetPending(*this, "NAME: ");
  vm.Call("FlushQuoteQuad", {0});
  EXPECT_EQ(Screen(), "");
  vm.host.TypeKeys("JO\n");
  vm.Call("ReadLine", {1});
  EXPECT_EQ(LineRead(), "NAME: JO");
  EXPECT_EQ(CheckHeap(vm.mem), "");
}

// ---- the line editor ----

struct EditCase {
  // Printed with each failed check, since the cases share one test body.
  const char* name;
  std::vector<uint16_t> keys;  // ending in Enter unless the case is about Escape
  const char* line;            // the line read, prompt included
};

// BS, TAB, DEL and ENTER are the ASCII codes; 1 to 7 are the cursor and line-deleting keys.
constexpr uint16_t L = 1, R = 2, HOME = 3, END = 4, CL = 5, CR = 6, STAB = 7, BS = 8, TAB = 9,
                   DEL = 127, ENTER = 13;

// Each character becomes a word with a zero high byte, the form that goes through the keyboard
// map: '$' is read as ∇. A word with the character in both bytes, 0x2424, is read as '$' itself.
std::vector<uint16_t> K(const std::string& ascii, std::vector<uint16_t> tail = {}) {
  std::vector<uint16_t> k(ascii.begin(), ascii.end());
  k.insert(k.end(), tail.begin(), tail.end());
  return k;
}
// Joins key runs so that a case reads in typing order. Argument-dependent lookup would search only
// std for these operands, so the operator has to be visible where the table is written.
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Positions count from the prompt's first blank, so "ABCD" ends at 10: shift-tab goes back to 8,
// between B and C, and another would go to 0. Tab goes forward to the next multiple of 8 or to the
// end of the text, whichever comes first.
TEST_F(LineTest, EditingKeys) {
  const EditCase cases[] = {
      {"typing", K("ABC", {END, ENTER}), "      ABC"},
      {"left then insert", K("ABC", {L, L}) + K("X", {ENTER}), "      AXBC"},
      {"left at the start", K("", {HOME, L, L}) + K("X", {ENTER}), "X      "},
      {"right stops at the end", K("AB", {HOME, R, R, R, R, R, R, R, R, R, R}) + K("X", {ENTER}), "      ABX"},
      {"right inside", K("AB", {HOME, R}) + K("X", {ENTER}), " X     AB"},
      {"home reaches the prompt", K("AB", {HOME}) + K("X", {ENTER}), "X      AB"},
      {"end", K("AB", {HOME, END}) + K("X", {ENTER}), "      ABX"},
      {"ctrl-left deletes the prompt", K("", {CL}) + K("AB", {ENTER}), "AB"},
      {"ctrl-left inside", K("ABC", {L, CL, ENTER}), "C"},
      {"ctrl-right", K("ABCD", {L, L, CR, ENTER}), "      AB"},
      {"ctrl-right at the end", K("AB", {CR, ENTER}), "      AB"},
      {"shift-tab to a multiple of 8", K("ABCD", {STAB}) + K("X", {ENTER}), "      ABXCD"},
      {"shift-tab from a multiple of 8", K("AB", {STAB, STAB, STAB}) + K("X", {ENTER}), "X      AB"},
      {"tab to a multiple of 8", K("ABCDEFGHIJ", {HOME, TAB}) + K("X", {ENTER}), "      ABXCDEFGHIJ"},
      {"tab stops at the end", K("", {HOME, TAB}) + K("X", {ENTER}), "      X"},
      {"tab twice", K("ABCDEFGHIJ", {HOME, TAB, TAB}) + K("X", {ENTER}), "      ABCDEFGHIJX"},
      {"backspace", K("ABC", {BS, ENTER}), "      AB"},
      {"backspace inside", K("ABC", {L, BS, ENTER}), "      AC"},
      {"backspace at 0", K("AB", {HOME, BS, ENTER}), "      AB"},
      {"delete", K("ABC", {L, L, DEL, ENTER}), "      AC"},
      {"delete at the end", K("AB", {DEL, ENTER}), "      AB"},
      {"delete all", K("AB", {HOME, DEL, DEL, DEL, DEL, DEL, DEL, DEL, DEL, DEL, ENTER}), ""},
      {"unmapped key", K("A", {0, 0x0B, 0x1F}) + K("B", {ENTER}), "      AB"},
      {"keyboard map", K("$x#r", {ENTER}), "      ∇×⎕⍴"},
      {"APL keyboard off", {0x2424, 0x7878, ENTER}, "      $x"},
      {"alt keys", {0x95, 0xFD, ENTER}, "      ⍧⊖"},
  };
  for (const auto& c : cases) {
    Console t;  // a fresh image per case
    // These six blanks are the prompt. They are part of the line, which is why the expected lines
    // begin with them and why keys can delete them.
    t.vm.Call("OutBlanks", {6});
    for (uint16_t k : c.keys) t.vm.host.keys.push_back(k);
    // The result is 1 when Enter ends the line and 0 when Escape does.
    auto ok = Call1(t.vm, "ReadLine", {0});
    EXPECT_EQ(ok, 1) << c.name;
    EXPECT_EQ(t.LineRead(), c.line) << c.name;
    EXPECT_TRUE(t.vm.host.keys.empty()) << c.name;
    // The screen shows what was read: the redraws leave no stale characters.
    auto rows = ScreenRows(t.vm.host.emitted);
    // One row for the input and an empty one begun by the final 0x0D0D; another line end in a
    // redraw would add a row.
    ASSERT_EQ(rows.size(), 2u) << c.name;
    std::string shown = rows[0];
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    // Both sides lose trailing blanks: a deletion leaves blanks drawn over the old characters, and
    // a line such as "X      " ends in real ones.
    std::string want = c.line;
    while (!want.empty() && want.back() == ' ') want.pop_back();
    EXPECT_EQ(shown, want) << c.name;
    EXPECT_EQ(t.vm.host.emitted.back(), 0x0D0D) << c.name;
    EXPECT_EQ(t.vm.ByteAt("OutColumn"), 0) << c.name;
  }
}

TEST_F(LineTest, TypingAtTheEndDrawsOnlyTheCharacters) {
  vm.Call("OutBlanks", {6});
  vm.host.TypeKeys("AB\n");
  vm.Call("ReadLine", {0});
  // An exact list: a redraw or a cursor movement (0x0808) while typing at the end would add words.
  EXPECT_EQ(vm.host.emitted, (std::vector<uint16_t>{0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020,
                                                    0x4141, 0x4242, 0x0D0D}));
}

TEST_F(LineTest, InputIsLimitedToThePrintWidth) {
  for (int width : {19, 30}) {
    Console t;
    t.SetWidth(width);
    t.vm.Call("OutBlanks", {6});
    t.vm.host.TypeKeys("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ\n");
    t.vm.Call("ReadLine", {0});
    EXPECT_EQ(t.vm.ByteAt("LineLength"), width) << width;
    // The prompt counts towards the width, so 13 letters fit at 19 and 24 at 30. Of the 36 typed,
    // 23 and 12 are refused, each with a bell.
    EXPECT_EQ(t.LineRead(), "      " + std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ").substr(0, width - 6)) << width;
    // Every key refused rings the bell (the raw byte 7).
    EXPECT_EQ(std::count(t.vm.host.emitted.begin(), t.vm.host.emitted.end(), 0x0007), 36 - (width - 6))
        << width;
  }
}

TEST_F(LineTest, TextTooLongForTheLineIsRefusedAsAWhole) {
  // Characters from pasted or script text come in the high byte with 0 in the low one.
  auto text = [](const std::string& s) {
    // 'A' becomes 0x4100, unlike the typed 0x0041.
    std::deque<uint16_t> k;
    for (char c : s) k.push_back(static_cast<uint16_t>(static_cast<uint8_t>(c) << 8));
    k.push_back(END);
    k.push_back(ENTER);
    return k;
  };
  SetWidth(19);
  vm.Call("OutBlanks", {6});
  // The prompt and 14 letters need 20 columns of 19. Typed keys would lose just the N with a bell;
  // text loses the whole line, yet ReadLine still returns 1.
  vm.host.keys = text("ABCDEFGHIJKLMN");
  EXPECT_EQ(Call1(vm, "ReadLine", {0}), 1);
  EXPECT_EQ(vm.ByteAt("LineLength"), 0);  // read as an empty line
  auto rows = ScreenRows(vm.host.emitted);
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], "      ABCDEFGHIJKLM");
  EXPECT_EQ(rows[1], "LIMIT ERROR");
  EXPECT_EQ(rows[2], "      ABCDEFGHIJKLM") << "the part that fitted, with a caret";
  EXPECT_EQ(rows[3], "      ∧");
  EXPECT_EQ(std::count(vm.host.emitted.begin(), vm.host.emitted.end(), 0x0007), 0);
  // A line from text that fits is read as it stands.
  vm.host.emitted.clear();
  vm.Call("OutBlanks", {6});
  vm.host.keys = text("ABCDEFGHIJKLM");
  EXPECT_EQ(Call1(vm, "ReadLine", {0}), 1);
  EXPECT_EQ(LineRead(), "      ABCDEFGHIJKLM");
}

TEST_F(LineTest, PendingOutputIsThePromptAndEditable) {
  Out("NAME? ");
  // HOME goes to column 0, before the prompt, and the six DELs remove the six characters of "NAME?
  // ".
  vm.host.keys = {HOME, DEL, DEL, DEL, DEL, DEL, DEL, 'X', END, ENTER};
  vm.Call("ReadLine", {0});
  EXPECT_EQ(LineRead(), "X");
  EXPECT_EQ(ScreenRows(vm.host.emitted)[0].substr(0, 1), "X");
}

TEST_F(LineTest, EscapeEndsOrClearsTheLine) {
  {
    Console t;
    t.vm.Call("OutBlanks", {6});
    // The cursor stands before B when Escape (27) arrives, so the text to its right is at stake as
    // well.
    t.vm.host.keys = {'A', 'B', L, 27};
    EXPECT_EQ(Call1(t.vm, "ReadLine", {1}), 0);
    EXPECT_EQ(t.LineRead(), "      AB") << "Escape that ends keeps the text";
  }
  {
    Console t;
    t.vm.Call("OutBlanks", {6});
    t.vm.host.keys = {'A', 'B', L, 27};
    EXPECT_EQ(Call1(t.vm, "ReadLine", {0}), 0);
    EXPECT_EQ(t.vm.ByteAt("LineLength"), 0) << "Escape that clears erases the prompt too";
    EXPECT_EQ(Call1(t.vm, "FirstNonBlank", {}), 0);
    auto rows = ScreenRows(t.vm.host.emitted);
    ASSERT_EQ(rows.size(), 2u);
    // The row may hold blanks, since erasing on the screen means drawing blanks over the text.
    EXPECT_EQ(rows[0].find_first_not_of(' '), std::string::npos) << rows[0];
  }
}

TEST_F(LineTest, ReadingResetsTheInterruptLevelAndTheOutputLine) {
  vm.mem[vm.Addr("IntLevel")] = 1;
  vm.Call("OutBlanks", {6});
  vm.host.TypeKeys("A\n");
  vm.Call("ReadLine", {0});
  EXPECT_EQ(vm.ByteAt("IntLevel"), 2);
  EXPECT_EQ(vm.ByteAt("BreakMark"), 0);
  EXPECT_EQ(vm.ByteAt("OutColumn"), 0);
}

TEST_F(LineTest, PrinterCopyPrintsTheLineWithItsPrompt) {
  SetPrinterCopy(true);
  vm.Call("OutBlanks", {6});
  // B is inserted before C, so the screen gets cursor movements and a redraw; the printer gets the
  // finished line once.
  vm.host.keys = {'A', 'C', L, 'B', END, ENTER};
  vm.Call("ReadLine", {0});
  EXPECT_EQ(vm.host.printed, (std::vector<uint16_t>{0x2020, 0x2020, 0x2020, 0x2020, 0x2020, 0x2020,
                                                    0x4141, 0x4242, 0x4343, 0x0D0D}));
}

TEST_F(LineTest, FirstNonBlankAndTextRef) {
  SetLineRead("    )OFF ");
  EXPECT_EQ(Call1(vm, "FirstNonBlank", {}), ')');
  SetLineRead("   ");
  EXPECT_EQ(Call1(vm, "FirstNonBlank", {}), 0);
  SetLineRead("AB");
  // Filled with ones so that the 0 expected below proves that LineTextRef wrote the word. The
  // other two words are the buffer's address and the length.
  vm.SetWord(0x0600, 0xFFFF);
  vm.Call("LineTextRef", {0x0600});
  EXPECT_EQ(vm.Word(0x0600), 0);
  EXPECT_EQ(vm.Word(0x0602), 0x02EB);
  EXPECT_EQ(vm.Word(0x0604), 2);
}

}  // namespace
}  // namespace qult::test
