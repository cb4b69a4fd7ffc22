// qasm: the assembler that turns the interpreter's sources into the 64 KB image.
//
// The notation is described in image/NOTATION.md. The assembler works in parts, each a
// pass over one Program:
//   reader.cpp    the sources into tokens, declarations and routine bodies (ParseFile)
//   compiler.cpp  a routine body into nodes: control flow, literals, names (Compile);
//                 the stack-effect check (CheckStack)
//   peephole.cpp  literal selection and the fused instructions (Peephole, fusions.h)
//   share.cpp     repeated straight-line sequences turned into routines (ShareSequences)
//   encoder.cpp   nodes into bytes with the shortest branches (Assemble), data blocks
//                 into bytes (BuildData)
//   linker.cpp    what is left out, variables and locals allocated, code and data
//                 placed, references resolved, the start word (LeaveOutUnreached,
//                 AllocateVars, AllocateLocals, Link)
//   report.cpp    the image, the symbol map, the C++ source and the size report
//   main.cpp      the command line and the order of the passes
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vm/opcodes.h"
#include "vm/vm_memory.h"

namespace qasm {

// ---- the instructions (vm/opcodes.def) ----

// The byte of a primitive instruction's mnemonic, -1 for none.
int OpByte(const std::string& mnemonic);
// The row of a primitive instruction's byte.
const qult::OpInfo& OpOf(int byte);
inline int OperandSize(qult::Operand k) { return qult::OperandBytes(k); }

// ---- diagnostics ----

struct Loc {
  std::string file;
  int line = 0;
};
std::string Where(const Loc& l);
void Error(const Loc& l, const std::string& msg);
void Warning(const Loc& l, const std::string& msg);
int ErrorCount();

// ---- tokens ----

struct Token {
  std::string text;
  bool is_string = false;  // "..." (text holds the raw UTF-8 contents)
  Loc loc;
  std::string comment;     // for a "(" marker: the comment's text
};

// ---- the intermediate form of a routine body ----

enum class NK {
  Op,      // a primitive with optional operand (value)
  Lit,     // a literal, lowered to the shortest push
  Call,    // call a routine (sym)
  Addr,    // litw with the address of a symbol (sym)
  Label,   // a branch target (label)
  Jump,    // a branch (jk, label)
  For,     // loop start: jumps to the label of its next
  Next,    // loop end: jumps back to the label of its body
  Case,    // indexed call through a table of routines (targets)
};
enum class JK { Always, IfZero, IfNonZero, IfZeroKeep, IfNonZeroKeep, Lit1Always };

struct Node {
  explicit Node(NK k) : kind(k) {}
  NK kind;
  int op = -1;        // opcode byte for Op
  long value = 0;     // operand or literal
  std::string sym;
  int label = -1;
  JK jk = JK::Always;
  std::vector<std::string> targets;
  Loc loc;
  int form = 0;       // chosen branch form (grows during relaxation)
  int local = -1;     // for page-1 operands: offset in the routine's local frame
};

Node MakeOp(const std::string& m, Loc loc, long v = 0);
inline bool IsOp(const Node& n, const char* m) { return n.kind == NK::Op && n.op == OpByte(m); }
inline bool IsLit(const Node& n) { return n.kind == NK::Lit; }
inline bool IsLit(const Node& n, long v) { return n.kind == NK::Lit && (n.value & 0xFFFF) == (v & 0xFFFF); }
inline bool IsCondJump(const Node& n) {
  return n.kind == NK::Jump && (n.jk == JK::IfZero || n.jk == JK::IfNonZero);
}

// ---- the program ----

enum class Kind { Routine, Data, Var1, Var2, Ram, Const };
const char* KindName(Kind k);

struct Reloc {
  size_t offset;
  std::string sym;
  bool call;  // call word 2T+1, else the plain address
  Loc loc;
};

struct Routine {
  std::string name;
  Loc loc;
  std::vector<Token> body;
  std::vector<Node>* ir = nullptr;
  std::vector<uint8_t> bytes;
  std::vector<Reloc> relocs;
  // Routine-local page-1 variables: name -> (offset in the frame, size).
  std::map<std::string, std::pair<int, int>> locals;
  int frame = 0;       // bytes of locals
  int frame_base = -1; // page-1 offset of the first local, set by the overlay allocation
  bool address_taken = false;
  int eff_in = -1, eff_out = -1;  // declared stack effect, -1 when it is not a plain count
};

struct DataBlock {
  std::string name;
  Loc loc;
  std::vector<Token> body;
  std::vector<uint8_t> bytes;
  std::vector<Reloc> relocs;
  std::vector<std::pair<size_t, std::pair<int, Loc>>> expects;  // offset, address
};

struct Symbol {
  Symbol() = default;
  Symbol(Kind k, std::string n, Loc l) : kind(k), name(std::move(n)), loc(std::move(l)) {}
  Kind kind = Kind::Const;
  std::string name;
  Loc loc;
  int value = -1;    // address, or constant value
  int size = 0;
  bool fixed = false;
  int routine = -1;  // index into routines
  int data = -1;     // index into data blocks
  std::string file;  // source file, for the size report
};

// An enumeration's entries in order: each a constant and, for a dispatch table, its routine.
struct EnumRow {
  std::string name;
  std::string routine;        // empty when the entry has none
  Loc loc;
  std::optional<Token> text;  // a text in double quotes, for data blocks
  std::vector<Token> cells;   // in an enumeration with columns: one word per column
};
struct Enumeration {
  std::vector<std::string> columns;  // empty for rows of a constant, a routine and a text
  std::vector<EnumRow> rows;
};

// A variable waiting for its address.
struct PendingVar {
  Kind kind;
  std::string name;
  int size;
  Loc loc;
};

// A stretch of the image taken by a data block, a routine or the start word.
struct Placed {
  int start, end;
  std::string name;
};

// The image's regions.
inline constexpr int kCodeStart = qult::kCodeStart;  // code and tables, up to kCodeEnd
inline constexpr int kCodeEnd = qult::kCodeEnd;
inline constexpr int kStartWordAddr = qult::kStartWord;
inline constexpr int kPage1 = 0x100, kPage2 = 0x200;
inline constexpr int kLastingPage1 = 0x1F6;              // page-1 bytes from here live on
inline constexpr int kPage2Free = 0x2EB;                 // page-2 variables end below here
inline constexpr int kRamStart = 0x03EB, kRamEnd = 0x07FE;  // free memory for `ram`

struct Program {
  std::map<std::string, Symbol> syms;
  std::vector<Routine> routines;
  std::vector<DataBlock> data;
  std::vector<std::string> files;
  std::optional<std::pair<std::string, Loc>> start;
  std::vector<Token> hot;   // roots of the hot paths (the `hot` directive)
  std::vector<Token> keep;  // routines kept though nothing reaches them (`keep`)
  std::vector<std::pair<Token, Token>> expects;  // constants and the values code relies on
  std::map<std::string, Enumeration> enums;
  std::vector<std::pair<int, int>> fixed1, fixed2, fixedram;  // taken [start, end)
  std::vector<PendingVar> pending_vars;
  std::deque<std::vector<Node>> irs;     // the routines' nodes, shared ones included
  std::vector<std::string> left_out;     // routines nothing reaches, not in the image
  int locals_top = kPage1;
  std::vector<Placed> placed;
  std::vector<uint8_t> image;
};

// ---- the passes ----

// reader.cpp
void ParseFile(Program& p, const std::string& path);
void CheckExpectedValues(const Program& p);  // after every file: the `expect NAME VALUE` lines
std::optional<long> ParseNumber(const std::string& t);
std::optional<long> ParseChar(const Token& t);
std::optional<long> ValueOf(const Program& p, const Token& t);  // number, character, constant
bool Codes(const Token& t, std::vector<uint8_t>* out);          // a text's internal codes
bool EncodeReal(const Token& t, std::vector<uint8_t>* out);
bool ColumnCells(const Program& p, const std::string& word, std::vector<Token>* out);
int VarSize(const Program& p, const Token& t);
bool ParseEffect(const std::string& comment, int* in, int* out);

// compiler.cpp
std::vector<Node> Compile(Program& p, Routine& r);
void CheckStack(const Program& p, const Routine& r);

// peephole.cpp
void Peephole(std::vector<Node>& v);

// share.cpp
inline constexpr const char* kSharedFile = "(shared sequences)";
void ShareSequences(Program& p);

// encoder.cpp
int NodeSize(const Node& n);  // bytes, in the branch form chosen so far
void Emit16(std::vector<uint8_t>& b, long w);
void Assemble(Routine& r);
void BuildData(const Program& p, DataBlock& d);

// linker.cpp
void LeaveOutUnreached(Program& p);
void AllocateVars(Program& p);
void AllocateLocals(Program& p);
bool Link(Program& p, const std::string& first_input);

// report.cpp
bool WriteImage(const Program& p, const std::string& path);
bool WriteMap(const Program& p, const std::string& path);
bool WriteSource(const Program& p, const std::string& path);
void PrintReport(const Program& p);

}  // namespace qasm
