/*
 * Takes a sorted snapshot of the directory's workspace names when a listing starts, then hands out
 * one name per call, so files added or removed meanwhile don't shift the position.
 */
#include "services/library.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace qult {
namespace {

bool IsWorkspaceName(const std::string& s) {
  if (s.empty() || s.size() > 8 || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

std::vector<std::string> Library::Names() const {
  std::vector<std::string> names;
  DIR* d = opendir(dir_.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string f = e->d_name;
    // The length test comes first: it keeps size() - 4 from wrapping below zero.
    if (f.size() < 5 || f.compare(f.size() - 4, 4, ".qlw") != 0) continue;
    std::string name = f.substr(0, f.size() - 4);
    if (!IsWorkspaceName(name)) continue;
    struct stat st;
    if (stat((dir_ + "/" + f).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

uint16_t Library::NextName(VmMemory& m, uint16_t next, uint16_t dst) {
  if (next == 0) {
    names_ = Names();
    pos_ = 0;
  }
  // Continuing before any start also ends here, as names_ is still empty.
  if (pos_ >= names_.size()) return 0;
  const std::string& s = names_[pos_++];
  // At most 8 bytes, with no terminator.
  m.CopyIn(dst, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  return static_cast<uint16_t>(s.size());
}

}  // namespace qult
