// Numbers in and out: numeric constants read into arrays, the display of values and the
// format function, with the examples of the number format and the heap checked after
// every test.
#include <random>
#include <string>
#include <vector>

#include "host/charset.h"
#include "tests/image/heap_fixture.h"
#include "tests/image/real_support.h"

namespace qult::test {
namespace {

// Checks the image's number routines by running them in the emulated machine and comparing their
// results with texts. A test lays its input in memory, as loose text or as an array block, calls a
// routine by name, and turns the returned handle or the emitted screen text into one string to
// compare. The fixed tables pin down chosen edge cases. The last two tests feed random input to
// the image and to two models written here from the rules, so a difference shows that image and
// model disagree. Print precision, line width and interrupt state live in machine memory and are
// set afresh before a test.
constexpr uint8_t kDomain = 8, kRank = 9, kLength = 10, kLimit = 6, kWsFull = 5;
// Addresses in memory outside the heap. The reference takes three words, 0x7E60 to 0x7E65, so it
// stays clear of the text that starts at 0x7E80.
constexpr uint16_t kRef = 0x7E60, kText = 0x7E80;

// Knows the array block layout on which the helpers below rely: type word at 0 ('n' or 'c'),
// element width byte at 2, rank byte at 3, element count word at 4, the shape words from 6, then
// the elements.
class NumTest : public HeapTest {
 protected:
  // The base set-up must come first, since the rest writes to the machine. Tests that change ⎕PP,
  // ⎕PW or the interrupt state do not put them back; they count on this to start the next test
  // from 7, 79 and a clean state.
  void SetUp() override {
    HeapTest::SetUp();
    SetPP(7);
    vm.mem[vm.Addr("QuadPW")] = 79;
    Do("ResetOutputLine");
    Do("ResetInterrupt");
  }
  // Allocate blocks until at most `left` bytes are free.
  void Exhaust(uint16_t left) {
    while (FreeTotal() > left) {
      // Not below 1, because the loop runs only while more than `left` bytes are free. Requests
      // are cut to 2000 bytes, so a large heap is filled by several blocks.
      uint16_t n = FreeTotal() - left;
      if (!New("Allocate", {n > 2000 ? uint16_t(2000) : n})) break;
    }
    // The loop may have ended with a refused allocation; its error must not be taken for one of
    // the routine tested next.
    ClearError();
  }
  void PutBytes(uint16_t addr, const RealBytes& r) { vm.SetBytes(addr, {r.begin(), r.end()}); }
  void SetPP(int pp) { vm.mem[vm.Addr("QuadPP")] = static_cast<uint8_t>(pp); }

  static std::vector<uint8_t> Codes(const std::string& utf8) {
    std::vector<uint8_t> c;
    EXPECT_TRUE(charset::CodesFromUtf8(utf8, &c)) << utf8;
    return c;
  }

  // NumberFromText of text held in spare memory (a reference without owner).
  uint16_t Read(const std::string& utf8) {
    auto c = Codes(utf8);
    vm.SetBytes(kText, c);
    // Owner 0 makes the second word a plain address. With a real owner it is an offset into that
    // block, as in the heap move test.
    vm.SetWord(kRef, 0);
    vm.SetWord(kRef + 2, kText);
    vm.SetWord(kRef + 4, static_cast<uint16_t>(c.size()));
    return Get("NumberFromText", {kRef});
  }

  // A numeric array: "bit", "int" or "real" elements, the shape, then the elements.
  std::string Describe(uint16_t h) {
    uint16_t b = Block(h);
    uint8_t width = vm.Byte(b + 2), rank = vm.Byte(b + 3);
    uint16_t count = vm.Word(b + 4);
    // Widths 0, 2 and 6 stand for bits, 16-bit integers and six-byte reals. For characters just
    // the kind and shape are given, as their width of 1 matches no branch of the element loop.
    std::string s = vm.Word(b) == 'c' ? "chars" : width == 0 ? "bit" : width == 2 ? "int" : "real";
    if (vm.Word(b) != 'n' && vm.Word(b) != 'c') return "bad type";
    s += " [";
    for (int k = 0; k < rank; ++k) {
      if (k) s += ' ';
      s += std::to_string(vm.Word(static_cast<uint16_t>(b + 6 + 2 * k)));
    }
    s += "]";
    uint16_t data = static_cast<uint16_t>(b + 6 + 2 * rank);
    for (uint16_t i = 0; i < count; ++i) {
      s += " ";
      // Bits are packed from the lowest bit of each byte up: element 9 is bit 1 of the second data
      // byte.
      if (width == 0) s += std::to_string(vm.Byte(data + i / 8) >> (i % 8) & 1);
      else if (width == 2) s += std::to_string(static_cast<int16_t>(vm.Word(data + 2 * i)));
      else if (width == 6) {
        RealBytes r;
        for (int k = 0; k < 6; ++k) r[k] = vm.Byte(static_cast<uint16_t>(data + 6 * i + k));
        s += RealText(r);
      }
    }
    return s;
  }

