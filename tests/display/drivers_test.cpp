// The graphics drivers against the emulated adapters: what each operation leaves in video
// memory and registers, and what the adapter then shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "display_test_util.h"
#include "host/display.h"
#include "host/display_cga.h"
#include "host/display_ega.h"
#include "host/display_hercules.h"
#include "host/text_driver.h"
#include "platform/adapter.h"

namespace qult {
namespace {

using platform::Video;

// No window in these tests: the drivers draw into the emulated adapter alone.
class NoDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
};
const auto* const kNoDesktop = ::testing::AddGlobalTestEnvironment(new NoDesktop);

DisplayDriver* Open(char letter) {
  DriverInfo info = DisplayStart(letter);
  return info.driver;
}

// A long, repeatable mix of operations, compared with the plain cell model after every
// scroll. Many scrolls move the rows across the ends of the 8 KB banks (CGA, Hercules)
// and of the 64 KB planes (EGA), so both paths of the row copy and the wrapped addressing
// are exercised at every alignment.
void RunMix(char letter, int scrolls) {
  DisplayDriver* d = Open(letter);
  test::CellModel model(letter);
  const int rows = model.geo.rows, cols = model.geo.cols;
  uint32_t seed = 12345;
  auto next = [&](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
  };
  auto both = [&](uint16_t op, uint16_t r, uint16_t c, uint16_t a) {
    d->Op(op, r, c, a);
    model.Op(op, r, c, a);
  };
  for (int done = 0; done < scrolls;) {
    int kind = next(100);
    if (kind < 60) {
      both(4, static_cast<uint16_t>(next(rows)), static_cast<uint16_t>(next(cols)),
           static_cast<uint16_t>(0x20 + next(0xE0)));
    } else if (kind < 70) {
      uint16_t c = static_cast<uint16_t>(next(cols));
      both(2, static_cast<uint16_t>(next(rows)), c, static_cast<uint16_t>(next(cols - c + 1)));
    } else if (kind < 85) {
      uint16_t c = static_cast<uint16_t>(next(cols));
      both(1, static_cast<uint16_t>(next(rows - 1)), c, static_cast<uint16_t>(next(cols - c + 1)));
    } else if (kind < 90) {
      // The cursor shows between two toggles and leaves no trace.
      uint16_t r = static_cast<uint16_t>(next(rows)), c = static_cast<uint16_t>(next(cols));
      d->Op(5, r, c, 0);
      d->Op(5, r, c, 0);
    } else {
      both(3, 0, 0, 0);
      ++done;
      std::string diff = model.Compare(Video().Render());
      ASSERT_EQ(diff, "") << "mode " << letter << " after " << done << " scrolls";
    }
  }
}

TEST(Drivers, TextAndScrollingMatchTheCellsInEveryMode) {
  RunMix('C', 70);  // 26 scrolls fill a bank, so this wraps more than twice
  RunMix('M', 70);
  RunMix('H', 70);  // 30 scrolls fill a bank
  RunMix('N', 70);  // 58 scrolls fill a plane
}

TEST(Drivers, HerculesAfterThirtyScrolls) {
  DisplayDriver* d = Open('H');
  for (int i = 0; i < 30; ++i) d->Op(3, 0, 0, 0);
  EXPECT_EQ(Hercules().drawing_offset(), 8100);
  EXPECT_EQ(Hercules().display_start(), 4050);
  EXPECT_EQ(Video().HerculesStart(), 4050);
  // Text and graphics still line up: a glyph in the bottom-left cell and the bottom-left
  // pixel (in its last, empty cell line) are shown where they belong.
  d->Op(4, 28, 0, 'A');
  PixelPrimitives px = PixelPrimitivesOf('H');
  px.plot(0, 0, 1, 1);
  EXPECT_EQ(px.read(0, 0), 1);
  platform::Picture pic = Video().Render();
  EXPECT_EQ(pic.At(0, 347), 0xFFFFFFu);
  for (int j = 0; j < 11; ++j) {
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(pic.At(i, 336 + j) != 0, ((kFont11['A'][j] >> (7 - i)) & 1) != 0) << j << "," << i;
    }
  }
}

