// The callback's services on values laid out in the machine's memory as the interpreter
// lays them out: a request R of 16-bit integers and a data value D.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "host/charset.h"
#include "host/display.h"
#include "host/display_cga.h"
#include "host/fonts/fonts.h"
#include "host/keyboard.h"
#include "host/screen.h"
#include "platform/adapter.h"
#include "platform/adapter_png.h"
#include "platform/x86_runner.h"
#include "services/graphics.h"
#include "services/machine_code.h"
#include "tests/display/golden_picture.h"

namespace qult {
namespace {

// Three blocks far enough apart not to overlap in these tests: the list of two addresses, the
// request R and the data D. R has 0x1000 bytes before D begins, and D can take the 4096 characters
// of the largest text used here.
constexpr uint16_t kList = 0x7000, kR = 0x9000, kD = 0xA000;

// A keyboard whose keys are scripted: a test fills bytes and the raw key service takes them from
// the front, one byte at a time.
class FakeConsole : public ConsoleInput {
 public:
  bool KeyWaiting() override { return !bytes.empty(); }
  uint8_t ReadByte() override {
    // An empty queue answers Enter (13), so a read ends instead of waiting, and front() is not
    // called on an empty deque, which would be undefined.
    if (bytes.empty()) return 13;
    uint8_t b = bytes.front();
    bytes.pop_front();
    return b;
  }
  uint8_t StatusByte() const override { return 0; }
  void SetStatusByte(uint8_t) override {}
  std::deque<uint8_t> bytes;
};

// Gives each test a working directory of its own, because the services open relative names and one
// of them changes the directory of the whole process. Keyboard, screen and user file are also
// shared by the process, so SetUp resets the first two and TearDown closes the third. D keeps its
// contents from one Call to the next within a test.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qult-services-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The starting directory is kept before the first chdir, as TearDown must find its way back
    // even when a test has moved elsewhere.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    home_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    TheKeyboard().set_console(&console);
    // Type-ahead left by an earlier test would otherwise come out before this test's own keys.
    TheKeyboard().ring().count = 0;
    Screen().Reset(DriverInfo{nullptr, 25, 80});
  }
  void TearDown() override {
    // Some tests end with the user file still open, so it is closed here before its directory
    // goes.
    CloseUserFile();
    // The process leaves the directory before it is removed; dir_ is an absolute path, so the
    // command works from anywhere.
    ASSERT_EQ(chdir(home_.c_str()), 0);
    std::string rm = "rm -rf " + dir_;
    ASSERT_EQ(system(rm.c_str()), 0);
  }