  // A numeric array of element width 0, 2 or 6 with the given shape and elements (decimal
  // texts); the test holds it.
  uint16_t Make(int width, const std::vector<uint16_t>& shape, const std::vector<std::string>& values) {
    uint16_t h = New("AllocateArray", {'n', static_cast<uint16_t>(width),
                                       static_cast<uint16_t>(shape.size()),
                                       static_cast<uint16_t>(values.size())});
    uint16_t b = Block(h);
    for (size_t k = 0; k < shape.size(); ++k) vm.SetWord(static_cast<uint16_t>(b + 6 + 2 * k), shape[k]);
    uint16_t data = static_cast<uint16_t>(b + 6 + 2 * shape.size());
    for (size_t i = 0; i < values.size(); ++i) {
      if (width == 0) {
        // Just the ones are written, ORed into their byte; the zeros depend on AllocateArray
        // handing out cleared data.
        if (values[i] == "1") vm.mem[static_cast<uint16_t>(data + i / 8)] |= static_cast<uint8_t>(1 << (i % 8));
      } else if (width == 2) {
        // The cast keeps the two's complement pattern, so "-32768" is stored as 0x8000.
        vm.SetWord(static_cast<uint16_t>(data + 2 * i), static_cast<uint16_t>(std::stoi(values[i])));
      } else {
        RealBytes r = RealFromText(values[i]);
        vm.SetBytes(static_cast<uint16_t>(data + 6 * i), {r.begin(), r.end()});
      }
    }
    return h;
  }
  uint16_t Reals(const std::vector<uint16_t>& shape, const std::vector<std::string>& values) {
    return Make(6, shape, values);
  }
  // The count is the number of character codes, not of UTF-8 bytes: "A⍴C" gives 3 elements.
  uint16_t Chars(const std::vector<uint16_t>& shape, const std::string& utf8) {
    auto c = Codes(utf8);
    uint16_t h = New("AllocateArray", {'c', 1, static_cast<uint16_t>(shape.size()), static_cast<uint16_t>(c.size())});
    uint16_t b = Block(h);
    for (size_t k = 0; k < shape.size(); ++k) vm.SetWord(static_cast<uint16_t>(b + 6 + 2 * k), shape[k]);
    vm.SetBytes(static_cast<uint16_t>(b + 6 + 2 * shape.size()), c);
    return h;
  }

  // The lines DisplayValue shows for h.
  std::vector<std::string> Display(uint16_t h) {
    // Without this the text of an earlier Display in the same test would be taken for part of this
    // one.
    vm.host.emitted.clear();
    Do("DisplayValue", {h});
    std::string s = vm.host.Screen();
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t nl; (nl = s.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(s.substr(at, nl - at));
    // Text after the last line end is marked, so an expected plain line also proves that the
    // routine ended it. A lone line end gives one empty string, and no output at all gives an
    // empty vector.
    if (at < s.size()) lines.push_back(s.substr(at) + "<no line end>");
    return lines;
  }

  // Shape and rows of a character array.
  std::string CharRows(uint16_t h) {
    uint16_t b = Block(h);
    if (vm.Word(b) != 'c' || vm.Byte(b + 2) != 1) return "not characters";
    uint8_t rank = vm.Byte(b + 3);
    std::string s = "[";
    for (int k = 0; k < rank; ++k) {
      if (k) s += ' ';
      s += std::to_string(vm.Word(static_cast<uint16_t>(b + 6 + 2 * k)));
    }
    s += "]";
    uint16_t count = vm.Word(b + 4);
    // A scalar has no last axis and is treated as a row of one.
    uint16_t last = rank ? vm.Word(b + 6 + 2 * (rank - 1)) : 1;
    uint16_t data = static_cast<uint16_t>(b + 6 + 2 * rank);
    for (uint16_t i = 0; i < count; ++i) {
      // The test of `last` keeps the remainder from dividing by zero when the last axis is empty.
      if (last && i % last == 0) s += "|";
      s += charset::Utf8FromCode(vm.Byte(data + i));
    }
    return s;
  }
};

TEST_F(NumTest, ConstantsTakeTheNarrowestKind) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"1 2 3.0", "int [3] 1 2 3"},
      {"1 2 3.5", "real [3] 1E0 2E0 3.5E0"},
      {"1 0 1", "bit [3] 1 0 1"},
      {"1.0", "bit [] 1"},
      {"1E0", "bit [] 1"},
      {"¯0", "bit [] 0"},
      {"0.0", "bit [] 0"},
      {"2.0", "int [] 2"},
      {"1E4", "int [] 10000"},
      {"32767", "int [] 32767"},
      {"¯32768", "int [] -32768"},
      {"32768", "real [] 3.2768E4"},
      {"40000", "real [] 4E4"},
      {"¯32769", "real [] -3.2769E4"},
      {"00012", "int [] 12"},
      {".5", "real [] 5E-1"},
      {"5.", "int [] 5"},
      {"¯.25E¯2", "real [] -2.5E-3"},
      {"1E010", "real [] 1E10"},
      {"1E62", "real [] 1E62"},
      {"1E¯64", "real [] 1E-64"},
      {"0.1E¯63", "real [] 1E-64"},
      {"0.000123E¯60", "real [] 1.23E-64"},
      {"1.23456789051", "real [] 1.234567891E0"},
      {"1.23456789049", "real [] 1.23456789E0"},
      {"1.99999999999", "int [] 2"},
      {"123456789012345", "real [] 1.23456789E14"},
      {"9.9999999994E62", "real [] 9.999999999E62"},
      {"  1   2  ", "int [2] 1 2"},
      // widening: the kind of the widest element, the others converted
      {"0 1 2 1", "int [4] 0 1 2 1"},
      {"1 0 ¯2.5 7", "real [4] 1E0 0 -2.5E0 7E0"},
      {"1 0 1 1 0 0 1 0 1 1", "bit [10] 1 0 1 1 0 0 1 0 1 1"},
  };
  for (const auto& [text, want] : cases) {
    uint16_t h = Read(text);
    // Handles start at 0x8000, so this rejects both 0 and 1 before Describe reads a block through
    // the value.
    ASSERT_GE(h, 0x8000) << text;
    EXPECT_EQ(Describe(h), want) << text;
    Do("Release", {h});
  }
}

