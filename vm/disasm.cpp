/*
 * Turns one instruction into text: the opcode byte selects the mnemonic and operand kind, and that
 * kind decides how the bytes after it are read. Relative targets count from the address just past
 * the operand.
 */
#include "vm/disasm.h"

#include <cstdio>

#include "vm/opcodes.h"

namespace qult {
namespace {

std::string Hex(uint16_t w) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04x", w);
  return buf;
}

uint16_t Add(uint16_t a, int k) { return static_cast<uint16_t>(a + k); }

}  // namespace

std::string DisassembleOne(const VmMemory& mem, uint16_t addr, uint16_t* next) {
  const uint8_t byte = mem[addr];
  const OpInfo& info = OpByByte(byte);
  std::string text = info.mnemonic;
  auto arg = [&text](const std::string& a) {
    text += ' ';
    text += a;
  };
  uint16_t end = Add(addr, 1 + OperandBytes(info.operand));
  const uint8_t b = mem[Add(addr, 1)];
  switch (info.operand) {
    case Operand::NONE:
      break;
    case Operand::CALL:
      // The opcode byte is the low half of the call word, hence the read at addr itself: bytes 01
      // 20 form 0x2001, giving 0x1000.
      arg(Hex(static_cast<uint16_t>(mem.Word(addr) >> 1)));
      break;
    case Operand::U8D:
      arg(Hex(Add(end, b)));
      break;
    case Operand::NEXTD:
      // Always backward: b = 0xFE gives end - 2.
      arg(Hex(Add(end, b - 256)));
      break;
    case Operand::S16D:
      // Needs no sign extension, since the sum is cut to 16 bits: 0xFFFC lands 4 bytes before end.
      arg(Hex(Add(end, mem.Word(Add(addr, 1)))));
      break;
    case Operand::U16W:
      arg(Hex(mem.Word(Add(addr, 1))));
      break;
    case Operand::U8B:
      switch (static_cast<Op>(byte)) {
        case Op::addr1: case Op::get1: case Op::cget1: case Op::put1: case Op::cput1:
        case Op::dupput1:
          arg(Hex(static_cast<uint16_t>(0x100 + b)));
          break;
        case Op::addr2: case Op::get2:
          arg(Hex(static_cast<uint16_t>(0x200 + b)));
          break;
        default:
          arg(std::to_string(b));
      }
      break;
    case Operand::CASE: {
      text += " [";
      // b counts bytes, so b = 5 lists two targets, then " +1 byte".
      for (int i = 0; i + 1 < b; i += 2) {
        if (i) text += " ";
        text += Hex(static_cast<uint16_t>(mem.Word(Add(addr, 2 + i)) >> 1));
      }
      if (b & 1) text += b > 1 ? " +1 byte" : "+1 byte";
      text += "]";
      end = Add(end, b);
      break;
    }
    case Operand::SKIP:
    case Operand::ZSKIP:
      arg(Hex(Add(end, mem.Word(ShortSkipEntry(byte)))));
      break;
  }
  if (next) *next = end;
  return text;
}

}  // namespace qult
