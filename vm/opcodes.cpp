/*
 * Builds one table with a row for each of the 256 byte values and looks rows up by byte or by
 * mnemonic. The constructor first gives every byte a default row worked out from its value, then
 * the rows expanded from vm/opcodes.def replace those of the primitives. Both lookups return rows
 * of the same table, which is built on first use and lives until the program exits.
 */
#include "vm/opcodes.h"

#include <array>
#include <string_view>

namespace qult {
static_assert(kPrimitiveCount == 108, "the instruction table has 108 primitives");
namespace {

struct Table {
  std::array<OpInfo, 256> rows{};
  Table() {
    static const char* const kSkip[8] = {"skip1", "skip2", "skip3", "skip4",
                                         "skip5", "skip6", "skip7", "skip8"};
    static const char* const kZSkip[8] = {"zskip1", "zskip2", "zskip3", "zskip4",
                                          "zskip5", "zskip6", "zskip7", "zskip8"};
    for (int b = 0; b < 256; ++b) {
      OpInfo& r = rows[b];
      r.byte = static_cast<uint8_t>(b);
      r.primitive = false;
      if (b & 1) {
        r = {r.byte, "call", Operand::CALL, "R:( -- ip )", "call the routine at word >> 1", false};
      } else if (b >= 0xF0) {
        // Odd bytes were taken above, so halving the offset gives the index: 0xF6 gives 3, which
        // is zskip4.
        r = {r.byte, kZSkip[(b - 0xF0) / 2], Operand::ZSKIP, "( a -- )",
             "skip forward if a = 0", false};
      } else if (b >= 0xE0) {
        r = {r.byte, kSkip[(b - 0xE0) / 2], Operand::SKIP, "( -- )", "skip forward", false};
      } else {
        r = {r.byte, "nop", Operand::NONE, "( -- )", "no operation", false};
      }
    }
// Must follow the loop, whose defaults would otherwise overwrite the primitives.
#define OP(byte, ident, mnemonic, operand, effect, meaning) \
  rows[byte] = {byte, mnemonic, Operand::operand, effect, meaning, true};
#include "vm/opcodes.def"
#undef OP
  }
};

const Table& TheTable() {
  static const Table t;
  return t;
}

}  // namespace

const OpInfo& OpByByte(uint8_t byte) { return TheTable().rows[byte]; }

const OpInfo* FindOp(const std::string& mnemonic) {
  const Table& t = TheTable();
  for (const OpInfo& r : t.rows) {
    if (r.operand == Operand::CALL) continue;
    if (!r.primitive && r.operand == Operand::NONE) continue;  // unnamed no-ops
    if (std::string_view(r.mnemonic) == mnemonic) return &r;
  }
  return nullptr;
}

}  // namespace qult