TEST_F(NumTest, ConstantsOutOfRangeAreRefused) {
  // 9.9999999995E62 is within range as written but rounds up to 1E63. 0.01E¯63 is 1E¯65, one power
  // below the smallest. 0E5000 is refused although its value is zero, and one bad number refuses
  // the whole text, as in 1 2 1E99.
  for (const char* text : {"1E63", "1E¯65", "9.9999999999E62", "9.9999999995E62", "10E62", "0.01E¯63", "1E3276",
                           "1E¯3276", "0E5000", "1 2 1E99", "1E99999"}) {
    EXPECT_EQ(Read(text), 1) << text;
    // Out of range is told by the result 1 alone; the error number stays 0.
    EXPECT_EQ(Error(), 0) << text;
  }
}

TEST_F(NumTest, ConstantTextIsFoundAgainAfterTheHeapMoves) {
  // Two free gaps, each too small for the vector, with used blocks between them: the
  // allocation compacts the heap and moves the block that holds the text.
  uint16_t keep = New("Allocate", {100});
  uint16_t gap1 = New("Allocate", {40});
  auto codes = Codes("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20");
  // Twenty integers need 6 + 2 + 40 = 48 bytes, more than either gap of 40, while both gaps
  // together are enough. The text sits between the gaps, so closing the first one moves it.
  uint16_t owner = New("AllocateArray", {'c', 1, 1, static_cast<uint16_t>(codes.size())});
  vm.SetWord(static_cast<uint16_t>(Block(owner) + 6), static_cast<uint16_t>(codes.size()));
  vm.SetBytes(static_cast<uint16_t>(Block(owner) + 8), codes);
  uint16_t gap2 = New("Allocate", {40});
  // Takes nearly all the remaining space, so that the room at the end of the heap cannot serve the
  // request without compaction.
  uint16_t rest = New("Allocate", {static_cast<uint16_t>(FreeTotal() - 30)});
  Release(gap1);
  Release(gap2);
  uint16_t before = Block(owner);
  vm.SetWord(kRef, owner);
  // Offset of the first character in a vector's block: 6 bytes of header and one shape word.
  vm.SetWord(kRef + 2, 8);
  vm.SetWord(kRef + 4, static_cast<uint16_t>(codes.size()));
  uint16_t h = New("NumberFromText", {kRef});
  ASSERT_GE(h, 0x8000);
  // Guards the test itself: if the block had stayed in place, a routine that kept a stale text
  // address would pass too.
  EXPECT_NE(Block(owner), before) << "the heap should have been compacted";
  std::string want = "int [20]";
  for (int i = 1; i <= 20; ++i) {
    want += ' ';
    want += std::to_string(i);
  }
  EXPECT_EQ(Describe(h), want);
  (void)keep;
  (void)rest;
}

TEST_F(NumTest, ConstantWithoutRoomIsWsFull) {
  // Three reals need 6 + 2 + 18 = 26 bytes. The text lies outside the heap, so the array is what
  // fails to fit.
  Exhaust(8);
  EXPECT_EQ(Read("1.5 2.5 3.5"), 0);
  EXPECT_EQ(Error(), kWsFull);
}