  // An array block: type, width, shape, then the data bytes.
  void PutArray(uint16_t at, char type, uint8_t width, const std::vector<uint16_t>& shape,
                const std::vector<uint8_t>& data) {
    // The block's layout in bytes: type in 0 and 1, width in 2, rank in 3, element count in 4 and
    // 5, one word for each axis from 6, then the data. A 2 by 3 character matrix thus has its data
    // at offset 10.
    m.SetWord(at, static_cast<uint8_t>(type));
    m[at + 2] = width;
    m[at + 3] = static_cast<uint8_t>(shape.size());
    // Starting from 1 gives a scalar, which has no axes, the count 1, while an axis of length 0
    // makes the count 0.
    uint16_t count = 1;
    for (size_t i = 0; i < shape.size(); ++i) {
      m.SetWord(static_cast<uint16_t>(at + 6 + 2 * i), shape[i]);
      count = static_cast<uint16_t>(count * shape[i]);
    }
    m.SetWord(at + 4, count);
    // The number of data bytes is not checked against shape and width: the caller must supply a
    // matching list, and bytes it leaves out keep what memory held before.
    for (size_t i = 0; i < data.size(); ++i) m[static_cast<uint16_t>(at + 6 + 2 * shape.size() + i)] = data[i];
  }
  void PutRequest(const std::vector<int>& r) {
    std::vector<uint8_t> bytes;
    // Low byte first, as the machine stores words: -1 becomes FF FF and 0x1F0 becomes F0 01.
    for (int v : r) bytes.push_back(static_cast<uint8_t>(v)), bytes.push_back(static_cast<uint8_t>(v >> 8));
    PutArray(kR, 'n', 2, {static_cast<uint16_t>(r.size())}, bytes);
  }
  void PutInts(uint16_t rows, uint16_t cols, const std::vector<int>& v) {
    std::vector<uint8_t> bytes;
    for (int x : v) bytes.push_back(static_cast<uint8_t>(x)), bytes.push_back(static_cast<uint8_t>(x >> 8));
    // An empty list stands for a matrix of zeros, written out because D may still hold older
    // values. With cols 0 there are no bytes at all: such a D gives the graphics services rows to
    // draw but no coordinates.
    if (bytes.empty()) bytes.assign(2u * rows * cols, 0);
    PutArray(kD, 'n', 2, {rows, cols}, bytes);
  }
  void PutText(const std::string& s, uint16_t at = kD) {
    PutArray(at, 'c', 1, {static_cast<uint16_t>(s.size())}, std::vector<uint8_t>(s.begin(), s.end()));
  }
  // Lays out R and passes the list of R and D; D must already be in place. Two answers have to be
  // told apart: the result is 1 when the request is accepted and 0 when it is refused as
  // malformed, while R[0] afterwards tells whether an accepted service succeeded.
  uint16_t Call(const std::vector<int>& r, uint16_t count = 2) {
    PutRequest(r);
    m.SetWord(kList, kR);
    m.SetWord(kList + 2, kD);
    return ServiceCall(m, kList, count);
  }
  uint16_t Call(const std::vector<int>& r, const std::string& d) {
    PutText(d);
    return Call(r);
  }
  // The view wants a mutable pointer, hence the cast; this only reads. It looks at memory anew, so
  // after a call it shows what the service stored over the request.
  int R(int i) const { return ValueView{const_cast<VmMemory*>(&m), kR}.Element(i); }
  ValueView D() { return ValueView{&m, kD}; }
  std::string DText() {
    ValueView d = D();
    std::string s;
    // The length comes from D's header, so the string shows the count the service left there, not
    // the length the test put in.
    for (int i = 0; i < d.count(); ++i) s.push_back(static_cast<char>(m[static_cast<uint16_t>(d.data() + i)]));
    return s;
  }

  VmMemory m;
  FakeConsole console;
  std::string dir_, home_;
};

TEST_F(ServicesTest, MalformedRequestsAreRefusedAndChangeNothing) {
  EXPECT_EQ(Call({4}, 3), 0) << "three values";
  PutArray(kR, 'n', 6, {1}, {0x41, 0x10, 0, 0, 0, 0});  // R a real
  m.SetWord(kList, kR);
  m.SetWord(kList + 2, kD);
  EXPECT_EQ(ServiceCall(m, kList, 2), 0) << "reals";
  PutArray(kR, 'n', 2, {0}, {});
  EXPECT_EQ(ServiceCall(m, kList, 2), 0) << "empty R";
  PutArray(kR, 'n', 2, {1, 1}, {4, 0});
  EXPECT_EQ(ServiceCall(m, kList, 2), 0) << "R a matrix";
  PutArray(kD, 'n', 2, {1}, {1, 0});
  EXPECT_EQ(Call({1}), 0) << "numeric D";
  // This 1 is the request code still in its place, not a mark of success: a refused call must not
  // write to R.
  EXPECT_EQ(R(0), 1) << "R[0] left alone";
  PutArray(kD, 'c', 1, {1, 1}, {'x'});
  EXPECT_EQ(Call({1}), 0) << "D a matrix";
  EXPECT_EQ(Call({77}, "x"), 1);
  EXPECT_EQ(R(0), 0) << "an unknown code is accepted and fails";
}

