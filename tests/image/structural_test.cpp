// Structural and selection functions through the dispatcher: shape and reshape, ravel,
// the index generator, catenation and lamination, reverse and rotate, transpose, take
// and drop, index of, membership and the grades; bracket indexing and indexed
// assignment called as the executor calls them. The heap checker runs after every test.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "tests/image/structural_fixture.h"

namespace qult::test {
namespace {

// One call and its outcome as text: either a value with its kind letter or the name of an error.
// Rows that leave out the last two fields use the function's default axis.
struct Case {
  const char* left;  // "" for a monadic call
  const char* fn;
  const char* right;
  const char* expect;
  int axis = StructuralTest::kDefault;
  // When true, axis is the position of a new axis: 0 puts it in front, 1 puts it after the first
  // existing one.
  bool laminate = false;
};

class StructTest : public StructuralTest {
 protected:
  // All rows run on the same machine, and a failing row does not stop the later ones. Tests that
  // change an index origin or tolerance therefore do so after Check, since the new setting would
  // apply to every later call.
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases)
      EXPECT_EQ(Apply(c.left, c.fn, c.right, c.axis, c.laminate), c.expect)
          << c.left << " " << c.fn << (c.laminate ? "[lam " : "[") << c.axis << "] " << c.right;
  }
};

// Elements are reused in order until the shape is full, so 2 2⍴'ABC' wraps round to A. A nearly
// whole length such as 2.0000000001 counts as 2. An empty source can fill only an empty shape: 2 3
// fails, 0 3 works. The size limit looks at the full product, so 200 200 (40000 elements) is
// refused but 200 200 0 is accepted.
TEST_F(StructTest, ShapeAndReshape) {
  Check({
      {"", "⍴", "2 3⍴1 2 3 4 5 6", "i:2 3"},
      {"", "⍴", "5", "b:"},
      {"", "⍴", "0⍴0", "i:0"},
      {"2 3", "⍴", "1 2", "2 3⍴i:1 2 1 2 1 2"},
      {"10", "⍴", "1 0 1", "b:1 0 1 1 0 1 1 0 1 1"},
      {"3", "⍴", "1.5 ¯2", "r:1.5 ¯2 1.5"},
      {"2 2", "⍴", "'ABC'", "2 2⍴'ABCA'"},
      {"0⍴0", "⍴", "5", "s:i:5"},
      {"0", "⍴", "1 2", "b:"},
      {"2.0000000001 1", "⍴", "7", "2 1⍴i:7 7"},
      {"2 3", "⍴", "0⍴0", "LENGTH ERROR"},
      {"0 3", "⍴", "0⍴0", "0 3⍴b:"},
      {"¯1", "⍴", "5", "DOMAIN ERROR"},
      {"1.5", "⍴", "5", "DOMAIN ERROR"},
      {"'A'", "⍴", "5", "DOMAIN ERROR"},
      {"1 1 1 1 1 1 1 1", "⍴", "5", "LIMIT ERROR"},
      {"32767", "⍴", "0", "LIMIT ERROR"},
      {"200 200", "⍴", "0", "LIMIT ERROR"},
      {"200 200 0", "⍴", "0", "200 200 0⍴b:"},
      {"2 2⍴1", "⍴", "5", "RANK ERROR"},
  });
}

// The index generator takes a scalar or a one-element vector; two elements or none give LENGTH
// ERROR. A count of 0 gives an empty result, which has kind bit like other empty numeric arrays
// here.
TEST_F(StructTest, RavelAndIndexGenerator) {
  Check({
      {"", ",", "2 2⍴1 2 3 4", "i:1 2 3 4"},
      {"", ",", "5", "i:5"},
      {"", ",", "'AB'", "'AB'"},
      {"", "⍪", "1 2", "SYNTAX ERROR"},
      {"", "⍳", "5", "i:1 2 3 4 5"},
      {"", "⍳", ",3", "i:1 2 3"},
      {"", "⍳", "0", "b:"},
      {"", "⍳", "¯1", "DOMAIN ERROR"},
      {"", "⍳", "1.5", "DOMAIN ERROR"},
      {"", "⍳", "2 2", "LENGTH ERROR"},
      {"", "⍳", "0⍴0", "LENGTH ERROR"},
      {"", "⍳", "32767", "LIMIT ERROR"},
  });
  // From here on counting starts at 0, so the last number is one less than the argument.
  vm.mem[vm.Addr("QuadIO")] = 0;
  EXPECT_EQ(Apply("⍳", "4"), "i:0 1 2 3");
  // Only the first ten characters are compared, enough to show the start of a result too long to
  // write out.
  EXPECT_EQ(Apply("", "⍳", "10000").substr(0, 10), "i:0 1 2 3 ");
}

