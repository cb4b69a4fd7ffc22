/*
 * Checks the helpers that describe programs: the opcode table, the disassembler and the symbol
 * map. The disassembler is given bytes in the fixture's memory and must return both the text and
 * the address of the next instruction. The symbol map is loaded from a temporary file or parsed
 * from a string, then asked by name and by address.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tests/vm/vm_fixture.h"
#include "vm/disasm.h"
#include "vm/symbol_map.h"

namespace qult::test {
namespace {

TEST(OpcodeTable, EveryByteHasARowAndMnemonicsRoundTrip) {
  for (int b = 0; b < 256; ++b) {
    const OpInfo& r = OpByByte(static_cast<uint8_t>(b));
    EXPECT_EQ(r.byte, b);
    // Only these rows must lead back from the mnemonic to the same byte. Calls cannot, since their
    // first byte is part of the target, and FindOp("call") is expected to find nothing.
    if (r.primitive || r.operand == Operand::SKIP || r.operand == Operand::ZSKIP) {
      const OpInfo* f = FindOp(r.mnemonic);
      ASSERT_NE(f, nullptr) << r.mnemonic;
      EXPECT_EQ(f->byte, b) << r.mnemonic;
    }
  }
  EXPECT_EQ(OpByByte(0x01).operand, Operand::CALL);
  EXPECT_EQ(FindOp("case")->operand, Operand::CASE);
  EXPECT_EQ(FindOp("zskip8")->byte, 0xFE);
  EXPECT_EQ(FindOp("call"), nullptr);
  EXPECT_EQ(FindOp("nosuch"), nullptr);
}

class DisasmTest : public VmTest {};

// Jumps are shown with their absolute target, counted from the end of the instruction: `next 0xF8`
// at 0x1000 ends at 0x1002 and goes back 8 to 0x0ffa.
TEST_F(DisasmTest, ShowsOperandsAndTargets) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
    int length;
  } cases[] = {
      {{O(add)}, "add", 1},
      {{0x01, 0x20}, "call 0x1000", 2},
      {{O(jz), 4}, "jz 0x1006", 2},
      {{O(next), 0xF8}, "next 0x0ffa", 2},
      {{O(jmpl), 0xFB, 0xFF}, "jmpl 0x0ffe", 3},
      {{O(litw), 0x34, 0x12}, "litw 0x1234", 3},
      {{O(litb), 13}, "litb 13", 2},
      {{O(get1), 0x34}, "get1 0x0134", 2},
      {{O(addr2), 0x10}, "addr2 0x0210", 2},
      {{O(case_), 4, 0x01, 0x40, 0x01, 0x42}, "case [0x2000 0x2100]", 6},
      {{0xE4}, "skip3 0x1004", 1},
      {{0xF0}, "zskip1 0x1002", 1},
      {{0xDA}, "nop", 1},
      {{O(host_fread)}, "host.fread", 1},
  };
  for (const Case& c : cases) {
    Put(kCode, c.bytes);
    uint16_t next = 0;
    EXPECT_EQ(DisassembleOne(mem, kCode, &next), c.text);
    EXPECT_EQ(next, kCode + c.length) << c.text;
  }
  // An instruction at the top of memory takes its operand from 0x0000.
  Put(0xFFFF, {O(litw)});
  Put(0x0000, {0x34, 0x12});
  uint16_t next = 0;
  EXPECT_EQ(DisassembleOne(mem, 0xFFFF, &next), "litw 0x1234");
  EXPECT_EQ(next, 0x0002);
}

TEST(SymbolMapTest, LoadsFindsAndLocates) {
  std::string path = ::testing::TempDir() + "vm_symbols.map";
  {
    // The enclosing block closes the stream, so the text is written out before Load reads it.
    std::ofstream out(path);
    out << "# addr size kind name where\n"
           "0x10a8 16 code Start session.qa:3\n"
           "0x10b8 8 code Next session.qa:10\n"
           "0x10b0 2 data Inner session.qa:5\n"
           "\n"
           "0x0134 2 var1 Flag layout.qa:7\n"
           "0x2000 0 const Zero layout.qa:9\n";
  }
  SymbolMap map;
  ASSERT_TRUE(map.Load(path)) << map.error();
  std::remove(path.c_str());
  ASSERT_NE(map.Find("Flag"), nullptr);
  EXPECT_EQ(map.Find("Flag")->addr, 0x0134);
  EXPECT_EQ(map.Find("Flag")->where, "layout.qa:7");
  EXPECT_EQ(map.Find("Start")->size, 16u);
  EXPECT_EQ(map.Find("nosuch"), nullptr);

  // The innermost symbol wins: Inner covers 0x10b0 and 0x10b1 inside Start, and 0x10b2 belongs to
  // Start again. The end is exclusive, so 0x10c0 is outside Next. 0x0134 gives nothing although
  // Flag lies there, as its kind is var1.
  struct Case {
    uint16_t addr;
    const char* name;
  } cases[] = {{0x10a8, "Start"}, {0x10af, "Start"}, {0x10b0, "Inner"}, {0x10b2, "Start"},
               {0x10b8, "Next"},  {0x10bf, "Next"},  {0x10c0, nullptr},  {0x0134, nullptr},
               {0x10a7, nullptr}};
  for (const Case& c : cases) {
    const Symbol* s = map.Containing(c.addr);
    if (c.name) {
      ASSERT_NE(s, nullptr) << std::hex << c.addr;
      EXPECT_EQ(s->name, c.name) << std::hex << c.addr;
    } else {
      EXPECT_EQ(s, nullptr) << std::hex << c.addr;
    }
  }
}

TEST(SymbolMapTest, RejectsBadLinesAndMissingFiles) {
  SymbolMap map;
  EXPECT_FALSE(map.Load(::testing::TempDir() + "no_such_file.map"));
  EXPECT_NE(map.error().find("no_such_file.map"), std::string::npos);
  // In turn: an address above 16 bits, a bad hex digit, a negative size, an unknown kind, a
  // missing field and an extra one.
  for (const char* bad : {"0x10000 4 code X a:1", "0x10zz 4 code X a:1", "0x1000 -4 code X a:1",
                          "0x1000 4 cod X a:1", "0x1000 4 code", "0x1000 4 code X a:1 extra"}) {
    EXPECT_FALSE(map.Parse(std::string("0x0100 2 var Ok a:1\n") + bad + "\n", "m")) << bad;
    EXPECT_EQ(map.error(), "m:2: expected ADDR SIZE KIND NAME FILE:LINE") << bad;
    // A failed parse must not leave even the valid first line in the map.
    EXPECT_EQ(map.Find("Ok"), nullptr);
  }
}

}  // namespace
}  // namespace qult::test
