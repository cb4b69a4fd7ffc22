// The name table: lookup and the chain order, values and the references they keep,
// localisation and restoration, the outermost value under localisation, listings, names
// given as text, the name services, and the system names of a clear workspace. Every
// test ends with the heap checker.
#include <string>
#include <utility>
#include <vector>

#include "host/charset.h"
#include "tests/image/heap_fixture.h"

namespace qult::test {
namespace {

// Checks the image's name table by calling its routines and reading the entries, frames and saved
// lists they leave in memory. An entry sits in a chain from one of the table's buckets and holds a
// value, and it lives while something holds a reference to it: a test, a value, a function's name
// list or a frame. Localise puts a function's names aside in its frame and Restore gives them
// back, so frames must be restored innermost first. Much of the checking is therefore of reference
// counts, with `held` listing the references that the test itself owns. The fixed addresses are
// the line buffer, through which names are passed, and a text reference placed 200 bytes after its
// start.
constexpr uint16_t kLineBuffer = 0x02EB, kTextRef = 0x02EB + 200;
// Error numbers as Error() returns them: kLimit for a name of a bad length, kWsFull for a heap
// with no room.
constexpr uint16_t kLimit = 6, kDomain = 8, kWsFull = 5;

// One byte per character, so the sizes passed to the image count characters. Text that cannot be
// converted fails the test but does not stop it.
std::vector<uint8_t> Codes(const std::string& utf8) {
  std::vector<uint8_t> c;
  EXPECT_TRUE(charset::CodesFromUtf8(utf8, &c)) << utf8;
  return c;
}

// An entry's block holds words: 0 the next entry, 1 the previous one, 2 the value, 3 the
// localisation depth, 4 the outer value and 5 the name's length, with the characters from byte 12.
// The class is not in the block but in byte 7 of the entry's descriptor, next to the kind in byte
// 6.
class NamesTest : public HeapTest {
 protected:
  // The table is allocated from the heap, so the base class has to set that up first.
  void SetUp() override {
    HeapTest::SetUp();
    Do("CreateNameTable");
  }

