// The command reader: words of a source, command names, )CLEAR and )OFF.
#include <string>
#include <vector>

#include "tests/image/heap_checker.h"
#include "tests/image/lineio_fixture.h"

namespace qult::test {
namespace {

// Sets up command text in the machine's memory, runs the image's own routines on it and compares
// the words, screen text, variables and heap they leave. A source is three words of memory (owner,
// offset, length), and NextWord reports each word it takes in the same form. Words loops over
// that, while Run enters a whole command line, calls RunSystemCommand and hands back the next
// state. Screen text accumulates over the commands of one machine, so a test that checks a second
// command's output must clear it first.
class CommandTest : public LineTest {
 protected:
  static constexpr uint16_t kSource = 0x0600, kWord = 0x0610;

  // Words of a text as NextWord takes them, up to the end of the text.
  std::vector<std::string> Words(uint16_t owner, uint16_t offset, uint16_t length) {
    vm.SetWord(kSource, owner);
    vm.SetWord(kSource + 2, offset);
    vm.SetWord(kSource + 4, length);
    std::vector<std::string> words;
    // The count bounds the loop: a NextWord that stopped moving through the source would give a
    // wrong list, not an endless test.
    for (int guard = 0; guard < 40; ++guard) {
      vm.Call("NextWord", {kSource, kWord});
      uint16_t n = vm.Word(kWord + 4);
      if (n == 0) break;
      EXPECT_EQ(vm.Word(kWord), owner);
      // With owner 0 the offset is already an address. Otherwise it counts from the block start
      // held at owner + 2: owner 0x9000 with 0x0700 at 0x9002 and offset 6 gives 0x0706.
      uint16_t base = owner ? vm.Word(owner + 2) : 0;
      words.push_back(Utf8(vm.Bytes(static_cast<uint16_t>(base + vm.Word(kWord + 2)), n)));
    }
    return words;
  }
  std::vector<std::string> Words(const std::string& text) {
    // The length counts character codes, not UTF-8 bytes: "⍺B⍵" is 3 codes but 7 bytes.
    return Words(0, Put(text), static_cast<uint16_t>(Codes(text).size()));
  }