// The result takes the wider kind: bits joined to bits stay bits, 1 with 2.5 becomes real, and
// numbers with text are refused. A scalar is repeated along the join, so 7 goes into both rows. An
// argument with one axis fewer counts as a single layer: 2 2 joined to 2 2 3 gives 2 2 4, but two
// axes against four is a RANK ERROR.
TEST_F(StructTest, Catenation) {
  Check({
      {"5", ",", "6", "i:5 6"},
      {"1 0", ",", "1", "b:1 0 1"},
      {"1", ",", "2.5", "r:1 2.5"},
      {"'AB'", ",", "'C'", "'ABC'"},
      {"1 2", ",", "'AB'", "DOMAIN ERROR"},
      {"2 2⍴1 2 3 4", ",", "5 6", "2 3⍴i:1 2 5 3 4 6"},
      {"2 2⍴1 2 3 4", ",", "7", "2 3⍴i:1 2 7 3 4 7"},
      {"7", ",", "2 2⍴1 2 3 4", "2 3⍴i:7 1 2 7 3 4"},
      {"2 2⍴1 2 3 4", "⍪", "5 6", "3 2⍴i:1 2 3 4 5 6"},
      {"2 2⍴1 2 3 4", ",", "5 6", "3 2⍴i:1 2 3 4 5 6", 0},
      {"1 2", "⍪", "3", "i:1 2 3"},
      {"0⍴0", ",", "5", "i:5"},
      {"0 2⍴1", ",", "3 4", "LENGTH ERROR"},
      {"2 2⍴1", ",", "2 2 2 2⍴1", "RANK ERROR"},
      {"2 2⍴1", ",", "2 2 3⍴0", "2 2 4⍴b:1 0 0 0 1 0 0 0 1 0 0 0 1 0 0 0"},
      {"1 2", ",", "3 4", "AXIS ERROR", 1},
      {"2 3⍴'ABCDEF'", ",", "2 1⍴'XY'", "2 4⍴'ABCXDEFY'"},
  });
}

// Both sides must have the same shape unless one is a scalar, which is repeated. For the vectors 1
// 2 and 3 4, position 0 stacks them as rows (1 2 3 4) and position 1 pairs them (1 3 2 4).
// Position 2 lies beyond the last possible place for a vector and gives AXIS ERROR.
TEST_F(StructTest, Lamination) {
  Check({
      {"1 2", ",", "3 4", "2 2⍴i:1 2 3 4", 0, true},
      {"1 2", ",", "3 4", "2 2⍴i:1 3 2 4", 1, true},
      {"1 2", ",", "3", "2 2⍴i:1 2 3 3", 0, true},
      {"5", "⍪", "6", "i:5 6", 0, true},
      {"'AB'", ",", "'CD'", "2 2⍴'ACBD'", 1, true},
      {"2 2⍴1 2 3 4", ",", "2 2⍴5 6 7 8", "2 2 2⍴i:1 2 3 4 5 6 7 8", 0, true},
      {"2 2⍴1 2 3 4", ",", "2 2⍴5 6 7 8", "2 2 2⍴i:1 5 2 6 3 7 4 8", 2, true},
      {"1 2", ",", "2 2⍴1", "RANK ERROR", 0, true},
      {"1 2", ",", "1 2 3", "LENGTH ERROR", 1, true},
      {"1 2", ",", "3 4", "AXIS ERROR", 2, true},
  });
}

