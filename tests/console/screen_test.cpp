/*
 * Tests the screen model from two sides. The ScreenTest cases run it on a driver that only records
 * its calls, and compare cells, cursor and window with the operations sent out. TextDriverTest
 * puts the text driver and an in-memory device under the model and compares the whole screen after
 * each random step. The remaining tests call the driver and the glyph table directly. Display mode
 * and scroll setting are given to the model before Reset, which binds the driver and the screen
 * size.
 */
#include "host/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/charset.h"
#include "host/text_driver.h"
#include "platform/terminal.h"

namespace qult {
namespace {

// One driver operation as it was sent. The defaulted comparison lets a test match whole call
// lists, so an extra or reordered call fails too.
struct DriverCall {
  uint16_t op, row, col, arg;
  bool operator==(const DriverCall&) const = default;
};

class RecordingDriver : public DisplayDriver {
 public:
  uint16_t Op(uint16_t op, uint16_t row, uint16_t col, uint16_t arg) override {
    calls.push_back({op, row, col, arg});
    return 0;
  }
  int Count(uint16_t op) const {
    int n = 0;
    for (const auto& c : calls) n += c.op == op;
    return n;
  }
  std::vector<DriverCall> calls;
};

uint16_t Word(uint8_t code) { return charset::OutputWord(code); }

void Type(ScreenModel& s, const std::string& ascii) {
  for (char c : ascii) s.PutChar(Word(static_cast<uint8_t>(c)));
}

// Trailing blanks are cut, so a blank row reads as an empty string and expected texts need no
// padding to the full width.
std::string Row(const ScreenModel& s, uint16_t row, uint16_t from = 0, uint16_t n = 80) {
  std::string r;
  for (uint16_t c = from; c < from + n; ++c) r.push_back(static_cast<char>(s.GetCell(row, c)));
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { Open('Z', false); }
  void Open(char mode, bool soft) {
    screen.SetDisplayMode(mode);
    screen.SetSoftScroll(soft);
    screen.Reset(DriverInfo{&driver, 25, 80});
    // Dropped after Reset, so that a test sees only the calls its own actions cause.
    driver.calls.clear();
  }
  RecordingDriver driver;
  ScreenModel screen;
};

TEST_F(ScreenTest, WrapsAtTheWindowEdge) {
  Type(screen, std::string(80, 'x') + "y");
  EXPECT_EQ(screen.GetCell(1, 0), 'y');
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_col(), 1);
  EXPECT_EQ(driver.calls.back(), (DriverCall{4, 1, 0, 'y'}));
}

TEST_F(ScreenTest, FullScreenScrollRotatesTheOrigin) {
  for (int r = 0; r < 25; ++r) {
    Type(screen, "line" + std::to_string(r));
    // No return after the last line: it would scroll the screen before the call under test.
    if (r < 24) screen.PutChar(0x0D0D);
  }
  driver.calls.clear();
  screen.PutChar(0x0D0D);  // on the last row
  // A full-screen scroll is one device operation, without row copies. The model moves its origin
  // instead of its cells, and GetCell still counts from the visible top, so line1 answers at row
  // 0.
  EXPECT_EQ(driver.calls, (std::vector<DriverCall>{{3, 0, 0, 0}}));
  EXPECT_EQ(screen.origin(), 1);
  EXPECT_EQ(Row(screen, 0), "line1");
  EXPECT_EQ(Row(screen, 23), "line24");
  EXPECT_EQ(Row(screen, 24), "");
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_col(), 0);
}