TEST_F(ServicesTest, TheUserFileIsWrittenAndReadBack) {
  // Opening a missing file is a proper request that fails, so the call answers 1 with R[0] 0.
  // Reading with no file open, just below, is refused outright.
  EXPECT_EQ(Call({3, 0}, "TEST.DAT"), 1);
  EXPECT_EQ(R(0), 0) << "a missing file does not open";
  EXPECT_EQ(Call({5, 0}, "0123456789"), 0) << "no file is open";
  EXPECT_EQ(R(0), 0);

  ASSERT_EQ(Call({2, 0}, "TEST.DAT"), 1);
  EXPECT_EQ(R(0), 1);
  ASSERT_EQ(Call({6, 0}, "HELLO"), 1);
  EXPECT_EQ(R(0), 1);
  EXPECT_EQ(R(1), 5);
  ASSERT_EQ(Call({7, 0}, "x"), 1);
  EXPECT_EQ(R(0), 1);
  EXPECT_EQ(R(1), 5);
  ASSERT_EQ(Call({4}, "x"), 1);
  EXPECT_EQ(R(0), 1);

  ASSERT_EQ(Call({3, 0}, "TEST.DAT"), 1);
  EXPECT_EQ(R(0), 1);
  ASSERT_EQ(Call({5, 0}, "0123456789"), 1);
  EXPECT_EQ(R(0), 1);
  // D offered room for ten characters and the file had five. Both the count and the axis length
  // must shrink, or D would no longer be a consistent array.
  EXPECT_EQ(D().count(), 5);
  EXPECT_EQ(m.Word(D().shape_at(0)), 5);
  EXPECT_EQ(DText(), "HELLO");
  // Position -1 goes on from where the file stands; 2 seeks first.
  ASSERT_EQ(Call({6, -1}, "!!"), 1);
  // Reading five bytes left the file at its end, so the two marks were appended. From position 2
  // the seven bytes HELLO!! have five left, fewer than the seven D has room for.
  ASSERT_EQ(Call({5, 2}, "......."), 1);
  EXPECT_EQ(DText(), "LLO!!");
  EXPECT_EQ(Call({6, 0}, std::string()) , 1) << "an empty write";
  PutArray(kD, 'c', 1, {}, {'x'});
  EXPECT_EQ(Call({5, 0}), 0) << "a scalar has no length to take the count";
  // A second stream reads the file while the service still has it open, so the written bytes must
  // have arrived without a close.
  std::ifstream f("TEST.DAT");
  std::string content((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "HELLO!!");
}

// A user file that is a named pipe (nobody writing to it) reads nothing instead of
// waiting for ever: the session stays the user's. (The open answers 0, as a pipe has no
// position 0 to seek to, but leaves it open, as it does a device.)
TEST_F(ServicesTest, AUserFileThatIsAPipeReadsNothingWithoutWaiting) {
  ASSERT_EQ(mkfifo("PIPE", 0644), 0);
  alarm(5);  // a read that waits would hang the test run: SIGALRM ends it instead
  ASSERT_EQ(Call({3, 0}, "PIPE"), 1);
  EXPECT_EQ(R(0), 0);
  ASSERT_EQ(Call({5, -1}, "......"), 1);
  EXPECT_EQ(R(0), 1);
  EXPECT_EQ(D().count(), 0);
  // Cancels the pending signal, which would otherwise end the test program during a later test.
  alarm(0);
  ASSERT_EQ(Call({4}, "x"), 1);
}

TEST_F(ServicesTest, ChangeDirectory) {
  ASSERT_EQ(mkdir("sub", 0777), 0);
  ASSERT_EQ(Call({1}, "sub"), 1);
  EXPECT_EQ(R(0), 1);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), dir_ + "/sub");
  // A directory that does not exist is an accepted request that fails, unlike the empty and
  // overlong names below, which are refused before R is touched.
  ASSERT_EQ(Call({1}, "nowhere"), 1);
  EXPECT_EQ(R(0), 0);
  EXPECT_EQ(Call({1}, std::string()), 0) << "an empty name";
  EXPECT_EQ(Call({1}, std::string(512, 'a')), 0) << "a name longer than 511";
}

TEST_F(ServicesTest, CommandsAnswerWithTheirExitStatus) {
  ASSERT_EQ(Call({8}, "exit 0"), 1);
  EXPECT_EQ(R(0), 1);
  ASSERT_EQ(Call({8}, "exit 3"), 1);
  EXPECT_EQ(R(0), 0);
  // In a command given to sh, $0 is the name the shell was started under, so the file shows which
  // shell ran the command.
  ASSERT_EQ(Call({8}, "printf '%s' \"$0\" > out.txt"), 1);
  EXPECT_EQ(R(0), 1);
  std::ifstream f("out.txt");
  std::string out;
  f >> out;
  EXPECT_EQ(out, "/bin/sh");

  // No command: the shell named by COMSPEC, else by SHELL (looked for in PATH).
  const char* shell = std::getenv("SHELL");
  // The text is copied because setenv may invalidate what getenv returned. The pointer itself then
  // only serves to tell whether the variable was set.
  std::string saved = shell ? shell : "";
  // The programs false and true stand in as shells: they exit at once with 1 and 0, so R[0]
  // reveals which variable was used.
  setenv("COMSPEC", "false", 1);
  setenv("SHELL", "true", 1);
  ASSERT_EQ(Call({8}, std::string()), 1);
  EXPECT_EQ(R(0), 0) << "COMSPEC comes first";
  unsetenv("COMSPEC");
  ASSERT_EQ(Call({8}, std::string()), 1);
  EXPECT_EQ(R(0), 1) << "then SHELL";
  if (shell) setenv("SHELL", saved.c_str(), 1); else unsetenv("SHELL");
}