// Rotation counts are taken modulo the length: on three elements 5 acts as 2, ¯1 also as 2, and
// ¯32768 as 1. That last count has no positive counterpart in 16 bits, so it guards against simple
// negation. A vector on the left gives each row or column its own count: 1 ¯1⊖ moves the first
// column up by one and the second down by one. The ten-bit row makes reversal cross a byte
// boundary.
TEST_F(StructTest, ReverseAndRotate) {
  Check({
      {"", "⌽", "1 2 3", "i:3 2 1"},
      {"", "⌽", "'ABC'", "'CBA'"},
      {"", "⌽", "5", "s:i:5"},
      {"", "⌽", "1 1 0 0 0 0 0 0 0 1", "b:1 0 0 0 0 0 0 0 1 1"},
      {"", "⌽", "2 3⍴1 2 3 4 5 6", "2 3⍴i:3 2 1 6 5 4"},
      {"", "⊖", "3 2⍴1 2 3 4 5 6", "3 2⍴i:5 6 3 4 1 2"},
      {"", "⌽", "3 2⍴1 2 3 4 5 6", "3 2⍴i:5 6 3 4 1 2", 0},
      {"1", "⌽", "1 2 3 4", "i:2 3 4 1"},
      {"5", "⌽", "1 2 3", "i:3 1 2"},
      {"¯1", "⌽", "1 2 3", "i:3 1 2"},
      {"¯32768", "⌽", "1 2 3", "i:2 3 1"},
      {"1", "⌽", "1.5 2.5", "r:2.5 1.5"},
      {"1 2", "⌽", "2 3⍴1 2 3 4 5 6", "2 3⍴i:2 3 1 6 4 5"},
      {"1 ¯1", "⊖", "3 2⍴1 2 3 4 5 6", "3 2⍴i:3 6 5 2 1 4"},
      {",1", "⌽", "1 2 3", "i:2 3 1"},
      {"1 2 3", "⌽", "2 3⍴1 2 3 4 5 6", "LENGTH ERROR"},
      {"2 2⍴1", "⌽", "2 3⍴1 2 3 4 5 6", "RANK ERROR"},
      {"1.5", "⌽", "1 2", "DOMAIN ERROR"},
      {"1", "⌽", "0⍴0", "b:"},
  });
}

// Each left element names the result axis that the matching source axis goes to. Repeating a
// number takes a diagonal as long as the shorter axis: 1 1⍉ on a 2 by 3 matrix gives 1 5. The
// numbers must leave no gap, so 2 2 fails because axis 1 is missing, and 0 1 fails because the
// origin is 1.
TEST_F(StructTest, Transpose) {
  Check({
      {"", "⍉", "2 3⍴1 2 3 4 5 6", "3 2⍴i:1 4 2 5 3 6"},
      {"", "⍉", "1 2 3", "i:1 2 3"},
      {"", "⍉", "5", "s:i:5"},
      {"", "⍉", "2 1 3⍴'ABCDEF'", "3 1 2⍴'ADBECF'"},
      {"2 1", "⍉", "2 3⍴1 2 3 4 5 6", "3 2⍴i:1 4 2 5 3 6"},
      {"1 2", "⍉", "2 3⍴1 2 3 4 5 6", "2 3⍴i:1 2 3 4 5 6"},
      {"1 1", "⍉", "3 3⍴1 2 3 4 5 6 7 8 9", "i:1 5 9"},
      {"1 1", "⍉", "2 3⍴1 2 3 4 5 6", "i:1 5"},
      {"1 2 1", "⍉", "2 3 2⍴1 2 3 4 5 6 7 8 9 10 11 12", "2 3⍴i:1 3 5 8 10 12"},
      {"0⍴0", "⍉", "5", "s:i:5"},
      {"2 2", "⍉", "2 2⍴1", "DOMAIN ERROR"},
      {"3 1", "⍉", "2 2⍴1", "DOMAIN ERROR"},
      {"0 1", "⍉", "2 2⍴1", "DOMAIN ERROR"},
      {"1", "⍉", "2 2⍴1", "LENGTH ERROR"},
      {"1.5 1", "⍉", "2 2⍴1", "DOMAIN ERROR"},
  });
  // With origin 0 the axes are named 0 and 1, so 1 0 now means what 2 1 meant above.
  vm.mem[vm.Addr("QuadIO")] = 0;
  EXPECT_EQ(Apply("1 0", "⍉", "2 3⍴1 2 3 4 5 6"), "3 2⍴i:1 4 2 5 3 6");
}

