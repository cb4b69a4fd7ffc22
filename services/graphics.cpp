/*
 * Carries out drawing requests: GraphicsService checks a request R and its data D, then passes
 * both to the handler of its code. The drawing handlers set the pen and brush in the shared state
 * g and send their points through StampBrush, which picks a colour, and PlotPoint, which clips,
 * applies the pattern and calls the mode's pixel primitive. GraphicsSetup must run first, since it
 * resets g and gives it the screen size. Pattern and colour sequence stay in g from one request to
 * the next.
 */
#include "services/graphics.h"

#include <algorithm>
#include <array>
#include <vector>

#include "host/display.h"
#include "host/fonts/fonts.h"
#include "host/keyboard.h"

namespace qult {
namespace {

enum GraphicsCode : int {
  kReport = 100,
  kPointsAndLines = 101,
  kSetPattern = 102,
  kSetColours = 103,
  kImage = 104,
  kText = 105,
  kReadPixels = 106,
};

constexpr int kReportWords = 10;
constexpr int kParameters = 10;
constexpr int kMaxPatternSide = 64;
constexpr int kFromColumn = 32767;  // a parameter of code 101 taken from D's next column
constexpr int kGlyphRows = 7;
constexpr int kCellSide = 8;  // a character cell of the text: 8 by 8 brush blocks

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// The pen words come from SetPen: p0a and p0b apply where a bit of the selector is 0, p1a and p1b
// where it is 1. bw and bh count the brush's extra columns and rows, so 0 and 0 is a single point.
struct GraphicsState {
  PixelPrimitives px;
  int xs = 0, ys = 0;  // a logical point covers 2^xs by 2^ys physical pixels
  int gw = 0, gh = 0;
  int longest = 0;
  std::array<int16_t, kReportWords> report{};
  uint16_t p0a = 0, p0b = 0, p1a = 0, p1b = 0;
  bool pattern_on = false, pattern_relative = false;
  uint8_t pattern[kMaxPatternSide][kMaxPatternSide] = {};  // [x mod pw][y mod ph]
  int pw = 1, ph = 1;
  std::vector<uint8_t> colours = {0xFF};
  int colour_index = 0;
  int bw = 0, bh = 0;
  uint8_t poll_counter = 0;
};

// The fourth entry is the pen mode. Its -1 sets every mode bit, so SetPen makes all four pen words
// 0xFFFF and the plotted pair is 0xFFFF whatever the colour, selector or pattern.
constexpr std::array<int, kParameters> kDefaults = {0, 0, 0, -1, 0, 0, 0, 0, 0, 0};

GraphicsState g;

// D as rows and columns of elements of width 0, 1 or 2 (a scalar is 1 by 1, a vector
// one row).
struct DataView {
  VmMemory* m;
  uint16_t data;
  int width;
  int rows;
  int cols;

