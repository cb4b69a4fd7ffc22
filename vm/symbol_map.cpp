/*
 * Reads symbol map text into a list and answers lookups by name and by address. Load passes the
 * whole file to Parse, which fills symbols_ and only then builds ranges_, the sorted pointers that
 * Containing searches.
 */
#include "vm/symbol_map.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace qult {
namespace {

// The limit is checked after each digit, so v stays small enough that the next multiplication
// cannot overflow. A bare "0x" fails at the x, and *out is written only on success.
bool ParseNumber(const std::string& s, int base, uint64_t limit, uint64_t* out) {
  if (s.empty()) return false;
  size_t i = 0;
  if (base == 16 && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) i = 2;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0'
            : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : -1;
    if (d < 0) return false;
    v = v * base + d;
    if (v > limit) return false;
  }
  *out = v;
  return true;
}

bool KnownKind(const std::string& k) {
  return k == "code" || k == "data" || k == "var1" || k == "var2" || k == "var" || k == "const";
}

}  // namespace

bool SymbolMap::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    symbols_.clear();
    ranges_.clear();
    error_ = path + ": cannot read the symbol map";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  return Parse(text.str(), path);
}

bool SymbolMap::Parse(const std::string& text, const std::string& origin) {
  symbols_.clear();
  ranges_.clear();
  error_.clear();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string addr, size, kind, name, where, extra;
    if (!(fields >> addr) || addr[0] == '#') continue;
    fields >> size >> kind >> name >> where;
    uint64_t a = 0, n = 0;
    if (name.empty() || (fields >> extra) || !ParseNumber(addr, 16, 0xFFFF, &a) ||
        !ParseNumber(size, 10, 0x10000, &n) || !KnownKind(kind)) {
      error_ = origin + ":" + std::to_string(number) + ": expected ADDR SIZE KIND NAME FILE:LINE";
      symbols_.clear();
      return false;
    }
    symbols_.push_back({static_cast<uint16_t>(a), static_cast<uint32_t>(n), kind, name, where});
  }
  // The pointers refer into symbols_, so they are taken after its last push_back, which could move
  // the elements.
  for (const Symbol& s : symbols_)
    if ((s.kind == "code" || s.kind == "data") && s.size > 0) ranges_.push_back(&s);
  // Stable, so symbols at one address keep file order and the backward walk in Containing meets
  // the later line first.
  std::stable_sort(ranges_.begin(), ranges_.end(),
                   [](const Symbol* x, const Symbol* y) { return x->addr < y->addr; });
  return true;
}

const Symbol* SymbolMap::Find(const std::string& name) const {
  for (const Symbol& s : symbols_)
    if (s.name == name) return &s;
  return nullptr;
}

const Symbol* SymbolMap::Containing(uint16_t addr) const {
  // Starts from the last range beginning at or before addr and walks back, since a longer, earlier
  // range may still cover it. With 0x100 bytes at 0x1000 and 0x10 bytes at 0x1010, address 0x1050
  // passes over the second and finds the first.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), addr,
                             [](uint16_t a, const Symbol* s) { return a < s->addr; });
  while (it != ranges_.begin()) {
    const Symbol* s = *--it;
    // The sum is 32 bits wide, so a range ending at 0x10000 does not wrap to 0.
    if (addr < s->addr + s->size) return s;
  }
  return nullptr;
}

}  // namespace qult