TEST_F(NumTest, NumbersShowInTheirOwnForm) {
  struct Case { int pp; const char* value; const char* text; };
  const std::vector<Case> cases = {
      {7, "1234567", "1234567"},        {7, "1E6", "1000000"},
      {7, "0.123456789", "0.1234568"},  {7, "0.00000123456789", "0.000001234568"},
      {7, "9999999.5", "1E7"},          {7, "100.5", "100.5"},
      {7, "-0.5", "¯0.5"},              {7, "12345678", "1.234568E7"},
      {7, "1E-7", "1E¯7"},              {7, "1E10", "1E10"},
      {7, "7.888609052E-31", "7.888609E¯31"},
      {7, "123456789", "1.234568E8"},   {10, "123456789", "123456789"},
      {7, "1E-6", "0.000001"},          {7, "9.999999999E62", "9.999999E62"},
      {7, "-9.999999999E62", "¯9.999999E62"},
      {1, "12", "1E1"},                 {2, "9.95", "10"},
      {2, "99.5", "1E2"},               {10, "0.1234567891", "0.1234567891"},
      {7, "0", "0"},                    {7, "1E-64", "1E¯64"},
      {7, "-1.5E-20", "¯1.5E¯20"},      {3, "1E-5", "0.00001"},
  };
  for (const auto& c : cases) {
    SetPP(c.pp);
    uint16_t h = Reals({}, {c.value});
    EXPECT_EQ(Display(h), std::vector<std::string>{c.text}) << c.value << " at ⎕PP " << c.pp;
  }
  SetPP(1);
  EXPECT_EQ(Display(Make(2, {}, {"12"})), std::vector<std::string>{"1E1"}) << "integers follow the same rules";
}

TEST_F(NumTest, ScalarsAndVectorsShowElementByElement) {
  EXPECT_EQ(Display(Reals({3}, {"1", "-2.5", "1E-20"})), std::vector<std::string>{"1 ¯2.5 1E¯20"});
  SetPP(3);
  EXPECT_EQ(Display(Reals({6}, {"1", "0.5", "0.3333333333", "0.25", "0.2", "0.1666666667"})),
            std::vector<std::string>{"1 0.5 0.333 0.25 0.2 0.167"});
  SetPP(7);
  EXPECT_EQ(Display(Make(0, {5}, {"1", "0", "1", "1", "0"})), std::vector<std::string>{"1 0 1 1 0"});
  EXPECT_EQ(Display(Make(2, {3}, {"-32768", "0", "32767"})), std::vector<std::string>{"¯32768 0 32767"});
  // Elements are items of the line: with ⎕PW 30 a number moves to the next line whole.
  vm.mem[vm.Addr("QuadPW")] = 30;
  std::vector<std::string> iota;
  for (int i = 1; i <= 25; ++i) iota.push_back(std::to_string(i));
  // The first line is exactly 30 wide: nine items of 2 and four of 3, trailing blanks included.
  // Later lines start with six blanks, which leaves room for eight items of 3.
  EXPECT_EQ(Display(Make(2, {25}, iota)),
            (std::vector<std::string>{"1 2 3 4 5 6 7 8 9 10 11 12 13 ", "      14 15 16 17 18 19 20 21 ",
                                      "      22 23 24 25"}));
}

// A column has one format for its rows. 1E10 needs the exponential form at ⎕PP 7, so 2.5 below it
// becomes 2.5E0 and both show one decimal. Three places follow the E, for a sign and two digits,
// which is why 1E10 alone ends in a blank. In fixed columns the points line up and missing
// decimals are blanks.
TEST_F(NumTest, TablesShowInColumns) {
  EXPECT_EQ(Display(Reals({2, 2}, {"1E10", "-1", "2.5", "3"})),
            (std::vector<std::string>{"1.0E10  ¯1", "2.5E0    3"}));
  EXPECT_EQ(Display(Make(2, {3, 1}, {"1", "10", "100"})), (std::vector<std::string>{"  1", " 10", "100"}));
  EXPECT_EQ(Display(Reals({2, 2}, {"1", "1.5", "2", "3"})), (std::vector<std::string>{"1 1.5", "2 3  "}));
  EXPECT_EQ(Display(Reals({3, 2}, {"1", "22.25", "-333", "4", "0.5", "6"})),
            (std::vector<std::string>{"   1   22.25", "¯333    4   ", "   0.5  6   "}));
  EXPECT_EQ(Display(Reals({3, 1}, {"1.5E10", "-2.25E-20", "3"})),
            (std::vector<std::string>{" 1.50E10 ", "¯2.25E¯20", " 3.00E0  "}));
  EXPECT_EQ(Display(Reals({1, 1}, {"1E10"})), std::vector<std::string>{"1E10 "});
  // The widest fixed column: ten integer digits and fifteen decimals.
  SetPP(10);
  // The column is 27 wide: the sign, ten digits, the point and fifteen decimals.
  EXPECT_EQ(Display(Reals({2, 1}, {"-1234567890", "0.000001234567891"})),
            (std::vector<std::string>{"¯1234567890                ", "          0.000001234567891"}));
  SetPP(7);
  // Planes: one empty line between the items of each axis but the last two.
  std::vector<std::string> eight;
  for (int i = 1; i <= 8; ++i) eight.push_back(std::to_string(i));
  EXPECT_EQ(Display(Make(2, {2, 2, 2}, eight)), (std::vector<std::string>{"1 2", "3 4", "", "5 6", "7 8"}));
  EXPECT_EQ(Display(Make(2, {2, 2, 1, 2}, eight)),
            (std::vector<std::string>{"1 2", "", "3 4", "", "", "5 6", "", "7 8"}));
}