  // The entry of a name; the test holds the reference the lookup gives.
  uint16_t Name(const std::string& utf8) {
    // Overwrites the line buffer, and with it a text that Text() put there; a text reference must
    // be used before the next lookup.
    auto c = Codes(utf8);
    vm.SetBytes(kLineBuffer, c);
    return New("LookupName", {kLineBuffer, static_cast<uint16_t>(c.size())});
  }
  // Reads the length word at byte 10 and converts that many codes from byte 12 on.
  std::string NameOf(uint16_t e) const {
    std::string s;
    uint16_t b = Block(e);
    for (uint16_t i = 0; i < vm.Word(static_cast<uint16_t>(b + 10)); ++i)
      s += charset::Utf8FromCode(vm.Byte(static_cast<uint16_t>(b + 12 + i)));
    return s;
  }
  // A text reference to the text, in the line buffer.
  uint16_t Text(const std::string& utf8) {
    auto c = Codes(utf8);
    vm.SetBytes(kLineBuffer, c);
    vm.SetWord(kTextRef, 0);
    vm.SetWord(kTextRef + 2, kLineBuffer);
    vm.SetWord(kTextRef + 4, static_cast<uint16_t>(c.size()));
    return kTextRef;
  }
  uint16_t Value(uint16_t e) const { return At(e, 2); }
  uint16_t Depth(uint16_t e) const { return At(e, 3); }
  uint16_t Outer(uint16_t e) const { return At(e, 4); }
  uint8_t Class(uint16_t e) const { return vm.Byte(static_cast<uint16_t>(e + 6 + 1)); }
  // A new array value assigned to e (the name takes the reference).
  uint16_t Assign(uint16_t e, uint16_t n) {
    // Fetched with Get, so the test does not count the reference as its own: SetValue hands it to
    // the name and releases the value that was there.
    uint16_t v = Get("IntegerScalar", {n});
    Do("SetValue", {v, e});
    return v;
  }
  // A function block (kind f, or d) whose name list holds pairs of (entry, word); the
  // list holds its own references of the entries.
  uint16_t Function(const std::vector<std::pair<uint16_t, uint16_t>>& pairs, uint8_t kind = 'f') {
    // Each pair is an entry and a word: 0 makes the name a plain local, another number makes it a
    // label with that value.
    uint16_t list = Get("AllocateList", {static_cast<uint16_t>(2 * pairs.size())});
    for (size_t i = 0; i < pairs.size(); ++i) {
      Put(list, static_cast<int>(2 * i), pairs[i].first);
      Put(list, static_cast<int>(2 * i + 1), pairs[i].second);
      // The list gives up a reference to each entry when it is released, so it must own one for
      // each; without this the test's own references would be used up.
      Do("AddRef", {pairs[i].first});
    }
    uint16_t body = Get("AllocateList", {1});
    // Allocated as a list, the block becomes a function by overwriting its kind byte. Its one word
    // then owns the name list.
    vm.mem[static_cast<uint16_t>(body + 6)] = kind;
    Put(body, 0, list);
    return body;
  }
  // The names an iterating routine gives, from 0 on (args after the entry).
  std::vector<std::string> Walk(const std::string& routine, const std::vector<uint16_t>& args = {}) {
    std::vector<std::string> names;
    // Each step passes the entry found last, 0 asks for the first, and a result of 0 ends the
    // walk. The cap of 100 names stops a chain that has become a loop.
    for (uint16_t e = 0; names.size() < 100;) {
      std::vector<uint16_t> a{e};
      a.insert(a.end(), args.begin(), args.end());
      if (!(e = Get(routine, a))) break;
      names.push_back(NameOf(e));
    }
    return names;
  }
  // The mask has one bit per usage, 1 shifted by what NameUsage returns: 1 for no value, 2 label,
  // 4 variable, 8 function. Flag 1 judges names by their current value and 0 by their outermost.
  std::vector<std::string> Listed(uint16_t mask, uint16_t flag) { return Walk("NextListed", {mask, flag}); }
};

TEST_F(NamesTest, ChainsAreInNameOrder) {
  const char* names[] = {"ABCD", "abc", "ABC", "ABD", "AB", "B", "a"};
  for (const char* n : names) ASSERT_NE(Name(n), 0) << n;
  // 'A' and 'a' share bucket 1: ABC before abc and before ABCD.
  std::vector<std::string> chain;
  // The word at 0x229 names the table's block, where bucket n is the word at byte 2n, so bucket 1
  // starts at byte 2.
  for (uint16_t e = vm.Word(static_cast<uint16_t>(Block(vm.Word(0x229)) + 2)); e; e = At(e, 0))
    chain.push_back(NameOf(e));
  EXPECT_EQ(chain, (std::vector<std::string>{"AB", "ABC", "ABCD", "ABD", "a", "abc"}));
  // The walk takes the buckets in turn, so B in bucket 2 follows the lower-case names of bucket 1.
  EXPECT_EQ(Walk("NextName"), (std::vector<std::string>{"AB", "ABC", "ABCD", "ABD", "a", "abc", "B"}));
  // Looking a name up again finds its entry and gives one more reference.
  uint16_t abc = held[2];
  EXPECT_EQ(Name("ABC"), abc);
  EXPECT_EQ(Count(abc), 2);
  EXPECT_EQ(Class(abc), 0);
  // 12 bytes of fields and 3 characters make 15, rounded up to an even 16.
  EXPECT_EQ(Get("BlockSize", {abc}), 16);
}

TEST_F(NamesTest, EntriesThatNothingHoldsLeaveTheirChain) {
  uint16_t ab = Name("AB"), abc = Name("ABC"), abd = Name("ABD"), b = Name("B");
  // A second reference to ABC, so that the first release below must leave the entry in place.
  Name("ABC");
  Release(abc);
  EXPECT_EQ(Count(abc), 1) << "still held once";
  Release(abc);
  // With ABC gone, AB and ABD must point at each other in both directions.
  EXPECT_EQ(At(ab, 0), abd);
  EXPECT_EQ(At(abd, 1), ab);
  Release(ab);  // the first of its chain: the bucket takes its successor
  EXPECT_EQ(vm.Word(static_cast<uint16_t>(Block(vm.Word(0x229)) + 2)), abd);
  // The first entry of a chain has no predecessor, so its previous word holds the bucket number;
  // that is how removing it can find the head to change.
  EXPECT_EQ(At(abd, 1), 1) << "the bucket index as previous";
  // An entry held by a list goes when the list goes.
  uint16_t list = New("AllocateList", {1});
  Put(list, 0, b);
  // The list takes over the test's reference, so releasing the list is what ends B.
  Let(b);
  Release(list);
  EXPECT_EQ(vm.Word(static_cast<uint16_t>(Block(vm.Word(0x229)) + 4)), 0) << "bucket 2 is empty";
  EXPECT_EQ(Get("NextName", {0}), abd);
  EXPECT_EQ(Get("NextName", {abd}), 0);
}

TEST_F(NamesTest, LookupRefusesBadLengthsAndAFullHeap) {
  // The two lengths just outside the accepted range of 1 to 32; 32 itself is tried below.
  for (uint16_t len : {0, 33}) {
    ClearError();
    EXPECT_EQ(Get("LookupName", {kLineBuffer, len}), 0);
    EXPECT_EQ(Error(), kLimit);
  }
  ClearError();
  EXPECT_NE(Name(std::string(32, 'Q')), 0);
  uint16_t known = Name("K");
  // Leaves 4 bytes free, too few for another entry.
  New("Allocate", {static_cast<uint16_t>(FreeTotal() - 4)});
  // The buffer still holds the Q's written earlier, with K over the first, so these 3 characters
  // are "KQQ", a name not yet in the table.
  EXPECT_EQ(Get("LookupName", {kLineBuffer, 3}), 0) << "a new name needs 16 bytes";
  EXPECT_EQ(Error(), kWsFull);
  EXPECT_EQ(Name("K"), known) << "a known name needs nothing";
}

TEST_F(NamesTest, AValueKeepsItsNameAlive) {
  uint16_t x = Name("X");
  uint16_t v = Assign(x, 1);
  EXPECT_EQ(Value(x), v);
  EXPECT_EQ(Count(x), 2) << "the test's reference and the value's";
  Release(x);
  EXPECT_EQ(Get("NextName", {0}), x) << "a name with a value stays";
  uint16_t w = Assign(x, 2);
  // Assign makes the new value before the old one is released, so v's descriptor has not been
  // reused when its count is read.
  EXPECT_EQ(Count(v), 0) << "the old value was released";
  // SetValue consumes one reference and also releases the old value, here the same one. The count
  // goes from 2 back to 1; without the extra reference the value would be freed while being
  // stored.
  Do("AddRef", {w});
  Do("SetValue", {w, x});  // X←X
  EXPECT_EQ(Count(w), 1);
  EXPECT_EQ(Count(x), 1);
  // Value 0 takes the value away and with it the reference it kept on the name, the last one.
  Do("SetValue", {0, x});
  EXPECT_EQ(Count(w), 0);
  EXPECT_EQ(Get("NextName", {0}), 0) << "without value and holder the name is gone";
}

TEST_F(NamesTest, LocaliseShadowsAndRestoreGivesBack) {
  uint16_t r = Name("R"), y = Name("Y"), x = Name("X"), l = Name("L");
  uint16_t vx = Assign(x, 10), vl = Assign(l, 20);
  uint16_t frame = New("AllocateList", {5});
  // Word 0 of a frame is its function, and word 4 receives the saved copy of the name list. In the
  // copy, pair i takes words 2i and 2i + 1, so X (pair 3) has its value in word 7 and L (pair 4)
  // in word 9. Pair 1 is empty and names no entry.
  Put(frame, 0, Function({{r, 0}, {0, 0}, {y, 0}, {x, 0}, {l, 3}}));
  EXPECT_EQ(Get("Localise", {frame}), 1);
  uint16_t saved = At(frame, 4);
  ASSERT_NE(saved, 0);
  EXPECT_EQ(At(saved, 7), vx) << "X's pair keeps its outer value";
  EXPECT_EQ(At(saved, 9), vl) << "the label's pair keeps the outer value";
  EXPECT_EQ(Value(x), 0);
  EXPECT_EQ(Depth(x), 1);
  EXPECT_EQ(Outer(x), vx);
  EXPECT_EQ(Get("OutermostValue", {x}), vx);
  EXPECT_EQ(Get("NameUsage", {x}), 0);
  // A label's value is the number itself, not a reference to an array; class 'l' tells the two
  // apart.
  EXPECT_EQ(Value(l), 3);
  EXPECT_EQ(Class(l), 'l');
  EXPECT_EQ(Get("NameUsage", {l}), 1);
  EXPECT_EQ(CheckHeap(vm.mem, {held}), "");
  // Values given while localised belong to the call: Restore has to release them before the outer
  // ones return.
  uint16_t inner = Assign(x, 11);
  Assign(r, 12);
  Do("Restore", {frame});
  EXPECT_EQ(Value(x), vx);
  EXPECT_EQ(Depth(x), 0);
  EXPECT_EQ(Count(inner), 0);
  EXPECT_EQ(Value(l), vl);
  EXPECT_EQ(Class(l), 0);
  EXPECT_EQ(Value(r), 0);
  EXPECT_EQ(Value(y), 0);
  // The reference moves rather than being copied; a value left here would be released a second
  // time with the frame.
  EXPECT_EQ(At(saved, 7), 0) << "the saved value went back to its name";
  Release(frame);
}

TEST_F(NamesTest, LocaliseWhoseCopyCompactsTheHeapFindsTheFrameAgain) {
  uint16_t x = Name("X");
  uint16_t vx = Assign(x, 10);
  uint16_t frame = New("AllocateList", {5});
  Put(frame, 0, Function({{x, 0}}));
  // Two 2-byte holes below the frame, apart, and nothing else free: the copy of the
  // name list needs compaction, which moves the frame.
  uint16_t a = Get("Allocate", {2});
  // This block stays between a and c, so their holes cannot merge. The copy needs 4 bytes for one
  // pair, exactly what is free, but in two pieces of 2.
  New("Allocate", {2});
  uint16_t c = Get("Allocate", {2});
  ASSERT_NE(New("Allocate", {FreeTotal()}), 0);
  Do("ReleaseBlock", {a});
  Do("ReleaseBlock", {c});
  uint16_t at = Block(frame);
  EXPECT_EQ(Get("Localise", {frame}), 1);
  // Localise therefore has to fetch the frame's address again after allocating; with the old one
  // it would store the copy in word 4 of memory the frame has left.
  EXPECT_NE(Block(frame), at) << "the frame moved";
  uint16_t saved = At(frame, 4);
  ASSERT_NE(saved, 0);
  EXPECT_EQ(At(saved, 1), vx);
  Do("Restore", {frame});
  EXPECT_EQ(Value(x), vx);
  Release(frame);
}

TEST_F(NamesTest, AnInnerFrameGivesBackTheOuterLabel) {
  uint16_t l = Name("L");
  uint16_t outer = New("AllocateList", {5}), inner = New("AllocateList", {5}), third = New("AllocateList", {5});
  Put(outer, 0, Function({{l, 2}}));
  Put(inner, 0, Function({{l, 5}}));
  Put(third, 0, Function({{l, 0}}));  // L as a plain local
  // The depths reach 3 with L as label 2, then label 5, then a plain local without a value. Each
  // frame has to save the class along with the value: were the 5 to come back with class 0, it
  // would be taken for a reference to an array.
  Get("Localise", {outer});
  Get("Localise", {inner});
  EXPECT_EQ(Value(l), 5);
  Get("Localise", {third});
  EXPECT_EQ(Value(l), 0);
  EXPECT_EQ(Class(l), 0);
  EXPECT_EQ(Depth(l), 3);
  Do("Restore", {third});
  EXPECT_EQ(Value(l), 5);
  EXPECT_EQ(Class(l), 'l');
  Do("Restore", {inner});
  EXPECT_EQ(Value(l), 2);
  EXPECT_EQ(Class(l), 'l');
  Do("Restore", {outer});
  EXPECT_EQ(Value(l), 0);
  EXPECT_EQ(Class(l), 0);
  EXPECT_EQ(Depth(l), 0);
}

TEST_F(NamesTest, ALocalisedSystemVariableKeepsItsValueAndGetsItsCopyBack) {
  Do("CreateSystemNames");
  uint16_t io = Name("⎕IO");
  uint16_t one = Value(io);
  uint16_t frame = New("AllocateList", {5});
  Put(frame, 0, Function({{io, 0}}));
  Get("Localise", {frame});
  // Unlike X in the earlier tests, a system variable still has a value inside the function, shared
  // by the name and the frame until one is assigned.
  EXPECT_EQ(Value(io), one) << "the value stays";
  EXPECT_EQ(Count(one), 2) << "the frame holds it too";
  Assign(io, 0);
  vm.mem[vm.Addr("QuadIO")] = 0;  // as assignment to ⎕IO would
  Do("Restore", {frame});
  EXPECT_EQ(Value(io), one);
  // Restore must bring back the byte copy as well as the array, or the two would disagree about
  // the index origin.
  EXPECT_EQ(vm.ByteAt("QuadIO"), 1);
  EXPECT_EQ(Class(io), 1);
  Release(frame);
  EXPECT_EQ(Count(one), 1);
}

TEST_F(NamesTest, TheOutermostValueUnderLocalisationIsTheOutermostFramesSavedValue) {
  uint16_t si = Get("AllocateStack", {10});
  // The word at 0x227 names the state indicator. The frames are pushed on it because
  // SetOutermostValue has to find the one that localised X first.
  vm.SetWord(0x227, si);
  uint16_t x = Name("X");
  uint16_t vx = Assign(x, 1);
  uint16_t f = Get("AllocateList", {5}), g = Get("AllocateList", {5});
  // Both functions localise X, so F's frame saves the global value and G's saves F's local 2. A
  // new outermost value belongs in F's frame.
  Put(f, 0, Function({{x, 0}}));
  Put(g, 0, Function({{x, 0}}));
  Get("StackPush", {si, f});
  Get("Localise", {f});
  Assign(x, 2);  // F's local X
  Get("StackPush", {si, g});
  Get("Localise", {g});
  uint16_t vnew = Get("IntegerScalar", {3});
  Do("SetOutermostValue", {vnew, x});
  EXPECT_EQ(Count(vx), 0) << "the old outer value was released";
  EXPECT_EQ(At(At(f, 4), 1), vnew) << "kept by the outermost frame";
  EXPECT_NE(At(At(g, 4), 1), vnew) << "the inner frame keeps F's local";
  EXPECT_EQ(Get("OutermostValue", {x}), vnew);
  EXPECT_EQ(CheckHeap(vm.mem, {held}), "");
  for (int i = 0; i < 2; ++i) {
    // Popping hands the stack's reference to the caller, hence the Release after each Restore. G
    // comes off first, then F.
    uint16_t top = Get("StackPop", {si});
    Do("Restore", {top});
    Do("Release", {top});
  }
  EXPECT_EQ(Value(x), vnew);
  // Erasing while localised: the name has no outer value, and goes once unheld.
  Get("StackPush", {si, f = Get("AllocateList", {5})});
  Put(f, 0, Function({{x, 0}}));
  Get("Localise", {f});
  EXPECT_EQ(Count(x), 4) << "test, value, function's list, frame's copy";
  // The value leaves and takes its reference to the name along, so the count of 4 drops to 3.
  Do("SetOutermostValue", {0, x});
  EXPECT_EQ(Count(vnew), 0);
  EXPECT_EQ(Count(x), 3);
  EXPECT_EQ(CheckHeap(vm.mem, {held}), "");
  f = Get("StackPop", {si});
  Do("Restore", {f});
  Do("Release", {f});
  EXPECT_EQ(Value(x), 0);
  Release(x);
  EXPECT_EQ(Get("NextName", {0}), 0);
  // Cleared before the stack is released, so that the word does not go on naming a released block.
  vm.SetWord(0x227, 0);
  Do("Release", {si});
}

TEST_F(NamesTest, ListingsSelectByUsage) {
  Do("CreateSystemNames");
  Assign(Name("A"), 1);
  Do("SetValue", {Function({}), Name("B")});
  Name("C");
  Do("SetValue", {Function({}, 'd'), Name("D")});
  uint16_t x = Name("X");
  Assign(x, 2);
  uint16_t frame = New("AllocateList", {5});
  // After Localise, X has no current value but keeps 2 as its outermost, and L is label 4. That is
  // why X appears under variables with flag 0 and under unused names with flag 1.
  Put(frame, 0, Function({{x, 0}, {Name("L"), 4}}));
  Get("Localise", {frame});
  EXPECT_EQ(Listed(4, 1), (std::vector<std::string>{"A"})) << "current values";
  EXPECT_EQ(Listed(4, 0), (std::vector<std::string>{"A", "X"})) << "outermost values";
  EXPECT_EQ(Listed(8, 0), (std::vector<std::string>{"B", "D"}));
  EXPECT_EQ(Listed(2, 1), (std::vector<std::string>{"L"}));
  EXPECT_EQ(Listed(1, 1), (std::vector<std::string>{"C", "X"}));
  // 14 is 2 + 4 + 8: labels, variables and functions together.
  EXPECT_EQ(Listed(14, 1), (std::vector<std::string>{"A", "B", "D", "L"})) << "no system names";
  // ⎕NL: by first characters.
  vm.SetBytes(0x0700, Codes("DXA"));
  // The length 2 takes just "DX" of the three characters. A is thus left out although it is a
  // variable, and X because it has no current value, leaving D.
  EXPECT_EQ(Walk("NextNamed", {4 | 8, 0x0700, 2}), (std::vector<std::string>{"D"}));
  EXPECT_EQ(Get("NextNamed", {0, 4, 0x0700, 0}), 0) << "an empty set of first characters";
  EXPECT_EQ(Get("UsageBit", {3}), 8);
  Do("Restore", {frame});
}

TEST_F(NamesTest, NameTextsAndNameArguments) {
  struct Case { std::vector<uint8_t> text; bool name; };
  const Case texts[] = {
      {Codes("ABC"), true},  {Codes("a1"), true},   {Codes("E"), true},     {{0xA0, 0xFF}, true},  // alpha omega
      {{0xE0, 0xC0}, true},  {Codes("A B"), false}, {Codes("⎕IO"), false},  {Codes("A+B"), false},
      {Codes("¯1"), false},  {{0x80}, false},
  };
  // The text is judged by its characters alone: a digit may follow a letter, but a blank, ⎕, + or
  // a leading ¯ makes it no name.
  for (const Case& c : texts) {
    vm.SetBytes(kLineBuffer, c.text);
    EXPECT_EQ(Get("IsNameText", {kLineBuffer, static_cast<uint16_t>(c.text.size())}), c.name)
        << int(c.text[0]) << " " << c.text.size();
  }
  uint16_t sys = Name("Q");  // made a system name, which the workspace holds
  // Class 3 marks the entry as a system name, which a name argument may not be; the added
  // reference plays the workspace's part.
  Do("SetClass", {3, sys});
  Do("AddRef", {sys});
  struct Arg { std::string text; const char* name; uint8_t error; };
  const Arg args[] = {
      {"  ABC  ", "ABC", 0},  {"", nullptr, 0},       {"   ", nullptr, 0},    {"A B", nullptr, 0},
      {"⎕IO", nullptr, 0},    {"A+", nullptr, 0},     {"Q", nullptr, 0},      {std::string(33, 'Z'), nullptr, kLimit},
      {std::string(32, 'Z'), "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", 0},
  };
  for (const Arg& a : args) {
    ClearError();
    // Text that is no name gives 0 without an error; a name of 33 characters also sets the limit
    // error. Blanks around a name are skipped.
    uint16_t e = Get("ParseNameArgument", {Text(a.text)});
    if (a.name) {
      ASSERT_NE(e, 0) << a.text;
      EXPECT_EQ(NameOf(e), a.name);
      held.push_back(e);
    } else {
      EXPECT_EQ(e, 0) << a.text;
    }
    EXPECT_EQ(Error(), a.error) << a.text;
  }
  // The lookup inside ParseNameArgument gave a reference to Q that the refusal has to drop, or the
  // entry could not be freed later.
  EXPECT_EQ(Count(sys), 2) << "the refused entry was released";
  // )ERASE takes word after word.
  uint16_t src = Text(" P1  P2 ");
  // Both calls use the same text reference: the routine moves it past the word it took, so the
  // second call finds P2 and the third just a blank.
  uint16_t p1 = New("ParseNameWord", {src}), p2 = New("ParseNameWord", {src});
  EXPECT_EQ(NameOf(p1), "P1");
  EXPECT_EQ(NameOf(p2), "P2");
  EXPECT_EQ(Get("ParseNameWord", {src}), 0);
}

TEST_F(NamesTest, NameClassExpungeAndErase) {
  Do("CreateSystemNames");
  uint16_t v = Name("V"), fe = Name("F"), g = Name("G"), l = Name("L");
  Assign(v, 1);
  Do("SetValue", {Function({}), fe});
  uint16_t busy = Function({});
  Do("SetValue", {busy, g});
  // Two references, the name's and this one, are how a running function is recognised.
  Do("AddRef", {busy});  // a frame is running G
  held.push_back(busy);
  uint16_t frame = New("AllocateList", {5});
  Put(frame, 0, Function({{l, 1}}));
  Get("Localise", {frame});
  struct Case { const char* name; uint16_t nc; };
  const Case cases[] = {{"V", 2}, {"F", 3}, {"G", 3}, {"L", 1}, {"NEW", 0}, {"⎕IO", 0xFFFF}, {"A B", 0xFFFF}};
  for (const Case& c : cases) {
    uint16_t e = Get("ParseNameArgument", {Text(c.name)});
    // 0xFFFF stands for text that gives no entry, such as a system name or two words. NEW gives
    // one without a value, usage 0.
    EXPECT_EQ(e ? Get("NameUsage", {e}) : 0xFFFF, c.nc) << c.name;
    if (e) Do("Release", {e});
  }
  // The 24 system names and V, F, G and L. Parsing "NEW" made an entry, which went when the loop
  // released it.
  EXPECT_EQ(Walk("NextName").size(), 24u + 4) << "NEW left no entry behind";
  struct Ex { uint16_t entry; uint16_t result, value_after; };
  // G is refused because it is in use and L because it is a label, and both keep their values; N
  // has nothing to remove, which counts as success.
  const Ex ex[] = {{v, 1, 0}, {fe, 1, 0}, {g, 0, busy}, {l, 0, 1}, {Name("N"), 1, 0}};
  for (const Ex& e : ex) {
    EXPECT_EQ(Get("ExpungeName", {e.entry}), e.result) << NameOf(e.entry);
    EXPECT_EQ(Value(e.entry), e.value_after) << NameOf(e.entry);
  }
  // )ERASE of a function in use keeps it; an unused one goes.
  EXPECT_EQ(Get("EraseName", {g}), 0);
  EXPECT_EQ(Value(g), busy);
  // Drops the running frame's reference; with the name's alone left, the erase goes through.
  Release(busy);
  EXPECT_EQ(Get("EraseName", {g}), 1);
  EXPECT_EQ(Value(g), 0);
  Do("Restore", {frame});
}

TEST_F(NamesTest, SystemNamesOfAClearWorkspace) {
  // Taken before the names exist, so that the difference at the end is what they cost.
  uint16_t before = FreeTotal();
  Do("CreateSystemNames");
  struct Sys { const char* name; uint8_t cls; int value; };  // value: -1 an array, else the word
  const Sys sys[] = {
      {"⎕IO", 1, -1},  {"⎕PP", 3, -1},  {"⎕HC", 7, -1},    {"⎕CT", 2, -1},   {"⎕RL", 4, -1},   {"⎕PW", 5, -1},
      {"⎕LX", 6, -1},  {"⎕AV", 10, 0},  {"⎕LC", 11, 0},    {"⎕TS", 12, 0},   {"⎕WA", 13, 0},   {"⎕ID", 14, 0},
      {"⎕DL", 'f', 1}, {"⎕NC", 'f', 2}, {"⎕EX", 'f', 3},   {"⎕NL", 'f', 4},  {"⎕FX", 'f', 5},  {"⎕CR", 'f', 6},
      {"⎕STOP", 'f', 7}, {"⎕TRACE", 'f', 8}, {"⎕MC", 'f', 9}, {"⎕TX", 'f', 10}, {"⎕", 'q', 0}, {"⍞", 'q', 1},
  };
  EXPECT_EQ(Walk("NextName").size(), 24u);
  for (const Sys& s : sys) {
    uint16_t e = Name(s.name);
    EXPECT_EQ(Class(e), s.cls) << s.name;
    if (s.value >= 0) {
      EXPECT_EQ(Value(e), s.value) << s.name;
    } else {
      EXPECT_EQ(vm.Byte(static_cast<uint16_t>(Value(e) + 6)), 'a') << s.name;
    }
    // A value word of 0 holds no reference: ⎕AV has 2, the workspace's and the test's, while ⎕IO
    // has 3. A small number such as 1 for ⍞ counts as a value too.
    EXPECT_EQ(Count(e), 2 + (Value(e) != 0)) << s.name << ": the workspace's, the value's, the test's";
  }
  auto first = [&](const char* n) { return vm.Word(Get("ArrayData", {Value(Name(n))})); };
  EXPECT_EQ(first("⎕IO"), 1);
  EXPECT_EQ(first("⎕PP"), 7);
  EXPECT_EQ(first("⎕PW"), 79);
  EXPECT_EQ(first("⎕HC"), 0);
  EXPECT_EQ(first("⎕RL"), 0);
  EXPECT_EQ(Get("ArrayCount", {Value(Name("⎕LX"))}), 0);
  EXPECT_EQ(Get("ArrayType", {Value(Name("⎕LX"))}), 'c');
  EXPECT_EQ(Get("ArrayWidth", {Value(Name("⎕CT"))}), 6);
  // 1E¯7 in the six-byte real format: exponent byte 0x3A is 58, or 58 - 64 = ¯6, and the digits
  // 10... read as 0.1.
  EXPECT_EQ(vm.Bytes(Get("ArrayData", {Value(Name("⎕CT"))}), 6), (std::vector<uint8_t>{0x3A, 0x10, 0, 0, 0, 0}));
  // The page-2 copies.
  EXPECT_EQ(vm.ByteAt("QuadIO"), 1);
  EXPECT_EQ(vm.ByteAt("QuadPP"), 7);
  EXPECT_EQ(vm.ByteAt("QuadPW"), 79);
  EXPECT_EQ(vm.ByteAt("PrinterCopy"), 0);
  EXPECT_EQ(vm.Bytes(vm.Addr("QuadCT"), 6), (std::vector<uint8_t>{0x3A, 0x10, 0, 0, 0, 0}));
  EXPECT_EQ(vm.WordAt("RandomLink"), 0);
  EXPECT_EQ(vm.WordAt("RandomValue"), Value(Name("⎕RL")));
  // 24 entries (384 bytes) and 7 values (60 bytes); the spare descriptors sufficed.
  EXPECT_EQ(before - FreeTotal(), 384 + 60);
}

}  // namespace
}  // namespace qult::test

namespace qult::test {
namespace {

// The workspace that CLEAR builds is sound, with the free-byte figure its blocks give.
TEST_F(ImageTest, ClearWorkspaceHeapIsSound) {
  // Starts from the image as loaded, with no heap set up beforehand, so ClearWorkspace has to
  // build everything itself.
  vm.Call("ClearWorkspace");
  EXPECT_EQ(CheckHeap(vm.mem), "");
  // The sum is 31686. The last two terms are the costs that the system names test measures; the 64
  // bytes of the name table are 32 bucket words.
  EXPECT_EQ(vm.Word(0x800A), 32734 - 512 - 64 - 28 - 384 - 60)
      << "two descriptor growths, the name table, the state indicator, 24 names and 7 values";
}

}  // namespace
}  // namespace qult::test
