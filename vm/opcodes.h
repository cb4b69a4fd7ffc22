// The instruction set as C++ data, generated from vm/opcodes.def: an enum of the
// opcode bytes and one descriptive row per byte value, for the machine, the
// disassembler and the assembler.
#pragma once
#include <cstdint>
#include <string>

namespace qult {

// Opcode bytes of the 108 primitive instructions: Op::add == 0x02, Op::for_ == 0xAE ...
enum class Op : uint8_t {
#define OP(byte, ident, mnemonic, operand, effect, meaning) ident = byte,
#include "vm/opcodes.def"
#undef OP
};

// What follows the opcode byte.
//   NONE   nothing
//   U8D    one byte: forward displacement from the end of the instruction
//   NEXTD  one byte d: jumps back to end + d - 256
//   S16D   little-endian word: signed displacement from the end of the instruction
//   U8B    one byte operand
//   U16W   little-endian word operand
//   CASE   byte count n, then n bytes holding n/2 call words
// Kinds of the bytes outside the primitive table:
//   CALL   odd byte: it and the next byte form the call word (target = word >> 1)
//   SKIP   0xE0-0xEE: skip forward 1-8 bytes (distance from the short-branch table)
//   ZSKIP  0xF0-0xFE: pop; skip forward 1-8 bytes if the word was zero
enum class Operand : uint8_t { NONE, U8D, NEXTD, S16D, U8B, U16W, CASE, CALL, SKIP, ZSKIP };

struct OpInfo {
  uint8_t byte;
  const char* mnemonic;  // "add", "host.key"; "call" for odd bytes; "skip1".."skip8",
                         // "zskip1".."zskip8" for the short skips; "nop" for 0xD8-0xDE
  Operand operand;
  const char* effect;    // stack effect, top on the right
  const char* meaning;   // one line
  bool primitive;        // true for the 108 rows of the instruction table
};

// Every byte value has a row: the primitive, the call handler, a no-op or a short skip.
const OpInfo& OpByByte(uint8_t byte);

// The row of a mnemonic: any primitive ("add", "host.fread"), or "skip1".."skip8",
// "zskip1".."zskip8". "call" and the unnamed no-ops 0xD8-0xDE are not found; null
// when the name is unknown.
const OpInfo* FindOp(const std::string& mnemonic);

// Bytes the operand takes after the opcode byte; CASE counts only its length byte
// (the table that follows holds that many more bytes), CALL counts its second byte.
constexpr int OperandBytes(Operand k) {
  switch (k) {
    case Operand::U8D: case Operand::NEXTD: case Operand::U8B:
    case Operand::CASE: case Operand::CALL:
      return 1;
    case Operand::S16D: case Operand::U16W:
      return 2;
    default:
      return 0;
  }
}

// Where the short skips 0xE0, 0xE2, ..., 0xFE find their distance: the word at
// 0x7BD0 + 2 * opcode, so 0xE0 reads 0x7D90, 0xE2 0x7D94, ..., 0xFE 0x7DCC (one word every
// four bytes of the short-branch table). The image puts 1..8 there twice, so 0xE0 + 2(k-1)
// skips k bytes and 0xF0 + 2(k-1) skips k bytes when the popped word is zero.
constexpr uint16_t ShortSkipEntry(uint8_t op) {
  return static_cast<uint16_t>(0x7BD0 + 2 * op);
}

// The short skips of k bytes, 1 to 8: always, and when the popped word is zero.
constexpr uint8_t SkipOp(int k) { return static_cast<uint8_t>(0xE0 + 2 * (k - 1)); }
constexpr uint8_t ZSkipOp(int k) { return static_cast<uint8_t>(0xF0 + 2 * (k - 1)); }

// The call word that calls the routine at target (below 0x8000): 2 * target + 1.
constexpr uint16_t CallWord(uint16_t target) { return static_cast<uint16_t>(target * 2 + 1); }

// Number of primitive instructions in the table.
inline constexpr int kPrimitiveCount = 0
#define OP(byte, ident, mnemonic, operand, effect, meaning) +1
#include "vm/opcodes.def"
#undef OP
    ;

}  // namespace qult