// An empty vector still shows one empty line, whichever its type, while an empty table shows
// nothing, whether it lacks rows or columns.
TEST_F(NumTest, CharactersAndEmptyArrays) {
  EXPECT_EQ(Display(Chars({3}, "A⍴C")), std::vector<std::string>{"A⍴C"});
  EXPECT_EQ(Display(Chars({}, "X")), std::vector<std::string>{"X"});
  EXPECT_EQ(Display(Chars({2, 1, 3}, "ABCDEF")), (std::vector<std::string>{"ABC", "", "DEF"}));
  EXPECT_EQ(Display(Make(0, {0}, {})), std::vector<std::string>{""});
  EXPECT_EQ(Display(Chars({0}, "")), std::vector<std::string>{""});
  EXPECT_TRUE(Display(Make(0, {0, 3}, {})).empty());
  EXPECT_TRUE(Display(Make(0, {3, 0}, {})).empty());
}

TEST_F(NumTest, DisplayStopsAtAnInterrupt) {
  std::vector<std::string> ten;
  for (int i = 1; i <= 10; ++i) ten.push_back(std::to_string(i));
  uint16_t h = Make(2, {10}, ten);
  vm.mem[vm.Addr("IntLevel")] = 1;  // one Escape already seen
  vm.host.interrupt_after = 3;
  // The output breaks off after the fourth number, yet the line is ended; otherwise Display would
  // have added its mark.
  EXPECT_EQ(Display(h), std::vector<std::string>{"1 2 3 4"});
  EXPECT_EQ(Error(), 15) << "INTERRUPT";
}

TEST_F(NumTest, TableShowsWithoutRoomForColumnFormats) {
  uint16_t h = Reals({2, 2}, {"1E10", "-1", "2.5", "3"});
  // The table is built first, as it could not be allocated afterwards. The expected lines are the
  // same as those shown with room to spare.
  Exhaust(6);
  EXPECT_EQ(Display(h), (std::vector<std::string>{"1.0E10  ¯1", "2.5E0    3"}));
  EXPECT_EQ(Error(), 0) << "display does not fail for want of room";
}

// Unlike display, format gives the elements of a vector a column each: 1E10 keeps its three places
// after the E, so two blanks precede the 2. Planes follow one another as rows of the result,
// without empty lines.
TEST_F(NumTest, MonadicFormat) {
  auto fmt = [&](uint16_t h) {
    uint16_t r = New("FormatMonadic", {h});
    return r ? CharRows(r) : "error " + std::to_string(Error());
  };
  EXPECT_EQ(fmt(Make(2, {3}, {"1", "2", "3"})), "[5]|1 2 3");
  std::vector<std::string> eight;
  for (int i = 1; i <= 8; ++i) eight.push_back(std::to_string(i));
  EXPECT_EQ(fmt(Make(2, {2, 2, 2}, eight)), "[2 2 3]|1 2|3 4|5 6|7 8");
  EXPECT_EQ(fmt(Reals({}, {"-1.5"})), "[4]|¯1.5");
  EXPECT_EQ(fmt(Reals({2}, {"1E10", "2"})), "[7]|1E10  2");
  EXPECT_EQ(fmt(Reals({2}, {"-1", "0.25"})), "[7]|¯1 0.25");
  EXPECT_EQ(fmt(Reals({3, 2}, {"1", "22.25", "-333", "4", "0.5", "6"})),
            "[3 12]|   1   22.25|¯333    4   |   0.5  6   ");
  EXPECT_EQ(fmt(Make(0, {0}, {})), "[0]");
  EXPECT_EQ(fmt(Make(0, {2, 0}, {})), "[2 0]");
  uint16_t c = Chars({2}, "AB");
  uint16_t same = New("FormatMonadic", {c});
  EXPECT_EQ(same, c) << "characters come back unchanged";
  // The result is a second hold on the same block, not a copy.
  EXPECT_EQ(Count(c), 2);
}