TEST_F(ServicesTest, WidthChangeOnEveryPairOfTheTable) {
  // Six bytes of data read at each width: 48 bits, 6 bytes, 3 integers, 1 real.
  const int widths[] = {0, 1, 2, 6};
  // Width 0 means packed bits, eight to a byte, so it cannot go through the division: 6 bytes hold
  // 48 bits, and 6 / 2 gives 3 integers.
  auto elements = [](int w) { return w == 0 ? 48 : 6 / w; };
  for (int from : widths) {
    for (int to : widths) {
      // Two rows of six bytes. From width 2 to 6, for example, the shape 2 3 becomes 2 1 and the
      // count goes from 6 to 2. Only width 1 carries the character type.
      PutArray(kD, from == 1 ? 'c' : 'n', static_cast<uint8_t>(from),
               {2, static_cast<uint16_t>(elements(from))}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
      ASSERT_EQ(Call({9, to}), 1) << from << " to " << to;
      EXPECT_EQ(R(0), 1);
      EXPECT_EQ(D().width(), to);
      EXPECT_EQ(D().type(), to == 1 ? 'c' : 'n');
      EXPECT_EQ(m.Word(D().shape_at(0)), 2) << "only the last axis changes";
      EXPECT_EQ(m.Word(D().shape_at(1)), elements(to));
      EXPECT_EQ(D().count(), 2 * elements(to));
      // The rank does not change, so the data starts where it did and its twelfth byte is still
      // 12.
      EXPECT_EQ(m[D().data() + 11], 12) << "the bytes stay";
    }
  }
  PutArray(kD, 'n', 2, {3}, {1, 0, 2, 0, 3, 0});
  ASSERT_EQ(Call({9, -1}), 1);
  EXPECT_EQ(R(0), 1);
  EXPECT_EQ(R(1), 2) << "-1 asks for the width";
  ASSERT_EQ(Call({9, 3}), 1);
  EXPECT_EQ(R(0), 0) << "no width 3";
  // A row whose bytes do not divide evenly is refused, with the count left at 5, whereas the
  // unknown width 3 above is accepted and fails.
  EXPECT_EQ(Call({9, 2}, "ABCDE"), 0) << "five bytes are no integers";
  EXPECT_EQ(R(0), 0);
  EXPECT_EQ(D().count(), 5);
  // 4096 characters times 8 is 32768, one more than the largest signed 16-bit integer.
  EXPECT_EQ(Call({9, 0}, std::string(4096, 'x')), 0) << "32768 bits are too many";
  PutArray(kD, 'c', 1, {}, {'x'});
  EXPECT_EQ(Call({9, 1}), 0) << "a scalar";
  EXPECT_EQ(Call({9}, "AB"), 1) << "without a target width";
  EXPECT_EQ(R(0), 0);
}

TEST_F(ServicesTest, TypeAheadInItsThreeModes) {
  auto ring = [] {
    std::string s;
    // The ring is copied and the copy emptied, so looking at it does not take the keys away from
    // the steps that follow.
    TypeAheadRing r = TheKeyboard().ring();
    uint8_t b;
    while (r.Pop(&b)) s.push_back(static_cast<char>(b));
    return s;
  };
  PushTypeAhead(reinterpret_cast<const uint8_t*>("xy"), 2, -1);
  ASSERT_EQ(Call({10, -1}, "ab"), 1);
  EXPECT_EQ(R(0), 1);
  EXPECT_EQ(ring(), "xyab");
  // Mode 1 puts the text in front as a whole and in its own order, 12 and not 21. Mode -1 appends,
  // and mode 0 replaces what was waiting.
  ASSERT_EQ(Call({10, 1}, "12"), 1);
  EXPECT_EQ(ring(), "12xyab");
  ASSERT_EQ(Call({10, 0}, "cd"), 1);
  EXPECT_EQ(ring(), "cd");
  ASSERT_EQ(Call({10, 2}, "zz"), 1);
  EXPECT_EQ(R(0), 0) << "no mode 2";
  ASSERT_EQ(Call({10}, "zz"), 1);
  EXPECT_EQ(R(0), 0) << "no mode at all";
  EXPECT_EQ(ring(), "cd");
}

TEST_F(ServicesTest, RawKeysWithExtendedKeysNegated) {
  // An extended key arrives as two bytes, a 0 and then its scan code. The first call takes the
  // single byte 97, the second takes both remaining bytes and answers -75.
  console.bytes = {'a', 0, 0x4B};
  PutArray(kD, 'n', 2, {1}, {0, 0});  // D plays no part
  ASSERT_EQ(Call({11, 0}), 1);
  // R[0] keeps the request code here; the key comes back in R[1].
  EXPECT_EQ(R(0), 11);
  EXPECT_EQ(R(1), 97);
  ASSERT_EQ(Call({11, 0}), 1);
  EXPECT_EQ(R(1), -0x4B);
}

TEST_F(ServicesTest, TheTextScreenServices) {
  ASSERT_EQ(Call({200, 0, 0}, "x"), 1);
  EXPECT_EQ(R(1), 25);
  EXPECT_EQ(R(2), 80);

  PutArray(kD, 'c', 1, {2, 3}, {'a', 'b', 'c', 'd', 'e', 'f'});
  SetWindow(10, 10, 5, 5);
  // Row 0, column 0 is the corner of the screen, not of the window set just before, so the text
  // lands outside that window.
  ASSERT_EQ(Call({201, 0, 0}), 1);
  EXPECT_EQ(GetCell(0, 0), 'a');
  EXPECT_EQ(GetCell(0, 2), 'c');
  EXPECT_EQ(GetCell(1, 2), 'f');
  EXPECT_EQ(GetCell(2, 0), ' ');

  // Read from the cursor (the window's corner) after a fill there.
  PutText("#");
  // Two rows of three from the cursor at (10, 10) fill rows 10 and 11, columns 10 to 12. The
  // checks take the last filled cell and one just below the block.
  ASSERT_EQ(Call({203, -1, -1, 2, 3}), 1);
  EXPECT_EQ(GetCell(11, 12), '#');
  EXPECT_EQ(GetCell(12, 10), ' ');
  PutArray(kD, 'c', 1, {4}, {'.', '.', '.', '.'});
  ASSERT_EQ(Call({202, -1, -1}), 1);
  // Four characters from the cursor: three of the fill in columns 10 to 12 and a blank in column
  // 13. The fill must therefore have left the cursor where it was.
  EXPECT_EQ(DText(), "### ");

  // The cursor moves to the new place and R receives the old one, (10, 10), so a caller can
  // restore it.
  ASSERT_EQ(Call({204, 12, 11}, "x"), 1);
  EXPECT_EQ(R(1), 10);
  EXPECT_EQ(R(2), 10);
  EXPECT_EQ(Screen().cursor_row(), 12);
  EXPECT_EQ(Screen().cursor_col(), 11);

  ASSERT_EQ(Call({205, 5, 10, 5, 20}, "x"), 1);
  EXPECT_EQ(Screen().window_top(), 5);
  EXPECT_EQ(Screen().window_width(), 20);
  EXPECT_EQ(Screen().cursor_row(), 5);
  ASSERT_EQ(Call({205, 0, 0, 26, 80}, "x"), 1) << "too tall: accepted, nothing changes";
  EXPECT_EQ(Screen().window_top(), 5);

  // Cells outside the screen are skipped, and R never reads past D's characters.
  PutText("ABC");
  // A falls in column 78, B in column 79, the last one, and C would need column 80.
  ASSERT_EQ(Call({201, 24, 78}), 1);
  EXPECT_EQ(GetCell(24, 79), 'B');
  PutText("");
  EXPECT_EQ(Call({203, 0, 0, 1, 1}), 0) << "no fill character";
  EXPECT_EQ(Call({201, 0, 0, 1, 1}, "x"), 0) << "five elements for 201";
  EXPECT_EQ(Call({203, 0, 0}, "x"), 0) << "three elements for 203";
  // An unknown code in this range is refused, unlike code 77, which is accepted and fails.
  EXPECT_EQ(Call({206, 0, 0}, "x"), 0);
  PutArray(kD, 'n', 2, {1}, {1, 0});
  EXPECT_EQ(Call({201, 0, 0}), 0) << "numbers on the screen";
}

TEST_F(ServicesTest, MachineCodeSeesTheTextScreenInTextModeVideoMemory) {
  if (!platform::MachineCodeEmulated()) GTEST_SKIP() << "built without the processor emulator";
  platform::Video().Reset();  // a text mode
  Screen().SetDisplayMode('Z');
  std::vector<uint8_t> rho;
  ASSERT_TRUE(charset::CodesFromUtf8("⍴", &rho));
  // The cell is two bytes, character and attribute, so row 1 begins at 80 * 2 = 160, the offset
  // the code below reads.
  PutCell(1, 0, rho[0]);
  // Video memory holds positions in the character ROM while the screen's cells hold the
  // interpreter's codes. The test checks the translation both ways: the read at 160 must give the
  // ROM position, and the write at 4 must come back as the code.
  const uint8_t rom = charset::AplRomPosition(rho[0]);
  const std::vector<uint8_t> code = {
      0xB8, 0x00, 0xB8,                    // mov ax, 0xB800
      0x8E, 0xC0,                          // mov es, ax
      0x26, 0xC6, 0x06, 0x02, 0x00, 'Q',   // mov byte [es:2], 'Q'    row 0, column 1
      0x26, 0xC6, 0x06, 0x04, 0x00, rom,   // mov byte [es:4], rho's ROM position
      0x26, 0xA0, 0xA0, 0x00,              // mov al, [es:160]        row 1, column 0
      0x30, 0xE4,                          // xor ah, ah
      0xCB};                               // retf
  for (size_t i = 0; i < code.size(); ++i) m[static_cast<uint16_t>(0x3000 + i)] = code[i];
  MachineCode mc;
  // The code clears AH before it returns, so the result is the byte it loaded into AL.
  EXPECT_EQ(mc.Run(m, 0, 0, 0x3000, 0x79F0), rom);
  EXPECT_EQ(GetCell(0, 1), 'Q');
  EXPECT_EQ(GetCell(0, 2), rho[0]);
}

// ---- graphics ----

class GraphicsTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // Removed before Open starts the display, so that no desktop session is found through the
    // environment and the drawing is checked in the emulated adapter alone.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    Open('C', '0');
  }
  void TearDown() override {
    // The display is stopped before the base class takes away the directory and the rest of the
    // common state.
    DisplayStop();
    ServicesTest::TearDown();
  }
  void Open(char mode, char digit) {
    DisplayStart(mode);
    GraphicsSetup(mode, digit);
  }
  // The logical pixels of rows y0+rows-1 down to y0, columns x0 on, read back by code 106.
  std::vector<std::string> Read(int x0, int y0, uint16_t rows, uint16_t cols) {
    // D is overwritten with a zero matrix of the wanted size, which the service fills. A caller
    // that draws again from D must lay its own data out anew, or it draws what was just read.
    PutInts(rows, cols, {});
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
    // void.
    EXPECT_EQ(Call({106, x0, y0}), 1);
    std::vector<std::string> out;
    for (int i = 0; i < rows; ++i) {
      std::string line;
      for (int j = 0; j < cols; ++j) line += static_cast<char>('0' + D().Element(i * cols + j));
      out.push_back(line);
    }
    return out;
  }
  using Rows = std::vector<std::string>;
};

