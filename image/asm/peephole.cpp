// The peephole pass: literal selection and the fused instructions.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image/asm/fusions.h"
#include "image/asm/qasm.h"

namespace qasm {

// Peephole: literal selection and fused instructions.

namespace {

// The fusion row of two instruction bytes, or null.
const Fusion* FusionOf(int first, int second) {
  for (const Fusion& f : kFusions)
    if (first == OpByte(f.first) && second == OpByte(f.second)) return &f;
  return nullptr;
}

}  // namespace

// Each rewrite removes at least one node, so the repetition ends. After a rewrite the scan starts
// again from the front, because erasing invalidates a, b and c and because the new node may match
// with the one before it. A label between two nodes prevents a match, so a jump target is never
// swallowed.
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
        // x was pushed first and y is on top. Results wrap to 16 bits: 3 5 sub gives 0xFFFE. A
        // folded literal can fold again, so 1 2 add 4 add ends as 7.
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
        // Literals count modulo 0x10000, so adding 0xFFFF is subtracting one. A value that fits no
        // short form keeps its literal and add.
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
          // Subtracting a small negative number is adding its opposite: 0xFFF0 sub becomes addb
          // 16.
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
        // Rows can chain: in dup inc2 fetch the last two become fetch2, and the next pass makes
        // dupfetch2 of the rest.
        if (const Fusion* f = FusionOf(a.op, b->op)) {
          Node x = MakeOp(f->fused, a.loc, f->operand_of_first ? a.value : b->value);
          // The local offset must travel with the operand it belongs to, or AllocateLocals would
          // not patch the fused instruction.
          x.local = f->operand_of_first ? a.local : b->local;
          v[i] = x;
          erase(i + 1, 1);
          break;
        }
      }
      // a literal address followed by fetch2: nothing to gain; a literal then fetch stays.
      if (IsOp(a, "zeq") && b && IsCondJump(*b)) {
        // The jump's sense flips once for each zeq removed, so two in a row cancel out.
        b->jk = b->jk == JK::IfZero ? JK::IfNonZero : JK::IfZero; erase(i, 1); break;
      }
      // The Keep forms test the value and leave it on the stack, which does the work of the dup.
      if (IsOp(a, "dup") && b && IsCondJump(*b)) {
        b->jk = b->jk == JK::IfZero ? JK::IfZeroKeep : JK::IfNonZeroKeep; erase(i, 1); break;
      }
    }
  }
  // A jump to a return becomes that return.
  for (size_t i = 0; i < v.size(); ++i) {
    // Runs of labels are skipped to find what the jump really reaches. A jump that also pushes 1
    // becomes ret1. This waits until the fusions are done, and it comes before the dead code pass
    // because a new return still ends its stretch of code.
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
    // Removal stops at the next label, since a jump may land there, even when no jump to it is
    // left.
    const Node& a = v[i];
    bool ends = (a.kind == NK::Op && (IsOp(a, "ret") || IsOp(a, "ret0") || IsOp(a, "ret1"))) ||
                (a.kind == NK::Jump && (a.jk == JK::Always || a.jk == JK::Lit1Always));
    if (!ends) continue;
    size_t k = i + 1;
    while (k < v.size() && v[k].kind != NK::Label) ++k;
    if (k > i + 1) v.erase(v.begin() + static_cast<long>(i + 1), v.begin() + static_cast<long>(k));
  }
}


}  // namespace qasm