// The left argument holds pairs of width and precision, one pair for all columns or one for each.
// Precision 0 or more gives that many decimals; a negative one gives the exponential form with
// that many significant digits, so 10 ¯3 turns 123.456 into 1.23E2. Halves round away from zero:
// 12.5 to 13, 13.5 to 14 and ¯12.5 to ¯13. A value that rounds to zero loses its sign.
TEST_F(NumTest, DyadicFormat) {
  auto fmt = [&](uint16_t l, uint16_t r) {
    // Several cases fail on purpose; clearing first makes the number reported belong to this call.
    ClearError();
    uint16_t h = New("FormatDyadic", {l, r});
    return h ? CharRows(h) : "error " + std::to_string(Error());
  };
  auto ints = [&](std::vector<std::string> v) { return Make(2, {static_cast<uint16_t>(v.size())}, v); };
  EXPECT_EQ(fmt(ints({"4", "0"}), Reals({2}, {"12.5", "13.5"})), "[8]|  13  14");
  EXPECT_EQ(fmt(ints({"4", "0"}), Reals({}, {"-12.5"})), "[4]| ¯13");
  EXPECT_EQ(fmt(ints({"10", "-3"}), Reals({}, {"123.456"})), "[10]|  1.23E2  ");
  EXPECT_EQ(fmt(ints({"40", "11"}), Make(0, {}, {"1"})), "[40]|" + std::string(27, ' ') + "1.00000000000");
  EXPECT_EQ(fmt(ints({"20", "-12"}), Make(2, {}, {"1"})), "[20]|   1.00000000000E0  ");
  EXPECT_EQ(fmt(ints({"10", "2"}), Make(2, {2, 2}, {"3", "3", "3", "3"})),
            "[2 20]|      3.00      3.00|      3.00      3.00");
  EXPECT_EQ(fmt(ints({"8", "3"}), Make(2, {2}, {"1", "2"})), "[16]|   1.000   2.000");
  EXPECT_EQ(fmt(ints({"6", "2"}), Reals({}, {"-0.004"})), "[6]|  0.00");
  EXPECT_EQ(fmt(ints({"5", "1", "6", "0"}), Reals({2, 2}, {"1.25", "2", "3", "-4"})),
            "[2 11]|  1.3     2|  3.0    ¯4");
  EXPECT_EQ(fmt(ints({"9", "-2"}), Reals({2}, {"-1E-20", "0"})), "[18]| ¯1.0E¯20  0.0E0  ");
  EXPECT_EQ(fmt(Reals({2}, {"4", "2.000000001"}), Make(2, {}, {"2"})), "[4]|2.00") << "near-integers count";
  // errors
  EXPECT_EQ(fmt(ints({"5", "-32768"}), Make(2, {}, {"5"})), "error " + std::to_string(kDomain));
  EXPECT_EQ(fmt(ints({"5", "32767"}), Make(2, {}, {"5"})), "error " + std::to_string(kDomain));
  // 123.5 needs five places and the width is 3. A number that does not fit its column is an error,
  // not a field of filler.
  EXPECT_EQ(fmt(ints({"3", "1"}), Reals({}, {"123.456"})), "error " + std::to_string(kDomain));
  EXPECT_EQ(fmt(ints({"5", "2"}), Reals({}, {"1E10"})), "error " + std::to_string(kDomain));
  EXPECT_EQ(fmt(ints({"1", "0"}), Make(2, {}, {"-5"})), "error " + std::to_string(kDomain));
  EXPECT_EQ(fmt(ints({"-1", "2"}), Make(2, {}, {"5"})), "error " + std::to_string(kLimit));
  EXPECT_EQ(fmt(ints({"1", "2", "3"}), Make(2, {}, {"5"})), "error " + std::to_string(kLength));
  EXPECT_EQ(fmt(ints({"4", "0", "4", "0"}), Make(2, {3}, {"1", "2", "3"})), "error " + std::to_string(kLength));
  EXPECT_EQ(fmt(Make(2, {1, 2}, {"4", "0"}), Make(2, {}, {"5"})), "error " + std::to_string(kRank));
  EXPECT_EQ(fmt(ints({"4", "0"}), Chars({1}, "A")), "error " + std::to_string(kDomain));
  EXPECT_EQ(fmt(Chars({2}, "AB"), Make(2, {}, {"5"})), "error " + std::to_string(kDomain));
  EXPECT_EQ(fmt(Reals({2}, {"4.5", "0"}), Make(2, {}, {"5"})), "error " + std::to_string(kDomain));
  // results beyond the largest array: widths that add up past it, rows times the width
  EXPECT_EQ(fmt(ints({"20000", "0", "20000", "0"}), Make(2, {1, 2}, {"5", "5"})),
            "error " + std::to_string(kWsFull));
  EXPECT_EQ(fmt(ints({"20000", "0"}), Make(2, {2, 1}, {"5", "5"})), "error " + std::to_string(kWsFull));
}


// ---- the rules of reading and of the own form, applied to random numbers ----