TEST_F(GraphicsTest, TheReportOfEachModeAndItsCoarsening) {
  Open('H', '0');
  std::vector<int> r(13, 0);
  r[0] = 100;
  ASSERT_EQ(Call(r), 1);
  const int want[] = {100, 720, 348, 2, 1024, 720, 348, 720, 348, 32767, 32767, 64, 720};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(R(i), want[i]) << i;
  // Dropping one element leaves the code and eleven parameters; the report needs room for twelve.
  r.pop_back();
  EXPECT_EQ(Call(r), 0) << "eleven parameters";
  DisplayStop();

  Open('C', '3');
  r.push_back(0);
  ASSERT_EQ(Call(r), 1);
  // Digit 3 makes a logical point 4 pixels wide and 2 high: 640 / 4 = 160 and 200 / 2 = 100.
  EXPECT_EQ(R(1), 160);
  EXPECT_EQ(R(2), 100);
  // Logical point (1, 1) covers physical pixels 4-7 across and 2-3 up.
  PutInts(1, 0, {});
  ASSERT_EQ(Call({101, 1, 1}), 1);
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 5; ++y)
      EXPECT_EQ(Cga().ReadPixel(x, y), x >= 4 && x <= 7 && y >= 2 && y <= 3) << x << "," << y;
}

