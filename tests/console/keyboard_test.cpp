#include "host/keyboard.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "host/screen.h"

namespace qult {
namespace {

class FakeConsole : public ConsoleInput {
 public:
  bool KeyWaiting() override { return !bytes.empty(); }
  uint8_t ReadByte() override {
    EXPECT_FALSE(bytes.empty()) << "read from an empty console";
    if (bytes.empty()) return 13;
    uint8_t b = bytes.front();
    bytes.pop_front();
    return b;
  }
  uint8_t StatusByte() const override { return status; }
  void SetStatusByte(uint8_t b) override { status = b; }
  void Type(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  std::deque<uint8_t> bytes;
  uint8_t status = 0;
};

std::vector<uint8_t> g_logged;
void Log(uint8_t b) { g_logged.push_back(b); }

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_logged.clear();
    screen.Reset(DriverInfo{nullptr, 25, 80});
  }
  std::vector<uint16_t> Keys(int n) {
    std::vector<uint16_t> k;
    for (int i = 0; i < n; ++i) k.push_back(kb.ReadKey());
    return k;
  }
  std::string Ring() {
    std::string s;
    TypeAheadRing r = kb.ring();
    uint8_t b;
    while (r.Pop(&b)) s.push_back(static_cast<char>(b));
    return s;
  }
  int Push(const std::string& s, int mode) {
    return kb.PushTypeAhead(reinterpret_cast<const uint8_t*>(s.data()), int(s.size()), mode);
  }
  FakeConsole console;
  ScreenModel screen;
  Keyboard kb{&console, &screen, Log};
};

TEST_F(KeyboardTest, PushTypeAhead) {
  EXPECT_EQ(Push(std::string(60, 'x'), -1), 1);
  EXPECT_EQ(Push(std::string(200, 'y'), -1), 0);  // does not fit: everything is lost
  EXPECT_EQ(Ring(), "");
  Push(std::string(60, 'x'), -1);
  EXPECT_EQ(Push(std::string(200, 'y'), 0), 1);  // mode 0 replaces what was queued
  EXPECT_EQ(Ring(), std::string(200, 'y'));
  Push("ab", 0);
  EXPECT_EQ(Push("XY", 1), 1);
  EXPECT_EQ(Ring(), "XYab");
  EXPECT_EQ(Push(std::string(251, 'z'), -1), 1);  // 255 in all: the most the ring holds
  EXPECT_EQ(Push("!", -1), 0);
  EXPECT_EQ(kb.PushTypeAhead(nullptr, -1, -1), 0);
}

TEST_F(KeyboardTest, InsertsInFrontWrapAroundTheRing) {
  // Five inserts move the head backwards past 0; appends then wrap around the end.
  for (int i = 0; i < 5; ++i) Push(std::string(1, char('0' + i)), 1);
  EXPECT_EQ(kb.ring().head, 251);
  Push(std::string(100, 'k'), -1);
  EXPECT_EQ(Ring(), "43210" + std::string(100, 'k'));
  std::string got;
  for (int i = 0; i < 105; ++i) got.push_back(static_cast<char>(kb.ReadRawKey()));
  EXPECT_EQ(got, "43210" + std::string(100, 'k'));
  EXPECT_EQ(g_logged.size(), 105u);  // every byte handed out is logged
}

TEST_F(KeyboardTest, KeyCodes) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> keys;
  } cases[] = {
      {{13}, {4, 13}},             {{1}, {0}},          {{0, 0x4B}, {1}},
      {{0, 0x4D}, {2}},            {{0, 0x47}, {3}},    {{0, 0x4F}, {4}},
      {{0, 0x73}, {5}},            {{0, 0x74}, {6}},    {{0, 0x0F}, {7}},
      {{0, 0x53}, {127}},          {{8, 9, 27}, {8, 9, 27}},
      {{0, 0x7F}, {0}},            {{0, 0x80}, {0xA6}}, {{0, 0x78}, {0x95}},
      {{0, 0x81}, {0xA8}},         {{0, 0x48}, {0}},    {{0xB3, 0x80, 0xFF}, {0xB3, 0x80, 0xFF}},
      {{'a', 'A', ' ', 0x7F}, {'a', 'A', ' ', 0x7F}},
  };
  for (const Case& c : cases) {
    console.Type(c.bytes);
    EXPECT_EQ(Keys(int(c.keys.size())), c.keys) << int(c.bytes[0]) << " " << int(c.bytes.back());
  }
}

TEST_F(KeyboardTest, InsertSwitchesTheKeyboard) {
  kb.SetStartupStatus(0x00);  // Caps Lock was off before start-up forced it on
  console.status = 0x40;
  console.Type({0, 0x52, 'a', 0xBC, 13, 8});
  EXPECT_EQ(Keys(5), (std::vector<uint16_t>{0, 0x6161, 0xBCBC, 4, 13}));
  EXPECT_EQ(kb.ReadKey(), 8);
  EXPECT_TRUE(kb.ascii_mode());
  EXPECT_EQ(console.status, 0x00);  // the keyboard as the user had it
  console.Type({0, 0x52, 'a', 'A'});
  EXPECT_EQ(Keys(3), (std::vector<uint16_t>{0, 'a', 'A'}));
  EXPECT_EQ(console.status, 0x40);  // forced Caps Lock back
}