// The sign picks the end to count from, on each axis separately: 3 ¯3↑ on a 2 by 2 matrix adds a
// row below and a column on the left. Padding is 0 for numbers and a blank for text. A huge count
// is a LIMIT ERROR for take, since the result would need the room, but drop just returns an empty
// array. A scalar is treated as having one element on each axis asked for.
TEST_F(StructTest, TakeAndDrop) {
  Check({
      {"3", "↑", "1 2", "i:1 2 0"},
      {"¯3", "↑", "1 2", "i:0 1 2"},
      {"3", "↑", "'AB'", "'AB '"},
      {"2", "↑", "0⍴0", "b:0 0"},
      {"4", "↑", "1 0", "b:1 0 0 0"},
      {"3", "↑", "1.5", "r:1.5 0 0"},
      {"3", "↑", "5", "i:5 0 0"},
      {"2 2", "↑", "5", "2 2⍴i:5 0 0 0"},
      {"0⍴0", "↑", "5", "s:i:5"},
      {"2 3", "↑", "3 4⍴1 2 3 4 5 6 7 8 9 10 11 12", "2 3⍴i:1 2 3 5 6 7"},
      {"¯2 ¯2", "↑", "3 3⍴1 2 3 4 5 6 7 8 9", "2 2⍴i:5 6 8 9"},
      {"3 ¯3", "↑", "2 2⍴1 2 3 4", "3 3⍴i:0 1 2 0 3 4 0 0 0"},
      {"1 2", "↑", "1 2 3", "LENGTH ERROR"},
      {"2", "↑", "2 2⍴1", "LENGTH ERROR"},
      {"32767", "↑", "1", "LIMIT ERROR"},
      {"¯32768", "↑", "1", "LIMIT ERROR"},
      {"1 1 1 1 1 1 1 1", "↑", "5", "LIMIT ERROR"},
      {"1", "↓", "1 2 3", "i:2 3"},
      {"¯1", "↓", "1 2 3", "i:1 2"},
      {"5", "↓", "1 2 3", "b:"},
      {"¯32768", "↓", "1 2 3", "b:"},
      {"1", "↓", "5", "b:"},
      {"0⍴0", "↓", "5", "s:i:5"},
      {"1 1", "↓", "3 3⍴1 2 3 4 5 6 7 8 9", "2 2⍴i:5 6 8 9"},
      {"0 ¯1", "↓", "2 3⍴'ABCDEF'", "2 2⍴'ABDE'"},
      {"1.5", "↓", "1 2 3", "DOMAIN ERROR"},
  });
}

// An element that is not found gets the position after the last, so 1.5 and 7 give 4 in a
// three-element list. Numbers match within the comparison tolerance (2.0000001 finds 2), while a
// character never matches a number: 'A' is not a member of 65.
TEST_F(StructTest, IndexOfAndMembership) {
  Check({
      {"1 2 3", "⍳", "2", "s:i:2"},
      {"1 2 3", "⍳", "2.0000001", "s:i:2"},
      {"1 2 3", "⍳", "1.5 3 7", "i:4 3 4"},
      {"'ABCA'", "⍳", "'CAX'", "i:3 1 5"},
      {"1 2 3", "⍳", "'A'", "s:i:4"},
      {"1 0 1", "⍳", "2 2⍴0 1 2 1", "2 2⍴i:2 1 4 1"},
      {"0⍴0", "⍳", "5", "s:i:1"},
      {"5", "⍳", "1", "RANK ERROR"},
      {"2 5", "∊", "1 2 3", "b:1 0"},
      {"'AB'", "∊", "'B'", "b:0 1"},
      {"'A'", "∊", "65", "s:b:0"},
      {"2 2⍴1 2 3 4", "∊", "2 4", "2 2⍴b:0 1 0 1"},
      {"3", "∊", "0⍴0", "s:b:0"},
      {"3.0000001 4", "∊", "3", "b:1 0"},
  });
  // With a tolerance of 0 the same nearly equal value is no longer found and gets 4.
  vm.SetBytes(vm.Addr("QuadCT"), RealBytes("0"));
  EXPECT_EQ(Apply("1 2 3", "⍳", "2.0000001"), "s:i:4");
  vm.mem[vm.Addr("QuadIO")] = 0;
  // With origin 0 the position for a missing value equals the length: 3 is found at 2, and 9 gives
  // 3.
  EXPECT_EQ(Apply("1 2 3", "⍳", "3 9"), "i:2 3");
}