TEST_F(GraphicsTest, ALineStampsThePointsBetweenItsEnds) {
  // Both coordinates from D's columns, one polyline of two points.
  PutInts(2, 2, {0, 0, 4, 2});
  // 32767 in place of a coordinate takes it from D's next column, here x from the first and y from
  // the second. The final 1 joins two points by one line.
  ASSERT_EQ(Call({101, 32767, 32767, 1, -1, 0, 0, 0, 0, 1}), 1);
  // The top row comes first, so y = 0 is the last string. The line rises by half a pixel a step
  // and halves round up: x = 1 and 2 give y = 1, x = 3 and 4 give y = 2.
  EXPECT_EQ(Read(0, 0, 4, 6), (Rows{"000000", "000110", "011000", "100000"}));
  PutInts(2, 1, {0, 0});
  EXPECT_EQ(Call({101, 32767, 32767}), 0) << "a second column that D lacks";
}

TEST_F(GraphicsTest, APolylineFromDsRowsAndAPointRunWithSteps) {
  PutInts(3, 2, {0, 0, 10, 0, 10, 10});
  // The final 2 asks for two lines, so the three rows of D form one connected path.
  ASSERT_EQ(Call({101, 32767, 32767, 1, -1, 0, 0, 0, 0, 2}), 1);
  Rows r = Read(0, 0, 11, 11);
  EXPECT_EQ(r[10], "11111111111") << "(0,0) to (10,0)";
  EXPECT_EQ(r[0], "00000000001");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(r[i][10], '1') << "(10,0) to (10,10)";
  // Three rows without columns sharing one run: the point (2m, 20) for the step counter
  // m = 1, 2, 3.
  PutInts(3, 0, {});
  ASSERT_EQ(Call({101, 0, 20, 1, -1, 0, 0, 2, 0, 0, 2}), 1);
  EXPECT_EQ(Read(0, 20, 1, 8), (Rows{"00101010"}));
}

