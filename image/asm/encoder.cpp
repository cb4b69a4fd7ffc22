// The encoder: nodes into bytes with the shortest branch forms; data blocks into bytes.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/charset.h"
#include "host/display_modes.h"
#include "image/asm/qasm.h"

namespace qasm {

// Encoding with branch relaxation.

struct Form {
  // Bytes of the whole form, including a test placed in front of a long jump: the 5 of IfZero's
  // last form is a 2-byte jnz and a 3-byte jmpl.
  int size;
  long lo, hi;  // allowed displacement range (from the end of the whole form)
};

// Each list goes from shortest to longest and n.form is an index into it; the emit step of
// Assemble relies on these positions and sizes, so the two must change together. The first form
// covers a jump to the very next byte: nothing at all, or just the drop or lit1 whose effect must
// remain. Only the last form reaches backwards.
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

// Must agree with the NK::Lit case of Assemble. Values count modulo 65536, so -1 becomes 0xFFFF
// and takes one byte; 255 takes two and 256 takes three.
int LitSize(long v) {
  v &= 0xFFFF;
  if (v == 0 || v == 1 || v == 2 || v == 0xFFFF || v == 0x7FFE) return 1;
  return v < 256 ? 2 : 3;
}

// A call has no opcode, only the 2-byte address. A jump is measured in its present form, so its
// size changes while Assemble is relaxing it.
int NodeSize(const Node& n) {
  switch (n.kind) {
    case NK::Op: return 1 + OperandSize(OpOf(n.op).operand);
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

// Low byte first. Negative distances come out in two's complement: -2 gives FE FF.
void Emit16(std::vector<uint8_t>& b, long w) {
  b.push_back(static_cast<uint8_t>(w & 0xFF));
  b.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
}

namespace {
using qult::Op;
constexpr uint8_t OpCode(Op op) { return static_cast<uint8_t>(op); }
}  // namespace

// A jump's form is only ever lengthened, since growing one can push another's target out of reach;
// this also brings the rounds to an end. Emission then uses the offsets of the last round and
// leaves zeros plus relocation entries where a name's address belongs.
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
        // A forward target moves along when this jump grows, a backward one does not. For an
        // Always jump at offset 10 with size 0 and target 14, the empty form gives distance 4 and
        // fails; the 1-byte form gives 15 - 11 = 4 and fits 1 to 8. With target 4 instead, the
        // 3-byte form gives 4 - 13 = -9.
        long t = target > off[i] ? target + (forms[f].size - cur) : target;
        long d = t - (off[i] + forms[f].size);
        if (d >= forms[f].lo && d <= forms[f].hi) {
          if (static_cast<int>(f) != n.form) { n.form = static_cast<int>(f); grew = true; }
          break;
        }
      }
    }
    // Without a change in this round, off matches the final sizes, which the emit step needs.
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
        const qult::OpInfo* d = &OpOf(n.op);
        b.push_back(static_cast<uint8_t>(n.op));
        if (OperandSize(d->operand) == 1) b.push_back(static_cast<uint8_t>(n.value));
        else if (OperandSize(d->operand) == 2) Emit16(b, n.value);
        break;
      }
      case NK::Lit: {
        long x = n.value & 0xFFFF;
        if (x == 0) b.push_back(OpCode(Op::lit0));
        else if (x == 1) b.push_back(OpCode(Op::lit1));
        else if (x == 2) b.push_back(OpCode(Op::lit2));
        else if (x == 0xFFFF) b.push_back(OpCode(Op::litm1));
        else if (x == 0x7FFE) b.push_back(OpCode(Op::lit7ffe));
        else if (x < 256) { b.push_back(OpCode(Op::litb)); b.push_back(static_cast<uint8_t>(x)); }
        else { b.push_back(OpCode(Op::litw)); Emit16(b, x); }
        break;
      }
      case NK::Call:
        // Recorded before the placeholder is written, so that b.size() is the placeholder's own
        // offset.
        r.relocs.push_back({b.size(), n.sym, true, n.loc});
        Emit16(b, 0);
        break;
      case NK::Addr:
        b.push_back(OpCode(Op::litw));
        r.relocs.push_back({b.size(), n.sym, false, n.loc});
        Emit16(b, 0);
        break;
      case NK::Label: break;
      case NK::Jump: {
        long d = off[label_at[n.label]] - end;
        const Form& f = Forms(n.jk)[n.form];
        // jmpl comes last in each form that uses it, so its end is the node's end and d is right
        // for it as it stands.
        auto jmpl = [&] { b.push_back(OpCode(Op::jmpl)); Emit16(b, d); };
        switch (n.jk) {
          case JK::Always:
            if (f.size == 1) b.push_back(qult::SkipOp(static_cast<int>(d)));
            else if (f.size == 2) { b.push_back(OpCode(Op::jmp)); b.push_back(static_cast<uint8_t>(d)); }
            else if (f.size == 3) jmpl();
            break;
          // When the target is too far, the opposite test skips the 3 bytes of jmpl; the other
          // conditional jumps do the same.
          case JK::IfZero:
            // Forms 0 and 1 are both one byte, so the index has to tell them apart. The drop
            // removes the word the test would have taken.
            if (n.form == 0) b.push_back(OpCode(Op::drop));
            else if (f.size == 1) b.push_back(qult::ZSkipOp(static_cast<int>(d)));
            else if (f.size == 2) { b.push_back(OpCode(Op::jz)); b.push_back(static_cast<uint8_t>(d)); }
            else { b.push_back(OpCode(Op::jnz)); b.push_back(3); jmpl(); }
            break;
          case JK::IfNonZero:
            if (n.form == 0) b.push_back(OpCode(Op::drop));
            else if (f.size == 2) { b.push_back(OpCode(Op::jnz)); b.push_back(static_cast<uint8_t>(d)); }
            else { b.push_back(qult::ZSkipOp(3)); jmpl(); }
            break;
          case JK::IfZeroKeep:
            if (f.size == 2) { b.push_back(OpCode(Op::jzk)); b.push_back(static_cast<uint8_t>(d)); }
            else if (f.size == 5) { b.push_back(OpCode(Op::jnzk)); b.push_back(3); jmpl(); }
            break;
          case JK::IfNonZeroKeep:
            if (f.size == 2) { b.push_back(OpCode(Op::jnzk)); b.push_back(static_cast<uint8_t>(d)); }
            else if (f.size == 5) { b.push_back(OpCode(Op::jzk)); b.push_back(3); jmpl(); }
            break;
          case JK::Lit1Always:
            // Chosen by index, because forms 1 and 2 are both two bytes.
            if (n.form == 0) b.push_back(OpCode(Op::lit1));
            else if (n.form == 1) { b.push_back(OpCode(Op::lit1)); b.push_back(qult::SkipOp(static_cast<int>(d))); }
            else if (n.form == 2) { b.push_back(OpCode(Op::lit1jmp)); b.push_back(static_cast<uint8_t>(d)); }
            else { b.push_back(OpCode(Op::lit1)); jmpl(); }
            break;
        }
        break;
      }
      case NK::For: {
        long d = off[label_at[n.label]] - end;
        if (d < 0 || d > 255) Error(n.loc, "for loop body too long (" + std::to_string(d) + " bytes): factor it");
        b.push_back(OpCode(Op::for_));
        b.push_back(static_cast<uint8_t>(d));
        break;
      }
      case NK::Next: {
        // The operand is the backward distance plus 256. A 10-byte body starts 12 bytes before the
        // end of next, giving 244; the longest body that fits is 254 bytes, giving 0.
        long d = off[label_at[n.label]] - end + 256;
        if (d < 0 || d > 255) Error(n.loc, "for loop body too long: factor it");
        b.push_back(OpCode(Op::next));
        b.push_back(static_cast<uint8_t>(d));
        break;
      }
      case NK::Case:
        b.push_back(OpCode(Op::case_));
        // The table's length in bytes, not entries: 3 targets give 6.
        b.push_back(static_cast<uint8_t>(2 * n.targets.size()));
        for (auto& t : n.targets) {
          r.relocs.push_back({b.size(), t, true, n.loc});
          Emit16(b, 0);
        }
        break;
    }
    // Catches a NodeSize that disagrees with the bytes written, which would make the distances
    // across this node wrong.
    if (static_cast<long>(b.size()) != end) {
      Error(n.loc, "internal: size mismatch while encoding");
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Data blocks.

void BuildData(const Program& p, DataBlock& d) {
  // The unit starts as bytes and governs numbers, fills and columns through put; texts, reals and
  // references have their own widths. Directive words are matched first, so a constant sharing
  // such a name is not reached.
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
      // Only an unquoted word is looked up as an enumeration; each row that has a text then gets
      // its own length byte or closing zero.
      if (auto en = p.enums.find(s->text); !s->is_string && en != p.enums.end()) {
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
      // Both arguments are taken before either is evaluated, so a bad count does not leave the
      // value behind as a stray number. In words mode, count 3 and value 7 give 07 00 three times.
      const Token* v = arg();
      if (!n || !v) continue;
      auto nv = ValueOf(p, *n), vv = ValueOf(p, *v);
      if (!nv || !vv || *nv < 0) { Error(k.loc, "fill needs a count and a value"); continue; }
      for (long j = 0; j < *nv; ++j) put(*vv);
      continue;
    }
    if (w == "expect") {
      const Token* a = arg();
      if (!a) continue;
      auto av = ValueOf(p, *a);
      if (!av) { Error(a->loc, "expect needs an address"); continue; }
      // Adds no bytes; it ties the offset reached so far to the address given.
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
        // The set only filters repeats; the order is that of the mode table. A name must not
        // exceed kModeNameLength, or the unsigned subtraction for the padding wraps.
        if (!given.insert(name).second) continue;
        std::string padded = name + std::string(static_cast<size_t>(qult::kModeNameLength) - name.size(), ' ');
        Token t{padded, true, k.loc, {}};
        std::vector<uint8_t> codes;
        if (Codes(t, &codes)) d.bytes.insert(d.bytes.end(), codes.begin(), codes.end());
      }
      continue;
    }
    if (w.size() > 1 && (w[0] == '&' || w[0] == '^')) {
      // The two-byte placeholder is written even in bytes mode. ^ sets the flag that calls and
      // case entries carry, & leaves it false as for plain addresses.
      d.relocs.push_back(Reloc{d.bytes.size(), w.substr(1), w[0] == '^', k.loc});
      Emit16(d.bytes, 0);
      continue;
    }
    if (std::vector<Token> cells; ColumnCells(p, w, &cells)) {  // a column's values in row order
      for (const Token& c : cells) {
        auto v = ValueOf(p, c);
        if (!v) { Error(c.loc, "a cell of " + w + " is not a value: '" + c.text + "'"); continue; }
        // A byte may be given signed or unsigned: -1 and 255 both store FF.
        if (!words && (*v < -128 || *v > 255)) Error(c.loc, "byte value out of range: " + c.text);
        put(*v);
      }
      continue;
    }
    if (auto v = ValueOf(p, k)) {
      if (!words && (*v < -128 || *v > 255)) Error(k.loc, "byte value out of range: " + w);
      put(*v);
      continue;
    }
    Error(k.loc, "unknown word in data block: '" + w + "'");
  }
}


}  // namespace qasm
