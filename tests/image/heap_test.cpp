// The workspace heap: allocation, growth of the descriptor area, merging and compaction,
// release, arrays, word lists, token texts and segmented stacks. Every test ends with the
// heap checker.
#include <string>
#include <vector>

#include "tests/image/heap_fixture.h"

namespace qult::test {
namespace {

constexpr uint16_t kWsFull = 5, kLimit = 6, kDomain = 8;

// Free space runs from 0x8020, just above the fixed parts, to the sentinel at 0xFFFE: 65534 -
// 32800 = 32734 bytes.
TEST_F(HeapTest, AClearHeapIsFreeButForItsFixedParts) { EXPECT_EQ(Get("FreeBytes"), 32734); }

// Blocks are cut from the high end of free space, so the expected address steps down by the
// rounded size: 0xFFFE for the first, empty block, 0xFFF6 for the request of 7, 0xFFEE for that of
// 8.
TEST_F(HeapTest, BlocksComeFromTheTopOfTheFreeBlockRoundedToEven) {
  struct Case { uint16_t request, size; };
  const Case cases[] = {{0, 0}, {7, 8}, {8, 8}, {1, 2}, {0, 0}, {301, 302}};
  uint16_t top = 0xFFFE;
  uint32_t used = 0;
  for (const Case& c : cases) {
    uint16_t h = New("Allocate", {c.request});
    ASSERT_NE(h, 0) << c.request;
    EXPECT_EQ(Get("BlockSize", {h}), c.size) << c.request;
    top = static_cast<uint16_t>(top - c.size);
    used += c.size;
    EXPECT_EQ(Block(h), top) << c.request;
    EXPECT_EQ(Count(h), 1);
    EXPECT_EQ(vm.Word(static_cast<uint16_t>(h + 6)), 0) << "kind and mark";
  }
  // The first allocation found no spare descriptor and grew the area by 32 of them.
  EXPECT_EQ(DataStart(), 0x8020 + 256);
  // The six sizes add up to 320, so 32734 - 256 - 320 = 32158 bytes remain; the 256 are 32
  // descriptors of 8 bytes.
  EXPECT_EQ(FreeTotal(), 32734 - 256 - used);
  EXPECT_NE(held[0], held[4]) << "two empty blocks have descriptors of their own";
}

TEST_F(HeapTest, RequestsBeyondTheHeapFailWithWsFull) {
  // 0xFFFF would wrap to 0 if rounded up to even in 16 bits, 0x7FFF rounds to 0x8000, and 0x7FE0
  // is 32736, two bytes more than are free.
  for (uint16_t n : {uint16_t(0xFFFF), uint16_t(0x7FFF), uint16_t(0x8000), uint16_t(0x7FE0)}) {
    ClearError();
    EXPECT_EQ(Get("Allocate", {n}), 0) << n;
    EXPECT_EQ(Error(), kWsFull) << n;
  }
  EXPECT_EQ(FreeTotal(), 32734) << "a shortage of bytes grows no descriptors";
}

TEST_F(HeapTest, AnInterruptMakesAllocationsFailWithoutWsFull) {
  // This allocation brings the descriptor growth with it, so that the free total read next changes
  // by block sizes alone.
  New("Allocate", {4});
  uint16_t free = FreeTotal();
  vm.host.interrupt_after = 0;  // the next poll sees Escape
  EXPECT_NE(New("Allocate", {4}), 0) << "one Escape asks for attention only";
  EXPECT_EQ(vm.ByteAt("IntLevel"), 1);
  // The host reports a single interrupt per setting, so it is armed again. This second Escape
  // without a reset turns attention into an interrupt.
  vm.host.interrupt_after = 0;
  EXPECT_EQ(Get("Allocate", {4}), 0);
  EXPECT_EQ(Error(), 15) << "INTERRUPT, not WS FULL";
  EXPECT_EQ(Get("AllocateList", {2}), 0) << "fails while the interrupt is pending";
  EXPECT_EQ(FreeTotal(), free - 4) << "the fresh blocks were given back";
  // While interrupts are held, Escape never goes beyond attention.
  Do("ResetInterrupt");
  Do("HoldInterrupts");
  vm.host.interrupt_after = 0;
  EXPECT_NE(New("Allocate", {4}), 0);
  vm.host.interrupt_after = 0;
  EXPECT_NE(New("Allocate", {4}), 0);
}

class FullHeapTest : public HeapTest {
 protected:
  // One large block that leaves `left` free bytes; then, when `no_spares`, empty blocks
  // until no spare descriptor is left.
  void Fill(uint16_t left, bool no_spares) {
    // Without a spare descriptor the large allocation itself grows the area by 256 bytes, which
    // its size must allow for. On a fresh heap with left = 10 it asks for 32734 - 256 - 10 =
    // 32468. Pass an even left: requests are rounded up to even, so an odd one would be missed by
    // a byte.
    uint16_t growth = vm.Word(kSpares) ? 0 : 256;
    uint16_t big = New("Allocate", {static_cast<uint16_t>(FreeTotal() - growth - left)});
    ASSERT_NE(big, 0);
    ASSERT_EQ(FreeTotal(), left);
    while (no_spares && vm.Word(kSpares)) ASSERT_NE(New("Allocate", {0}), 0);
  }
};

// Growth spends a sixteenth of the free bytes on descriptors, and 10 / 16 is 0 of them, so a
// request for 2 bytes fails although 10 are free.
TEST_F(FullHeapTest, FewerThan16FreeBytesFailWithoutGrowing) {
  Fill(10, true);
  uint16_t start = DataStart();
  EXPECT_EQ(Get("Allocate", {2}), 0);
  EXPECT_EQ(Error(), kWsFull);
  EXPECT_EQ(DataStart(), start);
  EXPECT_EQ(FreeTotal(), 10);
  // With a spare descriptor an exact fit still succeeds and leaves an empty free block.
  ClearError();
  // The last block held is an empty one, so its release yields a descriptor but no bytes.
  Release(held.back());
  EXPECT_NE(New("Allocate", {10}), 0);
  EXPECT_EQ(FreeTotal(), 0);
  EXPECT_EQ(Error(), 0);
}

TEST_F(FullHeapTest, GrowthTakesASixteenthOfSmallFreeSpace) {
  Fill(100, true);
  uint16_t start = DataStart();
  EXPECT_NE(New("Allocate", {2}), 0);
  EXPECT_EQ(DataStart(), start + 48) << "100 / 16 = 6 descriptors";
  EXPECT_EQ(FreeTotal(), 100 - 48 - 2);
}

TEST_F(HeapTest, DescriptorAreaGrowsWhenSparesRunOutAndDataSurvives) {
  std::vector<uint16_t> blocks;
  // These 32 allocations use up the descriptors of the first growth, so the next one has to grow
  // the area again.
  for (int i = 0; i < 32; ++i) {
    blocks.push_back(New("Allocate", {6}));
    Stamp(blocks.back(), 6, static_cast<uint8_t>(i));
  }
  ASSERT_EQ(vm.Word(kSpares), 0);
  uint16_t start = DataStart(), free = FreeTotal();
  uint16_t h = New("Allocate", {6});
  ASSERT_NE(h, 0);
  EXPECT_EQ(DataStart(), start + 256);
  EXPECT_EQ(FreeTotal(), free - 256 - 6);
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(HasStamp(blocks[i], 6, static_cast<uint8_t>(i))) << i;
}

// Blocks in address order, bottom up: [free][D][C][B][A] with A..D allocated in turn.
class FragmentedHeapTest : public HeapTest {
 protected:
  uint16_t a, b, c, d;
  // A gets what remains, 30358 bytes, so that the bottom free block keeps exactly 20. Releasing B
  // and D then leaves free blocks of 20, 1000 and 1000 bytes: the first two touch, while C cuts
  // them off from the third. B is released first, which puts D ahead of it on the free list. The
  // tests below depend on these sizes and this order.
  void SetUp() override {
    HeapTest::SetUp();
    a = New("Allocate", {static_cast<uint16_t>(32734 - 256 - 1000 - 100 - 1000 - 20)});
    b = New("Allocate", {1000});
    c = New("Allocate", {100});
    d = New("Allocate", {1000});
    ASSERT_EQ(FreeTotal(), 20);
    Stamp(a, 64, 1);
    Stamp(c, 100, 2);
    Let(b);
    Do("ReleaseBlock", {b});
    Let(d);
    Do("ReleaseBlock", {d});
  }
};

TEST_F(FragmentedHeapTest, MergingJoinsNeighboursWithoutMovingData) {
  uint16_t at = Block(c);
  uint16_t h = New("Allocate", {1010});  // fits only in the bottom free block joined with D's
  ASSERT_NE(h, 0);
  EXPECT_EQ(Block(c), at);
  EXPECT_EQ(FreeTotal(), 2020 - 1010);
}

TEST_F(FragmentedHeapTest, AnExactFitIsHandedOverWholeWithoutASpareDescriptor) {
  uint16_t spares = vm.Word(kSpares), at_d = Block(d), at_b = Block(b);
  // Splitting a free block takes another descriptor for the new block; an exact fit reuses the
  // free block's own, which is why the old handles d and b come back.
  uint16_t first = New("Allocate", {1000});
  uint16_t second = New("Allocate", {1000});
  EXPECT_EQ(first, d) << "the free block most recently released comes first";
  EXPECT_EQ(second, b);
  EXPECT_EQ(Block(first), at_d);
  EXPECT_EQ(Block(second), at_b);
  EXPECT_EQ(vm.Word(kSpares), spares) << "no descriptor taken";
  EXPECT_EQ(FreeTotal(), 20);
  // In a free block the word at +6 links to the next one, in a used block it holds kind and mark,
  // so a link left behind would be read as a kind.
  EXPECT_EQ(vm.Word(static_cast<uint16_t>(first + 6)), 0) << "kind and mark cleared, off the free list";
}

TEST_F(FragmentedHeapTest, CompactionMovesDataWhileHandlesStayValid) {
  // Merging yields 1020 bytes at most, yet 2020 are free in total, so the used blocks must slide
  // together. Handles survive because they name descriptors, whose address word at +2 is updated.
  uint16_t h = New("Allocate", {1500});  // no merged block is large enough
  ASSERT_NE(h, 0);
  EXPECT_EQ(Block(c), DataStart()) << "the used blocks moved down";
  EXPECT_EQ(Block(a), DataStart() + 100);
  EXPECT_TRUE(HasStamp(a, 64, 1));
  EXPECT_TRUE(HasStamp(c, 100, 2));
  EXPECT_EQ(FreeTotal(), 520);
  // One free block remains, above the used ones; the new block is its top.
  uint16_t fb = vm.Word(kFreeBlocks);
  EXPECT_EQ(vm.Word(static_cast<uint16_t>(fb + 6)), 0) << "the only free block";
  EXPECT_EQ(vm.Word(static_cast<uint16_t>(fb + 2)), Block(a) + 30358);
  // From DataStart upwards lie C with 100 bytes, A with 30358, the free block with 520 and the new
  // block with 1500: together the 32478 bytes up to 0xFFFE.
  EXPECT_EQ(Block(h), 0xFFFE - 1500);
}

TEST_F(FragmentedHeapTest, CompactLeavesOneFreeBlockBelowTheSentinel) {
  Do("Compact");
  auto blocks = HeapBlocks(vm.mem);
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.back().count, 0);
  EXPECT_EQ(blocks.back().size, 2020);
  EXPECT_EQ(blocks.front().addr, DataStart());
  EXPECT_TRUE(HasStamp(a, 64, 1));
  EXPECT_TRUE(HasStamp(c, 100, 2));
}

TEST_F(HeapTest, ReleasingAListThatHoldsOneHandleTwiceCountsTwice) {
  uint16_t x = New("IntegerScalar", {42});
  uint16_t y = New("IntegerScalar", {43});
  uint16_t list = New("AllocateList", {3});
  Put(list, 0, x);
  Put(list, 1, x);
  Do("AddRef", {x});  // the list holds x twice: the test's reference and one more
  Let(x);
  Put(list, 2, y);
  Do("AddRef", {y});  // y: once in the list, once the test's
  EXPECT_EQ(Count(x), 2);
  EXPECT_EQ(Count(y), 2);
  uint16_t free = FreeTotal();
  // The release drops one reference per word of the list: x goes from 2 to 0 and gives back 8
  // bytes (6 of header, 2 of data), y goes from 2 to 1 and stays, and the list gives back its own
  // 6.
  Release(list);
  EXPECT_EQ(Count(x), 0) << "freed";
  EXPECT_EQ(Count(y), 1);
  EXPECT_EQ(FreeTotal(), free + 6 + 8);
}

// The shared scalar's count rises to 1501 and must fall back to 1. A release that called itself
// for each level would stack up some 1500 returns, and an overflowing return stack fails the test.
TEST_F(HeapTest, DeepNestingIsReleasedWithoutRecursion) {
  uint16_t shared = New("IntegerScalar", {7});
  uint16_t free = FreeTotal();
  // A chain of 1500 lists, each holding the next and the shared scalar.
  uint16_t head = New("AllocateList", {2});
  uint16_t tail = head;
  for (int i = 0; i < 1500; ++i) {
    // Taken with Get because the reference belongs to the list before it; an entry in held would
    // count it twice.
    uint16_t l = Get("AllocateList", {2});
    ASSERT_NE(l, 0);
    Put(tail, 0, l);
    Put(tail, 1, shared);
    Do("AddRef", {shared});
    tail = l;
  }
  uint16_t spent = static_cast<uint16_t>(free - FreeTotal());
  Release(head);
  EXPECT_EQ(Count(shared), 1);
  // The 1501 lists of 4 bytes give back 6004 bytes; the rest of what was spent went into
  // descriptors.
  EXPECT_EQ(FreeTotal(), free - (spent - 1501 * 4));  // the descriptor growth stays
}

TEST_F(HeapTest, ReleaseBlockLeavesTheContentsAlone) {
  uint16_t x = New("IntegerScalar", {1});
  uint16_t list = New("AllocateList", {1});
  Put(list, 0, x);
  Let(list);
  // x went into the list without AddRef, so its one reference is still the test's. Release would
  // have dropped that reference along with the list.
  Do("ReleaseBlock", {list});
  EXPECT_EQ(Count(list), 0);
  EXPECT_EQ(Count(x), 1);  // still the test's
}

// A block is 6 bytes of header, 2 for each axis and the data, rounded up to even. Five characters
// in a vector make 6 + 2 + 5 = 13, so 14. Width 0 packs one bit per element: 17 of them in a
// matrix make 6 + 4 + 3 = 13, again 14.
TEST_F(HeapTest, ArraysHaveTheirHeaderAndFilledElements) {
  struct Case { char type; uint8_t width, rank; uint16_t count, size; uint8_t fill; };
  const Case cases[] = {
      {'n', 2, 0, 1, 8, 0},     {'n', 6, 0, 1, 12, 0},      {'c', 1, 1, 5, 14, ' '},
      {'n', 0, 2, 17, 14, 0},   {'n', 0, 1, 0, 8, 0},       {'c', 1, 7, 0, 20, ' '},
      {'c', 1, 1, 32000, 32008, ' '},
  };
  for (const Case& c : cases) {
    uint16_t h = Get("AllocateArray", {uint16_t(c.type), c.width, c.rank, c.count});
    ASSERT_NE(h, 0) << c.type << int(c.width) << " " << c.count;
    EXPECT_EQ(vm.Byte(static_cast<uint16_t>(h + 6)), 'a');
    EXPECT_EQ(Get("BlockSize", {h}), c.size);
    EXPECT_EQ(Get("ArrayType", {h}), uint16_t(c.type));
    EXPECT_EQ(Get("ArrayWidth", {h}), c.width);
    EXPECT_EQ(Get("ArrayRank", {h}), c.rank);
    EXPECT_EQ(Get("ArrayCount", {h}), c.count);
    uint16_t data = Get("ArrayData", {h});
    EXPECT_EQ(data, Block(h) + 6 + 2 * c.rank);
    uint32_t bytes = c.width ? uint32_t{c.count} * c.width : (c.count + 7u) / 8;
    for (uint32_t i = 0; i < bytes; ++i) ASSERT_EQ(vm.Byte(static_cast<uint16_t>(data + i)), c.fill) << i;
    // The shape is the caller's to write: zero so far; make it match the count.
    for (int i = 0; i < c.rank; ++i) {
      ASSERT_EQ(vm.Word(static_cast<uint16_t>(Block(h) + 6 + 2 * i)), 0);
      vm.SetWord(static_cast<uint16_t>(Block(h) + 6 + 2 * i), i == 0 ? c.count : 1);
    }
    EXPECT_EQ(CheckHeap(vm.mem, {{h}}), "");
    Do("Release", {h});
  }
}

// Rank 7 passes in the test above, 8 is refused. The WS FULL cases are counts that are accepted
// but whose bytes do not fit: 16384 * 2 = 32768 and 10000 * 6 = 60000, both negative if taken as
// signed 16-bit words.
TEST_F(HeapTest, ArrayLimits) {
  struct Case { char type; uint8_t width; uint16_t rank, count, error; };
  const Case cases[] = {
      {'n', 2, 8, 1, kLimit},        {'n', 2, 0xFFFF, 1, kLimit},   {'n', 2, 1, 0xFFFF, kDomain},
      {'n', 2, 1, 16384, kWsFull},   {'c', 1, 1, 32767, kWsFull},   {'n', 6, 1, 10000, kWsFull},
  };
  for (const Case& c : cases) {
    ClearError();
    EXPECT_EQ(Get("AllocateArray", {uint16_t(c.type), c.width, c.rank, c.count}), 0) << c.rank << " " << c.count;
    EXPECT_EQ(Error(), c.error) << c.rank << " " << c.count;
  }
  EXPECT_EQ(FreeTotal(), 32734) << "nothing was allocated";
}

TEST_F(HeapTest, AxisLengthsAndVectors) {
  uint16_t m = New("AllocateArray", {'n', 2, 3, 24});
  vm.SetWord(Get("ArrayShape", {m}), 2);
  vm.SetWord(static_cast<uint16_t>(Get("ArrayShape", {m}) + 2), 3);
  vm.SetWord(static_cast<uint16_t>(Get("ArrayShape", {m}) + 4), 4);
  EXPECT_EQ(Get("LastAxis", {m}), 4);
  EXPECT_EQ(Get("SecondLastAxis", {m}), 3);
  uint16_t v = New("AllocateVector", {'c', 1, 9});
  EXPECT_EQ(Get("ArrayShape", {v}), Block(v) + 6);
  EXPECT_EQ(vm.Word(Get("ArrayShape", {v})), 9);
  EXPECT_EQ(Get("LastAxis", {v}), 9);
  // An axis the array lacks counts as 1, so a vector acts as a single row and a scalar as 1 by 1.
  EXPECT_EQ(Get("SecondLastAxis", {v}), 1);
  uint16_t s = New("IntegerScalar", {0xFFFE});
  EXPECT_EQ(Get("LastAxis", {s}), 1);
  EXPECT_EQ(Get("SecondLastAxis", {s}), 1);
  EXPECT_EQ(vm.Word(Get("ArrayData", {s})), 0xFFFE);
  EXPECT_EQ(Get("ArrayType", {s}), 'n');
}

TEST_F(HeapTest, CopiedListsShareTheirHandles) {
  uint16_t x = New("IntegerScalar", {5});
  uint16_t list = New("AllocateList", {2});
  Put(list, 1, x);
  Let(x);
  uint16_t copy = New("CopyList", {list});
  ASSERT_NE(copy, 0);
  EXPECT_EQ(At(copy, 1), x);
  EXPECT_EQ(Count(x), 2);
  EXPECT_EQ(vm.Byte(static_cast<uint16_t>(copy + 6)), 'l');
  Release(list);
  EXPECT_EQ(Count(x), 1);
}

TEST_F(HeapTest, TokenTextsCopyTheirTextAndOwnTheirValue) {
  // A text reference to bytes inside an array block (owner handle, offset, length).
  uint16_t owner = New("AllocateVector", {'c', 1, 10});
  const std::string text = "0123456789";
  for (int i = 0; i < 10; ++i) vm.mem[static_cast<uint16_t>(Block(owner) + 8 + i)] = text[i];
  const uint16_t ref = 0x0400;
  vm.SetWord(ref, owner);
  // The characters of a vector start 8 bytes into its block, after 6 of header and 2 of shape, so
  // this offset points at the digit 3. Owner and offset stay right even if the block moves.
  vm.SetWord(ref + 2, 8 + 3);
  vm.SetWord(ref + 4, 5);
  uint16_t num = Get("IntegerScalar", {345});
  uint16_t t = New("AllocateText", {num, ref});
  ASSERT_NE(t, 0);
  EXPECT_EQ(vm.Byte(static_cast<uint16_t>(t + 6)), 't');
  EXPECT_EQ(At(t, 0), num);
  EXPECT_EQ(At(t, 1), 5);
  auto bytes = vm.Bytes(static_cast<uint16_t>(Block(t) + 4), 5);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "34567");
  // A plain address, and a letter in word 0.
  vm.SetWord(ref, 0);
  // With a zero owner this word is an absolute address, which would go stale if a compaction moved
  // the block, so it is computed just before use.
  vm.SetWord(ref + 2, static_cast<uint16_t>(Block(owner) + 8));
  vm.SetWord(ref + 4, 1);
  uint16_t s = New("AllocateText", {'s', ref});
  EXPECT_EQ(At(s, 0), 's');
  EXPECT_EQ(Get("BlockSize", {s}), 6);
  EXPECT_EQ(vm.Byte(static_cast<uint16_t>(Block(s) + 4)), '0');
  Release(t);
  EXPECT_EQ(Count(num), 0) << "the constant went with its text";
}