TEST(Drivers, CgaBottomLeftPixel) {
  DisplayDriver* d = Open('C');
  PixelPrimitives px = PixelPrimitivesOf('C');
  uint8_t* mem = Video().CgaMemory();
  px.plot(0, 0, 1, 1);
  EXPECT_EQ(mem[0x2000 + 80 * 99], 0x80);
  px.plot(0, 0, 0, 0);
  EXPECT_EQ(mem[0x2000 + 80 * 99], 0x00);
  // After a scroll the same pixel sits one text row further on in its bank, which here
  // wraps to the bank's start.
  d->Op(3, 0, 0, 0);
  px.plot(0, 0, 1, 1);
  EXPECT_EQ(mem[0x2000 + ((80 * 99 + 320) & 0x1FFF)], 0x80);
  EXPECT_EQ(mem[0x2000 + 48], 0x80);
  EXPECT_EQ(Video().Render().At(0, 199), 0xFFFFFFu);
}

TEST(Drivers, ModeMDoublesEveryGlyphBit) {
  EXPECT_EQ(kExpandBits[0x41] & 0xFF, 0x30);  // first byte: the left four pixels
  EXPECT_EQ(kExpandBits[0x41] >> 8, 0x03);
  EXPECT_EQ(kExpandBits[0xFF], 0xFFFF);
  EXPECT_EQ(kExpandBits[0x80], 0x00C0);
  DisplayDriver* d = Open('M');
  d->Op(4, 0, 1, 'A');  // row 3 of A is 0x41; cell line 3 is in bank 1, 80 bytes in
  const uint8_t* mem = Video().CgaMemory();
  EXPECT_EQ(mem[0x2000 + 80 + 2], 0x30);
  EXPECT_EQ(mem[0x2000 + 80 + 3], 0x03);
  d->Op(5, 0, 1, 0);  // the cursor line: 0x3F and 0xFF
  EXPECT_EQ(mem[0x2000 + 240 + 2], 0x3F);
  EXPECT_EQ(mem[0x2000 + 240 + 3], 0xFF);
  EXPECT_EQ(Video().CgaPalette(), 0);
}

TEST(Drivers, CursorLines) {
  struct Case {
    char letter;
  } cases[] = {{'C'}, {'H'}, {'N'}};
  for (auto c : cases) {
    DisplayDriver* d = Open(c.letter);
    d->Op(4, 2, 3, 0x20);
    d->Op(5, 2, 3, 0);
    platform::Picture pic = Video().Render();
    const auto& g = test::GeometryOf(c.letter);
    int line = c.letter == 'C' ? 7 : c.letter == 'H' ? 11 : 12;
    for (int j = 0; j < g.cell_h; ++j) {
      for (int i = 0; i < 8; ++i) {
        bool lit = pic.At(3 * 8 + i, 2 * g.cell_h + j) != 0;
        EXPECT_EQ(lit, j == line && i >= 1) << c.letter << " line " << j << " pixel " << i;
      }
    }
    d->Op(5, 2, 3, 0);
    EXPECT_EQ(test::CellModel(c.letter).Compare(Video().Render()), "") << c.letter;
  }
}

TEST(Drivers, PixelRuleOnEveryMode) {
  struct Mode {
    char letter;
    uint16_t mask;  // the bits of a pixel value
  } modes[] = {{'C', 1}, {'M', 3}, {'H', 1}, {'N', 15}};
  struct Pair {
    uint16_t a, b;
  } pairs[] = {{0, 0}, {0xFFFF, 0xFFFF}, {0xFFFF, 0}, {0, 0xFFFF}, {5, 5}, {2, 9}, {0x6, 0xC}};
  for (auto m : modes) {
    DisplayDriver* d = Open(m.letter);
    d->Op(3, 0, 0, 0);  // the primitives follow the drawing offset
    PixelPrimitives px = PixelPrimitivesOf(m.letter);
    for (uint16_t old = 0; old <= m.mask; ++old) {
      for (auto p : pairs) {
        px.plot(13, 7, old, old);  // (c, c) sets colour c
        ASSERT_EQ(px.read(13, 7), old) << m.letter;
        px.plot(13, 7, p.a, p.b);
        uint16_t want = ((old & p.b) | (~old & p.a)) & m.mask;
        EXPECT_EQ(px.read(13, 7), want)
            << m.letter << " old " << old << " a " << p.a << " b " << p.b;
        EXPECT_EQ(px.read(12, 7), 0) << m.letter << ": the neighbour stays clear";
        EXPECT_EQ(px.read(13, 8), 0) << m.letter;
      }
    }
  }
  // The EGA's registers come back to replace, write mode 0 and a full bit mask.
  EXPECT_EQ(Video().GraphicsReg(3), 0);
  EXPECT_EQ(Video().GraphicsReg(5), 0);
  EXPECT_EQ(Video().GraphicsReg(8), 0xFF);
}

