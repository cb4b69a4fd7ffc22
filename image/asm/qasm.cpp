// qasm: the assembler that turns the interpreter's sources into the 64 KB image.
//
// The notation is described in image/NOTATION.md. In short: Forth-like definitions
// `: name ( before -- after ) ... ;` called by name, structured control flow with the
// shortest branch encoding chosen here, literal and fused-instruction selection, named
// variables in page 1, page 2 and free RAM, data blocks at fixed or floating addresses,
// texts in APL characters and decimal-real constants.
//
// Outputs: the image (raw 64 KB), a symbol map, a C++ source holding the image, and a
// size report on standard output.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <unordered_map>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/charset.h"
#include "host/display_modes.h"

namespace {

// ---------------------------------------------------------------------------
// The instruction table.

enum class Operand { NONE, U8D, NEXTD, S16D, U8B, U16W, CASE };

struct OpDef {
  int byte;
  const char* mnemonic;
  Operand operand;
};

const std::pair<int, const char*> kOpEffects[] = {
#define OP(byte, ident, mnemonic, operand, effect, meaning) {byte, effect},
#include "vm/opcodes.def"
#undef OP
};

const OpDef kOps[] = {
#define OP(byte, ident, mnemonic, operand, effect, meaning) {byte, mnemonic, Operand::operand},
#include "vm/opcodes.def"
#undef OP
};

int OpByte(const std::string& m) {
  for (const auto& op : kOps)
    if (m == op.mnemonic) return op.byte;
  return -1;
}
const OpDef* OpOf(int byte) {
  for (const auto& op : kOps)
    if (op.byte == byte) return &op;
  return nullptr;
}
int OperandSize(Operand k) {
  switch (k) {
    case Operand::NONE: return 0;
    case Operand::U8D: case Operand::NEXTD: case Operand::U8B: return 1;
    case Operand::S16D: case Operand::U16W: return 2;
    case Operand::CASE: return 1;
  }
  return 0;
}

// Familiar spellings accepted for instructions.
const std::map<std::string, std::string> kAliases = {
    {"+", "add"},   {"-", "sub"},    {"@", "fetch"},  {"!", "store"},  {"c@", "cfetch"},
    {"c!", "cstore"}, {"=", "eq"},   {"<>", "ne"},    {"<", "lt"},     {">", "gt"},
    {"0=", "zeq"},  {"0<", "zlt"},   {"0>", "zgt"},   {"1+", "inc"},   {"1-", "dec"},
    {"2+", "inc2"}, {"2-", "dec2"},  {"2*", "shl1"},  {"2/", "sar1"},  {">r", "tor"},
    {"negate", "neg"}, {"invert", "not"}, {"2dup", "dup2"}, {"2drop", "drop2"},
    {"-rot", "mrot"}, {"2@", "fetch2"}, {"exit", "ret"}, {"0<>", "bool"},
};

// ---------------------------------------------------------------------------
// Diagnostics.

struct Loc {
  std::string file;
  int line = 0;
};
std::string Where(const Loc& l) { return l.file + ":" + std::to_string(l.line); }

int g_errors = 0;
int g_warnings = 0;
void Error(const Loc& l, const std::string& msg) {
  std::fprintf(stderr, "%s: %s\n", Where(l).c_str(), msg.c_str());
  ++g_errors;
}

// ---------------------------------------------------------------------------
// Tokens.

struct Token {
  std::string text;
  bool is_string = false;  // "..." (text holds the raw UTF-8 contents)
  Loc loc;
  std::string comment;     // for a "(" marker: the comment's text
};

std::vector<Token> Tokenize(const std::string& file, const std::string& src) {
  std::vector<Token> out;
  size_t i = 0;
  int line = 1;
  auto at_space = [&](size_t k) { return k >= src.size() || src[k] == ' ' || src[k] == '\t' || src[k] == '\n' || src[k] == '\r'; };
  while (i < src.size()) {
    char c = src[i];
    if (c == '\n') { ++line; ++i; continue; }
    if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
    Loc loc{file, line};
    if (c == '\\' && at_space(i + 1)) {  // comment to end of line
      while (i < src.size() && src[i] != '\n') ++i;
      continue;
    }
    if (c == '(' && at_space(i + 1)) {  // comment to the matching ')'
      int depth = 0;
      size_t from = i;
      while (i < src.size()) {
        if (src[i] == '\n') ++line;
        if (src[i] == '(') ++depth;
        if (src[i] == ')' && --depth == 0) { ++i; break; }
        ++i;
      }
      out.push_back({"(", false, loc, src.substr(from, i - from)});  // kept: definitions need their effect
      continue;
    }
    if (c == '"') {
      std::string s;
      ++i;
      while (i < src.size() && src[i] != '"') {
        if (src[i] == '\\' && i + 1 < src.size()) {
          ++i;
          s += src[i] == 'n' ? '\n' : src[i];
        } else {
          if (src[i] == '\n') ++line;
          s += src[i];
        }
        ++i;
      }
      if (i >= src.size()) Error(loc, "unterminated text");
      ++i;
      out.push_back({s, true, loc, {}});
      continue;
    }
    size_t j = i;
    // A character literal 'x' may hold a blank or a multi-byte character.
    if (c == '\'') {
      size_t k = i + 1;
      if (k < src.size()) {
        unsigned char b = static_cast<unsigned char>(src[k]);
        size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (k + len < src.size() && src[k + len] == '\'') {
          out.push_back({src.substr(i, len + 2), false, loc, {}});
          i = k + len + 1;
          continue;
        }
      }
    }
    while (!at_space(j)) ++j;
    out.push_back({src.substr(i, j - i), false, loc, {}});
    i = j;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Text in APL characters.

bool Codes(const Token& t, std::vector<uint8_t>* out) {
  size_t bad = 0;
  if (!qult::charset::CodesFromUtf8(t.text, out, &bad)) {
    Error(t.loc, "character with no internal code in text at byte " + std::to_string(bad));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Symbols.

enum class Kind { Routine, Data, Var1, Var2, Ram, Const };
const char* KindName(Kind k) {
  switch (k) {
    case Kind::Routine: return "code";
    case Kind::Data: return "data";
    case Kind::Var1: return "var1";
    case Kind::Var2: return "var2";
    case Kind::Ram: return "var";
    case Kind::Const: return "const";
  }
  return "?";
}

struct Node;

struct Routine {
  std::string name;
  Loc loc;
  std::vector<Token> body;
  std::vector<Node>* ir = nullptr;
  std::vector<uint8_t> bytes;
  struct Reloc {
    size_t offset;
    std::string sym;
    bool call;  // call word 2T+1, else the plain address
    Loc loc;
  };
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
  std::vector<Routine::Reloc> relocs;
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

std::map<std::string, Symbol> g_syms;
std::vector<Routine> g_routines;
std::vector<DataBlock> g_data;
std::vector<std::string> g_files;
std::optional<std::pair<std::string, Loc>> g_start;
std::map<std::pair<size_t, size_t>, std::string> cut_names;  // (routine, start) -> shared routine
int g_locals_top = 0x100;
std::vector<std::string> g_unreached;  // routines the entry routine never reaches
std::vector<Token> g_hot;               // roots of the hot paths (the `hot` directive)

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
std::map<std::string, Enumeration> g_enums;

// The cells of column `Name.column` of an enumeration, in row order, leaving out the
// cells written `-`; false when the word names no column.
bool ColumnCells(const std::string& word, std::vector<Token>* out) {
  size_t dot = word.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  auto en = g_enums.find(word.substr(0, dot));
  if (en == g_enums.end()) return false;
  const auto& cols = en->second.columns;
  auto c = std::find(cols.begin(), cols.end(), word.substr(dot + 1));
  if (c == cols.end()) return false;
  size_t k = static_cast<size_t>(c - cols.begin());
  out->clear();
  for (const EnumRow& row : en->second.rows)
    if (row.cells[k].text != "-") out->push_back(row.cells[k]);
  return true;
}

bool Define(Symbol s) {
  auto [it, fresh] = g_syms.emplace(s.name, s);
  if (!fresh) {
    Error(s.loc, "'" + s.name + "' already defined at " + Where(it->second.loc));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Numbers.

std::optional<long> ParseNumber(const std::string& t) {
  if (t.empty()) return std::nullopt;
  size_t i = 0;
  bool neg = false;
  if (t[0] == '-') { neg = true; i = 1; }
  if (i >= t.size()) return std::nullopt;
  long v = 0;
  if (t.size() > i + 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    for (size_t k = i + 2; k < t.size(); ++k) {
      char c = t[k];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + d;
      if (v > 0xFFFFFF) return std::nullopt;
    }
  } else {
    for (size_t k = i; k < t.size(); ++k) {
      if (t[k] < '0' || t[k] > '9') return std::nullopt;
      v = v * 10 + (t[k] - '0');
      if (v > 0xFFFFFF) return std::nullopt;
    }
  }
  return neg ? -v : v;
}

// A character literal 'x': the internal code of x.
std::optional<long> ParseChar(const Token& t) {
  if (t.is_string || t.text.size() < 3 || t.text.front() != '\'' || t.text.back() != '\'') return std::nullopt;
  std::vector<uint8_t> codes;
  size_t bad;
  if (!qult::charset::CodesFromUtf8(t.text.substr(1, t.text.size() - 2), &codes, &bad) || codes.size() != 1)
    return std::nullopt;
  return codes[0];
}

// The value of a number, character or constant token.
std::optional<long> ValueOf(const Token& t) {
  if (t.is_string) return std::nullopt;
  if (auto n = ParseNumber(t.text)) return n;
  if (auto c = ParseChar(t)) return c;
  auto it = g_syms.find(t.text);
  if (it != g_syms.end() && it->second.kind == Kind::Const) return it->second.value;
  return std::nullopt;
}

// A decimal real written as a decimal number (digits, optional point, optional E and
// exponent, optional leading minus): six bytes, sign and excess-64 exponent, then ten
// packed digits.
bool EncodeReal(const Token& t, std::vector<uint8_t>* out) {
  std::string s = t.text;
  bool neg = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-')) { neg = true; ++i; }
  std::string digits;
  int point = -1;
  int exp = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') digits += c;
    else if (c == '.' && point < 0) point = static_cast<int>(digits.size());
    else if (c == 'E' || c == 'e') {
      auto e = ParseNumber(s.substr(i + 1));
      if (!e) { Error(t.loc, "bad exponent in real '" + s + "'"); return false; }
      exp = static_cast<int>(*e);
      break;
    } else { Error(t.loc, "bad real '" + s + "'"); return false; }
  }
  if (digits.empty()) { Error(t.loc, "bad real '" + s + "'"); return false; }
  if (point < 0) point = static_cast<int>(digits.size());
  // value = 0.digits * 10^(point + exp); strip leading zeros
  size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  if (lead == digits.size()) { out->insert(out->end(), 6, 0); return true; }
  int e = point - static_cast<int>(lead) + exp;
  digits = digits.substr(lead);
  if (digits.size() > 10) {
    for (size_t k = 10; k < digits.size(); ++k)
      if (digits[k] != '0') { Error(t.loc, "real '" + s + "' has more than ten digits"); return false; }
    digits.resize(10);
  }
  while (digits.size() < 10) digits += '0';
  int ebyte = e + 64;
  if (ebyte < 1 || ebyte > 127) { Error(t.loc, "real '" + s + "' out of range"); return false; }
  out->push_back(static_cast<uint8_t>(ebyte | (neg ? 0x80 : 0)));
  for (int k = 0; k < 10; k += 2) out->push_back(static_cast<uint8_t>((digits[k] - '0') << 4 | (digits[k + 1] - '0')));
  return true;
}

// ---------------------------------------------------------------------------
// The intermediate form of a routine body.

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

Node MakeOp(const std::string& m, Loc loc, long v = 0) {
  Node n(NK::Op);
  n.op = OpByte(m);
  n.value = v;
  n.loc = loc;
  return n;
}
bool IsOp(const Node& n, const char* m) { return n.kind == NK::Op && n.op == OpByte(m); }
bool IsLit(const Node& n) { return n.kind == NK::Lit; }
bool IsLit(const Node& n, long v) { return n.kind == NK::Lit && (n.value & 0xFFFF) == (v & 0xFFFF); }
bool IsCondJump(const Node& n) {
  return n.kind == NK::Jump && (n.jk == JK::IfZero || n.jk == JK::IfNonZero);
}

// ---------------------------------------------------------------------------
// Compiling a body into nodes.

int VarSize(const Token& t);
bool ParseEffect(const std::string& comment, int* in, int* out);
constexpr int kCodeStartAddr = 0x0800;

struct Compiler {
  Routine& r;
  std::vector<Node> out;
  int labels = 0;
  struct Ctl {
    std::string what;  // if else begin while for
    int a = -1, b = -1;
    Loc loc;
  };
  std::vector<Ctl> ctl;

  explicit Compiler(Routine& rt) : r(rt) {}

  int NewLabel() { return labels++; }
  void Label(int l, Loc loc) { Node n(NK::Label); n.label = l; n.loc = loc; out.push_back(n); }
  void Jump(JK k, int l, Loc loc) { Node n(NK::Jump); n.jk = k; n.label = l; n.loc = loc; out.push_back(n); }

  int ForDepth() const {
    int d = 0;
    for (auto& c : ctl) d += c.what == "for";
    return d;
  }

  void Word(const std::vector<Token>& toks, size_t& i) {
    const Token& t = toks[i];
    const std::string& w = t.text;
    Loc loc = t.loc;
    if (t.is_string) { Error(loc, "a text cannot stand in code; put it in a data block"); return; }
    if (w == "(") return;
    if (w == "if") {
      Ctl c{"if", NewLabel(), -1, loc};
      Jump(JK::IfZero, c.a, loc);
      ctl.push_back(c);
      return;
    }
    if (w == "else") {
      if (ctl.empty() || ctl.back().what != "if") { Error(loc, "else without if"); return; }
      int end = NewLabel();
      Jump(JK::Always, end, loc);
      Label(ctl.back().a, loc);
      ctl.back().what = "else";
      ctl.back().a = end;
      return;
    }
    if (w == "then") {
      if (ctl.empty() || (ctl.back().what != "if" && ctl.back().what != "else")) { Error(loc, "then without if"); return; }
      Label(ctl.back().a, loc);
      ctl.pop_back();
      return;
    }
    if (w == "begin") {
      Ctl c{"begin", NewLabel(), -1, loc};
      Label(c.a, loc);
      ctl.push_back(c);
      return;
    }
    if (w == "while") {
      if (ctl.empty() || ctl.back().what != "begin") { Error(loc, "while without begin"); return; }
      if (ctl.back().b < 0) ctl.back().b = NewLabel();
      Jump(JK::IfZero, ctl.back().b, loc);
      return;
    }
    if (w == "until" || w == "again" || w == "repeat") {
      if (ctl.empty() || ctl.back().what != "begin") { Error(loc, w + " without begin"); return; }
      Jump(w == "until" ? JK::IfZero : JK::Always, ctl.back().a, loc);
      if (ctl.back().b >= 0) Label(ctl.back().b, loc);
      ctl.pop_back();
      return;
    }
    if (w == "for") {
      Ctl c{"for", NewLabel(), NewLabel(), loc};  // a: the next, b: after the loop
      Node n(NK::For); n.label = c.a; n.loc = loc;
      out.push_back(n);
      int body = NewLabel();
      Label(body, loc);
      ctl.push_back(c);
      bodies.push_back(body);
      return;
    }
    if (w == "next") {
      if (ctl.empty() || ctl.back().what != "for") { Error(loc, "next without for"); return; }
      Label(ctl.back().a, loc);
      Node n(NK::Next); n.label = bodies.back(); n.loc = loc;
      out.push_back(n);
      Label(ctl.back().b, loc);
      bodies.pop_back();
      ctl.pop_back();
      return;
    }
    if (w == "break") {  // leave the innermost for loop
      for (auto it = ctl.rbegin(); it != ctl.rend(); ++it)
        if (it->what == "for") {
          out.push_back(MakeOp("rdrop", loc));
          Jump(JK::Always, it->b, loc);
          return;
        }
      Error(loc, "break outside a for loop");
      return;
    }
    if (w == "case[") {
      Node n(NK::Case); n.loc = loc;
      ++i;
      while (i < toks.size() && toks[i].text != "]") {
        const Token& tg = toks[i++];
        if (tg.text == "(") continue;
        if (std::vector<Token> cells; ColumnCells(tg.text, &cells)) {  // a column's routines
          for (const Token& c : cells) n.targets.push_back(c.text);
          continue;
        }
        auto en = g_enums.find(tg.text);
        if (en == g_enums.end()) { n.targets.push_back(tg.text); continue; }
        for (const EnumRow& row : en->second.rows) {  // an enumeration's routines, in its order
          if (row.routine.empty()) Error(tg.loc, "entry '" + row.name + "' of '" + tg.text + "' has no routine for case[");
          n.targets.push_back(row.routine);
        }
      }
      if (i >= toks.size()) Error(loc, "case[ without ]");
      if (n.targets.empty()) Error(loc, "empty case table");
      out.push_back(n);
      return;
    }
    if (w == "exit" || w == ";") {
      if (ForDepth() > 0) Error(loc, "return inside a for loop: use break, or rdrop before exit");
      out.push_back(MakeOp("ret", loc));
      return;
    }
    if (w == "rdrop-exit") {  // leave a routine from inside one for loop
      out.push_back(MakeOp("rdrop", loc));
      out.push_back(MakeOp("ret", loc));
      return;
    }
    if (w == "local") {
      if (i + 2 >= toks.size()) { Error(loc, "local needs a name and a size"); return; }
      const Token& name = toks[++i];
      int size = VarSize(toks[++i]);
      if (r.locals.count(name.text)) { Error(name.loc, "local '" + name.text + "' declared twice"); return; }
      r.locals[name.text] = {r.frame, size};
      r.frame += size;
      return;
    }
    if (auto lv = r.locals.find(w); lv != r.locals.end()) {
      Node n = MakeOp("addr1", loc);
      n.local = lv->second.first;
      out.push_back(n);
      return;
    }
    if (auto v = ValueOf(t)) {
      Node n(NK::Lit); n.value = *v; n.loc = loc;
      out.push_back(n);
      return;
    }
    std::string m = w;
    if (auto a = kAliases.find(w); a != kAliases.end()) m = a->second;
    int byte = OpByte(m);
    if (byte >= 0) {
      const OpDef* d = OpOf(byte);
      if (d->operand == Operand::U8B || d->operand == Operand::U16W) {
        if (i + 1 >= toks.size()) { Error(loc, m + " needs an operand"); return; }
        if (auto lv = r.locals.find(toks[i + 1].text); lv != r.locals.end() && d->operand == Operand::U8B) {
          ++i;
          Node n = MakeOp(m, loc);
          n.local = lv->second.first;
          out.push_back(n);
          return;
        }
        auto v = ValueOf(toks[++i]);
        if (!v) {
          // page-variable operands by name
          auto it = g_syms.find(toks[i].text);
          if (it != g_syms.end() && (it->second.kind == Kind::Var1 || it->second.kind == Kind::Var2))
            v = it->second.value & 0xFF;
        }
        if (!v) { Error(toks[i].loc, "bad operand '" + toks[i].text + "'"); return; }
        if (d->operand == Operand::U8B && (*v < 0 || *v > 255)) Error(toks[i].loc, "operand out of byte range");
        out.push_back(MakeOp(m, loc, *v));
        return;
      }
      if (d->operand != Operand::NONE) { Error(loc, "'" + m + "' is written with control words, not directly"); return; }
      out.push_back(MakeOp(m, loc));
      return;
    }
    auto it = g_syms.find(w);
    if (it == g_syms.end()) {
      // Unknown now: a routine defined later is fine; anything else is reported at link time.
      Node n(NK::Call); n.sym = w; n.loc = loc;
      out.push_back(n);
      return;
    }
    const Symbol& s = it->second;
    switch (s.kind) {
      case Kind::Routine: { Node n(NK::Call); n.sym = w; n.loc = loc; out.push_back(n); return; }
      case Kind::Var1: out.push_back(MakeOp("addr1", loc, s.value & 0xFF)); return;
      case Kind::Var2: out.push_back(MakeOp("addr2", loc, s.value & 0xFF)); return;
      case Kind::Ram: { Node n(NK::Lit); n.value = s.value; n.loc = loc; out.push_back(n); return; }
      case Kind::Data: { Node n(NK::Addr); n.sym = w; n.loc = loc; out.push_back(n); return; }
      case Kind::Const: break;
    }
    Error(loc, "cannot use '" + w + "' here");
  }
  std::vector<int> bodies;

  void Compile() {
    for (size_t i = 0; i < r.body.size(); ++i) Word(r.body, i);
    for (auto& c : ctl) Error(c.loc, "unclosed " + c.what);
  }
};

// ---------------------------------------------------------------------------
// Peephole: literal selection and fused instructions.

// Turn an addr1/addr2 node into another page instruction with the same operand.
void Keep(Node& n, const char* m) { n.op = OpByte(m); }

void Peephole(std::vector<Node>& v) {
  bool changed = true;
  auto erase = [&](size_t i, size_t n) { v.erase(v.begin() + static_cast<long>(i), v.begin() + static_cast<long>(i + n)); changed = true; };
  while (changed) {
    changed = false;
    for (size_t i = 0; i < v.size(); ++i) {
      Node& a = v[i];
      Node* b = i + 1 < v.size() ? &v[i + 1] : nullptr;
      Node* c = i + 2 < v.size() ? &v[i + 2] : nullptr;
      // constant folding: lit lit op
      if (IsLit(a) && b && IsLit(*b) && c && c->kind == NK::Op) {
        long x = a.value, y = b->value, r;
        bool ok = true;
        if (IsOp(*c, "add")) r = x + y;
        else if (IsOp(*c, "sub")) r = x - y;
        else if (IsOp(*c, "or")) r = x | y;
        else if (IsOp(*c, "and")) r = x & y;
        else ok = false;
        if (ok) { a.value = r & 0xFFFF; erase(i + 1, 2); break; }
      }
      if (IsLit(a) && b && b->kind == NK::Op) {
        long n = a.value & 0xFFFF;
        auto to = [&](const char* m, long val = 0) { Node x = MakeOp(m, a.loc, val); v[i] = x; erase(i + 1, 1); };
        if (IsOp(*b, "add")) {
          if (n == 0) { erase(i, 2); break; }
          if (n == 1) { to("inc"); break; }
          if (n == 2) { to("inc2"); break; }
          if (n == 0xFFFF) { to("dec"); break; }
          if (n == 0xFFFE) { to("dec2"); break; }
          if (n < 256) { to("addb", n); break; }
        }
        if (IsOp(*b, "sub")) {
          if (n == 0) { erase(i, 2); break; }
          if (n == 1) { to("dec"); break; }
          if (n == 2) { to("dec2"); break; }
          if (n == 0xFFFF) { to("inc"); break; }
          if (n == 0xFFFE) { to("inc2"); break; }
          if (n > 0xFF00) { to("addb", 0x10000 - n); break; }
        }
        if (IsOp(*b, "eq")) {
          if (n == 0) { to("zeq"); break; }
          if (n < 256) { to("eqb", n); break; }
        }
        if (IsOp(*b, "ne") && n == 0) { to("bool"); break; }
        if (IsOp(*b, "gt") && n == 0) { to("zgt"); break; }
        if (IsOp(*b, "lt") && n == 0) { to("zlt"); break; }
        if (IsOp(*b, "ret") && n == 0) { to("ret0"); break; }
        if (IsOp(*b, "ret") && n == 1) { to("ret1"); break; }
      }
      if (IsLit(a, 1) && b && b->kind == NK::Jump && b->jk == JK::Always) {
        b->jk = JK::Lit1Always; erase(i, 1); break;
      }
      if (a.kind == NK::Op && b && b->kind == NK::Op) {
        auto fuse = [&](const char* m) { long val = b->value; int lo = b->local; Node x = MakeOp(m, a.loc, val); x.local = lo; v[i] = x; erase(i + 1, 1); };
        bool dup = IsOp(a, "dup");
        if (dup && IsOp(*b, "fetch")) { fuse("dupfetch"); break; }
        if (dup && IsOp(*b, "cfetch")) { fuse("dupcfetch"); break; }
        if (dup && IsOp(*b, "fetch2")) { fuse("dupfetch2"); break; }
        if (dup && IsOp(*b, "isbyte")) { fuse("dupisbyte"); break; }
        if (dup && IsOp(*b, "eqb")) { fuse("dupeqb"); break; }
        if (dup && IsOp(*b, "dup")) { fuse("dup3"); break; }
        if (dup && IsOp(*b, "put1")) { fuse("dupput1"); break; }
        if (IsOp(a, "inc2") && IsOp(*b, "fetch")) { fuse("fetch2"); break; }
        if (IsOp(a, "drop") && IsOp(*b, "drop")) { fuse("drop2"); break; }
        if (IsOp(a, "over") && IsOp(*b, "over")) { fuse("dup2"); break; }
        if (IsOp(a, "swap") && IsOp(*b, "drop")) { fuse("nip"); break; }
        if (IsOp(a, "addr1") && IsOp(*b, "fetch")) { Keep(v[i], "get1"); erase(i + 1, 1); break; }
        if (IsOp(a, "addr1") && IsOp(*b, "cfetch")) { Keep(v[i], "cget1"); erase(i + 1, 1); break; }
        if (IsOp(a, "addr1") && IsOp(*b, "store")) { Keep(v[i], "put1"); erase(i + 1, 1); break; }
        if (IsOp(a, "addr1") && IsOp(*b, "cstore")) { Keep(v[i], "cput1"); erase(i + 1, 1); break; }
        if (IsOp(a, "addr2") && IsOp(*b, "fetch")) { Keep(v[i], "get2"); erase(i + 1, 1); break; }
      }
      // a literal address followed by fetch2: nothing to gain; a literal then fetch stays.
      if (IsOp(a, "zeq") && b && IsCondJump(*b)) {
        b->jk = b->jk == JK::IfZero ? JK::IfNonZero : JK::IfZero; erase(i, 1); break;
      }
      if (IsOp(a, "dup") && b && IsCondJump(*b)) {
        b->jk = b->jk == JK::IfZero ? JK::IfZeroKeep : JK::IfNonZeroKeep; erase(i, 1); break;
      }
    }
  }
  // A jump to a return becomes that return.
  for (size_t i = 0; i < v.size(); ++i) {
    Node& j = v[i];
    if (j.kind != NK::Jump || (j.jk != JK::Always && j.jk != JK::Lit1Always)) continue;
    for (size_t k = 0; k < v.size(); ++k) {
      if (v[k].kind != NK::Label || v[k].label != j.label) continue;
      size_t m = k;
      while (m < v.size() && v[m].kind == NK::Label) ++m;
      if (m < v.size() && IsOp(v[m], "ret")) {
        Loc loc = j.loc;
        j = MakeOp(j.jk == JK::Lit1Always ? "ret1" : "ret", loc);
      }
      break;
    }
  }
  // Code after an unconditional transfer and before the next label never runs.
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    const Node& a = v[i];
    bool ends = (a.kind == NK::Op && (IsOp(a, "ret") || IsOp(a, "ret0") || IsOp(a, "ret1"))) ||
                (a.kind == NK::Jump && (a.jk == JK::Always || a.jk == JK::Lit1Always));
    if (!ends) continue;
    size_t k = i + 1;
    while (k < v.size() && v[k].kind != NK::Label) ++k;
    if (k > i + 1) v.erase(v.begin() + static_cast<long>(i + 1), v.begin() + static_cast<long>(k));
  }
}

// ---------------------------------------------------------------------------
// Encoding with branch relaxation.

struct Form {
  int size;
  long lo, hi;  // allowed displacement range (from the end of the whole form)
};

const std::vector<Form>& Forms(JK k) {
  static const std::vector<Form> always = {{0, 0, 0}, {1, 1, 8}, {2, 0, 255}, {3, -32768, 32767}};
  static const std::vector<Form> ifzero = {{1, 0, 0}, {1, 1, 8}, {2, 0, 255}, {5, -32768, 32767}};
  static const std::vector<Form> ifnonzero = {{1, 0, 0}, {2, 0, 255}, {4, -32768, 32767}};
  static const std::vector<Form> keep = {{0, 0, 0}, {2, 0, 255}, {5, -32768, 32767}};
  static const std::vector<Form> lit1 = {{1, 0, 0}, {2, 1, 8}, {2, 0, 255}, {4, -32768, 32767}};
  switch (k) {
    case JK::Always: return always;
    case JK::IfZero: return ifzero;
    case JK::IfNonZero: return ifnonzero;
    case JK::IfZeroKeep: case JK::IfNonZeroKeep: return keep;
    case JK::Lit1Always: return lit1;
  }
  return always;
}

int LitSize(long v) {
  v &= 0xFFFF;
  if (v == 0 || v == 1 || v == 2 || v == 0xFFFF || v == 0x7FFE) return 1;
  return v < 256 ? 2 : 3;
}

int NodeSize(const Node& n) {
  switch (n.kind) {
    case NK::Op: return 1 + OperandSize(OpOf(n.op)->operand);
    case NK::Lit: return LitSize(n.value);
    case NK::Call: return 2;
    case NK::Addr: return 3;
    case NK::Label: return 0;
    case NK::Jump: return Forms(n.jk)[n.form].size;
    case NK::For: case NK::Next: return 2;
    case NK::Case: return 2 + 2 * static_cast<int>(n.targets.size());
  }
  return 0;
}

void Emit16(std::vector<uint8_t>& b, long w) {
  b.push_back(static_cast<uint8_t>(w & 0xFF));
  b.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
}

void Assemble(Routine& r) {
  std::vector<Node>& v = *r.ir;
  std::map<int, size_t> label_at;
  std::vector<long> off(v.size() + 1);
  for (int round = 0; round < 1000; ++round) {
    long o = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      off[i] = o;
      if (v[i].kind == NK::Label) label_at[v[i].label] = i;
      o += NodeSize(v[i]);
    }
    off[v.size()] = o;
    bool grew = false;
    for (size_t i = 0; i < v.size(); ++i) {
      Node& n = v[i];
      if (n.kind != NK::Jump) continue;
      long target = off[label_at[n.label]];
      long cur = NodeSize(n);
      const auto& forms = Forms(n.jk);
      for (size_t f = static_cast<size_t>(n.form); f < forms.size(); ++f) {
        long t = target > off[i] ? target + (forms[f].size - cur) : target;
        long d = t - (off[i] + forms[f].size);
        if (d >= forms[f].lo && d <= forms[f].hi) {
          if (static_cast<int>(f) != n.form) { n.form = static_cast<int>(f); grew = true; }
          break;
        }
      }
    }
    if (!grew) break;
  }
  // Emit.
  std::vector<uint8_t>& b = r.bytes;
  b.clear();
  for (size_t i = 0; i < v.size(); ++i) {
    const Node& n = v[i];
    long end = off[i] + NodeSize(n);
    switch (n.kind) {
      case NK::Op: {
        const OpDef* d = OpOf(n.op);
        b.push_back(static_cast<uint8_t>(n.op));
        if (OperandSize(d->operand) == 1) b.push_back(static_cast<uint8_t>(n.value));
        else if (OperandSize(d->operand) == 2) Emit16(b, n.value);
        break;
      }
      case NK::Lit: {
        long x = n.value & 0xFFFF;
        if (x == 0) b.push_back(0x90);
        else if (x == 1) b.push_back(0x92);
        else if (x == 2) b.push_back(0xA4);
        else if (x == 0xFFFF) b.push_back(0xA2);
        else if (x == 0x7FFE) b.push_back(0x5A);
        else if (x < 256) { b.push_back(0x96); b.push_back(static_cast<uint8_t>(x)); }
        else { b.push_back(0x94); Emit16(b, x); }
        break;
      }
      case NK::Call:
        r.relocs.push_back({b.size(), n.sym, true, n.loc});
        Emit16(b, 0);
        break;
      case NK::Addr:
        b.push_back(0x94);
        r.relocs.push_back({b.size(), n.sym, false, n.loc});
        Emit16(b, 0);
        break;
      case NK::Label: break;
      case NK::Jump: {
        long d = off[label_at[n.label]] - end;
        const Form& f = Forms(n.jk)[n.form];
        auto jmpl = [&] { b.push_back(0x8E); Emit16(b, d); };
        switch (n.jk) {
          case JK::Always:
            if (f.size == 1) b.push_back(static_cast<uint8_t>(0xE0 + 2 * (d - 1)));
            else if (f.size == 2) { b.push_back(0x80); b.push_back(static_cast<uint8_t>(d)); }
            else if (f.size == 3) jmpl();
            break;
          case JK::IfZero:
            if (n.form == 0) b.push_back(0x40);
            else if (f.size == 1) b.push_back(static_cast<uint8_t>(0xF0 + 2 * (d - 1)));
            else if (f.size == 2) { b.push_back(0x84); b.push_back(static_cast<uint8_t>(d)); }
            else { b.push_back(0x82); b.push_back(3); jmpl(); }
            break;
          case JK::IfNonZero:
            if (n.form == 0) b.push_back(0x40);
            else if (f.size == 2) { b.push_back(0x82); b.push_back(static_cast<uint8_t>(d)); }
            else { b.push_back(0xF4); jmpl(); }
            break;
          case JK::IfZeroKeep:
            if (f.size == 2) { b.push_back(0xAA); b.push_back(static_cast<uint8_t>(d)); }
            else if (f.size == 5) { b.push_back(0xC0); b.push_back(3); jmpl(); }
            break;
          case JK::IfNonZeroKeep:
            if (f.size == 2) { b.push_back(0xC0); b.push_back(static_cast<uint8_t>(d)); }
            else if (f.size == 5) { b.push_back(0xAA); b.push_back(3); jmpl(); }
            break;
          case JK::Lit1Always:
            if (n.form == 0) b.push_back(0x92);
            else if (n.form == 1) { b.push_back(0x92); b.push_back(static_cast<uint8_t>(0xE0 + 2 * (d - 1))); }
            else if (n.form == 2) { b.push_back(0xCC); b.push_back(static_cast<uint8_t>(d)); }
            else { b.push_back(0x92); jmpl(); }
            break;
        }
        break;
      }
      case NK::For: {
        long d = off[label_at[n.label]] - end;
        if (d < 0 || d > 255) Error(n.loc, "for loop body too long (" + std::to_string(d) + " bytes): factor it");
        b.push_back(0xAE);
        b.push_back(static_cast<uint8_t>(d));
        break;
      }
      case NK::Next: {
        long d = off[label_at[n.label]] - end + 256;
        if (d < 0 || d > 255) Error(n.loc, "for loop body too long: factor it");
        b.push_back(0x86);
        b.push_back(static_cast<uint8_t>(d));
        break;
      }
      case NK::Case:
        b.push_back(0xA8);
        b.push_back(static_cast<uint8_t>(2 * n.targets.size()));
        for (auto& t : n.targets) {
          r.relocs.push_back({b.size(), t, true, n.loc});
          Emit16(b, 0);
        }
        break;
    }
    if (static_cast<long>(b.size()) != end) {
      Error(n.loc, "internal: size mismatch while encoding");
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Data blocks.

void BuildData(DataBlock& d) {
  bool words = false;
  auto put = [&](long v) {
    if (words) Emit16(d.bytes, v);
    else d.bytes.push_back(static_cast<uint8_t>(v));
  };
  auto& t = d.body;
  for (size_t i = 0; i < t.size(); ++i) {
    const Token& k = t[i];
    const std::string& w = k.text;
    auto arg = [&]() -> const Token* {
      if (i + 1 >= t.size()) { Error(k.loc, w + " needs an argument"); return nullptr; }
      return &t[++i];
    };
    if (k.is_string) {
      std::vector<uint8_t> c;
      if (Codes(k, &c)) d.bytes.insert(d.bytes.end(), c.begin(), c.end());
      continue;
    }
    if (w == "(") continue;
    if (w == "bytes") { words = false; continue; }
    if (w == "words") { words = true; continue; }
    if (w == "ztext" || w == "ctext" || w == "text") {
      const Token* s = arg();
      if (!s) continue;
      std::vector<Token> texts{*s};
      if (auto en = g_enums.find(s->text); !s->is_string && en != g_enums.end()) {
        texts.clear();  // the texts of an enumeration's rows, in row order
        for (const EnumRow& row : en->second.rows)
          if (row.text) texts.push_back(*row.text);
      } else if (!s->is_string) {
        Error(s->loc, w + " needs a text in double quotes or an enumeration's name");
        continue;
      }
      for (const Token& text : texts) {
        std::vector<uint8_t> c;
        if (!Codes(text, &c)) continue;
        if (w == "ctext") {
          if (c.size() > 255) Error(text.loc, "text longer than 255");
          d.bytes.push_back(static_cast<uint8_t>(c.size()));
        }
        d.bytes.insert(d.bytes.end(), c.begin(), c.end());
        if (w == "ztext") d.bytes.push_back(0);
      }
      continue;
    }
    if (w == "real") {
      const Token* s = arg();
      if (s) EncodeReal(*s, &d.bytes);
      continue;
    }
    if (w == "fill") {
      const Token* n = arg();
      const Token* v = arg();
      if (!n || !v) continue;
      auto nv = ValueOf(*n), vv = ValueOf(*v);
      if (!nv || !vv || *nv < 0) { Error(k.loc, "fill needs a count and a value"); continue; }
      for (long j = 0; j < *nv; ++j) put(*vv);
      continue;
    }
    if (w == "expect") {
      const Token* a = arg();
      if (!a) continue;
      auto av = ValueOf(*a);
      if (!av) { Error(a->loc, "expect needs an address"); continue; }
      d.expects.push_back({d.bytes.size(), {static_cast<int>(*av), a->loc}});
      continue;
    }
    if (w == "charset") {
      const Token* a = arg();
      if (!a) continue;
      if (a->text == "KeyboardMap") { auto& m = qult::charset::KeyboardMap(); d.bytes.insert(d.bytes.end(), m.begin(), m.end()); }
      else if (a->text == "CharClass") { auto& m = qult::charset::CharClass(); d.bytes.insert(d.bytes.end(), m.begin(), m.end()); }
      else if (a->text == "TransliterationChars") { auto& m = qult::charset::TransliterationChars(); d.bytes.insert(d.bytes.end(), m.begin(), m.end()); }
      else Error(a->loc, "unknown character table '" + a->text + "'");
      continue;
    }
    if (w == "modenames") {  // the display modes' distinct names, 12 characters each
      std::set<std::string> given;
      for (const qult::DisplayMode& m : qult::kDisplayModes) {
        const std::string name = m.name;
        if (!given.insert(name).second) continue;
        std::string padded = name + std::string(static_cast<size_t>(qult::kModeNameLength) - name.size(), ' ');
        Token t{padded, true, k.loc, {}};
        std::vector<uint8_t> codes;
        if (Codes(t, &codes)) d.bytes.insert(d.bytes.end(), codes.begin(), codes.end());
      }
      continue;
    }
    if (w.size() > 1 && (w[0] == '&' || w[0] == '^')) {
      d.relocs.push_back({d.bytes.size(), w.substr(1), w[0] == '^', k.loc});
      Emit16(d.bytes, 0);
      continue;
    }
    if (std::vector<Token> cells; ColumnCells(w, &cells)) {  // a column's values in row order
      for (const Token& c : cells) {
        auto v = ValueOf(c);
        if (!v) { Error(c.loc, "a cell of " + w + " is not a value: '" + c.text + "'"); continue; }
        if (!words && (*v < -128 || *v > 255)) Error(c.loc, "byte value out of range: " + c.text);
        put(*v);
      }
      continue;
    }
    if (auto v = ValueOf(k)) {
      if (!words && (*v < -128 || *v > 255)) Error(k.loc, "byte value out of range: " + w);
      put(*v);
      continue;
    }
    Error(k.loc, "unknown word in data block: '" + w + "'");
  }
}

// ---------------------------------------------------------------------------
// Parsing the files: declarations first, bodies compiled once every name is known.

struct Vars {
  // page 1, page 2 and free RAM: which bytes are taken
  std::vector<std::pair<int, int>> fixed1, fixed2, fixedram;  // [start, end)
};
Vars g_vars;
struct PendingVar {
  Kind kind;
  std::string name;
  int size;
  Loc loc;
};
std::vector<PendingVar> g_pending_vars;

long ConstExpr(const std::vector<Token>& t, size_t& i, int line) {
  // tokens on the same line: value (op value)*, evaluated left to right
  auto val = [&](const Token& k) -> long {
    if (auto v = ValueOf(k)) return *v;
    auto it = g_syms.find(k.text);
    if (it != g_syms.end() && it->second.kind != Kind::Routine && it->second.kind != Kind::Data && it->second.value >= 0)
      return it->second.value;
    Error(k.loc, "not a constant: '" + k.text + "'");
    return 0;
  };
  if (i >= t.size() || t[i].loc.line != line) { Error(t[i - 1].loc, "constant needs a value"); return 0; }
  long v = val(t[i++]);
  static const std::set<std::string> ops = {"+", "-", "*", "/", "|", "&", "<<", ">>"};
  while (i + 1 < t.size() && t[i].loc.line == line && ops.count(t[i].text)) {
    std::string op = t[i].text;
    long x = val(t[i + 1]);
    if (op == "+") v += x;
    else if (op == "-") v -= x;
    else if (op == "*") v *= x;
    else if (op == "/") v = x ? v / x : 0;
    else if (op == "|") v |= x;
    else if (op == "&") v &= x;
    else if (op == "<<") v <<= x;
    else if (op == ">>") v >>= x;
    else { Error(t[i].loc, "unknown operator '" + op + "' in constant"); break; }
    i += 2;
  }
  return v;
}

int VarSize(const Token& t) {
  if (t.text == "byte") return 1;
  if (t.text == "word") return 2;
  if (t.text == "real") return 6;
  if (auto n = ValueOf(t); n && *n > 0) return static_cast<int>(*n);
  Error(t.loc, "variable size must be byte, word, real or a byte count");
  return 1;
}

void ParseFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) { Error({path, 0}, "cannot read file"); return; }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string fname = path;
  if (auto p = fname.find_last_of('/'); p != std::string::npos) fname = fname.substr(p + 1);
  g_files.push_back(fname);
  std::vector<Token> t = Tokenize(path, ss.str());
  for (auto& k : t) k.loc.file = path;
  size_t i = 0;
  auto need = [&](const char* what) -> const Token* {
    if (i >= t.size()) { Error(t.back().loc, std::string("missing ") + what); return nullptr; }
    return &t[i++];
  };
  while (i < t.size()) {
    const Token& k = t[i++];
    const std::string& w = k.text;
    if (w == "(") continue;
    if (w == ":") {
      const Token* n = need("routine name");
      if (!n) break;
      Routine r;
      r.name = n->text;
      r.loc = n->loc;
      int at = -1;
      if (i + 1 < t.size() && t[i].text == "@") {  // a routine at a fixed address
        auto a = ValueOf(t[i + 1]);
        if (!a || *a < kCodeStartAddr || *a >= 0x8000) Error(t[i + 1].loc, "routine address must lie in 0x0800-0x7FFF");
        else at = static_cast<int>(*a);
        i += 2;
      }
      if (i >= t.size() || t[i].text != "(") Error(n->loc, "routine '" + r.name + "' needs its stack effect ( ... -- ... ) after the name");
      size_t start = i;
      while (i < t.size() && !(t[i].text == ";" && !t[i].is_string)) {
        if (t[i].text == ":" && !t[i].is_string) { Error(t[i].loc, "':' inside a definition (missing ';'?)"); break; }
        ++i;
      }
      if (i >= t.size()) { Error(n->loc, "routine '" + r.name + "' has no ';'"); break; }
      r.body.assign(t.begin() + static_cast<long>(start), t.begin() + static_cast<long>(i + 1));  // includes ';'
      if (!r.body.empty() && r.body[0].text == "(") ParseEffect(r.body[0].comment, &r.eff_in, &r.eff_out);
      ++i;
      Symbol s{Kind::Routine, r.name, r.loc};
      if (at >= 0) { s.value = at; s.fixed = true; }
      s.routine = static_cast<int>(g_routines.size());
      s.file = fname;
      if (Define(s)) g_routines.push_back(std::move(r));
      continue;
    }
    if (w == "data") {
      const Token* n = need("data name");
      if (!n) break;
      DataBlock d;
      d.name = n->text;
      d.loc = n->loc;
      Symbol s{Kind::Data, d.name, d.loc};
      if (i + 1 < t.size() && t[i].text == "@") {
        ++i;
        auto a = ValueOf(t[i]);
        if (!a) Error(t[i].loc, "data address must be a number or constant");
        else { s.value = static_cast<int>(*a); s.fixed = true; }
        ++i;
      }
      size_t start = i;
      while (i < t.size() && !(t[i].text == "end" && !t[i].is_string)) ++i;
      if (i >= t.size()) { Error(n->loc, "data block '" + d.name + "' has no 'end'"); break; }
      d.body.assign(t.begin() + static_cast<long>(start), t.begin() + static_cast<long>(i));
      ++i;
      s.data = static_cast<int>(g_data.size());
      s.file = fname;
      if (Define(s)) g_data.push_back(std::move(d));
      continue;
    }
    if (w == "const") {
      const Token* n = need("constant name");
      if (!n) break;
      Symbol s{Kind::Const, n->text, n->loc};
      s.value = static_cast<int>(ConstExpr(t, i, n->loc.line));
      Define(s);
      continue;
    }
    if (w == "page1" || w == "page2" || w == "ram") {
      const Token* n = need("variable name");
      const Token* sz = need("variable size");
      if (!n || !sz) break;
      Kind kind = w == "page1" ? Kind::Var1 : w == "page2" ? Kind::Var2 : Kind::Ram;
      int size = VarSize(*sz);
      if (i < t.size() && t[i].text == "@" && t[i].loc.line == n->loc.line) {
        ++i;
        const Token* a = need("address");
        if (!a) break;
        auto av = ValueOf(*a);
        if (!av) { Error(a->loc, "variable address must be a number or constant"); continue; }
        int addr = static_cast<int>(*av);
        int base = kind == Kind::Var1 ? 0x100 : kind == Kind::Var2 ? 0x200 : 0;
        if (base && addr < 0x100) addr += base;  // an offset into the page
        if (kind != Kind::Ram && (addr < base || addr + size > base + 0x100 + (kind == Kind::Var2 ? 0x100 : 0)))
          Error(a->loc, "variable outside its page");
        Symbol s{kind, n->text, n->loc};
        s.value = addr;
        s.size = size;
        s.fixed = true;
        s.file = fname;
        Define(s);
        auto& fx = kind == Kind::Var1 ? g_vars.fixed1 : kind == Kind::Var2 ? g_vars.fixed2 : g_vars.fixedram;
        fx.push_back({addr, addr + size});
      } else {
        Symbol s{kind, n->text, n->loc};
        s.size = size;
        s.file = fname;
        if (Define(s)) g_pending_vars.push_back({kind, n->text, size, n->loc});
      }
      continue;
    }
    if (w == "enum") {  // enum NAME [first] / rows: CONST [Routine] ["text"] / end
      const Token* n = need("enumeration name");
      if (!n) break;
      long value = 0;
      if (i < t.size() && t[i].loc.line == n->loc.line && t[i].text != "(") {
        auto v = ValueOf(t[i]);
        if (!v) Error(t[i].loc, "an enumeration's first value must be a number or constant");
        else value = *v;
        ++i;
      }
      Enumeration e;
      std::vector<EnumRow>& rows = e.rows;
      auto on_line = [&](const Token& c) {
        return i < t.size() && t[i].loc.line == c.loc.line && t[i].text != "(" && !(t[i].text == "end" && !t[i].is_string);
      };
      while (i < t.size() && !(t[i].text == "end" && !t[i].is_string)) {
        const Token& c = t[i++];
        if (c.text == "(") continue;
        if (c.text == "columns" && rows.empty() && e.columns.empty()) {  // the names of the columns
          while (on_line(c)) e.columns.push_back(t[i++].text);
          if (e.columns.empty()) Error(c.loc, "columns without names");
          continue;
        }
        if (c.is_string || ParseNumber(c.text) || ParseChar(c)) { Error(c.loc, "'" + c.text + "' cannot name an enumeration entry"); continue; }
        EnumRow row{c.text, {}, c.loc, {}, {}};
        if (!e.columns.empty()) {
          while (on_line(c)) row.cells.push_back(t[i++]);
          if (row.cells.size() != e.columns.size())
            Error(c.loc, "row '" + c.text + "' has " + std::to_string(row.cells.size()) + " cells for " +
                             std::to_string(e.columns.size()) + " columns");
          row.cells.resize(e.columns.size(), Token{"-", false, c.loc, {}});
        } else {
          if (on_line(c) && !t[i].is_string) row.routine = t[i++].text;
          if (on_line(c) && t[i].is_string) row.text = t[i++];
        }
        Symbol s{Kind::Const, c.text, c.loc};
        s.value = static_cast<int>(value++);
        if (Define(s)) rows.push_back(row);
      }
      if (i >= t.size()) { Error(n->loc, "enumeration '" + n->text + "' has no 'end'"); break; }
      ++i;
      Symbol s{Kind::Const, n->text, n->loc};
      s.value = static_cast<int>(rows.size());
      if (Define(s)) g_enums[n->text] = std::move(e);
      continue;
    }
    if (w == "start") {
      const Token* n = need("entry routine");
      if (n) g_start = {n->text, n->loc};
      continue;
    }
    if (w == "hot") {  // hot NAME ... : routines kept as written, with all they call
      while (i < t.size() && t[i].loc.line == k.loc.line && t[i].text != "(") g_hot.push_back(t[i++]);
      continue;
    }
    Error(k.loc, "unexpected '" + w + "' outside a definition");
  }
}

// Allocate the variables that have no fixed address: page 1 from its top down (below the
// lasting bytes), page 2 from its bottom up around the fixed state, free RAM upward.
void AllocateVars() {
  auto overlaps = [](const std::vector<std::pair<int, int>>& taken, int a, int b) {
    for (auto& [s, e] : taken)
      if (a < e && s < b) return true;
    return false;
  };
  std::vector<std::pair<int, int>> taken1 = g_vars.fixed1, taken2 = g_vars.fixed2, takenram = g_vars.fixedram;
  for (auto& pv : g_pending_vars) {
    Symbol& s = g_syms[pv.name];
    int addr = -1;
    if (pv.kind == Kind::Var1) {
      for (int a = 0x1F6 - pv.size; a >= 0x100; --a)
        if (!overlaps(taken1, a, a + pv.size)) { addr = a; break; }
      if (addr >= 0) taken1.push_back({addr, addr + pv.size});
    } else if (pv.kind == Kind::Var2) {
      for (int a = 0x200; a + pv.size <= 0x2EB; ++a)
        if (!overlaps(taken2, a, a + pv.size)) { addr = a; break; }
      if (addr >= 0) taken2.push_back({addr, addr + pv.size});
    } else {
      for (int a = 0x03EB; a + pv.size <= 0x07FE; ++a)
        if (!overlaps(takenram, a, a + pv.size)) { addr = a; break; }
      if (addr >= 0) takenram.push_back({addr, addr + pv.size});
    }
    if (addr < 0) Error(pv.loc, "no room left for variable '" + pv.name + "'");
    s.value = addr;
  }
}

// ---------------------------------------------------------------------------
// Checking stack effects: each routine's body is followed along every path with the
// declared effects of its instructions and callees; a return must leave what the
// routine's own comment declares, and branches must meet at the same depth. Only plain
// effects take part: ( a b -- c ) counts words; a comment with | or ... or ? is not checked.

bool ParseEffect(const std::string& comment, int* in, int* out) {
  std::istringstream ss(comment);
  std::string w;
  int before = 0, after = 0;
  bool dashes = false;
  while (ss >> w) {
    if (w == "(" || w == ")") continue;
    if (w == "R:" || w.rfind("R:", 0) == 0) break;  // the return-stack part
    if (w == "|" || w.find("...") != std::string::npos || w.find('?') != std::string::npos || w == "or") return false;
    if (w == "--") { if (dashes) return false; dashes = true; continue; }
    (dashes ? after : before)++;
  }
  if (!dashes) return false;
  *in = before;
  *out = after;
  return true;
}

struct OpEffect { int in = 0, out = 0; };
OpEffect EffectOfOp(int byte) {
  static std::map<int, OpEffect> cache;
  if (auto it = cache.find(byte); it != cache.end()) return it->second;
  OpEffect e;
  for (const auto& row : kOpEffects)
    if (row.first == byte) ParseEffect(row.second, &e.in, &e.out);
  return cache[byte] = e;
}

void CheckStack(const Routine& r) {
  if (r.eff_in < 0) return;
  const std::vector<Node>& v = *r.ir;
  std::map<int, size_t> label_at;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].kind == NK::Label) label_at[v[i].label] = i;
  std::map<size_t, int> seen;  // node index -> depth on entry
  std::vector<std::pair<size_t, int>> work = {{0, 0}};
  auto warn = [&](const Loc& l, const std::string& m) {
    std::fprintf(stderr, "%s: warning: %s: %s\n", Where(l).c_str(), r.name.c_str(), m.c_str());
    ++g_warnings;
  };
  auto callee = [&](const std::string& name, OpEffect* e) {
    auto it = g_syms.find(name);
    if (it == g_syms.end() || it->second.kind != Kind::Routine) return false;
    const Routine& c = g_routines[static_cast<size_t>(it->second.routine)];
    if (c.eff_in < 0) return false;
    e->in = c.eff_in;
    e->out = c.eff_out;
    return true;
  };
  int reported = 0;
  while (!work.empty() && reported < 3) {
    auto [i, d] = work.back();
    work.pop_back();
    for (;;) {
      if (i >= v.size()) {
        if (d != r.eff_out - r.eff_in) { warn(r.loc, "falls off its end"); ++reported; }
        break;
      }
      if (auto it = seen.find(i); it != seen.end()) {
        if (it->second != d) {
          warn(v[i].loc, "stack depth " + std::to_string(d) + " here, " + std::to_string(it->second) + " on another path");
          ++reported;
        }
        break;
      }
      seen[i] = d;
      const Node& n = v[i];
      OpEffect e;
      bool ends = false;
      switch (n.kind) {
        case NK::Op: {
          std::string m = OpOf(n.op)->mnemonic;
          if (m == "halt") { ends = true; break; }
          e = EffectOfOp(n.op);
          if (m == "ret" || m == "ret0" || m == "ret1") {
            int at = d + (m == "ret" ? 0 : 1);
            if (at != r.eff_out - r.eff_in) {
              warn(n.loc, "returns with " + std::to_string(at + r.eff_in) + " words where its effect promises " +
                              std::to_string(r.eff_out));
              ++reported;
            }
            ends = true;
          }
          break;
        }
        case NK::Lit: case NK::Addr: e.out = 1; break;
        case NK::Call:
          if (!callee(n.sym, &e)) return;  // an unchecked callee: give up quietly
          break;
        case NK::Case: {
          OpEffect first;
          bool have = false;
          for (auto& t : n.targets) {
            OpEffect x;
            if (!callee(t, &x)) return;
            if (have && (x.out - x.in) != (first.out - first.in)) { warn(n.loc, "case targets differ in stack effect"); ++reported; }
            if (!have) { first = x; have = true; }
          }
          e.in = 1 + first.in;
          e.out = first.out;
          break;
        }
        case NK::For: e.in = 1; break;
        case NK::Label: case NK::Next: break;
        case NK::Jump:
          if (n.jk == JK::Lit1Always) d += 1;
          break;
      }
      if (ends) break;
      if (d - e.in < -r.eff_in) {
        warn(n.loc, "takes more from the stack than the routine was given");
        ++reported;
        break;
      }
      d += e.out - e.in;
      if (n.kind == NK::Jump) {
        size_t target = label_at[n.label];
        switch (n.jk) {
          case JK::Always: case JK::Lit1Always: i = target; continue;
          case JK::IfZero: case JK::IfNonZero: d -= 1; work.push_back({target, d}); break;
          case JK::IfZeroKeep: case JK::IfNonZeroKeep: work.push_back({target, d}); break;
        }
      }
      if (n.kind == NK::Next) work.push_back({label_at[n.label], d});
      ++i;
    }
  }
}

// ---------------------------------------------------------------------------
// Overlaying routine-local variables along the call graph: a routine's locals lie above
// the locals of every routine that can be active while it runs.

void AllocateLocals() {
  int n = static_cast<int>(g_routines.size());
  std::map<std::string, int> index;
  for (int i = 0; i < n; ++i) index[g_routines[static_cast<size_t>(i)].name] = i;
  std::vector<std::vector<int>> callees(static_cast<size_t>(n));
  auto mark_taken = [&](const std::string& sym) {
    if (auto it = index.find(sym); it != index.end()) g_routines[static_cast<size_t>(it->second)].address_taken = true;
  };
  for (int i = 0; i < n; ++i) {
    for (const Node& x : *g_routines[static_cast<size_t>(i)].ir) {
      if (x.kind == NK::Call) {
        if (auto it = index.find(x.sym); it != index.end()) callees[static_cast<size_t>(i)].push_back(it->second);
      } else if (x.kind == NK::Case) {
        for (auto& t : x.targets)
          if (auto it = index.find(t); it != index.end()) callees[static_cast<size_t>(i)].push_back(it->second);
      } else if (x.kind == NK::Addr) {
        mark_taken(x.sym);
      }
    }
  }
  for (auto& d : g_data)
    for (auto& t : d.body)
      if (t.text.size() > 1 && (t.text[0] == '&' || t.text[0] == '^')) mark_taken(t.text.substr(1));

  // Strongly connected components (Tarjan), produced callees first.
  std::vector<int> idx(static_cast<size_t>(n), -1), low(static_cast<size_t>(n)), comp(static_cast<size_t>(n), -1);
  std::vector<bool> on(static_cast<size_t>(n));
  std::vector<int> stack;
  std::vector<std::vector<int>> comps;
  int counter = 0;
  std::function<void(int)> visit = [&](int v) {
    idx[static_cast<size_t>(v)] = low[static_cast<size_t>(v)] = counter++;
    stack.push_back(v);
    on[static_cast<size_t>(v)] = true;
    for (int w : callees[static_cast<size_t>(v)]) {
      if (idx[static_cast<size_t>(w)] < 0) { visit(w); low[static_cast<size_t>(v)] = std::min(low[static_cast<size_t>(v)], low[static_cast<size_t>(w)]); }
      else if (on[static_cast<size_t>(w)]) low[static_cast<size_t>(v)] = std::min(low[static_cast<size_t>(v)], idx[static_cast<size_t>(w)]);
    }
    if (low[static_cast<size_t>(v)] == idx[static_cast<size_t>(v)]) {
      std::vector<int> c;
      int w;
      do { w = stack.back(); stack.pop_back(); on[static_cast<size_t>(w)] = false; comp[static_cast<size_t>(w)] = static_cast<int>(comps.size()); c.push_back(w); } while (w != v);
      comps.push_back(c);
    }
  };
  for (int i = 0; i < n; ++i)
    if (idx[static_cast<size_t>(i)] < 0) visit(i);

  // Where the locals begin: after the fixed buffers of page 1 below the lasting bytes.
  int start = 0x100;
  for (auto& [a, e] : g_vars.fixed1)
    if (a < 0x1F6) start = std::max(start, e);
  // Components in reverse of Tarjan's order are callers first.
  std::vector<int> base(comps.size(), start), top(comps.size(), start);
  int highest = start;
  for (size_t k = comps.size(); k-- > 0;) {
    const auto& c = comps[k];
    bool cyclic = c.size() > 1;
    int frame = 0;
    for (int v : c) {
      for (int w : callees[static_cast<size_t>(v)]) cyclic |= w == v;
      frame += g_routines[static_cast<size_t>(v)].frame;
    }
    if (cyclic && frame > 0) {
      std::string names;
      for (int v : c) names += " " + g_routines[static_cast<size_t>(v)].name;
      Error(g_routines[static_cast<size_t>(c[0])].loc, "routines that call each other cannot have locals:" + names);
    }
    for (int v : c) {
      Routine& r = g_routines[static_cast<size_t>(v)];
      if (r.address_taken && r.frame > 0) Error(r.loc, "a routine whose address is taken cannot have locals: " + r.name);
    }
    int b = base[k];
    for (int v : c) { g_routines[static_cast<size_t>(v)].frame_base = b; }
    top[k] = b + frame;
    highest = std::max(highest, top[k]);
    for (int v : c)
      for (int w : callees[static_cast<size_t>(v)]) {
        size_t cw = static_cast<size_t>(comp[static_cast<size_t>(w)]);
        if (cw != k) base[cw] = std::max(base[cw], top[k]);
      }
  }
  // The global page-1 variables lie above; the two must not meet.
  int lowest_global = 0x1F6;
  for (auto& [name, s] : g_syms)
    if (s.kind == Kind::Var1 && !s.fixed) lowest_global = std::min(lowest_global, s.value);
  if (highest > lowest_global) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "page 1 is full: locals reach 0x%03X, global variables start at 0x%03X", highest, lowest_global);
    Error(g_routines.empty() ? Loc{} : g_routines[0].loc, buf);
  }
  g_locals_top = highest;
  // Routines that nothing reaches from the entry routine, nor through an address taken.
  std::vector<bool> live(static_cast<size_t>(n), false);
  std::vector<int> todo;
  auto reach = [&](int v) { if (!live[static_cast<size_t>(v)]) { live[static_cast<size_t>(v)] = true; todo.push_back(v); } };
  if (g_start)
    if (auto it = index.find(g_start->first); it != index.end()) reach(it->second);
  for (int i = 0; i < n; ++i)
    if (g_routines[static_cast<size_t>(i)].address_taken || g_syms[g_routines[static_cast<size_t>(i)].name].fixed) reach(i);
  while (!todo.empty()) {
    int v = todo.back();
    todo.pop_back();
    for (int w : callees[static_cast<size_t>(v)]) reach(w);
  }
  g_unreached.clear();
  for (int i = 0; i < n; ++i)
    if (!live[static_cast<size_t>(i)]) g_unreached.push_back(g_routines[static_cast<size_t>(i)].name);
  // Patch the operands.
  for (auto& r : g_routines)
    for (Node& x : *r.ir)
      if (x.local >= 0) x.value = (r.frame_base + x.local) & 0xFF;
}

// ---------------------------------------------------------------------------
// Sharing repeated sequences: a run of straight-line instructions that occurs in many
// places becomes a routine of its own, called from each place, whenever that makes the
// image smaller. Only instructions that neither branch nor touch the return stack take
// part, so the call is invisible to them: a call pushes its return address above
// whatever the caller keeps there and the shared routine never reaches below it. Local
// variables have their page-1 offsets by now, so equal instructions are equal bytes.
// This runs on the finished routines and leaves the sources as they are written.

std::deque<std::vector<Node>> g_shared_irs;
const char* kSharedFile = "(shared sequences)";

bool Shareable(const Node& n) {
  switch (n.kind) {
    case NK::Lit: case NK::Call: case NK::Addr: case NK::Case: return true;
    case NK::Label: case NK::Jump: case NK::For: case NK::Next: return true;  // when the block is closed
    case NK::Op: {
      std::string m = OpOf(n.op)->mnemonic;
      return m != "ret" && m != "ret0" && m != "ret1" && m != "tor" && m != "rdrop" && m != "halt";
    }
    default: return false;
  }
}

// The routines on a hot path: those named by `hot` and everything they call.
std::vector<bool> HotRoutines() {
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < g_routines.size(); ++i) index[g_routines[i].name] = i;
  std::vector<bool> hot(g_routines.size(), false);
  std::vector<size_t> todo;
  for (const Token& t : g_hot) {
    auto it = index.find(t.text);
    if (it == index.end()) { Error(t.loc, "hot: no routine '" + t.text + "'"); continue; }
    if (!hot[it->second]) { hot[it->second] = true; todo.push_back(it->second); }
  }
  while (!todo.empty()) {
    size_t r = todo.back();
    todo.pop_back();
    for (const Node& n : *g_routines[r].ir) {
      std::vector<std::string> callees;
      if (n.kind == NK::Call) callees.push_back(n.sym);
      if (n.kind == NK::Case) callees = n.targets;
      for (auto& c : callees)
        if (auto it = index.find(c); it != index.end() && !hot[it->second]) { hot[it->second] = true; todo.push_back(it->second); }
    }
  }
  return hot;
}

void ShareSequences() {
  const std::vector<bool> hot = HotRoutines();
  std::map<std::string, int> ids;
  // A node's identity; branches by their kind and the distance (in nodes) to their target,
  // so that two blocks with the same shape of control flow compare equal.
  auto key = [&](const Node& n, long delta) {
    std::string k = std::to_string(static_cast<int>(n.kind)) + ":" + std::to_string(n.op) + ":" +
                    std::to_string(n.value & 0xFFFF) + ":" + n.sym + ":" + std::to_string(static_cast<int>(n.jk)) +
                    ":" + std::to_string(delta);
    for (auto& t : n.targets) k += "," + t;
    auto [it, fresh] = ids.emplace(k, static_cast<int>(ids.size()));
    return it->second;
  };
  constexpr size_t kMaxLen = 32;
  int made = 0;
  for (int round = 0; round < 64; ++round) {
    // Every routine's nodes as ids (-1 where a node cannot be shared).
    // A block may hold branches only when every branch in it lands in it and every label
    // in it is reached only from inside: for each node, the range of node indexes the block
    // must cover (its target for a branch, its branches for a label).
    std::vector<std::vector<int>> seq(g_routines.size());
    std::vector<std::vector<std::pair<long, long>>> span(g_routines.size());
    // Loops: a call into shared code inside a loop costs its call and return on every pass,
    // so code in a loop is shared only together with the whole loop. loop[r][q] is the
    // widest loop holding node q, or (-1, -1).
    std::vector<std::vector<std::pair<long, long>>> loop(g_routines.size());
    for (size_t r = 0; r < g_routines.size(); ++r) {
      const auto& ir = *g_routines[r].ir;
      std::map<int, long> at;
      for (size_t q = 0; q < ir.size(); ++q)
        if (ir[q].kind == NK::Label) at[ir[q].label] = static_cast<long>(q);
      span[r].assign(ir.size(), {0, -1});
      for (size_t q = 0; q < ir.size(); ++q) span[r][q] = {static_cast<long>(q), static_cast<long>(q)};
      for (size_t q = 0; q < ir.size(); ++q) {
        const Node& n = ir[q];
        if (n.kind == NK::Jump || n.kind == NK::For || n.kind == NK::Next) {
          long t = at[n.label];
          auto& mine = span[r][q];
          mine = {std::min(mine.first, t), std::max(mine.second, t)};
          auto& lab = span[r][static_cast<size_t>(t)];
          lab = {std::min(lab.first, static_cast<long>(q)), std::max(lab.second, static_cast<long>(q))};
        }
      }
      loop[r].assign(ir.size(), {-1, -1});
      for (size_t q = 0; q < ir.size(); ++q) {
        const Node& n = ir[q];
        bool back = (n.kind == NK::Jump || n.kind == NK::Next) && at[n.label] < static_cast<long>(q);
        if (!back) continue;
        for (long k = at[n.label]; k <= static_cast<long>(q); ++k) {
          auto& l = loop[r][static_cast<size_t>(k)];
          l = l.first < 0 ? std::pair<long, long>{at[n.label], static_cast<long>(q)}
                          : std::pair<long, long>{std::min(l.first, at[n.label]), std::max(l.second, static_cast<long>(q))};
        }
      }
      for (size_t q = 0; q < ir.size(); ++q) {
        const Node& n = ir[q];
        long delta = (n.kind == NK::Jump || n.kind == NK::For || n.kind == NK::Next) ? at[n.label] - static_cast<long>(q) : 0;
        seq[r].push_back(Shareable(n) && !(r < hot.size() && hot[r]) ? key(n, delta) : -1);
      }
    }
    // Count the sequences of 2..kMaxLen shareable nodes by a hash of their ids.
    struct Cand { size_t r, start, len; int size; };
    std::unordered_map<uint64_t, std::vector<Cand>> seen;
    for (size_t r = 0; r < g_routines.size(); ++r) {
      const auto& v = seq[r];
      const auto& ir = *g_routines[r].ir;
      for (size_t i = 0; i < v.size(); ++i) {
        uint64_t h = 1469598103934665603ull;
        int size = 0;
        long need = static_cast<long>(i);  // the block must reach at least this node
        for (size_t len = 1; len <= kMaxLen && i + len <= v.size() && v[i + len - 1] >= 0; ++len) {
          size_t q = i + len - 1;
          if (span[r][q].first < static_cast<long>(i)) break;  // reaches back out of the block
          if (loop[r][q].first >= 0 && loop[r][q].first < static_cast<long>(i)) break;  // inside a loop begun before
          need = std::max(need, span[r][q].second);
          h = (h ^ static_cast<uint64_t>(v[q] + 1)) * 1099511628211ull;
          size += NodeSize(ir[q]);
          need = std::max(need, loop[r][q].second);
          if (len >= 2 && size >= 3 && need <= static_cast<long>(q)) seen[h ^ len].push_back({r, i, len, size});
        }
      }
    }
    // The most profitable sequences first.
    struct Pick { long saving; Cand c; };
    std::vector<Pick> picks;
    for (auto& [h, occ] : seen) {
      if (occ.size() < 2) continue;
      long saving = static_cast<long>(occ.size()) * (occ[0].size - 2) - (occ[0].size + 1);
      if (saving > 0) picks.push_back({saving, occ[0]});
    }
    if (picks.empty()) break;
    std::sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) {
      return a.saving != b.saving ? a.saving > b.saving : a.c.size > b.c.size;
    });
    // Apply the best ones whose places do not overlap what this round already changed.
    std::vector<std::vector<bool>> touched(g_routines.size());
    for (size_t r = 0; r < g_routines.size(); ++r) touched[r].assign(seq[r].size(), false);
    std::vector<std::vector<std::pair<size_t, size_t>>> cuts(g_routines.size());  // start, len
    std::vector<std::pair<std::string, std::vector<Node>>> fresh;
    int applied = 0;
    for (const Pick& p : picks) {
      if (applied >= 40) break;
      const std::vector<int> want(seq[p.c.r].begin() + static_cast<long>(p.c.start),
                                  seq[p.c.r].begin() + static_cast<long>(p.c.start + p.c.len));
      std::vector<std::pair<size_t, size_t>> at;  // routine, start
      for (size_t r = 0; r < g_routines.size(); ++r) {
        const auto& v = seq[r];
        for (size_t i = 0; i + want.size() <= v.size();) {
          bool match = std::equal(want.begin(), want.end(), v.begin() + static_cast<long>(i));
          for (size_t k = 0; match && k < want.size(); ++k) {
            auto l = loop[r][i + k];
            match = l.first < 0 || (l.first >= static_cast<long>(i) && l.second < static_cast<long>(i + want.size()));
          }
          bool free = match;
          for (size_t k = 0; free && k < want.size(); ++k) free = !touched[r][i + k];
          if (free) { at.push_back({r, i}); i += want.size(); }
          else ++i;
        }
      }
      long saving = static_cast<long>(at.size()) * (p.c.size - 2) - (p.c.size + 1);
      if (at.size() < 2 || saving <= 0) continue;
      std::string name = "Shared" + std::to_string(made++);
      const auto& src = *g_routines[p.c.r].ir;
      std::vector<Node> body(src.begin() + static_cast<long>(p.c.start), src.begin() + static_cast<long>(p.c.start + p.c.len));
      body.push_back(MakeOp("ret", body[0].loc));
      for (auto [r, i] : at) {
        for (size_t k = 0; k < want.size(); ++k) touched[r][i + k] = true;
        cuts[r].push_back({i, want.size()});
      }
      fresh.push_back({name, std::move(body)});
      // Remember which cut belongs to which new routine.
      for (auto [r, i] : at) cut_names[{r, i}] = name;
      ++applied;
    }
    if (!applied) break;
    // Replace the places, last first so the earlier indexes stay valid.
    for (size_t r = 0; r < g_routines.size(); ++r) {
      auto& c = cuts[r];
      std::sort(c.begin(), c.end(), [](auto& a, auto& b) { return a.first > b.first; });
      auto& ir = *g_routines[r].ir;
      for (auto [i, len] : c) {
        Node call(NK::Call);
        call.sym = cut_names[{r, i}];
        call.loc = ir[i].loc;
        ir.erase(ir.begin() + static_cast<long>(i), ir.begin() + static_cast<long>(i + len));
        ir.insert(ir.begin() + static_cast<long>(i), call);
      }
    }
    cut_names.clear();
    for (auto& [name, body] : fresh) {
      g_shared_irs.push_back(std::move(body));
      Routine nr;
      nr.name = name;
      nr.loc = g_shared_irs.back()[0].loc;
      nr.ir = &g_shared_irs.back();
      Symbol sym{Kind::Routine, name, nr.loc};
      sym.routine = static_cast<int>(g_routines.size());
      sym.file = kSharedFile;
      g_syms[name] = sym;
      g_routines.push_back(std::move(nr));
    }
  }
  if (made && std::find(g_files.begin(), g_files.end(), kSharedFile) == g_files.end()) g_files.push_back(kSharedFile);
}