// Equal keys keep their original order in both directions: in 3 1 4 1 5 the two ones come out as 2
// 4 even when grading down. A character matrix is graded by whole rows, so AB AA AB gives 2 1 3. A
// character vector, a scalar and a numeric matrix are RANK ERRORs.
TEST_F(StructTest, Grades) {
  Check({
      {"", "⍋", "3 1 4 1 5", "i:2 4 1 3 5"},
      {"", "⍒", "3 1 4 1 5", "i:5 3 1 2 4"},
      {"", "⍒", "1 1 1 1", "i:1 2 3 4"},
      {"", "⍋", "1 0 1 0", "i:2 4 1 3"},
      {"", "⍋", "2.5 ¯1 2 ¯1.5", "i:4 2 3 1"},
      {"", "⍋", "3 2⍴'ABAAAB'", "i:2 1 3"},
      {"", "⍒", "3 2⍴'ABAAAB'", "i:1 3 2"},
      {"", "⍋", "3 1⍴'⍴A '", "i:3 2 1"},
      {"", "⍋", "0⍴0", "b:"},
      {"", "⍋", "'BCA'", "RANK ERROR"},
      {"", "⍋", "5", "RANK ERROR"},
      {"", "⍋", "2 2⍴1", "RANK ERROR"},
  });
  vm.mem[vm.Addr("QuadIO")] = 0;
  EXPECT_EQ(Apply("⍋", "3 1 2"), "i:1 2 0");
}

// A longer grade against a stable sort of the same keys, both directions.
TEST_F(StructTest, GradeMatchesAStableSort) {
  std::vector<int> keys;
  unsigned s = 12345;
  // The fixed seed and wrapping unsigned arithmetic give the same keys on every run. They lie
  // between -20 and 20, so 300 keys over 41 possible values must contain many ties, which is what
  // tests stability.
  for (int i = 0; i < 300; ++i) keys.push_back(static_cast<int>((s = s * 1103515245 + 12345) >> 16) % 41 - 20);
  std::string lit;
  for (int k : keys) {
    if (!lit.empty()) lit += ' ';
    lit += IntText(k);
  }
  for (bool down : {false, true}) {
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    // Grading down uses a reversed comparison rather than a reversed ascending order, because
    // reversing the order would also turn the ties round.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return down ? keys[a] > keys[b] : keys[a] < keys[b]; });
    std::string expect = "i:";
    for (size_t k = 0; k < order.size(); ++k) {
      if (k) expect += ' ';
      // std::iota counts from 0, the interpreter's positions from 1.
      expect += std::to_string(order[k] + 1);
    }
    EXPECT_EQ(Apply(down ? "⍒" : "⍋", lit), expect);
  }
}

// Bracket indexing as the executor calls it: the array and a word list of index arrays,
// 0 where an index is elided.
class IndexTest : public StructTest {
 protected:
  // An index list held by the test; "" stands for an elided index.
  uint16_t List(const std::vector<std::string>& items) {
    uint16_t list = New("AllocateList", {static_cast<uint16_t>(items.size())});
    for (size_t k = 0; k < items.size(); ++k) {
      if (items[k].empty()) continue;
      uint16_t h = Make(items[k]);
      Let(h);  // the list owns it
      Put(list, static_cast<int>(k), h);
    }
    return list;
  }
  // Releasing the list must also free its index arrays, since nothing else here releases them. A
  // failing call returns 0, which has no result to release.
  std::string Select(const std::string& array, const std::vector<std::string>& items) {
    uint16_t a = Make(array), l = List(items);
    uint16_t r = New("IndexSelect", {a, l});
    std::string text = Show(r);
    if (r) Release(r);
    Release(l);
    Release(a);
    return text;
  }
  // The new value, and the old one checked unchanged.
  std::string Assign(const std::string& array, const std::vector<std::string>& items, const std::string& values) {
    uint16_t a = Make(array), l = List(items), v = Make(values);
    std::string before = Text(a);
    // The result is a separate array, so the original's text is compared after the call, also when
    // the assignment ends in an error.
    uint16_t r = New("IndexAssign", {a, l, v});
    std::string text = Show(r);
    EXPECT_EQ(Text(a), before) << "the old value must not change";
    if (r) Release(r);
    Release(v);
    Release(l);
    Release(a);
    return text;
  }
};

