// The compiler: a routine body into nodes; the stack-effect check.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image/asm/qasm.h"

namespace qasm {

// Gives -1 both for an unknown name and for an operation that is not a primitive.
int OpByte(const std::string& m) {
  const qult::OpInfo* op = qult::FindOp(m);
  return op && op->primitive ? op->byte : -1;
}

const qult::OpInfo& OpOf(int byte) { return qult::OpByByte(static_cast<uint8_t>(byte)); }

// Familiar spellings accepted for instructions.
const std::map<std::string, std::string> kAliases = {
    {"+", "add"},   {"-", "sub"},    {"@", "fetch"},  {"!", "store"},  {"c@", "cfetch"},
    {"c!", "cstore"}, {"=", "eq"},   {"<>", "ne"},    {"<", "lt"},     {">", "gt"},
    {"0=", "zeq"},  {"0<", "zlt"},   {"0>", "zgt"},   {"1+", "inc"},   {"1-", "dec"},
    {"2+", "inc2"}, {"2-", "dec2"},  {"2*", "shl1"},  {"2/", "sar1"},  {">r", "tor"},
    {"negate", "neg"}, {"invert", "not"}, {"2dup", "dup2"}, {"2drop", "drop2"},
    {"-rot", "mrot"}, {"2@", "fetch2"}, {"exit", "ret"}, {"0<>", "bool"},
};

Node MakeOp(const std::string& m, Loc loc, long v) {
  Node n(NK::Op);
  n.op = OpByte(m);
  n.value = v;
  n.loc = loc;
  return n;
}
// ---------------------------------------------------------------------------
namespace {

// Holds the state while one routine body becomes nodes: Word handles one word at a time and
// appends to out, and control words leave jumps to numbered labels that Assemble turns into
// distances. ctl is the stack of open structures, innermost last.
struct Compiler {
  Program& p;
  Routine& r;
  std::vector<Node> out;
  int labels = 0;
  struct Ctl {
    std::string what;  // if else begin while for
    // For if and else, a is the label still to be placed; for begin, a is the loop start and b the
    // exit, -1 until a while needs it.
    int a = -1, b = -1;
    Loc loc;
  };
  std::vector<Ctl> ctl;

  Compiler(Program& prog, Routine& rt) : p(prog), r(rt) {}

  int NewLabel() { return labels++; }
  void Label(int l, Loc loc) { Node n(NK::Label); n.label = l; n.loc = loc; out.push_back(n); }
  void Jump(JK k, int l, Loc loc) { Node n(NK::Jump); n.jk = k; n.label = l; n.loc = loc; out.push_back(n); }

  int ForDepth() const {
    int d = 0;
    for (auto& c : ctl) d += c.what == "for";
    return d;
  }