// The array NumberFromText should make of a text of numbers separated by blanks, in the
// form Describe gives, or "out" when a number is out of range. Each number: up to eleven
// significant digits kept, the eleventh rounding the tenth half up; the decimal exponent
// (the E part plus the integer digits, less the leading zeros after the point) within
// -63..63 before rounding and the exponent byte within range after it; an E part of more
// than 3275 in magnitude is out of range whatever the digits.
std::string ModelConstant(const std::string& text) {
  // The value is 0.digits times ten to `exp`, so `exp` counts the integer digits: 250 has digits
  // 25 and exp 3. Empty digits stand for zero.
  struct Num { bool neg; std::string digits; int exp; };
  std::vector<Num> nums;
  size_t i = 0;
  // The high minus is two bytes in UTF-8, hence the steps of two past it.
  const std::string minus = "\xC2\xAF";
  while (i < text.size()) {
    if (text[i] == ' ') { ++i; continue; }
    bool neg = false, eneg = false;
    std::string intd, fracd;
    long ev = 0;
    int part = 0;
    while (i < text.size() && text[i] != ' ') {
      if (text.compare(i, 2, minus) == 0) { (part == 2 ? eneg : neg) = true; i += 2; continue; }
      char c = text[i++];
      if (c == '.') part = 1;
      else if (c == 'E') part = 2;
      else if (part == 2) ev = std::min(ev * 10 + (c - '0'), 100000L);
      else (part == 0 ? intd : fracd) += c;
    }
    // Tested before the digits are looked at, so that 0E5000 is out of range too.
    if (ev > 3275) return "out";
    size_t lead = intd.find_first_not_of('0');
    int int_digits = lead == std::string::npos ? 0 : static_cast<int>(intd.size() - lead);
    std::string sig = lead == std::string::npos ? "" : intd.substr(lead);
    if (sig.empty()) {
      size_t f = fracd.find_first_not_of('0');
      // A number below 1 counts its leading zeros after the point as negative: 0.000123E¯60 has
      // three, and the exponent becomes -60 - 3 = -63, just within range.
      if (f != std::string::npos) { int_digits = -static_cast<int>(f); sig = fracd.substr(f); }
    } else {
      sig += fracd;
    }
    // Zero drops its sign and E part, so ¯0 reads as plain 0.
    if (sig.empty()) { nums.push_back({false, "", 0}); continue; }
    int e = static_cast<int>(eneg ? -ev : ev) + int_digits;
    if (e > 63 || e < -63) return "out";
    // Cuts or pads to eleven digits. Digits past the eleventh have no effect, even on the
    // rounding.
    sig.resize(11, '0');
    std::string ten = sig.substr(0, 10);
    if (sig[10] >= '5') {
      int k = 9;
      while (k >= 0 && ten[k] == '9') ten[k--] = '0';
      // Ten nines carry out to a one with the next exponent, which may only now leave the range.
      if (k < 0) { ten = "1000000000"; if (++e > 63) return "out"; }
      else ++ten[k];
    }
    nums.push_back({neg, ten, e});
  }
  // values and the narrowest kind
  std::vector<std::string> reals;
  std::vector<long> ints;
  int width = 0;
  for (const Num& n : nums) {
    if (n.digits.empty()) { reals.push_back("0"); ints.push_back(0); continue; }
    std::string d = n.digits;
    while (d.back() == '0') d.pop_back();
    std::string t = (n.neg ? "-" : "") + d.substr(0, 1) + (d.size() > 1 ? "." + d.substr(1) : "") + "E" +
                    std::to_string(n.exp - 1);
    reals.push_back(t);
    // Whole when no digit lies behind the point. More than five integer digits cannot fit 16 bits,
    // and the bound also keeps the conversion below small.
    bool integer = static_cast<int>(d.size()) <= n.exp && n.exp <= 5;
    long v = 0;
    if (integer) {
      std::string full = d + std::string(static_cast<size_t>(n.exp) - d.size(), '0');
      v = std::stol(full) * (n.neg ? -1 : 1);
      if (v < -32768 || v > 32767) integer = false;
    }
    ints.push_back(v);
    // The widths 0, 2 and 6 grow with the kind, so their maximum is the narrowest kind that holds
    // all the elements. ¯1 needs an integer, as a bit holds just 0 and 1.
    int w = !integer ? 6 : (v == 0 || v == 1) ? 0 : 2;
    width = std::max(width, w);
  }
  std::string s = width == 0 ? "bit" : width == 2 ? "int" : "real";
  s += nums.size() == 1 ? " []" : " [" + std::to_string(nums.size()) + "]";
  for (size_t k = 0; k < nums.size(); ++k) s += " " + (width == 6 ? Canon(reals[k]) : std::to_string(ints[k]));
  return s;
}