TEST(Drivers, EgaPixelColoursReachThePicture) {
  Open('N');
  PixelPrimitives px = PixelPrimitivesOf('N');
  for (uint16_t c = 0; c < 16; ++c) px.plot(c, 0, c, c);
  platform::Picture pic = Video().Render();
  for (int c = 0; c < 16; ++c) EXPECT_EQ(pic.At(c, 349), platform::PcColour(c)) << c;
}

TEST(Drivers, ReopeningAfterAShellStartsEmpty) {
  DisplayDriver* d = Open('C');
  d->Op(4, 0, 0, 'A');
  for (int i = 0; i < 3; ++i) d->Op(3, 0, 0, 0);
  DisplayStop();
  EXPECT_EQ(Video().Showing(), platform::ScanOut::kText);
  DriverInfo info = DisplayStart(0);
  EXPECT_EQ(DisplayModeLetter(), 'C');
  EXPECT_EQ(info.rows, 25);
  EXPECT_EQ(info.cols, 80);
  EXPECT_EQ(Cga().drawing_offset(), 0);
  EXPECT_EQ(Cga().display_start(), 0);
  EXPECT_EQ(Video().CgaStart(), 0);
  EXPECT_EQ(test::CellModel('C').Compare(Video().Render()), "");
  info.driver->Op(3, 0, 0, 0);
  EXPECT_EQ(Cga().drawing_offset(), 320);
  EXPECT_EQ(Video().CgaStart(), 160);
}

TEST(Drivers, GeometryOfEachMode) {
  struct Case {
    char letter;
    uint16_t rows, cols;
    platform::ScanOut shows;
  } cases[] = {{'C', 25, 80, platform::ScanOut::kCga640},
               {'M', 25, 40, platform::ScanOut::kCga320},
               {'N', 25, 80, platform::ScanOut::kEga640},
               {'H', 29, 90, platform::ScanOut::kHercules}};
  for (auto c : cases) {
    DriverInfo info = DisplayStart(c.letter);
    EXPECT_NE(info.driver, nullptr);
    EXPECT_EQ(info.rows, c.rows) << c.letter;
    EXPECT_EQ(info.cols, c.cols) << c.letter;
    EXPECT_EQ(Video().Showing(), c.shows) << c.letter;
  }
  DisplayStart('H');
  EXPECT_EQ(Video().HerculesModeControl(), 0x0A);
  EXPECT_EQ(Video().HerculesCrtc(0), 0x35);
  EXPECT_EQ(Video().HerculesCrtc(9), 0x03);
  DisplayStop();
  EXPECT_EQ(Video().HerculesModeControl(), 0x28);
  EXPECT_EQ(Video().HerculesCrtc(0), 0x61);
  EXPECT_EQ(Video().HerculesMemory()[0], 0x20);  // the text table's fill word 0x0720
  EXPECT_EQ(Video().HerculesMemory()[1], 0x07);
  const GraphicsSize* g = kGraphicsSizes;
  EXPECT_EQ(g[0].letter, 'H');
  EXPECT_EQ(g[3].colours, 16);
  EXPECT_EQ(g[4].letter, 0);
  EXPECT_EQ(PixelPrimitivesOf('Z').plot, nullptr);
}

TEST(Drivers, PositionsOutsideTheScreenAreIgnored) {
  for (char letter : {'C', 'M', 'N', 'H'}) {
    DisplayDriver* d = Open(letter);
    const auto& g = test::GeometryOf(letter);
    test::CellModel model(letter);
    uint16_t rows = static_cast<uint16_t>(g.rows), cols = static_cast<uint16_t>(g.cols);
    d->Op(4, rows, 0, 'A');
    d->Op(4, 0, cols, 'A');
    d->Op(5, 0xFFFF, 0xFFFF, 0);
    d->Op(2, 0, 0, 0xFFFF);  // cut at the right edge
    d->Op(1, static_cast<uint16_t>(rows - 1), 0, cols);  // no row below the last
    d->Op(9, 0, 0, 'A');
    d->Op(0, 0, 0, 'A');
    EXPECT_EQ(model.Compare(Video().Render()), "") << letter;
    // A count past the edge still does its part inside the screen.
    d->Op(4, 1, static_cast<uint16_t>(cols - 1), 'Q');
    d->Op(1, 0, static_cast<uint16_t>(cols - 2), 500);
    model.Op(4, 1, static_cast<uint16_t>(cols - 1), 'Q');
    model.Op(1, 0, static_cast<uint16_t>(cols - 2), 2);
    EXPECT_EQ(model.Compare(Video().Render()), "") << letter;
  }
}