TEST_F(HeapTest, SegmentedStacksGrowAndShrinkBySegments) {
  uint16_t s = New("AllocateStack", {3});
  ASSERT_NE(s, 0);
  EXPECT_EQ(vm.Byte(static_cast<uint16_t>(s + 6)), 'k');
  uint16_t first = At(s, 0);
  EXPECT_EQ(Get("BlockSize", {first}), 8);
  EXPECT_EQ(At(s, 1), 2);
  EXPECT_EQ(Get("StackTop", {s}), 0) << "empty";
  EXPECT_EQ(Get("StackPop", {s}), 0) << "empty";
  std::vector<uint16_t> items;
  // Ten items fill segments of 3 + 3 + 3 + 1. The stack takes over the reference to each item, so
  // the checker's sums come out right with the items absent from held.
  for (int i = 0; i < 10; ++i) {
    items.push_back(Get("IntegerScalar", {static_cast<uint16_t>(i)}));
    EXPECT_EQ(Get("StackPush", {s, items.back()}), 1);
    EXPECT_EQ(CheckHeap(vm.mem, {held}), "") << "after push " << i;
  }
  EXPECT_EQ(Get("StackCount", {s}), 10);
  EXPECT_NE(At(s, 0), first) << "a fourth segment is current";
  for (int n = 0; n < 10; ++n) EXPECT_EQ(Get("StackNth", {s, static_cast<uint16_t>(n)}), items[9 - n]) << n;
  EXPECT_EQ(Get("StackNth", {s, 10}), 0);
  EXPECT_EQ(Get("StackTop", {s}), items[9]);
  for (int i = 9; i >= 0; --i) {
    uint16_t top = Get("StackPop", {s});
    EXPECT_EQ(top, items[i]) << i;
    // A pop hands the stack's reference to the caller; without this entry the checker would find a
    // count it cannot account for.
    held.push_back(top);
    EXPECT_EQ(CheckHeap(vm.mem, {held}), "") << "after pop " << i;
  }
  EXPECT_EQ(At(s, 0), first) << "back to the first segment";
  EXPECT_EQ(Get("StackCount", {s}), 0);
  // Releasing a stack releases what it still holds, through every segment.
  for (int i = 0; i < 7; ++i) {
    Let(items[i]);
    Get("StackPush", {s, items[i]});
  }
  uint16_t free = FreeTotal();
  Release(s);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Count(items[i]), 0) << i;
  // Back come the 6-byte header, three segments of 8 (7 items take 3 + 3 + 1 places) and seven
  // scalars of 8, 86 bytes in all.
  EXPECT_EQ(FreeTotal(), free + 6 + 3 * 8 + 7 * 8);
}

