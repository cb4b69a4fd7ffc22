// A picture of mode C: a few lines of APL and a scroll, rendered as the CGA scans it out
// and compared with the picture kept beside this test (mode_c_text.png). To draw that
// picture again after a deliberate change of the fonts, run the test with
// QULT_UPDATE_PICTURES=1 and look at the new file before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/charset.h"
#include "host/display.h"
#include "host/display_cga.h"
#include "platform/adapter.h"
#include "platform/adapter_png.h"
#include "tests/display/golden_picture.h"

namespace qult {
namespace {

// The little of a screen model this needs: lines written from the left, the whole screen
// scrolled by the driver when a line ends on the bottom row.
struct LineWriter {
  DisplayDriver* driver;
  uint16_t rows;
  uint16_t row = 0;
  void Line(const std::string& utf8, const std::string& ascii = "") {
    std::vector<uint8_t> codes;
    ASSERT_TRUE(charset::CodesFromUtf8(utf8, &codes)) << utf8;
    // ASCII taken byte for byte (in text the bar and the caret stand for APL symbols).
    codes.insert(codes.end(), ascii.begin(), ascii.end());
    for (size_t i = 0; i < codes.size(); ++i) {
      driver->Op(4, row, static_cast<uint16_t>(i), codes[i]);
    }
    if (row + 1 == rows) {
      driver->Op(3, 0, 0, 0);
    } else {
      ++row;
    }
  }
};

TEST(Picture, ModeCTextAndScroll) {
  if (!platform::PngAvailable()) GTEST_SKIP() << "built without zlib";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  DriverInfo info = DisplayStart('C');
  LineWriter w{info.driver, info.rows};
  w.Line("this line scrolls away");
  w.Line("and so does this one");
  w.Line("qult APL");
  w.Line("      2+3×4");
  w.Line("14");
  w.Line("      ⍳5");
  w.Line("1 2 3 4 5");
  w.Line("      ∇R←A PLUS B");
  w.Line("[1]   R←A+B ⍝ sum");
  w.Line("[2]   ∇");
  w.Line("      (⍴⍵)⍴⌽⍺∊⍳10 ⋄ ⌈⌊÷×≠≤≥¯ ⊂⊃∪∩⊥⊤⍕⍎ ⍋⍒⍉⊖⍟○⌹⎕⍞");
  w.Line("ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789");
  w.Line("ⒶⒷⒸ ⓐⓑⓒ ∆⍙ ", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
  for (int i = 0; i < 13; ++i) w.Line(std::to_string(i));
  EXPECT_EQ(Cga().drawing_offset(), 640) << "two scrolls";

  test::ExpectPicture(platform::Video().Render(), QULT_DISPLAY_TEST_DIR, "mode_c_text");
  DisplayStop();
}

}  // namespace
}  // namespace qult