TEST_F(ScreenTest, WindowedTextWrapsAndScrollsInsideTheWindow) {
  // Marks on both sides of the window, in columns 0 and 40, show at the end that scrolling moved
  // nothing outside columns 10 to 29.
  for (int r = 0; r < 25; ++r) screen.PutCell(r, 0, '#'), screen.PutCell(r, 40, '#');
  screen.SetWindow(5, 10, 5, 20);  // rows 5-9, columns 10-29
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.cursor_col(), 10);
  Type(screen, std::string(20, 'a') + "b");
  EXPECT_EQ(screen.GetCell(6, 10), 'b');
  // The text left the cursor on row 6, so three returns reach row 9, the window's last row, and
  // the next one has to scroll.
  for (int i = 0; i < 3; ++i) screen.PutChar(0x0D0D);  // to row 9
  driver.calls.clear();
  screen.PutChar(0x0D0D);
  EXPECT_EQ(driver.Count(3), 0);
  // Five window rows need four copies, each naming its destination row, and then one clear of the
  // bottom row. The device scroll, operation 3, would move the whole screen and must not be used.
  EXPECT_EQ(driver.Count(1), 4);
  // Only as many cells are copied as the rows hold up to their last non-blank cell.
  EXPECT_EQ(driver.calls[0], (DriverCall{1, 5, 10, 20}));
  // The count covers the longer of the two rows. Row 5 needs 20 although row 6 holds just one b,
  // because its old text must be overwritten; row 6 needs 1 to lose its b to the blank row 7.
  EXPECT_EQ(driver.calls[1], (DriverCall{1, 6, 10, 1}));
  EXPECT_EQ(driver.calls[2], (DriverCall{1, 7, 10, 0}));
  EXPECT_EQ(driver.calls.back(), (DriverCall{2, 9, 10, 20}));
  EXPECT_EQ(Row(screen, 5, 10, 20), "b");
  EXPECT_EQ(screen.origin(), 0);
  for (int r = 0; r < 25; ++r) {
    EXPECT_EQ(screen.GetCell(r, 0), '#');
    EXPECT_EQ(screen.GetCell(r, 40), '#');
  }
}

TEST_F(ScreenTest, Backspace) {
  screen.SetWindow(2, 4, 3, 10);
  screen.PutChar(0x0808);  // top-left cell of the window: nothing
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_col(), 4);
  screen.PutChar(0x0D0D);
  screen.PutChar(0x0808);  // left edge of a lower row: last column of the row above
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_col(), 13);
  // The cursor stands at row 2, column 13, the window's last column. The a goes there and the b
  // wraps to row 3, column 4, where the backspace then returns to it.
  Type(screen, "ab");
  screen.PutChar(0x0808);
  EXPECT_EQ(screen.GetCell(3, 4), 'b');  // nothing erased
  EXPECT_EQ(screen.cursor_col(), 4);
}

TEST_F(ScreenTest, SetWindowChecksItsArguments) {
  struct Case {
    uint16_t top, left, height, width;
    bool taken, full;
  } cases[] = {
      {0, 0, 26, 80, false, false}, {0, 0, 25, 80, true, true},  {0, 0, 25, 81, false, false},
      {24, 79, 1, 1, true, false},  {25, 0, 1, 1, false, false}, {0, 80, 1, 1, false, false},
      {3, 3, 0, 5, false, false},   {3, 3, 5, 0, false, false},  {0xFFFF, 0, 2, 2, false, false},
      {20, 70, 5, 10, true, false}, {20, 70, 6, 10, false, false},
  };
  // A window must have a height and width of at least 1 and end inside the screen: 20 + 5 rows fit
  // in 25, 20 + 6 do not. Top 0xFFFF with height 2 would add up to 1 in 16 bits and seem to fit,
  // so the check must not wrap.
  for (const Case& c : cases) {
    screen.ResetWindow();
    screen.SetWindow(10, 10, 2, 2);  // a known window to compare with
    screen.SetWindow(c.top, c.left, c.height, c.width);
    uint16_t rec[4];
    // The record holds the cursor's row and column, then the window's height and width. A window
    // that is taken puts the cursor at its top left, so the first two equal top and left.
    screen.GetCursorAndSize(rec);
    if (c.taken) {
      EXPECT_EQ(screen.window_top(), c.top);
      EXPECT_EQ(rec[0], c.top);
      EXPECT_EQ(rec[1], c.left);
      EXPECT_EQ(rec[2], c.height);
      EXPECT_EQ(rec[3], c.width);
    } else {
      EXPECT_EQ(screen.window_top(), 10) << c.top << "," << c.left << "," << c.height;
      EXPECT_EQ(rec[2], 2);
    }
    EXPECT_EQ(screen.full_window(), c.full);
  }
}

TEST_F(ScreenTest, CellsOutsideTheScreen) {
  EXPECT_EQ(screen.GetCell(40, 0), 0x20);
  EXPECT_EQ(screen.GetCell(0, 80), 0x20);
  screen.PutCell(25, 0, 'x');
  screen.PutCell(0, 80, 'x');
  EXPECT_TRUE(driver.calls.empty());
  screen.SetWindow(5, 5, 5, 5);
  screen.SetCursor(4, 5);  // outside the window: ignored
  // The window covers columns 5 to 9, so column 10 is the first one outside and the cursor stays
  // where SetWindow put it.
  screen.SetCursor(9, 10);
  EXPECT_EQ(screen.cursor_row(), 5);
  screen.SetCursor(9, 9);
  EXPECT_EQ(screen.cursor_row(), 9);
  EXPECT_EQ(screen.cursor_col(), 9);
}