TEST_F(GraphicsTest, ABrushAndAPattern) {
  PutInts(1, 0, {});
  // The brush extents 1 1 add one pixel to the right and one upwards, giving a 2 by 2 block at x
  // 10 to 11, y 20 to 21. Reading from (9, 19) shows the empty border around it.
  ASSERT_EQ(Call({101, 10, 20, 1, -1, 1, 1}), 1);
  EXPECT_EQ(Read(9, 19, 4, 4), (Rows{"0000", "0110", "0110", "0000"}));

  // A checkerboard: its first row is the top. Pattern bit 0 clears the pixel, bit 1 sets
  // it (pens 0 0 3 3), and the pattern is on (bit 8).
  PutInts(2, 2, {0xFF, 0, 0, 0xFF});
  ASSERT_EQ(Call({102}), 1);
  PutInts(1, 0, {});
  // The pattern loaded by code 102 stays in force for later calls. The extents 3 1 cover 4 by 2
  // pixels, so the two-pixel pattern repeats once across.
  ASSERT_EQ(Call({101, 0, 0, 1, 0x1F0, 3, 1}), 1);
  EXPECT_EQ(Read(0, 0, 2, 4), (Rows{"1010", "0101"}));
  PutInts(65, 1, {});
  EXPECT_EQ(Call({102}), 0) << "65 rows";
}

TEST_F(GraphicsTest, AnImageWrittenAndReadBack) {
  // Pen mode 0xA0: both pens of pattern bit 1 are the colour itself.
  PutInts(2, 3, {1, 0, 1, 0, 1, 1});
  ASSERT_EQ(Call({104, 5, 5, 0, 0xA0}), 1);
  // Read leaves these same pixels in D, so the next write takes its image from there without a new
  // PutInts.
  EXPECT_EQ(Read(5, 5, 2, 3), (Rows{"101", "011"}));
  // Spaced by one and each element a 2 by 1 block.
  ASSERT_EQ(Call({104, 20, 5, 0, 0xA0, 1, 0, 1, 0}), 1);
  // Each element is 2 wide with a gap of 1, so elements start 3 pixels apart: 1 0 1 becomes 11, 0,
  // 00, 0, 11.
  EXPECT_EQ(Read(20, 5, 2, 8), (Rows{"11000011", "00011011"}));
}