// The own form of real r under print precision pp: rounded half up to pp digits (at the
// top of the range the digits saturate at nines), trailing zeros dropped; the
// exponential form when the number of integer digits e is above pp or below -5.
std::string ModelOwnForm(const RealBytes& r, int pp) {
  if (r[0] == 0) return "0";
  std::string d;
  // Bytes 1 to 5 hold ten decimal digits, two to a byte, the high half first.
  for (int k = 1; k < 6; ++k) { d += static_cast<char>('0' + (r[k] >> 4)); d += static_cast<char>('0' + (r[k] & 15)); }
  // The low seven bits are the exponent plus 64 and the top bit is the sign. The digits stand
  // behind the point, so 1 has exponent byte 65 and e = 1.
  int e = (r[0] & 0x7F) - 64;
  std::string kept = d.substr(0, static_cast<size_t>(pp));
  // At precision 10 all the stored digits are kept and there is no next digit to round by.
  if (pp < 10 && d[static_cast<size_t>(pp)] >= '5') {
    int k = pp - 1;
    while (k >= 0 && kept[static_cast<size_t>(k)] == '9') kept[static_cast<size_t>(k--)] = '0';
    if (k >= 0) ++kept[static_cast<size_t>(k)];
    else if (e + 64 == 127) kept = std::string(static_cast<size_t>(pp), '9');
    else { kept = "1" + std::string(static_cast<size_t>(pp - 1), '0'); ++e; }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();
  const std::string minus = "\xC2\xAF";
  std::string out = (r[0] & 0x80) ? minus : "";
  int n = static_cast<int>(kept.size());
  if (e > pp || e < -5) {
    out += kept.substr(0, 1);
    if (n > 1) out += "." + kept.substr(1);
    out += "E" + (e - 1 < 0 ? minus + std::to_string(1 - e) : std::to_string(e - 1));
  } else if (e <= 0) {
    out += "0." + std::string(static_cast<size_t>(-e), '0') + kept;
  } else {
    std::string ip = kept.substr(0, std::min<size_t>(kept.size(), static_cast<size_t>(e)));
    // Restores the zeros dropped above: 1E6 keeps the digit 1 with e = 7 and becomes 1000000.
    ip.resize(static_cast<size_t>(e), '0');
    out += ip;
    if (n > e) out += "." + kept.substr(static_cast<size_t>(e));
  }
  return out;
}

TEST_F(NumTest, ReadingAgreesWithTheRulesOnRandomTexts) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(11);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto digits = [&](int n, bool zeros) {
    std::string s;
    // With `zeros` a third of the digits are forced to 0, which makes leading zeros on either side
    // of the point common.
    for (int k = 0; k < n; ++k) s += static_cast<char>('0' + (zeros && pick(0, 2) == 0 ? 0 : pick(0, 9)));
    return s;
  };
  int wrong = 0;
  for (int round = 0; round < 1500 && wrong < 10; ++round) {
    std::string text;
    int count = pick(0, 3) == 0 ? pick(2, 4) : 1;
    for (int n = 0; n < count; ++n) {
      text += std::string(static_cast<size_t>(n ? pick(1, 2) : 0), ' ');
      if (pick(0, 1)) text += "\xC2\xAF";
      // Up to fourteen digits a side, so many texts go past the eleventh digit and are rounded.
      std::string ip = digits(pick(0, 14), true), fp = pick(0, 1) ? digits(pick(0, 14), true) : "";
      // A number needs at least one digit; a sign or point alone would not be one.
      if (ip.empty() && fp.empty()) ip = digits(1, false);
      text += ip;
      if (!fp.empty() || pick(0, 5) == 0) text += "." + fp;
      if (pick(0, 2) == 0) {
        text += "E";
        if (pick(0, 1)) text += "\xC2\xAF";
        // Most E parts stay near the range limits of 62 and -64; a fifth reach up to 4000 and so
        // cross the bound of 3275.
        text += std::to_string(pick(0, 4) == 0 ? pick(0, 4000) : pick(0, 75));
      }
    }
    std::string want = ModelConstant(text);
    uint16_t h = Read(text);
    std::string got = h == 1 ? "out" : h >= 0x8000 ? Describe(h) : "error " + std::to_string(h);
    // Released in each round so that the arrays do not fill the heap; 0 and 1 are not handles.
    if (h >= 0x8000) Do("Release", {h});
    if (got != want) {
      ++wrong;
      ADD_FAILURE() << "'" << text << "': image " << got << ", rules " << want;
    }
  }
}

TEST_F(NumTest, OwnFormAgreesWithTheRulesOnRandomNumbers) {
  std::mt19937 rng(12);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int wrong = 0;
  for (int round = 0; round < 3000 && wrong < 10; ++round) {
    RealBytes r{};
    if (pick(0, 40)) {
      // Three quarters of the exponents lie in 55 to 75, which is e from -9 to 11, around the
      // points where the form changes. The rest cover the whole range, 127 with its saturation
      // included.
      int e = pick(0, 3) ? pick(55, 75) : pick(1, 127);
      r[0] = static_cast<uint8_t>(e | (pick(0, 1) ? 0x80 : 0));
      int len = pick(1, 10);
      for (int k = 0; k < 10; ++k) {
        // The first digit is never 0, as a nonzero real is kept normalized. Extra nines make
        // carries through several digits frequent, and zeros after `len` give trailing zeros to
        // drop.
        int d = k == 0 ? pick(1, 9) : k < len ? (pick(0, 3) ? pick(0, 9) : 9) : 0;
        r[1 + k / 2] = static_cast<uint8_t>(r[1 + k / 2] | (k % 2 ? d : d << 4));
      }
    }
    int pp = pick(1, 10);
    SetPP(pp);
    uint16_t h = New("AllocateArray", {'n', 6, 0, 1});
    // The bytes go in directly at offset 6, where a scalar's data starts, so no conversion from
    // decimal text can change the number under test.
    PutBytes(static_cast<uint16_t>(Block(h) + 6), r);
    std::string want = ModelOwnForm(r, pp);
    auto got = Display(h);
    Release(h);
    if (got != std::vector<std::string>{want}) {
      ++wrong;
      ADD_FAILURE() << RealText(r) << " at ⎕PP " << pp << ": image " << (got.empty() ? "" : got[0])
                    << ", rules " << want;
    }
  }
}

}  // namespace
}  // namespace qult::test