TEST_F(ScreenTest, ModeAStoresTheCodeAndDrawsTheTransliteration) {
  Open('A', false);
  // The high byte 0xA0 is the code the model keeps; the low byte 0x61 is the letter a that the
  // device draws.
  screen.PutChar(0xA061);  // alpha
  EXPECT_EQ(screen.GetCell(0, 0), 0xA0);
  EXPECT_EQ(driver.calls.back(), (DriverCall{4, 0, 0, 'a'}));
  screen.PutCell(1, 1, 0xBC);  // untranslated, also in mode A
  EXPECT_EQ(driver.calls.back(), (DriverCall{4, 1, 1, 0xBC}));
}

uint8_t g_raw[8];
int g_raw_count = 0;
// The index wraps at 8, so a longer run of bytes cannot write past the array, while the count
// keeps the true total.
void CaptureRaw(uint8_t b) { g_raw[g_raw_count++ % 8] = b; }

TEST_F(ScreenTest, RawBytes) {
  g_raw_count = 0;
  screen.SetRawByteWriter(CaptureRaw);
  screen.Emit(0x0007);  // mode Z: to the console, model untouched
  EXPECT_EQ(g_raw_count, 1);
  EXPECT_EQ(g_raw[0], 7);
  EXPECT_EQ(screen.GetCell(0, 0), 0x20);
  EXPECT_EQ(screen.cursor_col(), 0);
  // The same cursor operation goes out twice, once to show the cursor before the raw byte and once
  // to hide it afterwards.
  EXPECT_EQ(driver.calls, (std::vector<DriverCall>{{5, 0, 0, 0}, {5, 0, 0, 0}}));
  Open('C', false);
  screen.Emit(0x0007);  // mode C: the glyph of code 7 at the cursor
  EXPECT_EQ(g_raw_count, 1);
  EXPECT_EQ(screen.GetCell(0, 0), 7);
  EXPECT_EQ(driver.calls.back(), (DriverCall{4, 0, 0, 7}));
  screen.Emit(0x000A);  // a raw line feed is a glyph too
  EXPECT_EQ(screen.GetCell(0, 1), 10);
}

// The text driver on a screen kept in memory always shows what the model holds.
class TextDriverTest : public ::testing::TestWithParam<std::tuple<char, bool>> {};