TEST_F(GraphicsTest, TextInTheSevenBySevenFont) {
  PutText("AB");
  ASSERT_EQ(Call({105, 0, 0, 1, -1, 0, 0, 0, 0, 0, 1}), 1);
  Rows r = Read(0, 0, 8, 16);
  // Eight rows are read from y = 0 up and the glyph is seven high, so the first string, y = 7,
  // lies above the text.
  EXPECT_EQ(r[0], std::string(16, '0')) << "the eighth row stays empty";
  for (int i = 0; i < 7; ++i) {
    std::string want;
    for (char c : {'A', 'B'}) {
      // Bit 6 is the leftmost dot of a glyph row. The blank added after the seven dots makes each
      // character 8 pixels wide.
      for (int bit = 6; bit >= 0; --bit) want += static_cast<char>('0' + ((kFont7[uint8_t(c)][i] >> bit) & 1));
      want += '0';
    }
    EXPECT_EQ(r[1 + i], want) << "glyph row " << i;
  }
  PutArray(kD, 'c', 1, {1}, {'A'});
  EXPECT_EQ(Call({101}), 0) << "characters are text only";
}

TEST_F(GraphicsTest, TheTextModesAcceptAndDrawNothing) {
  Open('Z', '0');
  // Filled with 5 so that the zeros found afterwards must have been written by the service, and
  // the remaining 5 shows an element it left alone.
  std::vector<int> r(13, 5);
  r[0] = 100;
  ASSERT_EQ(Call(r), 1);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(R(i), 0);
  EXPECT_EQ(R(11), 5) << "no pattern size without a screen";
  PutInts(1, 0, {});
  EXPECT_EQ(Call({101, 1, 1}), 1);
  EXPECT_EQ(Read(0, 0, 2, 2), (Rows{"00", "00"}));
  PutInts(1, 1, {3});
  EXPECT_EQ(Call({103}), 0) << "no colour sequence";
}

// A drawing in mode C as the CGA scans it out, compared with the picture beside this
// test (mode_c_drawing.png). QULT_UPDATE_PICTURES=1 draws it again.
TEST_F(GraphicsTest, APictureOfADrawing) {
  if (!platform::PngAvailable()) GTEST_SKIP() << "built without zlib";
  // A frame, a star of lines, a filled brush block, a checkered square and a line of text.
  PutInts(5, 2, {0, 0, 639, 0, 639, 199, 0, 199, 0, 0});
  ASSERT_EQ(Call({101, 32767, 32767, 1, -1, 0, 0, 0, 0, 4}), 1);
  for (int k = 0; k < 8; ++k) {
    // The eight tips around (100, 100), one for each compass direction, so lines of both slopes
    // and both senses are drawn.
    int dx[] = {60, 60, 0, -60, -60, -60, 0, 60}, dy[] = {0, 40, 40, 40, 0, -40, -40, -40};
    PutInts(2, 2, {100, 100, 100 + dx[k], 100 + dy[k]});
    ASSERT_EQ(Call({101, 32767, 32767, 1, -1, 0, 0, 0, 0, 1}), 1);
  }
  PutInts(1, 0, {});
  ASSERT_EQ(Call({101, 200, 60, 1, -1, 40, 20}), 1);
  PutInts(2, 2, {0xFF, 0, 0, 0xFF});
  ASSERT_EQ(Call({102}), 1);
  PutInts(1, 0, {});
  ASSERT_EQ(Call({101, 300, 60, 1, 0x1F0, 40, 40}), 1);
  PutText("QULT 2+3");
  ASSERT_EQ(Call({105, 400, 120, 1, -1, 1, 1, 0, 0, 0, 1}), 1);

  // The whole scanned-out frame is compared, so a change in any of the drawing calls above can
  // show up here even when its own small test still passes.
  test::ExpectPicture(platform::Video().Render(), QULT_MACHINE_CODE_TEST_DIR, "mode_c_drawing");
}

}  // namespace
}  // namespace qult