  // Elements lie row by row. Bits are packed lowest bit first, so element 10 is bit 2 of the
  // second byte; bytes read as 0 to 255, words as signed.
  int At(int i, int j) const {
    long k = static_cast<long>(i) * cols + j;
    switch (width) {
      case 0: return ((*m)[static_cast<uint16_t>(data + k / 8)] >> (k % 8)) & 1;
      case 1: return (*m)[static_cast<uint16_t>(data + k)];
      default: return static_cast<int16_t>(m->Word(static_cast<uint16_t>(data + 2 * k)));
    }
  }
  // Stores a word whatever the width is, so the data must have width 2; GraphicsService ensures
  // this for code 106.
  void Set(int i, int j, int v) {
    m->SetWord(static_cast<uint16_t>(data + 2 * (static_cast<long>(i) * cols + j)),
               static_cast<uint16_t>(v));
  }
};

DataView ViewOf(ValueView& d) {
  DataView v{d.m, d.data(), d.width(), 1, 1};
  if (d.rank() == 1) v.cols = d.m->Word(d.shape_at(0));
  if (d.rank() == 2) v.rows = d.m->Word(d.shape_at(0)), v.cols = d.m->Word(d.shape_at(1));
  return v;
}

// Each two-bit field of the mode picks 0, the complement of c, c itself or all ones. Mode 32, for
// example, has 2 in bits 4-5: p1a is c and the other three words are 0. Bits 8 and 9 switch the
// pattern on and make it relative.
void SetPen(int c, int m) {
  const uint16_t pens[4] = {0, static_cast<uint16_t>(~c), static_cast<uint16_t>(c), 0xFFFF};
  int16_t mode = static_cast<int16_t>(m);
  g.p0a = pens[mode & 3];
  g.p0b = pens[(mode >> 2) & 3];
  g.p1a = pens[(mode >> 4) & 3];
  g.p1b = pens[(mode >> 6) & 3];
  g.pattern_on = (mode >> 8) & 1;
  g.pattern_relative = (mode >> 9) & 1;
}

// The result is never negative, for n above 0: -1 mod 8 gives 7, so a pattern also repeats to the
// left of and below its origin.
int Mod(int a, int n) { return ((a % n) + n) % n; }

// One logical point with selector e (the pattern's entry instead when the pattern is
// on). 0 when the keyboard poll, every 256 points, finds an interrupt pending.
int PlotPoint(Point origin, Point p, uint16_t e) {
  // A point off the screen is skipped but still counts towards the poll, so a long shape outside
  // the screen can be interrupted too.
  if (p.x >= 0 && p.x < g.gw && p.y >= 0 && p.y < g.gh) {
    if (g.pattern_on) {
      Point at = g.pattern_relative ? Point{p.x - origin.x, p.y - origin.y} : p;
      e = g.pattern[Mod(at.x, g.pw)][Mod(at.y, g.ph)];
    }
    uint16_t a = static_cast<uint16_t>((g.p0a & ~e) | (g.p1a & e));
    uint16_t b = static_cast<uint16_t>((g.p0b & ~e) | (g.p1b & e));
    // With ys = 1, logical row 3 covers physical rows 6 and 7.
    for (int y = p.y << g.ys; y < (p.y + 1) << g.ys; ++y)
      for (int x = p.x << g.xs; x < (p.x + 1) << g.xs; ++x)
        g.px.plot(static_cast<uint16_t>(x), static_cast<uint16_t>(y), a, b);
  }
  // The 8-bit counter wraps by itself, which gives the interval of 256.
  bool poll = g.poll_counter++ == 0;
  return poll && PendingInterrupts(1) != 0 ? 0 : 1;
}

// The point as a brush block, in the next colour of the sequence.
int StampBrush(Point p) {
  // One colour serves the whole brush. The index moves on before use and carries over between
  // requests; the remainder also brings it back into range after a shorter sequence was set.
  g.colour_index = (g.colour_index + 1) % static_cast<int>(g.colours.size());
  uint16_t e = g.colours[g.colour_index];
  if (g.bw == 0 && g.bh == 0) return PlotPoint(p, p, e);
  for (int i = p.x; i <= p.x + g.bw; ++i)
    for (int j = p.y; j <= p.y + g.bh; ++j)
      if (!PlotPoint(p, {i, j}, e)) return 0;
  return 1;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// Stamps both end points, so a joint of two lines is stamped twice and takes two colours. From
// (0,0) to (3,1), err starts at -1 and the points are (0,0), (1,0), (2,1), (3,1).
int DrawLine(Point from, Point to) {
  int dx = std::abs(to.x - from.x), dy = std::abs(to.y - from.y);
  int sx = Sign(to.x - from.x), sy = Sign(to.y - from.y);
  int err;
  if (dx < dy) {
    err = dy / 2;
  } else {
    int h = (dx + 1) / 2;
    err = dy < h ? dy - h : 0;
  }
  Point p = from;
  while (!(p == to)) {
    if (!StampBrush(p)) return 0;
    if (err >= 0) err -= dx, p.y += sy;
    // Tests the err just changed by the line above, so one turn can step in both directions and go
    // diagonally.
    if (err < 0) err += dy, p.x += sx;
  }
  return StampBrush(to);
}

// The parameters of codes 104 and 105: R's, then the defaults.
std::array<int, kParameters> Constants(ValueView& r) {
  std::array<int, kParameters> q = kDefaults;
  for (int k = 0; k < kParameters && k + 1 < r.count(); ++k) q[k] = r.Element(1 + k);
  return q;
}

uint16_t PointsAndLines(ValueView& r, DataView& d) {
  // Each parameter is a constant or one of D's columns.
  std::array<int, kParameters> value = kDefaults, column;
  column.fill(-1);
  int n = r.count() - 1, next = 0;
  for (int k = 0; k < kParameters; ++k) {
    // Parameters that R leaves out take D's remaining columns in order. With the code alone in R,
    // a two-column D supplies x and y, and the rest keep their defaults.
    bool from_column = k < n ? r.Element(1 + k) == kFromColumn : next < d.cols;
    if (from_column) {
      if (next >= d.cols) return 0;
      column[k] = next++;
    } else if (k < n) {
      value[k] = r.Element(1 + k);
    }
  }
  int left = 0, run = 0, m = 0;
  Point previous;
  for (int row = 0; row < d.rows; ++row) {
    std::array<int, kParameters> p = value;
    for (int k = 0; k < kParameters; ++k)
      if (column[k] >= 0) p[k] = d.At(row, column[k]);
    g.bw = p[4], g.bh = p[5];
    SetPen(p[2], p[3]);
    bool starts = left == 0;
    // p[8] is the number of lines that follow a starting row: 2 joins three rows, 0 gives a single
    // point, and a negative value never counts down to 0, so all later rows join on.
    left = starts ? p[8] : left - 1;
    // m runs from 1 to p[9] + 1 and starts again. With p[0] = 10, p[6] = 5 and p[9] = 2, x goes
    // 15, 20, 25, 15.
    if (run == 0) {
      run = p[9];
      m = 1;
    } else {
      --run;
    }
    Point point{static_cast<int16_t>(p[0] + p[6] * m), static_cast<int16_t>(p[1] + p[7] * m)};
    ++m;
    int ok = 1;
    if (!starts) {
      ok = DrawLine(previous, point);
    } else if (left == 0) {
      ok = StampBrush(point);
    }
    previous = point;
    // An interrupt ends the drawing, yet the request still counts as accepted.
    if (!ok) break;
  }
  return 1;
}

uint16_t SetPattern(DataView& d) {
  if (d.rows < 1 || d.rows > kMaxPatternSide || d.cols < 1 || d.cols > kMaxPatternSide) return 0;
  // D's last row becomes y = 0, the same orientation as in Image and Text.
  for (int i = 0; i < d.rows; ++i)
    for (int j = 0; j < d.cols; ++j) g.pattern[j][d.rows - 1 - i] = static_cast<uint8_t>(d.At(i, j));
  g.pw = d.cols;
  g.ph = d.rows;
  return 1;
}

uint16_t SetColours(DataView& d) {
  // At least one colour is required, because StampBrush divides by the length of the sequence.
  if (d.rows != 1 || d.cols < 1 || d.cols > g.longest) return 0;
  g.colours.resize(d.cols);
  for (int j = 0; j < d.cols; ++j) g.colours[j] = static_cast<uint8_t>(d.At(0, j));
  return 1;
}

uint16_t Image(ValueView& r, DataView& d) {
  std::array<int, kParameters> q = Constants(r);
  g.bw = q[4], g.bh = q[5];
  int y = q[1];
  // The gaps q[6] and q[7] come on top of the brush size: a brush with bw = 1 and no gap advances
  // x by 2.
  for (int i = d.rows - 1; i >= 0; --i, y += q[7] + g.bh + 1) {
    int x = q[0];
    for (int j = 0; j < d.cols; ++j, x += q[6] + g.bw + 1) {
      SetPen(d.At(i, j), q[3]);
      if (!StampBrush({x, y})) return 1;
    }
  }
  return 1;
}

uint16_t Text(ValueView& r, DataView& d) {
  std::array<int, kParameters> q = Constants(r);
  g.bw = q[4], g.bh = q[5];
  SetPen(q[2], q[3]);
  bool across = q[9] != 0;
  // Unless q[9] is set, the spacings also slant the text. For q[6] = 2, q[7] = 1 and a one-point
  // brush, characters step by (10,1) and lines by (2,9); with q[9] set, by (10,0) and (0,9).
  Point char_step{q[6] + kCellSide * (g.bw + 1), across ? 0 : q[7]};
  Point line_step{across ? 0 : q[6], q[7] + kCellSide * (g.bh + 1)};
  Point line{q[0], q[1]};
  for (int row = d.rows - 1; row >= 0; --row) {
    Point at = line;
    for (int col = 0; col < d.cols; ++col) {
      const uint8_t* glyph = kFont7[d.At(row, col) & 0xFF];
      for (int gr = kGlyphRows - 1; gr >= 0; --gr) {
        int y = at.y + (kGlyphRows - 1 - gr) * (g.bh + 1);
        // Bit 6 is the glyph's leftmost column. Only set bits are stamped, so blank ones use up no
        // colour.
        for (int bit = 6; bit >= 0; --bit) {
          if (!((glyph[gr] >> bit) & 1)) continue;
          if (!StampBrush({at.x + (6 - bit) * (g.bw + 1), y})) return 1;
        }
      }
      at.x += char_step.x, at.y += char_step.y;
    }
    line.x += line_step.x, line.y += line_step.y;
  }
  return 1;
}

uint16_t ReadPixels(ValueView& r, DataView& d) {
  int x0 = r.Element(1), y0 = r.Element(2);
  for (int i = 0; i < d.rows; ++i) {
    // With three rows and y0 = 10, the first row reads y = 12 and the last y = 10. Points off the
    // screen read as 0.
    int y = y0 + d.rows - 1 - i;
    for (int j = 0; j < d.cols; ++j) {
      int x = x0 + j;
      bool on = g.px.read && x >= 0 && x < g.gw && y >= 0 && y < g.gh;
      d.Set(i, j, on ? g.px.read(static_cast<uint16_t>(x << g.xs), static_cast<uint16_t>(y << g.ys)) : 0);
    }
  }
  return 1;
}

}  // namespace

void GraphicsSetup(char letter, char digit) {
  g = GraphicsState{};
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  int d = digit >= '0' && digit <= '9' ? digit - '0' : 0;
  // Digit 5 gives xs = 3 and ys = 2, so a logical point is 8 by 4 pixels.
  g.xs = (d + 1) / 2;
  g.ys = d / 2;
  g.pattern[0][0] = 0xFF;
  // A letter missing from the table leaves gw and gh at 0, and PlotPoint then clips every point.
  for (const GraphicsSize* s = kGraphicsSizes; s->letter; ++s) {
    if (s->letter != letter) continue;
    g.px = PixelPrimitivesOf(letter);
    g.gw = s->width >> g.xs;
    g.gh = s->height >> g.ys;
    g.report = {static_cast<int16_t>(g.gw), static_cast<int16_t>(g.gh),
                static_cast<int16_t>(s->colours), 1024, static_cast<int16_t>(g.gw),
                static_cast<int16_t>(g.gh), static_cast<int16_t>(g.gw),
                static_cast<int16_t>(g.gh), 32767, 32767};
  }
  g.longest = std::max(g.gw, g.gh);
}

uint16_t GraphicsService(ValueView& r, ValueView& d) {
  int code = r.Element(0);
  int n = r.count();
  // Eleven elements are the code and ten parameters. The rank must be checked before ViewOf, which
  // reads at most two lengths.
  if (code < kReport || code > kReadPixels || d.width() == 6 || d.rank() > 2 ||
      (d.width() == 1 && code != kText) || (n > 11 && code != kReport))
    return 0;
  if (code == kReadPixels && (d.rank() != 2 || d.width() != 2 || (n != 3 && n != 5))) return 0;
  DataView view = ViewOf(d);
  switch (code) {
    case kReport:
      // The report overwrites R in place, so R must already have room for the code and twelve
      // values.
      if (n - 1 != 12) return 0;
      for (int k = 0; k < kReportWords; ++k) r.SetElement(1 + k, g.report[k]);
      if (g.gw != 0) {
        r.SetElement(11, kMaxPatternSide);
        r.SetElement(12, g.longest);
      }
      return 1;
    case kPointsAndLines: return PointsAndLines(r, view);
    case kSetPattern: return SetPattern(view);
    case kSetColours: return SetColours(view);
    case kImage: return Image(r, view);
    case kText: return Text(r, view);
    default: return ReadPixels(r, view);
  }
}

}  // namespace qult
