// The reader: source files into tokens, declarations and routine bodies.
#include <algorithm>
#include <fstream>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/charset.h"
#include "image/asm/qasm.h"

namespace qasm {

// Tokens: words, texts in double quotes, character literals; comments dropped except a
// ( ... ) comment, kept as a "(" marker holding its text (definitions need their effect).
std::vector<Token> Tokenize(const std::string& file, const std::string& src) {
  // One pass from left to right. Each branch either consumes a whole token or comment and
  // continues, or falls through to the plain word at the bottom. line is advanced wherever a
  // newline is consumed inside a comment or text, so the Loc of later tokens stays right.
  std::vector<Token> out;
  size_t i = 0;
  int line = 1;
  // The end of the source counts as a blank, so a lone backslash or parenthesis as the very last
  // character is still seen as a comment mark.
  auto at_space = [&](size_t k) { return k >= src.size() || src[k] == ' ' || src[k] == '\t' || src[k] == '\n' || src[k] == '\r'; };
  while (i < src.size()) {
    char c = src[i];
    if (c == '\n') { ++line; ++i; continue; }
    if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
    Loc loc{file, line};
    // The mark must stand alone: a backslash with a character directly after it starts an ordinary
    // word.
    if (c == '\\' && at_space(i + 1)) {  // comment to end of line
      while (i < src.size() && src[i] != '\n') ++i;
      continue;
    }
    if (c == '(' && at_space(i + 1)) {  // comment to the matching ')'
      // Inside the comment parentheses nest and are counted with or without blanks around them, so
      // ( a (b) -- c ) is one comment.
      int depth = 0;
      size_t from = i;
      while (i < src.size()) {
        if (src[i] == '\n') ++line;
        if (src[i] == '(') ++depth;
        if (src[i] == ')' && --depth == 0) { ++i; break; }
        ++i;
      }
      // The stored text includes both outer parentheses, which ParseEffect skips. loc is the line
      // of the opening one.
      out.push_back({"(", false, loc, src.substr(from, i - from)});  // kept: definitions need their effect
      continue;
    }
    if (c == '"') {
      std::string s;
      ++i;
      while (i < src.size() && src[i] != '"') {
        if (src[i] == '\\' && i + 1 < src.size()) {
          ++i;
          // Backslash n gives a newline; any other escaped character stands for itself, which is
          // how a double quote or a backslash gets into a text.
          s += src[i] == 'n' ? '\n' : src[i];
        } else {
          if (src[i] == '\n') ++line;
          s += src[i];
        }
        ++i;
      }
      // The token is still added after the error, and i ends up past the end of the source, which
      // stops the outer loop.
      if (i >= src.size()) Error(loc, "unterminated text");
      ++i;
      out.push_back({s, true, loc, {}});
      continue;
    }
    size_t j = i;
    // A character literal 'x' may hold a blank or a multi-byte character.
    if (c == '\'') {
      // The lead byte gives the length of the UTF-8 character, and the closing quote must follow
      // it directly. For a three-byte character len is 3 and the token is 5 bytes long. When no
      // quote is found there, as in 'ab', the text is read as an ordinary word instead.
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
    // A word runs to the next blank whatever it contains, so ; and @ and the operators of a
    // constant need blanks around them: 2+3 is a single word.
    out.push_back({src.substr(i, j - i), false, loc, {}});
    i = j;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Text in APL characters.

bool Codes(const Token& t, std::vector<uint8_t>* out) {
  // bad is a position in the token's text, where escapes have already been replaced, so it can
  // differ from the position in the source line.
  size_t bad = 0;
  if (!qult::charset::CodesFromUtf8(t.text, out, &bad)) {
    Error(t.loc, "character with no internal code in text at byte " + std::to_string(bad));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Symbols.

bool ColumnCells(const Program& p, const std::string& word, std::vector<Token>* out) {
  // The word is split at its last dot, so the enumeration's own name may contain dots. False means
  // only that the word is not a column reference; nothing is reported and out is left as it was.
  size_t dot = word.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  auto en = p.enums.find(word.substr(0, dot));
  if (en == p.enums.end()) return false;
  const auto& cols = en->second.columns;
  auto c = std::find(cols.begin(), cols.end(), word.substr(dot + 1));
  if (c == cols.end()) return false;
  size_t k = static_cast<size_t>(c - cols.begin());
  out->clear();
  // Indexing by k relies on ParseFile having brought each row to exactly one cell per column.
  // Cells holding - are skipped, so out can be shorter than the enumeration and a position in it
  // need not be the row number.
  for (const EnumRow& row : en->second.rows)
    if (row.cells[k].text != "-") out->push_back(row.cells[k]);
  return true;
}

// All kinds of symbol share one name space and the first definition stays. Callers add the
// routine, data block or pending variable only on true; otherwise the indices stored in the
// symbols would no longer match the vectors.
bool Define(Program& p, Symbol s) {
  auto [it, fresh] = p.syms.emplace(s.name, s);
  if (!fresh) {
    Error(s.loc, "'" + s.name + "' already defined at " + Where(it->second.loc));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Numbers.

std::optional<long> ParseNumber(const std::string& t) {
  // Returning nothing means "not a number" and is no error, since callers go on to try other
  // readings. A lone - must fail here, because it is also an operator and the mark of an empty
  // column cell.
  if (t.empty()) return std::nullopt;
  size_t i = 0;
  bool neg = false;
  if (t[0] == '-') { neg = true; i = 1; }
  if (i >= t.size()) return std::nullopt;
  long v = 0;
  // At least one digit must follow 0x; a bare 0x drops to the decimal branch and fails at the x.
  if (t.size() > i + 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    for (size_t k = i + 2; k < t.size(); ++k) {
      char c = t[k];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + d;
      // Testing after each digit keeps v small enough that the next multiplication cannot overflow
      // a 32-bit long.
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
  // Three bytes is the least possible: two quotes and a one-byte character. Unlike Codes, a
  // character with no internal code is not reported here.
  if (t.is_string || t.text.size() < 3 || t.text.front() != '\'' || t.text.back() != '\'') return std::nullopt;
  std::vector<uint8_t> codes;
  size_t bad;
  if (!qult::charset::CodesFromUtf8(t.text.substr(1, t.text.size() - 2), &codes, &bad) || codes.size() != 1)
    return std::nullopt;
  return codes[0];
}

// The value of a number, character or constant token.
std::optional<long> ValueOf(const Program& p, const Token& t) {
  // A text is never a value, even when it holds digits. Numbers and characters are tried before
  // names, and of the symbols only constants count, not the addresses of variables.
  if (t.is_string) return std::nullopt;
  if (auto n = ParseNumber(t.text)) return n;
  if (auto c = ParseChar(t)) return c;
  auto it = p.syms.find(t.text);
  if (it != p.syms.end() && it->second.kind == Kind::Const) return it->second.value;
  return std::nullopt;
}

// A decimal real written as a decimal number (digits, optional point, optional E and
// exponent, optional leading minus): six bytes, sign and excess-64 exponent, then ten
// packed digits.
bool EncodeReal(const Token& t, std::vector<uint8_t>* out) {
  // The digits are collected without the point, and point remembers how many stood before it. For
  // -12.5 that gives digits 125 and point 2, so e is 2, the first byte is 66 with the sign bit,
  // 0xC2, and the digit bytes are 12 50 00 00 00.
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
      // The rest of the word is the exponent, read by ParseNumber, so a minus is accepted but a
      // plus is not.
      auto e = ParseNumber(s.substr(i + 1));
      if (!e) { Error(t.loc, "bad exponent in real '" + s + "'"); return false; }
      exp = static_cast<int>(*e);
      // A second point also ends here, since point is already set by then.
      break;
    } else { Error(t.loc, "bad real '" + s + "'"); return false; }
  }
  if (digits.empty()) { Error(t.loc, "bad real '" + s + "'"); return false; }
  if (point < 0) point = static_cast<int>(digits.size());
  // value = 0.digits * 10^(point + exp); strip leading zeros
  size_t lead = 0;
  while (lead < digits.size() && digits[lead] == '0') ++lead;
  // Zero has no first significant digit to normalise on, so it is six zero bytes, and a minus sign
  // is dropped.
  if (lead == digits.size()) { out->insert(out->end(), 6, 0); return true; }
  // Each leading zero removed lowers the exponent by one: 0.05 has digits 005, point 1 and lead 2,
  // so e is -1 and the exponent byte is 63.
  int e = point - static_cast<int>(lead) + exp;
  digits = digits.substr(lead);
  // Nothing is rounded. Digits beyond the tenth are accepted only when they are zeros, as in
  // 12345678900.
  if (digits.size() > 10) {
    for (size_t k = 10; k < digits.size(); ++k)
      if (digits[k] != '0') { Error(t.loc, "real '" + s + "' has more than ten digits"); return false; }
    digits.resize(10);
  }
  while (digits.size() < 10) digits += '0';
  int ebyte = e + 64;
  // The upper limit leaves bit 7 free for the sign, and the lower one keeps a zero exponent byte
  // for the value zero alone.
  if (ebyte < 1 || ebyte > 127) { Error(t.loc, "real '" + s + "' out of range"); return false; }
  out->push_back(static_cast<uint8_t>(ebyte | (neg ? 0x80 : 0)));
  for (int k = 0; k < 10; k += 2) out->push_back(static_cast<uint8_t>((digits[k] - '0') << 4 | (digits[k + 1] - '0')));
  return true;
}

// ---------------------------------------------------------------------------
long ConstExpr(const Program& p, const std::vector<Token>& t, size_t& i, int line) {
  // tokens on the same line: value (op value)*, evaluated left to right
  auto val = [&](const Token& k) -> long {
    if (auto v = ValueOf(p, k)) return *v;
    // Beyond what ValueOf accepts, a variable given an address with @ can be used in a constant.
    // One still waiting for allocation has value -1 and is refused.
    auto it = p.syms.find(k.text);
    if (it != p.syms.end() && it->second.kind != Kind::Routine && it->second.kind != Kind::Data && it->second.value >= 0)
      return it->second.value;
    Error(k.loc, "not a constant: '" + k.text + "'");
    return 0;
  };
  // The value must stand on the line of the name, so a forgotten one does not swallow the next
  // declaration. t[i - 1] exists because the caller has just consumed the name.
  if (i >= t.size() || t[i].loc.line != line) { Error(t[i - 1].loc, "constant needs a value"); return 0; }
  long v = val(t[i++]);
  static const std::set<std::string> ops = {"+", "-", "*", "/", "|", "&", "<<", ">>"};
  // There is no precedence: 2 + 3 * 4 gives 20. A word such as -3 is a number and not an operator,
  // so it ends the expression.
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

int VarSize(const Program& p, const Token& t) {
  if (t.text == "byte") return 1;
  if (t.text == "word") return 2;
  if (t.text == "real") return 6;
  // A size of zero or less is refused. After the error a size of 1 is returned so that reading can
  // go on.
  if (auto n = ValueOf(p, t); n && *n > 0) return static_cast<int>(*n);
  Error(t.loc, "variable size must be byte, word, real or a byte count");
  return 1;
}

// Declarations are handled in source order, so constants used for addresses, sizes and other
// constants must be defined earlier, in this file or in one parsed before into the same Program.
// Routine and data bodies are only stored as tokens, so they may name things that come later. The
// token vector must not change during the loop, because k, w and the results of need refer into
// it.
void ParseFile(Program& p, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) { Error({path, 0}, "cannot read file"); return; }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string fname = path;
  // The name without its directory goes into the file list and the symbols; locations keep the
  // full path.
  if (auto slash = fname.find_last_of('/'); slash != std::string::npos) fname = fname.substr(slash + 1);
  p.files.push_back(fname);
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
        auto a = ValueOf(p, t[i + 1]);
        if (!a || *a < kCodeStart || *a >= 0x8000) Error(t[i + 1].loc, "routine address must lie in 0x0800-0x7FFF");
        else at = static_cast<int>(*a);
        // The address is skipped even when it was refused, so the check for the stack effect looks
        // at the right token.
        i += 2;
      }
      if (i >= t.size() || t[i].text != "(") Error(n->loc, "routine '" + r.name + "' needs its stack effect ( ... -- ... ) after the name");
      size_t start = i;
      // Only a bare ; ends the routine; one inside a text does not.
      while (i < t.size() && !(t[i].text == ";" && !t[i].is_string)) {
        if (t[i].text == ":" && !t[i].is_string) { Error(t[i].loc, "':' inside a definition (missing ';'?)"); break; }
        ++i;
      }
      if (i >= t.size()) { Error(n->loc, "routine '" + r.name + "' has no ';'"); break; }
      r.body.assign(t.begin() + static_cast<long>(start), t.begin() + static_cast<long>(i + 1));  // includes ';'
      // When the effect is not a plain count, ParseEffect leaves both fields at -1.
      if (!r.body.empty() && r.body[0].text == "(") ParseEffect(r.body[0].comment, &r.eff_in, &r.eff_out);
      ++i;
      Symbol s{Kind::Routine, r.name, r.loc};
      if (at >= 0) { s.value = at; s.fixed = true; }
      // The index is taken before the routine is added, and holds because the push happens only if
      // Define succeeds.
      s.routine = static_cast<int>(p.routines.size());
      s.file = fname;
      if (Define(p, s)) p.routines.push_back(std::move(r));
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
        auto a = ValueOf(p, t[i]);
        if (!a) Error(t[i].loc, "data address must be a number or constant");
        else { s.value = static_cast<int>(*a); s.fixed = true; }
        ++i;
      }
      size_t start = i;
      while (i < t.size() && !(t[i].text == "end" && !t[i].is_string)) ++i;
      if (i >= t.size()) { Error(n->loc, "data block '" + d.name + "' has no 'end'"); break; }
      // The closing end is left out here, whereas a routine's body keeps its ; as the last token.
      d.body.assign(t.begin() + static_cast<long>(start), t.begin() + static_cast<long>(i));
      ++i;
      s.data = static_cast<int>(p.data.size());
      s.file = fname;
      if (Define(p, s)) p.data.push_back(std::move(d));
      continue;
    }
    if (w == "const") {
      const Token* n = need("constant name");
      if (!n) break;
      Symbol s{Kind::Const, n->text, n->loc};
      s.value = static_cast<int>(ConstExpr(p, t, i, n->loc.line));
      Define(p, s);
      continue;
    }
    if (w == "page1" || w == "page2" || w == "ram") {
      const Token* n = need("variable name");
      const Token* sz = need("variable size");
      if (!n || !sz) break;
      Kind kind = w == "page1" ? Kind::Var1 : w == "page2" ? Kind::Var2 : Kind::Ram;
      int size = VarSize(p, *sz);
      if (i < t.size() && t[i].text == "@" && t[i].loc.line == n->loc.line) {
        ++i;
        const Token* a = need("address");
        if (!a) break;
        auto av = ValueOf(p, *a);
        if (!av) { Error(a->loc, "variable address must be a number or constant"); continue; }
        int addr = static_cast<int>(*av);
        int base = kind == Kind::Var1 ? 0x100 : kind == Kind::Var2 ? 0x200 : 0;
        // On the two pages an address below 0x100 is an offset: page1 with @ 0x20 gives 0x120,
        // while 0x120 stays as it is. For ram base is 0 and the address is used unchanged.
        if (base && addr < 0x100) addr += base;  // an offset into the page
        // A page1 variable must end by 0x200, so a word at 0x1FF is refused. A page2 variable may
        // run on as far as 0x400. Addresses of ram variables are not checked here.
        if (kind != Kind::Ram && (addr < base || addr + size > base + 0x100 + (kind == Kind::Var2 ? 0x100 : 0)))
          Error(a->loc, "variable outside its page");
        Symbol s{kind, n->text, n->loc};
        s.value = addr;
        s.size = size;
        s.fixed = true;
        s.file = fname;
        Define(p, s);
        auto& fx = kind == Kind::Var1 ? p.fixed1 : kind == Kind::Var2 ? p.fixed2 : p.fixedram;
        fx.push_back({addr, addr + size});
      } else {
        Symbol s{kind, n->text, n->loc};
        s.size = size;
        s.file = fname;
        // The symbol's value stays -1 until the variable is allocated.
        if (Define(p, s)) p.pending_vars.push_back({kind, n->text, size, n->loc});
      }
      continue;
    }
    if (w == "enum") {  // enum NAME [first] / rows: CONST [Routine] ["text"] / end
      const Token* n = need("enumeration name");
      if (!n) break;
      long value = 0;
      // A first value is taken only from the line of the name; a word on the next line is already
      // the first row.
      if (i < t.size() && t[i].loc.line == n->loc.line && t[i].text != "(") {
        auto v = ValueOf(p, t[i]);
        if (!v) Error(t[i].loc, "an enumeration's first value must be a number or constant");
        else value = *v;
        ++i;
      }
      Enumeration e;
      std::vector<EnumRow>& rows = e.rows;
      // Tells whether the current token still belongs to the row that began with c: a new line, a
      // comment or a bare end closes the row.
      auto on_line = [&](const Token& c) {
        return i < t.size() && t[i].loc.line == c.loc.line && t[i].text != "(" && !(t[i].text == "end" && !t[i].is_string);
      };
      while (i < t.size() && !(t[i].text == "end" && !t[i].is_string)) {
        const Token& c = t[i++];
        if (c.text == "(") continue;
        // The word is special only before the first row and only once; after that it names an
        // ordinary entry.
        if (c.text == "columns" && rows.empty() && e.columns.empty()) {  // the names of the columns
          while (on_line(c)) e.columns.push_back(t[i++].text);
          if (e.columns.empty()) Error(c.loc, "columns without names");
          continue;
        }
        // ValueOf tries numbers and characters before names, so a constant with such a name could
        // never be looked up.
        if (c.is_string || ParseNumber(c.text) || ParseChar(c)) { Error(c.loc, "'" + c.text + "' cannot name an enumeration entry"); continue; }
        EnumRow row{c.text, {}, c.loc, {}, {}};
        if (!e.columns.empty()) {
          while (on_line(c)) row.cells.push_back(t[i++]);
          if (row.cells.size() != e.columns.size())
            Error(c.loc, "row '" + c.text + "' has " + std::to_string(row.cells.size()) + " cells for " +
                             std::to_string(e.columns.size()) + " columns");
          // Short rows are filled with - and long ones cut, which keeps the index in ColumnCells
          // within range even after the error.
          row.cells.resize(e.columns.size(), Token{"-", false, c.loc, {}});
        } else {
          // Both parts are optional, and a text directly after the name leaves the routine empty.
          if (on_line(c) && !t[i].is_string) row.routine = t[i++].text;
          if (on_line(c) && t[i].is_string) row.text = t[i++];
        }
        Symbol s{Kind::Const, c.text, c.loc};
        // The number is used up even when Define refuses the name, so the entries after a
        // duplicate keep their values.
        s.value = static_cast<int>(value++);
        if (Define(p, s)) rows.push_back(row);
      }
      if (i >= t.size()) { Error(n->loc, "enumeration '" + n->text + "' has no 'end'"); break; }
      ++i;
      Symbol s{Kind::Const, n->text, n->loc};
      // The enumeration's own name becomes a constant holding the number of rows, not the next
      // value: with a first value of 5 and three rows the entries are 5, 6 and 7 and the name is
      // 3.
      s.value = static_cast<int>(rows.size());
      if (Define(p, s)) p.enums[n->text] = std::move(e);
      continue;
    }
    if (w == "start") {
      const Token* n = need("entry routine");
      // A later start replaces an earlier one, and whether the routine exists is not checked here.
      if (n) p.start = {n->text, n->loc};
      continue;
    }
    if (w == "hot") {  // hot NAME ... : routines kept as written, with all they call
      while (i < t.size() && t[i].loc.line == k.loc.line && t[i].text != "(") p.hot.push_back(t[i++]);
      continue;
    }
    if (w == "expect") {  // expect NAME VALUE: code relies on the constant's value
      const Token* n = need("constant name");
      const Token* v = need("value");
      // Only the tokens are kept; they are looked up in CheckExpectedValues, so an expectation may
      // stand before the constant it names.
      if (n && v) p.expects.push_back({*n, *v});
      continue;
    }
    if (w == "keep") {  // keep NAME ... : routines assembled though nothing reaches them
      while (i < t.size() && t[i].loc.line == k.loc.line && t[i].text != "(") p.keep.push_back(t[i++]);
      continue;
    }
    Error(k.loc, "unexpected '" + w + "' outside a definition");
  }
}

// ---------------------------------------------------------------------------
void CheckExpectedValues(const Program& p) {
  for (const auto& [name, value] : p.expects) {
    auto it = p.syms.find(name.text);
    // The expected value may itself be a character or another constant. Each failure moves on to
    // the next expectation, so one run reports them all.
    auto want = ValueOf(p, value);
    if (it == p.syms.end() || it->second.kind != Kind::Const) { Error(name.loc, "expect: no constant '" + name.text + "'"); continue; }
    if (!want) { Error(value.loc, "expect: '" + value.text + "' is not a value"); continue; }
    if (it->second.value != *want)
      Error(name.loc, name.text + " is " + std::to_string(it->second.value) + " where the code here needs " + value.text);
  }
}

// A stack-effect comment as word counts: ( a b -- c ) takes 2 and leaves 1; false for a
// comment with | or ... or ? or "or", which is not checked (CheckStack).

bool ParseEffect(const std::string& comment, int* in, int* out) {
  std::istringstream ss(comment);
  std::string w;
  int before = 0, after = 0;
  bool dashes = false;
  while (ss >> w) {
    if (w == "(" || w == ")") continue;
    // Counting stops at the return-stack part, so ( a b -- c R: x ) still gives 2 and 1. If that
    // part comes before the dashes, the result is false.
    if (w == "R:" || w.rfind("R:", 0) == 0) break;  // the return-stack part
    if (w == "|" || w.find("...") != std::string::npos || w.find('?') != std::string::npos || w == "or") return false;
    if (w == "--") { if (dashes) return false; dashes = true; continue; }
    (dashes ? after : before)++;
  }
  // A comment without dashes is a plain remark. The results are written only after this test, so
  // on false the caller's values stay as they were.
  if (!dashes) return false;
  *in = before;
  *out = after;
  return true;
}


}  // namespace qasm