// The result's shape is the shapes of the indexes joined together. A scalar index adds no axis, so
// [2;3] gives a scalar, while indexes shaped 1 1 and 2 1 give 1 1 2 1. An elided index selects its
// whole axis. There must be one index for each axis, so a single index on a matrix is a RANK
// ERROR.
TEST_F(IndexTest, Selection) {
  const std::string m = "3 4⍴1 2 3 4 5 6 7 8 9 10 11 12";
  EXPECT_EQ(Select("10 20 30 40 50", {"2"}), "s:i:20");
  EXPECT_EQ(Select("10 20 30 40 50", {"5 1 1"}), "i:50 10 10");
  EXPECT_EQ(Select("10 20 30 40 50", {"2 2⍴1 2 3 4"}), "2 2⍴i:10 20 30 40");
  EXPECT_EQ(Select("'ABCDE'", {"0⍴0"}), "''");
  EXPECT_EQ(Select("10 20 30", {"0⍴0"}), "b:") << "an empty numeric array is made of bits";
  // Position 10 lies in the second byte of the packed bits, while 1 and 2 lie in the first.
  EXPECT_EQ(Select("1 0 0 1 1 0 0 0 0 1", {"10 1 2"}), "b:1 1 0");
  EXPECT_EQ(Select("1.5 2.5", {"2"}), "s:r:2.5");
  EXPECT_EQ(Select(m, {"2", ""}), "i:5 6 7 8");
  EXPECT_EQ(Select(m, {"", "2"}), "i:2 6 10");
  EXPECT_EQ(Select(m, {"3 1", "4 1"}), "2 2⍴i:12 9 4 1");
  EXPECT_EQ(Select(m, {"2", "3"}), "s:i:7");
  EXPECT_EQ(Select(m, {"", ""}), "3 4⍴i:1 2 3 4 5 6 7 8 9 10 11 12");
  EXPECT_EQ(Select(m, {"1 1⍴2", "2 1⍴1 4"}), "1 1 2 1⍴i:5 8");
  EXPECT_EQ(Select("10 20 30 40 50", {"6"}), "INDEX ERROR");
  EXPECT_EQ(Select("10 20 30 40 50", {"0"}), "INDEX ERROR");
  EXPECT_EQ(Select("10 20 30 40 50", {"1.5"}), "DOMAIN ERROR");
  EXPECT_EQ(Select("10 20 30 40 50", {"'A'"}), "DOMAIN ERROR");
  EXPECT_EQ(Select(m, {"1"}), "RANK ERROR");
  EXPECT_EQ(Select("5", {"1"}), "RANK ERROR");
  EXPECT_EQ(Select(m, {"0⍴0", "9"}), "INDEX ERROR") << "every index is checked, even with an empty selection";
  vm.mem[vm.Addr("QuadIO")] = 0;
  EXPECT_EQ(Select("10 20 30 40 50", {"0 4"}), "i:10 50");
}

// The result widens when a new value needs it: 2.5 turns integers into reals and 5 turns bits into
// integers, but text and numbers never mix. With a repeated index the last value wins, so [1 1]←7
// 8 leaves 8. Values are matched in index order: in [;3 1] the first row 10 20 puts 10 in column 3
// and 20 in column 1.
TEST_F(IndexTest, Assignment) {
  EXPECT_EQ(Assign("1 2 3", {"3"}, "2.5"), "r:1 2 2.5");
  EXPECT_EQ(Assign("1 2 3", {"1 1"}, "7 8"), "i:8 2 3");
  EXPECT_EQ(Assign("1 1 1", {"2"}, "0"), "b:1 0 1");
  EXPECT_EQ(Assign("1 1 1", {"2"}, "5"), "i:1 5 1");
  EXPECT_EQ(Assign("'ABC'", {"3 1"}, "'XY'"), "'YBX'");
  EXPECT_EQ(Assign("2 3⍴1 2 3 4 5 6", {"2", ""}, "9"), "2 3⍴i:1 2 3 9 9 9");
  EXPECT_EQ(Assign("2 3⍴1 2 3 4 5 6", {"", "3 1"}, "2 2⍴10 20 30 40"), "2 3⍴i:20 2 10 40 5 30");
  EXPECT_EQ(Assign("1 2 3", {"0⍴0"}, "5"), "i:1 2 3");
  EXPECT_EQ(Assign("2 3⍴1 2 3 4 5 6", {"", "1"}, "1 2 3"), "LENGTH ERROR");
  EXPECT_EQ(Assign("1 2 3", {"1 2"}, "2 1⍴1 2"), "RANK ERROR");
  EXPECT_EQ(Assign("1 2 3", {"2"}, "'A'"), "DOMAIN ERROR");
  EXPECT_EQ(Assign("'ABC'", {"2"}, "1"), "DOMAIN ERROR");
  EXPECT_EQ(Assign("1 2 3", {"4"}, "1"), "INDEX ERROR");
}