TEST_F(KeyboardTest, LiteralInput) {
  // Pasted text is wrapped in the literal-input keys: every character as its code in the
  // high byte, marked by the low byte 0 as text that was not typed.
  console.Type({0, kScanLiteralBegin, 'r', 0xBC, 13, 0, kScanLiteralEnd, 'r'});
  EXPECT_EQ(Keys(7), (std::vector<uint16_t>{0, 0x7200, 0xBC00, 4, 13, 0, 'r'}));
  kb.SetLiteralInput(true);
  console.Type({'r', '[', 0xB3, 8});
  EXPECT_EQ(Keys(4), (std::vector<uint16_t>{0x7200, 0x5B00, 0xB300, 8}));
  kb.SetLiteralInput(false);
  // An Escape that empties the ring also ends a paste whose end was thrown away.
  console.Type({0, kScanLiteralBegin});
  kb.ReadKey();
  console.Type({27});
  EXPECT_EQ(kb.PollKeyboard(), 1);
  console.Type({'r'});
  EXPECT_EQ(kb.ReadKey(), 'r');
}

TEST_F(KeyboardTest, EscapeDuringComputation) {
  console.Type({'a', 'b', 'c', 27, 'd'});
  screen.SetWindow(3, 3, 4, 4);
  EXPECT_EQ(kb.PollKeyboard(), 1);
  EXPECT_TRUE(screen.full_window());
  EXPECT_EQ(kb.PollKeyboard(), 0);
  EXPECT_EQ(Ring(), "");
  EXPECT_TRUE(console.bytes.empty());  // keys typed behind the Escape are gone too
}

TEST_F(KeyboardTest, ScriptInputIsTakenInOrder) {
  // A script's Escape is not seen by the polls: it reaches the reader where it stands,
  // after the lines before it, and nothing around it is thrown away.
  kb.SetInOrder(true);
  console.Type({'1', 13, 27, '2', 13});
  EXPECT_EQ(kb.PollKeyboard(), 0);
  EXPECT_EQ(kb.PendingInterrupts(1), 0);
  EXPECT_EQ(Keys(6), (std::vector<uint16_t>{'1', 4, 13, 27, '2', 4}));
}

TEST_F(KeyboardTest, TypeAheadKeepsOrder) {
  console.Type({'1', '+', '2', 13});
  EXPECT_EQ(kb.PollKeyboard(), 0);
  EXPECT_EQ(Ring(), "1+2\r");
  EXPECT_TRUE(g_logged.empty());  // logged when handed out, not when scanned
  EXPECT_EQ(Keys(5), (std::vector<uint16_t>{'1', '+', '2', 4, 13}));
  EXPECT_EQ(g_logged, (std::vector<uint8_t>{'1', '+', '2', 13}));
}

TEST_F(KeyboardTest, PendingInterruptsFromGraphicsDrawing) {
  console.Type({'x', 27});
  EXPECT_EQ(kb.PendingInterrupts(1), 1);  // drawing stops
  EXPECT_EQ(kb.PendingInterrupts(0), 1);  // and the count stays set
  EXPECT_EQ(kb.PendingInterrupts(1), 1);  // also when drawing asks again
  EXPECT_EQ(kb.PollKeyboard(), 1);        // the interpreter's next poll reports it
  EXPECT_EQ(kb.PollKeyboard(), 0);
  EXPECT_EQ(kb.PendingInterrupts(0), 0);
}

TEST_F(KeyboardTest, EveryEscapeCounts) {
  // Two Escapes in one burst: the keys between and behind them are thrown away, but the
  // second Escape is the interrupt after the attention.
  console.Type({27, 'x', 27, 'y'});
  EXPECT_EQ(kb.PollKeyboard(), 1);
  EXPECT_EQ(kb.PollKeyboard(), 1);
  EXPECT_EQ(kb.PollKeyboard(), 0);
  EXPECT_TRUE(console.bytes.empty());
  EXPECT_EQ(Ring(), "");
  // A second Escape pressed while the first is pending (drawing, machine code) raises the
  // count to 2, which stops them; both are then reported to the interpreter.
  console.Type({27});
  EXPECT_EQ(kb.PendingInterrupts(1), 1);
  console.Type({'z', 27});
  EXPECT_EQ(kb.PendingInterrupts(1), 2);
  EXPECT_EQ(kb.PendingInterrupts(1), 2);
  EXPECT_EQ(kb.PollKeyboard(), 1);
  EXPECT_EQ(kb.PollKeyboard(), 1);
  EXPECT_EQ(kb.PollKeyboard(), 0);
  // Escapes left pending when the computation ends are not carried into the next line.
  console.Type({27, 27, 27});
  EXPECT_EQ(kb.PollKeyboard(), 1);
  EXPECT_EQ(kb.PollKeyboard(), 1);
  console.Type({'r'});
  EXPECT_EQ(kb.ReadKey(), 'r');
  EXPECT_EQ(kb.PollKeyboard(), 0);
}

TEST_F(KeyboardTest, ScanStopsAtAFullRing) {
  Push(std::string(254, 'q'), -1);
  console.Type({'1', '2', 27});
  EXPECT_EQ(kb.ScanKeyboard(), 0);
  EXPECT_EQ(kb.ring().count, 255);
  EXPECT_EQ(console.bytes.size(), 2u);  // the Escape waits with the console
}

TEST_F(KeyboardTest, ScanCodeByte27CountsAsEscape) {
  console.Type({0, 27});
  EXPECT_EQ(kb.ScanKeyboard(), 1);
}

TEST_F(KeyboardTest, EscapeKeyResetsTheWindow) {
  screen.SetWindow(3, 3, 4, 4);
  console.Type({27});
  EXPECT_EQ(kb.ReadKey(), 27);
  EXPECT_TRUE(screen.full_window());
}

}  // namespace
}  // namespace qult