// ---------------------------------------------------------------------------
// Placing code and data in the image.

constexpr int kStartWordAddr = 0x07FE;
constexpr int kCodeStart = 0x0800;
constexpr int kCodeEnd = 0x6E7C;  // the return stack's room starts here

struct Placed {
  int start, end;
  std::string name;
};

int main_impl(int argc, char** argv) {
  std::string out_bin, out_map, out_cpp;
  bool quiet = false;
  bool share = true;
  std::vector<std::string> inputs;
  for (int a = 1; a < argc; ++a) {
    std::string s = argv[a];
    if ((s == "-o" || s == "-m" || s == "-c") && a + 1 < argc) {
      (s == "-o" ? out_bin : s == "-m" ? out_map : out_cpp) = argv[++a];
    } else if (s == "-q") {
      quiet = true;
    } else if (s == "--no-share") {
      share = false;
    } else if (!s.empty() && s[0] == '-') {
      std::fprintf(stderr, "usage: qasm [-o image.bin] [-m image.map] [-c image.cpp] [-q] sources...\n");
      return 2;
    } else {
      inputs.push_back(s);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "qasm: no sources\n");
    return 2;
  }
  for (auto& f : inputs) ParseFile(f);
  AllocateVars();

  // Compile routines.
  std::vector<std::unique_ptr<std::vector<Node>>> irs;
  for (auto& r : g_routines) {
    Compiler c(r);
    c.Compile();
    irs.push_back(std::make_unique<std::vector<Node>>(std::move(c.out)));
    r.ir = irs.back().get();
    Peephole(*r.ir);
  }
  for (auto& d : g_data) BuildData(d);
  AllocateLocals();
  for (auto& r : g_routines) CheckStack(r);
  if (share) ShareSequences();
  for (auto& r : g_routines) Assemble(r);
  if (g_errors) return 1;

  // Place fixed data, then floating data, then routines.
  std::vector<Placed> placed;
  auto clash = [&](int s, int e) -> const Placed* {
    for (auto& p : placed)
      if (s < p.end && p.start < e) return &p;
    return nullptr;
  };
  for (auto& [name, s] : g_syms) {
    if (s.kind != Kind::Data || !s.fixed) continue;
    DataBlock& d = g_data[static_cast<size_t>(s.data)];
    int e = s.value + static_cast<int>(d.bytes.size());
    if (e > 0x10000) { Error(s.loc, "data block runs past the end of memory"); continue; }
    if (const Placed* p = clash(s.value, e)) { Error(s.loc, "data block '" + name + "' overlaps '" + p->name + "'"); continue; }
    placed.push_back({s.value, e, name});
  }
  placed.push_back({kStartWordAddr, kStartWordAddr + 2, "start word"});
  auto first_fit = [&](int size) -> int {
    int a = kCodeStart;
    while (a + size <= kCodeEnd) {
      const Placed* p = clash(a, a + size);
      if (!p) return a;
      a = p->end;
    }
    return -1;
  };
  auto place = [&](Symbol& s, int size) {
    int a = first_fit(size);
    if (a < 0) { Error(s.loc, "image full: no room for '" + s.name + "' (" + std::to_string(size) + " bytes)"); return; }
    s.value = a;
    s.size = size;
    placed.push_back({a, a + size, s.name});
  };
  // Source order: data blocks, then routines, each in the order written.
  for (auto& d : g_data) {
    Symbol& s = g_syms[d.name];
    s.size = static_cast<int>(d.bytes.size());
    if (!s.fixed) place(s, s.size);
  }
  for (auto& r : g_routines) {
    Symbol& s = g_syms[r.name];
    int size = static_cast<int>(r.bytes.size());
    if (!s.fixed) continue;
    s.size = size;
    if (const Placed* p = clash(s.value, s.value + size)) Error(s.loc, "routine '" + r.name + "' overlaps '" + p->name + "'");
    placed.push_back({s.value, s.value + size, r.name});
  }
  for (auto& r : g_routines)
    if (!g_syms[r.name].fixed) place(g_syms[r.name], static_cast<int>(r.bytes.size()));
  if (g_errors) return 1;

  // Link.
  std::vector<uint8_t> image(0x10000, 0);
  auto resolve = [&](const Routine::Reloc& rl, std::vector<uint8_t>& bytes) {
    auto it = g_syms.find(rl.sym);
    if (it == g_syms.end()) { Error(rl.loc, "undefined name '" + rl.sym + "'"); return; }
    const Symbol& s = it->second;
    long v;
    if (rl.call) {
      if (s.kind != Kind::Routine) { Error(rl.loc, "'" + rl.sym + "' is not a routine"); return; }
      v = 2L * s.value + 1;
    } else {
      v = s.value;
    }
    bytes[rl.offset] = static_cast<uint8_t>(v);
    bytes[rl.offset + 1] = static_cast<uint8_t>(v >> 8);
  };
  for (auto& r : g_routines) {
    for (auto& rl : r.relocs) resolve(rl, r.bytes);
    int a = g_syms[r.name].value;
    std::copy(r.bytes.begin(), r.bytes.end(), image.begin() + a);
  }
  for (auto& d : g_data) {
    for (auto& rl : d.relocs) resolve(rl, d.bytes);
    int a = g_syms[d.name].value;
    for (auto& [off, ex] : d.expects)
      if (a + static_cast<int>(off) != ex.first) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "expected address 0x%04X here, found 0x%04X", ex.first, a + static_cast<int>(off));
        Error(ex.second, buf);
      }
    std::copy(d.bytes.begin(), d.bytes.end(), image.begin() + a);
  }
  if (!g_start) {
    Error({inputs[0], 0}, "no entry routine: write 'start NAME'");
  } else {
    auto it = g_syms.find(g_start->first);
    if (it == g_syms.end() || it->second.kind != Kind::Routine) Error(g_start->second, "entry '" + g_start->first + "' is not a routine");
    else {
      image[kStartWordAddr] = static_cast<uint8_t>(it->second.value);
      image[kStartWordAddr + 1] = static_cast<uint8_t>(it->second.value >> 8);
    }
  }
  if (g_errors) return 1;

  // Outputs.
  if (!out_bin.empty()) {
    std::ofstream o(out_bin, std::ios::binary);
    o.write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
    if (!o) { std::fprintf(stderr, "qasm: cannot write %s\n", out_bin.c_str()); return 1; }
  }
  if (!out_map.empty()) {
    std::ofstream o(out_map);
    o << "# ADDR SIZE KIND NAME FILE:LINE\n";
    std::vector<const Symbol*> all;
    for (auto& [n, s] : g_syms) all.push_back(&s);
    std::sort(all.begin(), all.end(), [](const Symbol* a, const Symbol* b) {
      return a->value != b->value ? a->value < b->value : a->name < b->name;
    });
    for (auto& r : g_routines)
      for (auto& [ln, lv] : r.locals) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "0x%04x", r.frame_base + lv.first);
        o << buf << ' ' << lv.second << " var1 " << r.name << '.' << ln << ' ' << Where(r.loc) << '\n';
      }
    for (const Symbol* s : all) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "0x%04x", s->value & 0xFFFFFF);
      o << buf << ' ' << s->size << ' ' << KindName(s->kind) << ' ' << s->name << ' ' << Where(s->loc) << '\n';
    }
  }
  if (!out_cpp.empty()) {
    std::ofstream o(out_cpp);
    int last = 0xFFFF;
    while (last > 0 && image[static_cast<size_t>(last)] == 0) --last;
    o << "// Generated by qasm from the interpreter sources. Do not edit.\n";
    o << "#include \"image/interpreter_image.h\"\n\nnamespace {\nconst uint8_t kBytes[65536] = {";
    for (int a = 0; a <= last; ++a) {
      if (a % 24 == 0) o << "\n";
      o << static_cast<int>(image[static_cast<size_t>(a)]) << ',';
    }
    o << "\n};\n}  // namespace\n\nconst uint8_t* InterpreterImage() { return kBytes; }\n";
  }
  if (!quiet) {
    std::map<std::string, std::pair<int, int>> per_file;  // code, tables
    for (auto& f : g_files) per_file[f];
    int code = 0, tables = 0;
    for (auto& [n, s] : g_syms) {
      if (s.kind == Kind::Routine) { per_file[s.file].first += s.size; code += s.size; }
      if (s.kind == Kind::Data && s.value < kCodeEnd) { per_file[s.file].second += s.size; tables += s.size; }
    }
    int used_hi = kCodeStart;
    for (auto& p : placed)
      if (p.end <= kCodeEnd) used_hi = std::max(used_hi, p.end);
    std::printf("qasm: %-22s %7s %7s\n", "source", "code", "tables");
    for (auto& f : g_files) std::printf("qasm: %-22s %7d %7d\n", f.c_str(), per_file[f].first, per_file[f].second);
    std::printf("qasm: %-22s %7d %7d  (%zu routines)\n", "total", code, tables, g_routines.size());
    std::printf("qasm: room left below 0x6E7B: %d bytes (%d free in all)\n", kCodeEnd - used_hi,
                kCodeEnd - kCodeStart - code - tables);
    int lowest_global = 0x1F6;
    for (auto& [n, s] : g_syms)
      if (s.kind == Kind::Var1 && !s.fixed) lowest_global = std::min(lowest_global, s.value);
    if (!g_unreached.empty()) {
      int bytes = 0;
      std::string names;
      for (auto& u : g_unreached) {
        bytes += g_syms[u].size;
        if (names.size() < 300) names += " " + u;
      }
      std::printf("qasm: never called from the entry routine: %zu routines, %d bytes:%s%s\n", g_unreached.size(), bytes,
                  names.c_str(), names.size() >= 300 ? " ..." : "");
    }
    std::printf("qasm: page 1: locals up to 0x%03X, globals from 0x%03X (%d bytes free)\n", g_locals_top,
                lowest_global, lowest_global - g_locals_top);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return main_impl(argc, argv); }