TEST_F(FullHeapTest, PushWithoutRoomForASegmentReleasesTheItem) {
  uint16_t s = New("AllocateStack", {1});
  uint16_t x = Get("IntegerScalar", {1});
  uint16_t y = Get("IntegerScalar", {2});
  ASSERT_EQ(Get("StackPush", {s, x}), 1);
  // With one item per segment the first push filled the segment, and the second needs 4 bytes
  // where 2 are free. A failed push still consumes its item, so the caller must not release y
  // again.
  Fill(2, false);
  EXPECT_EQ(Get("StackPush", {s, y}), 0);
  EXPECT_EQ(Error(), kWsFull);
  EXPECT_EQ(Count(y), 0) << "released";
  EXPECT_EQ(Get("StackCount", {s}), 1);
}

TEST_F(FullHeapTest, PushWhoseNewSegmentCompactsTheHeapFindsTheStackAgain) {
  uint16_t x = Get("IntegerScalar", {1}), y = Get("IntegerScalar", {2});
  uint16_t s = New("AllocateStack", {1});
  ASSERT_EQ(Get("StackPush", {s, x}), 1);
  // Two 2-byte holes below the stack, apart: the next segment needs compaction.
  uint16_t a = Get("Allocate", {2});
  New("Allocate", {2});
  uint16_t c = Get("Allocate", {2});
  // With the rest filled, the two holes are the only free bytes, and the held block between them
  // keeps them from merging. The 4 bytes of a segment can come together only by compaction.
  Fill(0, false);
  Do("ReleaseBlock", {a});
  Do("ReleaseBlock", {c});
  uint16_t at = Block(s);
  // The compaction happens inside the push, so a header address read before the allocation would
  // be stale by the time y is stored.
  ASSERT_EQ(Get("StackPush", {s, y}), 1);
  EXPECT_NE(Block(s), at) << "the header moved";
  EXPECT_EQ(Get("StackCount", {s}), 2);
  EXPECT_EQ(Get("StackNth", {s, 0}), y);
  EXPECT_EQ(Get("StackNth", {s, 1}), x);
}