// The expected numbers depend on the generator as well as on the deal, so a change to either
// alters them. Drawing 10 from 10 must give every number once, and drawing 5 from 3 is impossible
// without repeats.
TEST_F(StructTest, Deal) {
  struct DealCase { const char *left, *right, *expect; };
  const DealCase cases[] = {
      {"3", "5", "i:2 1 3"},
      {"3", "100", "i:22 25 30"},
      {"10", "10", "i:3 4 5 2 8 9 6 7 1 10"},
      {"0", "0", "b:"},
      {"5", "3", "DOMAIN ERROR"},
      {"3", "5.5", "DOMAIN ERROR"},
      {"¯1", "5", "DOMAIN ERROR"},
      {"1.5", "5", "DOMAIN ERROR"},
      {"1 2", "5", "LENGTH ERROR"},
      {"3", "'A'", "DOMAIN ERROR"},
  };
  for (const DealCase& c : cases) {
    vm.SetWord(vm.Addr("RandomLink"), 0);  // each from ⎕RL = 0
    EXPECT_EQ(Apply(c.left, "?", c.right), c.expect) << c.left << "?" << c.right;
  }
  vm.SetWord(vm.Addr("RandomLink"), 0);
  // The link is back at 0, so the draw is the same as in the first row, with each number one
  // lower: 2 1 3 becomes 1 0 2.
  vm.mem[vm.Addr("QuadIO")] = 0;
  EXPECT_EQ(Apply("3", "?", "5"), "i:1 0 2");
}

// The test relies on the link being 0 on a new machine, the same start as in the Deal table. That
// is why the first successful deal gives 2 1 3 again.
TEST_F(StructTest, DealKeepsTheRandomLinkOnlyWhenItSucceeds) {
  EXPECT_EQ(Apply("3", "?", "5.5"), "DOMAIN ERROR");
  EXPECT_EQ(vm.WordAt("RandomLink"), 0) << "a failing deal consumes no numbers";
  EXPECT_EQ(Apply("3", "?", "5"), "i:2 1 3");
  uint16_t link = vm.WordAt("RandomLink");
  EXPECT_NE(link, 0);
  EXPECT_NE(Apply("3", "?", "5"), "i:2 1 3") << "the next deal goes on from the new link";
  EXPECT_NE(vm.WordAt("RandomLink"), link);
}

TEST_F(StructTest, DealFromARealDrawsDistinctReals) {
  uint16_t l = Make("20"), r = Make("1E10");
  uint16_t res = ApplyAxis(Code("?"), l, r, kDefault, false);
  // Stops here on failure, because the lines below read the result's data through this handle.
  ASSERT_NE(res, 0);
  EXPECT_EQ(Width(res), 6);
  EXPECT_EQ(Shape(res), std::vector<uint16_t>{20});
  std::vector<std::vector<uint8_t>> seen;
  for (uint16_t k = 0; k < 20; ++k) {
    // Each real takes six bytes, so element k starts at 6 times k.
    auto b = vm.Bytes(static_cast<uint16_t>(Data(res) + 6 * k), 6);
    EXPECT_TRUE(b[0] > 0x40 && b[0] <= 0x40 + 10) << "a positive integer of at most 10 digits";
    // The search runs before the element is added, so it is compared only with earlier draws.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), b), 0) << "drawn twice";
    seen.push_back(b);
  }
  Release(res);
  Release(l);
  Release(r);
}

TEST_F(StructTest, AnInterruptStopsTheCopyAndFreesTheResult) {
  // The arguments are made before the interrupt is armed, so that their own allocations cannot use
  // up the Escape.
  uint16_t l = Make("1000"), r = Make("1 2 3");
  vm.mem[vm.Addr("IntLevel")] = 1;  // one Escape already pressed: the next one interrupts
  vm.host.interrupt_after = 1;      // the result's allocation polls first, then the copy
  // Polls made while building the arguments are cleared, so the bound below counts only those of
  // the reshape. A copy that ran on through its 1000 elements would be expected to exceed it.
  vm.host.polls = 0;
  EXPECT_EQ(Show(ApplyAxis(Code("⍴"), l, r, kDefault, false)), "INTERRUPT");
  EXPECT_LT(vm.host.polls, 5) << "the copy stops at once";
  Release(l);
  Release(r);
}

}  // namespace
}  // namespace qult::test