  // Run a command line as state 2 does; returns the next state.
  uint16_t Run(const std::string& line) {
    SetLineRead(line);
    auto s = vm.Call("RunSystemCommand", {0});
    EXPECT_EQ(s.size(), 2u) << line;
    // With the wrong number of results there may be no s[1] to read, so 0xFFFF is returned, which
    // matches no state expected here.
    return s.size() == 2 ? s[1] : 0xFFFF;
  }
};

TEST_F(CommandTest, NextWordTakesNamesNumbersAndSingleSymbols) {
  // Letters, digits, the point, the underscore, the high minus and the quad hold a word together;
  // other symbols stand alone even when repeated, so "))" is two words.
  struct { const char* text; std::vector<std::string> words; } cases[] = {
      {"CLEAR", {"CLEAR"}},
      {"   WSID  ABC  ", {"WSID", "ABC"}},
      {"X+Y", {"X", "+", "Y"}},
      {"¯1.5E3 A_B", {"¯1.5E3", "A_B"}},
      {"⍺B⍵", {"⍺", "B", "⍵"}},
      {"'AB'", {"'", "AB", "'"}},
      {"⎕IO ⍞", {"⎕IO", "⍞"}},
      {"))", {")", ")"}},
      {"", {}},
      {"    ", {}},
  };
  for (auto& c : cases) EXPECT_EQ(Words(c.text), c.words) << c.text;
}

TEST_F(CommandTest, NextWordReadsTextInsideAHeapBlock) {
  // A descriptor at 0x9000 whose block starts at 0x0700; the text is at offset 6.
  vm.SetWord(0x9002, 0x0700);
  Put("F  G", 0x0706);
  EXPECT_EQ(Words(0x9000, 6, 4), (std::vector<std::string>{"F", "G"}));
}

TEST_F(CommandTest, RestIsBlank) {
  struct { const char* text; uint16_t blank; } cases[] = {{"", 1}, {"   ", 1}, {"  X ", 0}, {"+", 0}};
  for (auto& c : cases) {
    vm.SetWord(kSource, 0);
    vm.SetWord(kSource + 2, Put(c.text));
    vm.SetWord(kSource + 4, static_cast<uint16_t>(Codes(c.text).size()));
    EXPECT_EQ(vm.Call("RestIsBlank", {kSource}), std::vector<uint16_t>{c.blank}) << c.text;
  }
}

TEST_F(CommandTest, CommandNamesMatchExactly) {
  // A name is refused when shortened, lengthened, in small letters or followed by something the
  // command does not take, but blanks around it do not matter. A lone parenthesis shows nothing
  // and is no error.
  struct { const char* line; const char* shown; } cases[] = {
      {")CLEAR", "CLEAR WS\n"},
      {"  )  CLEAR   ", "CLEAR WS\n"},
      {")CLEAR X", "INCORRECT COMMAND\n"},
      {")CLE", "INCORRECT COMMAND\n"},
      {")CLEARX", "INCORRECT COMMAND\n"},
      {")WSIDX", "INCORRECT COMMAND\n"},
      {")clear", "INCORRECT COMMAND\n"},
      {")OFF X", "INCORRECT COMMAND\n"},
      {")1", "INCORRECT COMMAND\n"},
      {")+", "INCORRECT COMMAND\n"},
      {")WSID 1AB", "INCORRECT COMMAND\n"},
      {")PCOPY", "INCORRECT COMMAND\n"},
      {")", ""},
      {"  )  ", ""},
  };
  for (auto& c : cases) {
    // A new machine for each line keeps the screen text and error code of one case out of the
    // next.
    Console t;
    t.SetLineRead(c.line);
    EXPECT_EQ(t.vm.Call("RunSystemCommand", {0}), (std::vector<uint16_t>{0, 1})) << c.line;
    EXPECT_EQ(t.Screen(), c.shown) << c.line;
    EXPECT_EQ(t.vm.ByteAt("ErrorCode"), 0) << c.line;
  }
}

TEST_F(CommandTest, SecondNamesComeFromMessages34To48) {
  // Give CLEAR (message 34) the second name NEW; the messages after it move up.
  std::vector<uint8_t> tail = {0, 'N', 'E', 'W', 0};
  // NEW and these 14 empty names make the 15 entries for messages 34 to 48.
  tail.insert(tail.end(), 14, 0);
  tail.push_back(0xFF);
  vm.SetBytes(0x7D37, tail);
  EXPECT_EQ(Run(")NEW"), 1);
  EXPECT_EQ(Screen(), "CLEAR WS\n");
  vm.host.emitted.clear();
  EXPECT_EQ(Run(")NE"), 1);
  EXPECT_EQ(Screen(), "INCORRECT COMMAND\n");
}

TEST_F(CommandTest, ClearRestoresTheClearWorkspace) {
  // Each value set here differs from the one expected after )CLEAR, such as 12 against 7 for
  // QuadPP, so a setting left alone fails the test.
  SetByte("QuadIO", 0);
  SetByte("QuadPP", 12);
  SetByte("PrinterCopy", 1);
  SetByte("QuadPW", 30);
  SetByte("IntLevel", 1);
  vm.SetWord(vm.Addr("RandomLink"), 4711);
  vm.SetWord(vm.Addr("LastLine"), 0x9000);
  vm.SetWord(vm.Addr("PendingQuote"), 0x9008);
  vm.SetBytes(vm.Addr("WSName"), Codes("MYWS    "));
  EXPECT_EQ(Run(")CLEAR"), 1);
  EXPECT_EQ(Screen(), "CLEAR WS\n");
  EXPECT_TRUE(vm.host.printed.empty()) << "printer copy is off before the name is shown";
  EXPECT_EQ(vm.ByteAt("QuadIO"), 1);
  EXPECT_EQ(vm.ByteAt("QuadPP"), 7);
  EXPECT_EQ(vm.ByteAt("PrinterCopy"), 0);
  EXPECT_EQ(vm.ByteAt("QuadPW"), 79);
  EXPECT_EQ(vm.WordAt("RandomLink"), 0);
  EXPECT_EQ(vm.WordAt("LastLine"), 0);
  EXPECT_EQ(vm.WordAt("PendingQuote"), 0);
  EXPECT_EQ(vm.Bytes(vm.Addr("QuadCT"), 6), (std::vector<uint8_t>{0x3A, 0x10, 0, 0, 0, 0}));  // 1E¯7
  EXPECT_EQ(Utf8(vm.Bytes(vm.Addr("WSName"), 8)), "CLEAR WS");
  EXPECT_EQ(vm.ByteAt("IntHeld"), 0);
  EXPECT_EQ(vm.ByteAt("IntLevel"), 2);
  EXPECT_NE(vm.WordAt("NameTable"), 0);
  EXPECT_NE(vm.WordAt("SIStack"), 0);
  EXPECT_EQ(CheckHeap(vm.mem), "");
}

TEST_F(CommandTest, ClearBuildsTheSameHeapEveryTime) {
  EXPECT_EQ(Run(")CLEAR"), 1);
  auto first = vm.Bytes(0x8000, 0x8000);
  // This allocation disturbs the heap between the two clears. The comparison covers every byte
  // from 0x8000 to 0xFFFF, so leftovers in free space would show too.
  vm.Call("AllocateVector", {'c', 1, 300});
  EXPECT_EQ(Run(")CLEAR"), 1);
  EXPECT_EQ(vm.Bytes(0x8000, 0x8000), first);
  EXPECT_EQ(CheckHeap(vm.mem), "");
}

TEST_F(CommandTest, ClearIsNotInterruptedByOneEscape) {
  vm.host.interrupt_after = 0;
  EXPECT_EQ(Run(")CLEAR"), 1);
  EXPECT_EQ(vm.ByteAt("ErrorCode"), 0);
  EXPECT_EQ(Screen(), "CLEAR WS\n");
  EXPECT_EQ(CheckHeap(vm.mem), "");
}

TEST_F(CommandTest, OffHaltsTheMachineAndNothingElseDoes) {
  vm.host.TypeKeys(")OFF X\n)OFFX\n  )  OFF  \n)CLEAR\n");
  ASSERT_TRUE(vm.RunImage());
  std::string screen = Screen();
  // The 9 skips "CLEAR WS\n" itself, so the comparison starts at the first prompt. Each prompt is
  // six blanks, which with the two typed before the parenthesis make eight on the last line.
  EXPECT_EQ(screen.substr(screen.find("CLEAR WS\n") + 9),
            "      )OFF X\nINCORRECT COMMAND\n"
            "      )OFFX\nINCORRECT COMMAND\n"
            "        )  OFF  \n");
  EXPECT_EQ(vm.host.keys.size(), 8u) << "the line after )OFF is never read";
}

}  // namespace
}  // namespace qult::test