TEST(Drivers, ModeXLoadsTheFontWithOmegaTwice) {
  DisplayStart('X');
  const uint8_t* plane2 = Video().EgaPlane(2);
  auto rotated = [](uint8_t b) { return static_cast<uint8_t>((b << 1) | (b >> 7)); };
  for (int c : {0x80, 0xAD, 0x9E, 0x9F, 0xFF}) {
    int glyph = c == 0x9E ? 0xFF : c;  // the slot of 0x9E holds omega as well
    EXPECT_EQ(plane2[32 * c], 0) << c;
    for (int i = 0; i < 11; ++i) {
      EXPECT_EQ(plane2[32 * c + 1 + i], rotated(kFont11[glyph][i])) << c << " row " << i;
    }
    for (int i = 12; i <= 18; ++i) EXPECT_EQ(plane2[32 * c + i], 0) << c;
  }
  EXPECT_EQ(plane2[32 * 0x41 + 1], 0) << "codes below 0x80 keep the adapter's own font";
  // Text addressing is back.
  EXPECT_EQ(Video().SequencerReg(2), 3);
  EXPECT_EQ(Video().SequencerReg(4), 3);
  EXPECT_EQ(Video().GraphicsReg(6), 0x0E);
  DisplayStop();
}

}  // namespace
}  // namespace qult

namespace qult {
namespace {

// A text screen that only remembers the bytes written to it.
class CellDevice : public TextScreenDevice {
 public:
  uint8_t cell[26][80] = {};
  void OpenTextMode(char) override {}
  void CloseTextMode() override {}
  uint16_t Columns() const override { return 80; }
  void PlaceCursor(uint16_t row, uint16_t col) override {
    row_ = row;
    col_ = col;
  }
  uint8_t ReadChar() override { return cell[row_][col_]; }
  void WriteChar(uint8_t c, uint16_t n) override {
    for (uint16_t i = 0; i < n && col_ + i < 80; ++i) cell[row_][col_ + i] = c;
  }
  void TeletypeLineFeed() override {}
  void WriteRaw(uint8_t) override {}

 private:
  uint16_t row_ = 0, col_ = 0;
};

TEST(Drivers, ModeXShowsOmegaForOmegaAndTheBoxForTheUnassigned9E) {
  CellDevice device;
  SetTextScreenDevice(&device);
  DriverInfo info = DisplayStart('X');
  info.driver->Op(4, 0, 0, 0xFF);
  info.driver->Op(4, 0, 1, 0x9E);
  SetTextScreenDevice(nullptr);
  // The text driver sends omega to position 0x9E and the unassigned 0x9E to 0x9F ...
  EXPECT_EQ(device.cell[0][0], 0x9E);
  EXPECT_EQ(device.cell[0][1], 0x9F);
  // ... and the loaded font draws those positions as omega and as the box.
  const uint8_t* plane2 = Video().EgaPlane(2);
  for (int i = 0; i < 11; ++i) {
    uint8_t omega = kFont11[0xFF][i], box = kFont11[0x9F][i];
    EXPECT_EQ(plane2[32 * 0x9E + 1 + i], static_cast<uint8_t>((omega << 1) | (omega >> 7)));
    EXPECT_EQ(plane2[32 * 0x9F + 1 + i], static_cast<uint8_t>((box << 1) | (box >> 7)));
  }
  DisplayStop();
}

TEST(Drivers, WithoutADesktopOneLineSaysWhereThePictureIs) {
  ::testing::internal::CaptureStderr();
  DisplayStart('N');
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("emulated video memory"), std::string::npos) << said;
  EXPECT_NE(said.find("/z shows the session as text"), std::string::npos) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
  DisplayStop();
  ::testing::internal::CaptureStderr();
  DisplayStart(0);  // back from a shell: nothing new to say
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  DisplayStop();
  // A script's session wants no window and says nothing.
  SetGraphicsWindowWanted(false);
  ::testing::internal::CaptureStderr();
  DisplayStart('C');
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  DisplayStop();
  SetGraphicsWindowWanted(true);
}

}  // namespace
}  // namespace qult