// The checker itself: each corruption of a sound heap is reported.
TEST_F(HeapTest, CheckerReportsEachKindOfFault) {
  check_at_end = false;
  uint16_t x = New("IntegerScalar", {3});
  uint16_t list = New("AllocateList", {2});
  uint16_t gone = Get("Allocate", {4});
  Do("ReleaseBlock", {gone});
  ASSERT_EQ(CheckHeap(vm.mem, {held}), "");
  struct Case { const char* what; uint16_t addr, word; const char* expect; };
  const Case cases[] = {
      {"count too high", uint16_t(x + 4), 2, "reference count"},
      {"free total off", 0x800A, uint16_t(FreeTotal() + 2), "free-byte total"},
      {"free block off its list", 0x800E, 0, "not on the free-block list"},
      {"blocks out of order", uint16_t(list + 2), 0xFFFC, "lies below"},
      {"dangling word", Block(list), gone, "free block"},
      {"bad word", Block(list), 0x1234, "neither an immediate"},
      {"lost descriptor", 0x8008, 0, "is lost"},
      {"array shape", uint16_t(Block(x) + 4), 2, "elements"},
      {"deferred list", 0x800C, x, "deferred"},
  };
  // One word is spoiled at a time and then put back, so that the next report tells of its own
  // fault and not of an earlier one. The table's addresses and free total were read while the heap
  // was sound.
  for (const Case& c : cases) {
    uint16_t old = vm.Word(c.addr);
    vm.SetWord(c.addr, c.word);
    std::string report = CheckHeap(vm.mem, {held});
    EXPECT_NE(report.find(c.expect), std::string::npos) << c.what << ": " << report;
    vm.SetWord(c.addr, old);
  }
  EXPECT_EQ(CheckHeap(vm.mem, {held}), "");
}

}  // namespace
}  // namespace qult::test