TEST_P(TextDriverTest, DeviceMatchesTheModel) {
  auto [mode, soft] = GetParam();
  platform::ShadowTextScreen device(80);
  SetTextScreenDevice(&device);
  ScreenModel screen;
  screen.SetDisplayMode(mode);
  screen.SetSoftScroll(soft);
  screen.Reset(OpenTextMode(mode, 1));
  auto check = [&](int step) {
    for (int r = 0; r < 25; ++r)
      for (int c = 0; c < 80; ++c) {
        uint8_t code = screen.GetCell(r, c);
        uint8_t want = code;
        // The model holds character codes and the device holds font positions. Codes below 0x80
        // are the same in both; higher ones go through the table of the mode.
        if (mode == 'Z' && code >= 0x80) want = charset::AplRomPosition(code);
        if (mode == 'X' && code >= 0x80) want = charset::EgaFontPosition(code);
        ASSERT_EQ(device.At(r, c), want) << "step " << step << " cell " << r << "," << c;
      }
    ASSERT_EQ(device.cursor_row(), 25);  // parked
  };
  // The fixed seed repeats the same steps from run to run, so a reported step number can be
  // reproduced.
  uint32_t seed = 12345;
  auto rnd = [&](uint32_t n) {
    seed = seed * 1103515245 + 12345;
    // The upper half is used because the low bits of such a generator repeat after short periods.
    return (seed >> 16) % n;
  };
  const uint8_t symbols[] = {'A', 'z', '7', 0xA0, 0xBC, 0xFF, 0x9E, 0xC1, 0xE1, '^'};
  for (int step = 0; step < 3000; ++step) {
    switch (rnd(20)) {
      case 0: screen.PutChar(0x0D0D); break;
      case 1: screen.PutChar(0x0808); break;
      // Many of these windows reach past the screen edge and are refused, which mixes ignored
      // calls into the sequence.
      case 2: screen.SetWindow(rnd(25), rnd(80), 1 + rnd(25), 1 + rnd(80)); break;
      case 3: screen.ResetWindow(); break;
      case 4: screen.PutCell(rnd(25), rnd(80), symbols[rnd(10)]); break;
      default: screen.PutChar(Word(symbols[rnd(10)])); break;
    }
    check(step);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, TextDriverTest,
                         ::testing::Values(std::tuple{'Z', false}, std::tuple{'Z', true},
                                           std::tuple{'X', false}, std::tuple{'X', true}));

TEST(TextDriver, OperationsOnTheDevice) {
  platform::ShadowTextScreen device(80);
  SetTextScreenDevice(&device);
  DriverInfo info = OpenTextMode('Z', 1);
  ASSERT_EQ(info.rows, 25);
  ASSERT_EQ(info.cols, 80);
  DisplayDriver* d = info.driver;
  d->Op(4, 3, 5, 0xA0);  // alpha at its ROM position
  EXPECT_EQ(device.At(3, 5), 0xE0);
  // Codes without a ROM glyph share position 0xA9, which DeviceGlyph shows as a box.
  d->Op(4, 3, 6, 0xC5);  // an underbar letter: the ROM has none
  EXPECT_EQ(device.At(3, 6), 0xA9);
  d->Op(4, 3, 7, 'Q');
  // The row given is the destination: columns 5 to 7 of row 3 are copied to row 2.
  d->Op(1, 2, 5, 3);  // copy row up
  EXPECT_EQ(device.At(2, 5), 0xE0);
  EXPECT_EQ(device.At(2, 7), 'Q');
  d->Op(2, 3, 6, 2);  // clear cells
  EXPECT_EQ(device.At(3, 5), 0xE0);
  EXPECT_EQ(device.At(3, 6), 0x20);
  EXPECT_EQ(device.At(3, 7), 0x20);
  d->Op(4, 24, 0, 'B');
  d->Op(3, 0, 0, 0);  // scroll: the bottom row moves up
  EXPECT_EQ(device.At(23, 0), 'B');
  EXPECT_EQ(device.At(24, 0), 0x20);
  EXPECT_EQ(device.cursor_row(), 25);
  d->Op(5, 7, 8, 0);  // show the cursor
  EXPECT_EQ(device.cursor_row(), 7);
  EXPECT_EQ(device.cursor_col(), 8);
  // Operation 5 is a toggle, so the same arguments that showed the cursor now hide it.
  d->Op(5, 7, 8, 0);  // hide: parked below the screen
  EXPECT_EQ(device.cursor_row(), 25);
  d->Op(9, 1, 1, 'x');  // unknown op: nothing
  EXPECT_EQ(device.At(1, 1), 0x20);

  info = OpenTextMode('X', 1);
  // Code 0xFF takes font position 0x9E, so code 0x9E cannot keep its own number and gets the box
  // at 0x9F.
  info.driver->Op(4, 0, 0, 0xFF);
  info.driver->Op(4, 0, 1, 0x9E);
  EXPECT_EQ(device.At(0, 0), 0x9E);
  EXPECT_EQ(device.At(0, 1), 0x9F);
  // The device is a local of this test, so the global pointer to it must be dropped before it goes
  // away.
  SetTextScreenDevice(nullptr);
}

TEST(DeviceGlyph, PerMode) {
  // The argument is a device position, not a character code: alpha has code 0xA0 but stands at
  // 0xE0 in mode Z.
  EXPECT_EQ(charset::DeviceGlyph('Z', 0xE0), U'⍺');
  EXPECT_EQ(charset::DeviceGlyph('Z', 0xA9), U'▯');
  EXPECT_EQ(charset::DeviceGlyph('Z', 0x5E), U'∧');  // the ROM's and sign stands at 0x5E
  EXPECT_EQ(charset::DeviceGlyph('Z', 'A'), U'A');
  EXPECT_EQ(charset::DeviceGlyph('X', 0x9E), U'⍵');
  EXPECT_EQ(charset::DeviceGlyph('X', 0x9F), U'▯');
  EXPECT_EQ(charset::DeviceGlyph('X', 0xBC), U'⍴');
  EXPECT_EQ(charset::DeviceGlyph('A', '$'), U'$');
  EXPECT_EQ(charset::DeviceGlyph('A', 0xBC), U'r');
  EXPECT_EQ(charset::DeviceGlyph('A', 0xC1), U'?');
  EXPECT_EQ(charset::DeviceGlyph('C', 0x07), U'▯');
}

}  // namespace
}  // namespace qult
