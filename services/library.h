// The library listing of )LIB: the workspace files NAME.qlw of the current directory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vm/vm_memory.h"

namespace qult {

class Library {
 public:
  explicit Library(std::string dir = ".") : dir_(std::move(dir)) {}
  // host.dir: next = 0 starts a listing, any other value continues it. The next name
  // (without ".qlw") goes to dst; its length, 0 when there are no more.
  uint16_t NextName(VmMemory& m, uint16_t next, uint16_t dst);

  // The names a listing gives, in its order: the regular files NAME.qlw whose NAME is
  // a workspace name (1 to 8 capitals and digits, not starting with a digit), so that
  // every name listed can be loaded; sorted, so that the order is stable.
  std::vector<std::string> Names() const;

 private:
  std::string dir_;
  std::vector<std::string> names_;
  size_t pos_ = 0;
};

}  // namespace qult