  // The order of the tests is the order of precedence: control words, locals, values, instructions
  // and last the program's symbols, so a routine named like an instruction cannot be called by
  // that name. A word with operands moves i on to its last token, because Compile steps one token
  // further after each call.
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
      // The jump over the else part must come before the old label, or the true branch would run
      // into the else code. The entry is reused with the new label, so then closes both shapes
      // alike.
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
      // Several whiles in one loop share one exit label, placed behind the closing jump.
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
      // For carries the label in front of next, while Next carries the body label kept in bodies,
      // so each instruction points at the other end of the loop.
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
      // Looks outwards past open ifs and begins to the nearest for. The rdrop is needed because
      // the jump goes past next and would leave the loop's entry on the return stack.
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
      // A name may stand for a column, an enumeration or a single routine, tried in that order.
      // The scan stops with i on the closing bracket.
      while (i < toks.size() && toks[i].text != "]") {
        const Token& tg = toks[i++];
        if (tg.text == "(") continue;
        if (std::vector<Token> cells; ColumnCells(p, tg.text, &cells)) {  // a column's routines
          for (const Token& c : cells) n.targets.push_back(c.text);
          continue;
        }
        auto en = p.enums.find(tg.text);
        if (en == p.enums.end()) { n.targets.push_back(tg.text); continue; }
        for (const EnumRow& row : en->second.rows) {  // an enumeration's routines, in its order
          // A row without a routine still takes its place in the table, so the entries after it
          // keep their index.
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
      int size = VarSize(p, toks[++i]);
      if (r.locals.count(name.text)) { Error(name.loc, "local '" + name.text + "' declared twice"); return; }
      // Locals are laid out one after another: from a frame of 0, sizes 2 and 4 get offsets 0 and
      // 2 and leave the frame at 6. A name works only from its declaration onwards.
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
    if (auto v = ValueOf(p, t)) {
      Node n(NK::Lit); n.value = *v; n.loc = loc;
      out.push_back(n);
      return;
    }
    std::string m = w;
    if (auto a = kAliases.find(w); a != kAliases.end()) m = a->second;
    int byte = OpByte(m);
    if (byte >= 0) {
      const qult::OpInfo* d = &OpOf(byte);
      if (d->operand == qult::Operand::U8B || d->operand == qult::Operand::U16W) {
        if (i + 1 >= toks.size()) { Error(loc, m + " needs an operand"); return; }
        if (auto lv = r.locals.find(toks[i + 1].text); lv != r.locals.end() && d->operand == qult::Operand::U8B) {
          ++i;
          Node n = MakeOp(m, loc);
          n.local = lv->second.first;
          out.push_back(n);
          return;
        }
        auto v = ValueOf(p, toks[++i]);
        if (!v) {
          // page-variable operands by name
          auto it = p.syms.find(toks[i].text);
          // The operand is the low byte of the variable's address: 0x1234 gives 0x34.
          if (it != p.syms.end() && (it->second.kind == Kind::Var1 || it->second.kind == Kind::Var2))
            v = it->second.value & 0xFF;
        }
        if (!v) { Error(toks[i].loc, "bad operand '" + toks[i].text + "'"); return; }
        if (d->operand == qult::Operand::U8B && (*v < 0 || *v > 255)) Error(toks[i].loc, "operand out of byte range");
        out.push_back(MakeOp(m, loc, *v));
        return;
      }
      if (d->operand != qult::Operand::NONE) { Error(loc, "'" + m + "' is written with control words, not directly"); return; }
      out.push_back(MakeOp(m, loc));
      return;
    }
    auto it = p.syms.find(w);
    if (it == p.syms.end()) {
      // Unknown now: a routine defined later is fine; anything else is reported at link time.
      Node n(NK::Call); n.sym = w; n.loc = loc;
      out.push_back(n);
      return;
    }
    const Symbol& s = it->second;
    // Routines and data blocks stay as names, since their addresses are filled in through
    // relocations; variables and RAM already have their addresses here and become plain operands
    // or literals.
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
  // Body labels of the open for loops, innermost last; pushed and popped together with the for
  // entries of ctl.
  std::vector<int> bodies;

  void Compile() {
    for (size_t i = 0; i < r.body.size(); ++i) Word(r.body, i);
    for (auto& c : ctl) Error(c.loc, "unclosed " + c.what);
  }
};

}  // namespace

std::vector<Node> Compile(Program& p, Routine& r) {
  Compiler c(p, r);
  c.Compile();
  return std::move(c.out);
}

// ---------------------------------------------------------------------------
// Checking stack effects: each routine's body is followed along every path with the
// declared effects of its instructions and callees; a return must leave what the
// routine's own comment declares, and branches must meet at the same depth. Only plain
// effects take part: ( a b -- c ) counts words; a comment with | or ... or ? is not checked.

namespace {

struct OpEffect { int in = 0, out = 0; };
OpEffect EffectOfOp(int byte) {
  static std::map<int, OpEffect> cache;
  if (auto it = cache.find(byte); it != cache.end()) return it->second;
  OpEffect e;
  ParseEffect(OpOf(byte).effect, &e.in, &e.out);
  return cache[byte] = e;
}

}  // namespace

// Depth is counted from the routine's entry, so it starts at 0 and may go down to -eff_in. For ( a
// b -- c ) a return needs depth 1 - 2 = -1: with add then ret, add takes 2, just reaching the
// floor of -2, and gives 1 back, so the return passes at -1. A negative eff_in marks a routine
// that is not checked.
void CheckStack(const Program& p, const Routine& r) {
  if (r.eff_in < 0) return;
  const std::vector<Node>& v = *r.ir;
  std::map<int, size_t> label_at;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].kind == NK::Label) label_at[v[i].label] = i;
  std::map<size_t, int> seen;  // node index -> depth on entry
  std::vector<std::pair<size_t, int>> work = {{0, 0}};
  auto warn = [&](const Loc& l, const std::string& m) {
    Warning(l, r.name + ": " + m);
  };
  // Fails for a name that is no routine and for a routine whose effect is unchecked; the caller
  // then has no depth to go on with.
  auto callee = [&](const std::string& name, OpEffect* e) {
    auto it = p.syms.find(name);
    if (it == p.syms.end() || it->second.kind != Kind::Routine) return false;
    const Routine& c = p.routines[static_cast<size_t>(it->second.routine)];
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
        // Reaching the end is treated like a return and reported only when the depth is wrong.
        if (d != r.eff_out - r.eff_in) { warn(r.loc, "falls off its end"); ++reported; }
        break;
      }
      // The first depth to reach a node is the one later paths are compared with. Stopping at a
      // node already seen is also what ends the walk around a loop.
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
          std::string m = OpOf(n.op).mnemonic;
          if (m == "halt") { ends = true; break; }
          e = EffectOfOp(n.op);
          if (m == "ret" || m == "ret0" || m == "ret1") {
            // ret0 and ret1 push one word as they return, so they need one word less beforehand.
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
          // The extra word taken is the index. Targets are compared by net effect only, and the
          // first one stands for all.
          e.in = 1 + first.in;
          e.out = first.out;
          break;
        }
        case NK::For: e.in = 1; break;
        case NK::Label: case NK::Next: break;
        case NK::Jump:
          // This jump pushes its 1 first, so the target sees one word more.
          if (n.jk == JK::Lit1Always) d += 1;
          break;
      }
      if (ends) break;
      // Tests the depth after taking and before giving, since an instruction may dip below the
      // floor and come back up.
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
          // The tested word is gone both ways, so it is taken off before the target is queued; the
          // Keep forms leave the depth alone.
          case JK::IfZero: case JK::IfNonZero: d -= 1; work.push_back({target, d}); break;
          case JK::IfZeroKeep: case JK::IfNonZeroKeep: work.push_back({target, d}); break;
        }
      }
      // The way back must reach the body with the depth it started with, so a loop body has to
      // leave the stack level.
      if (n.kind == NK::Next) work.push_back({label_at[n.label], d});
      ++i;
    }
  }
}


}  // namespace qasm
