// The assembler's symbol map: one symbol per line,
//   ADDR SIZE KIND NAME FILE:LINE
// ADDR in hex (0x10a8), SIZE in decimal bytes, KIND one of code, data, var1, var2, var,
// const. Lines starting with # and blank lines are ignored.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qult {

struct Symbol {
  uint16_t addr;
  uint32_t size;
  std::string kind, name, where;
};

class SymbolMap {
 public:
  // Replaces the map's contents; false (with error() saying where) if the file cannot
  // be read or a line is malformed.
  bool Load(const std::string& path);
  // Parses map text; `origin` names it in error messages.
  bool Parse(const std::string& text, const std::string& origin = "symbol map");

  const Symbol* Find(const std::string& name) const;
  // The code or data symbol whose [addr, addr + size) holds the address; the one that
  // starts last when several do. Null when none.
  const Symbol* Containing(uint16_t addr) const;

  const std::vector<Symbol>& symbols() const { return symbols_; }
  const std::string& error() const { return error_; }

 private:
  std::vector<Symbol> symbols_;        // in file order
  std::vector<const Symbol*> ranges_;  // code and data symbols, by address
  std::string error_;
};

}  // namespace qult
