// The linker: what is left out, variables and locals allocated, code and data placed,
// references resolved.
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

// Leave out the routines that nothing reaches: not the entry routine, nor a routine at a
// fixed address, one whose address is taken (in code or in a data block), one on a hot
// path or one marked `keep`, nor anything these call.
void LeaveOutUnreached(Program& p) {
  // These positions hold only until the list is compacted at the end, where each surviving symbol
  // gets its new index.
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < p.routines.size(); ++i) index[p.routines[i].name] = i;
  std::vector<bool> live(p.routines.size(), false);
  std::vector<size_t> todo;
  // Names that are not routines are ignored, so callers may pass any symbol, such as a data
  // block's. The live flag is set before queueing, so a routine is walked once and call cycles
  // come to an end.
  auto reach = [&](const std::string& name) {
    auto it = index.find(name);
    if (it == index.end() || live[it->second]) return;
    live[it->second] = true;
    todo.push_back(it->second);
  };
  // A missing or wrong entry name passes silently here; Link reports it.
  if (p.start) reach(p.start->first);
  for (const Token& t : p.hot) reach(t.text);
  for (const Token& t : p.keep) {
    if (!index.count(t.text)) Error(t.loc, "keep: no routine '" + t.text + "'");
    reach(t.text);
  }
  for (const Routine& r : p.routines)
    if (p.syms[r.name].fixed) reach(r.name);
  // Data blocks are never left out, so each one is a root. The raw tokens are read, not the
  // relocations, because Run calls this before BuildData.
  for (const DataBlock& d : p.data)
    for (const Token& t : d.body)
      if (t.text.size() > 1 && (t.text[0] == '&' || t.text[0] == '^')) reach(t.text.substr(1));
  while (!todo.empty()) {
    size_t r = todo.back();
    todo.pop_back();
    // The nodes have already been through Peephole, so a call it removed as dead code no longer
    // keeps its callee.
    for (const Node& n : *p.routines[r].ir) {
      if (n.kind == NK::Call || n.kind == NK::Addr) reach(n.sym);
      if (n.kind == NK::Case)
        for (const std::string& t : n.targets) reach(t);
    }
  }
  std::vector<Routine> kept;
  // This check must come before the loop that erases symbols: a dead routine may call another dead
  // one, whose name still has to be found. Undefined names in live routines are left for Link to
  // report.
  for (size_t i = 0; i < p.routines.size(); ++i) {
    if (live[i]) continue;
    for (const Node& n : *p.routines[i].ir) {  // what a routine left out names must exist all the same
      std::vector<std::string> names = n.targets;
      if (n.kind == NK::Call || n.kind == NK::Addr) names.push_back(n.sym);
      for (const std::string& name : names)
        if (!p.syms.count(name)) Error(n.loc, "undefined name '" + name + "'");
    }
  }
  for (size_t i = 0; i < p.routines.size(); ++i) {
    Routine& r = p.routines[i];
    if (!live[i]) {
      p.left_out.push_back(r.name);
      p.syms.erase(r.name);
      continue;
    }
    // Removal shifts the routines behind it, so the index is taken from the new list before the
    // push. With A, B, C and B dead, C moves from 2 to 1.
    p.syms[r.name].routine = static_cast<int>(kept.size());
    kept.push_back(std::move(r));
  }
  p.routines = std::move(kept);
}

// Allocate the variables that have no fixed address: page 1 from its top down (below the
// lasting bytes), page 2 from its bottom up around the fixed state, free RAM upward.
void AllocateVars(Program& p) {
  // Ranges are half open, so neighbours may touch: 0x110-0x112 and 0x112-0x114 do not overlap.
  auto overlaps = [](const std::vector<std::pair<int, int>>& taken, int a, int b) {
    for (auto& [s, e] : taken)
      if (a < e && s < b) return true;
    return false;
  };
  // Work on copies, because AllocateLocals later reads p.fixed1 to find where locals begin. Adding
  // the page-1 variables placed here would push that start up above them.
  std::vector<std::pair<int, int>> taken1 = p.fixed1, taken2 = p.fixed2, takenram = p.fixedram;
  for (auto& pv : p.pending_vars) {
    Symbol& s = p.syms[pv.name];
    int addr = -1;
    if (pv.kind == Kind::Var1) {
      // The first candidate ends exactly at kLastingPage1. Two words land at kLastingPage1 - 2 and
      // - 4, which leaves the low end of the page to the locals.
      for (int a = kLastingPage1 - pv.size; a >= kPage1; --a)
        if (!overlaps(taken1, a, a + pv.size)) { addr = a; break; }
      if (addr >= 0) taken1.push_back({addr, addr + pv.size});
    } else if (pv.kind == Kind::Var2) {
      for (int a = kPage2; a + pv.size <= kPage2Free; ++a)
        if (!overlaps(taken2, a, a + pv.size)) { addr = a; break; }
      if (addr >= 0) taken2.push_back({addr, addr + pv.size});
    } else {
      for (int a = kRamStart; a + pv.size <= kRamEnd; ++a)
        if (!overlaps(takenram, a, a + pv.size)) { addr = a; break; }
      if (addr >= 0) takenram.push_back({addr, addr + pv.size});
    }
    // After the error the value becomes -1 and the loop goes on, so one run reports every variable
    // that does not fit.
    if (addr < 0) Error(pv.loc, "no room left for variable '" + pv.name + "'");
    s.value = addr;
  }
}

// ---------------------------------------------------------------------------
// Overlaying routine-local variables along the call graph: a routine's locals lie above
// the locals of every routine that can be active while it runs.

void AllocateLocals(Program& p) {
  int n = static_cast<int>(p.routines.size());
  std::map<std::string, int> index;
  for (int i = 0; i < n; ++i) index[p.routines[static_cast<size_t>(i)].name] = i;
  std::vector<std::vector<int>> callees(static_cast<size_t>(n));
  auto mark_taken = [&](const std::string& sym) {
    if (auto it = index.find(sym); it != index.end()) p.routines[static_cast<size_t>(it->second)].address_taken = true;
  };
  for (int i = 0; i < n; ++i) {
    for (const Node& x : *p.routines[static_cast<size_t>(i)].ir) {
      if (x.kind == NK::Call) {
        if (auto it = index.find(x.sym); it != index.end()) callees[static_cast<size_t>(i)].push_back(it->second);
      } else if (x.kind == NK::Case) {
        for (auto& t : x.targets)
          if (auto it = index.find(t); it != index.end()) callees[static_cast<size_t>(i)].push_back(it->second);
      } else if (x.kind == NK::Addr) {
        // Taking an address adds no edge to the call graph, since it does not tell who will call
        // the routine. The routine is marked instead, and the mark forbids it locals below.
        mark_taken(x.sym);
      }
    }
  }
  for (auto& d : p.data)
    for (auto& t : d.body)
      if (t.text.size() > 1 && (t.text[0] == '&' || t.text[0] == '^')) mark_taken(t.text.substr(1));

  // Strongly connected components (Tarjan), produced callees first.
  std::vector<int> idx(static_cast<size_t>(n), -1), low(static_cast<size_t>(n)), comp(static_cast<size_t>(n), -1);
  std::vector<bool> on(static_cast<size_t>(n));
  std::vector<int> stack;
  std::vector<std::vector<int>> comps;
  int counter = 0;
  std::function<void(int)> visit = [&](int v) {
    // idx is the order of first visit; low is the earliest visit known to be reachable through
    // routines still on the stack.
    idx[static_cast<size_t>(v)] = low[static_cast<size_t>(v)] = counter++;
    stack.push_back(v);
    on[static_cast<size_t>(v)] = true;
    for (int w : callees[static_cast<size_t>(v)]) {
      // A callee already visited but off the stack belongs to a finished component and must not
      // lower low, or separate components would merge.
      if (idx[static_cast<size_t>(w)] < 0) { visit(w); low[static_cast<size_t>(v)] = std::min(low[static_cast<size_t>(v)], low[static_cast<size_t>(w)]); }
      else if (on[static_cast<size_t>(w)]) low[static_cast<size_t>(v)] = std::min(low[static_cast<size_t>(v)], idx[static_cast<size_t>(w)]);
    }
    // v is the first visited routine of its component, so everything above it on the stack belongs
    // with it. If A calls B and there is no cycle, B becomes component 0 and A component 1.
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
  int start = kPage1;
  // The highest end counts, so gaps between fixed variables stay unused by locals. Ranges that
  // begin at or above kLastingPage1 do not matter here.
  for (auto& [a, e] : p.fixed1)
    if (a < kLastingPage1) start = std::max(start, e);
  // Components in reverse of Tarjan's order are callers first.
  std::vector<int> base(comps.size(), start), top(comps.size(), start);
  int highest = start;
  // A caller outside the component has a higher number, so base[k] has its final value when k is
  // reached. The test decrements after comparing, which lets the unsigned index stop at zero and
  // copes with an empty program.
  for (size_t k = comps.size(); k-- > 0;) {
    const auto& c = comps[k];
    bool cyclic = c.size() > 1;
    int frame = 0;
    for (int v : c) {
      // A component of one routine is still a cycle when the routine calls itself.
      for (int w : callees[static_cast<size_t>(v)]) cyclic |= w == v;
      frame += p.routines[static_cast<size_t>(v)].frame;
    }
    // A second activation would use the same bytes as the first, since a frame has one fixed
    // place. Cycles without locals are allowed.
    if (cyclic && frame > 0) {
      std::string names;
      for (int v : c) names += " " + p.routines[static_cast<size_t>(v)].name;
      Error(p.routines[static_cast<size_t>(c[0])].loc, "routines that call each other cannot have locals:" + names);
    }
    for (int v : c) {
      Routine& r = p.routines[static_cast<size_t>(v)];
      if (r.address_taken && r.frame > 0) Error(r.loc, "a routine whose address is taken cannot have locals: " + r.name);
    }
    // One base serves the whole component: without a cycle it holds a single routine, and in an
    // accepted cycle all frames are empty.
    int b = base[k];
    for (int v : c) { p.routines[static_cast<size_t>(v)].frame_base = b; }
    top[k] = b + frame;
    highest = std::max(highest, top[k]);
    for (int v : c)
      for (int w : callees[static_cast<size_t>(v)]) {
        size_t cw = static_cast<size_t>(comp[static_cast<size_t>(w)]);
        // The maximum over all callers keeps a callee clear of each of them. If A (4 bytes) calls
        // B and C, and B (2 bytes) calls C, then B starts at start + 4 and C at start + 6.
        // Routines that never run inside each other may share bytes.
        if (cw != k) base[cw] = std::max(base[cw], top[k]);
      }
  }
  // The global page-1 variables lie above; the two must not meet.
  int lowest_global = kLastingPage1;
  for (auto& [name, s] : p.syms)
    if (s.kind == Kind::Var1 && !s.fixed) lowest_global = std::min(lowest_global, s.value);
  // highest is one past the last local byte, so equality means the two areas just touch.
  if (highest > lowest_global) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "page 1 is full: locals reach 0x%03X, global variables start at 0x%03X", highest, lowest_global);
    Error(p.routines.empty() ? Loc{} : p.routines[0].loc, buf);
  }
  p.locals_top = highest;
  // Patch the operands.
  for (auto& r : p.routines)
    for (Node& x : *r.ir)
      if (x.local >= 0) x.value = (r.frame_base + x.local) & 0xFF;
}

// ---------------------------------------------------------------------------
// Placing code and data in the image.

// Place fixed data, then floating data, then routines, in the order written; resolve the
// references and write the start word. False after an error.
bool Link(Program& p, const std::string& first_input) {
  // Place fixed data, then floating data, then routines.
  std::vector<Placed>& placed = p.placed;
  // The returned pointer leads into placed and is good only until the next push_back.
  auto clash = [&](int s, int e) -> const Placed* {
    for (auto& p : placed)
      if (s < p.end && p.start < e) return &p;
    return nullptr;
  };
  for (auto& [name, s] : p.syms) {
    if (s.kind != Kind::Data || !s.fixed) continue;
    DataBlock& d = p.data[static_cast<size_t>(s.data)];
    // e is one past the last byte, so a block may end exactly at 0x10000.
    int e = s.value + static_cast<int>(d.bytes.size());
    if (e > 0x10000) { Error(s.loc, "data block runs past the end of memory"); continue; }
    if (const Placed* p = clash(s.value, e)) { Error(s.loc, "data block '" + name + "' overlaps '" + p->name + "'"); continue; }
    placed.push_back({s.value, e, name});
  }
  // The start word is reserved before anything floating is placed, so first_fit steps around it.
  placed.push_back({kStartWordAddr, kStartWordAddr + 2, "start word"});
  // On a clash the search jumps to the end of the item in the way, which always lies above a, so
  // it advances each time. Six bytes tried at 0x900 against an item at 0x904-0x910 are tried next
  // at 0x910. Starting from kCodeStart each time lets small items fill earlier gaps.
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
  for (auto& d : p.data) {
    Symbol& s = p.syms[d.name];
    s.size = static_cast<int>(d.bytes.size());
    if (!s.fixed) place(s, s.size);
  }
  // Routines with fixed addresses go in before the floating ones, which then flow around them.
  for (auto& r : p.routines) {
    Symbol& s = p.syms[r.name];
    int size = static_cast<int>(r.bytes.size());
    if (!s.fixed) continue;
    s.size = size;
    if (const Placed* p = clash(s.value, s.value + size)) Error(s.loc, "routine '" + r.name + "' overlaps '" + p->name + "'");
    placed.push_back({s.value, s.value + size, r.name});
  }
  for (auto& r : p.routines)
    if (!p.syms[r.name].fixed) place(p.syms[r.name], static_cast<int>(r.bytes.size()));
  // Stop before any copying: an item that found no room has no usable address to copy to.
  if (ErrorCount()) return false;

  // Link.
  std::vector<uint8_t>& image = p.image;
  image.assign(0x10000, 0);
  // Patches two bytes of a block's own code or data, low byte first. Every address must be settled
  // by now, since a reference may point forward.
  auto resolve = [&](const Reloc& rl, std::vector<uint8_t>& bytes) {
    auto it = p.syms.find(rl.sym);
    if (it == p.syms.end()) { Error(rl.loc, "undefined name '" + rl.sym + "'"); return; }
    const Symbol& s = it->second;
    long v;
    if (rl.call) {
      if (s.kind != Kind::Routine) { Error(rl.loc, "'" + rl.sym + "' is not a routine"); return; }
      // A routine at 0x0900 gives the call word 0x1201, stored as 01 12. The doubled address fits
      // 16 bits only below 0x8000.
      v = 2L * s.value + 1;
    } else {
      v = s.value;
    }
    bytes[rl.offset] = static_cast<uint8_t>(v);
    bytes[rl.offset + 1] = static_cast<uint8_t>(v >> 8);
  };
  for (auto& r : p.routines) {
    for (auto& rl : r.relocs) resolve(rl, r.bytes);
    int a = p.syms[r.name].value;
    std::copy(r.bytes.begin(), r.bytes.end(), image.begin() + a);
  }
  for (auto& d : p.data) {
    for (auto& rl : d.relocs) resolve(rl, d.bytes);
    int a = p.syms[d.name].value;
    // The offset is where the expect word stood in the block: with the block at 0x0A00 and offset
    // 0x10, the stated address must be 0x0A10.
    for (auto& [off, ex] : d.expects)
      if (a + static_cast<int>(off) != ex.first) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "expected address 0x%04X here, found 0x%04X", ex.first, a + static_cast<int>(off));
        Error(ex.second, buf);
      }
    std::copy(d.bytes.begin(), d.bytes.end(), image.begin() + a);
  }
  if (!p.start) {
    Error({first_input, 0}, "no entry routine: write 'start NAME'");
  } else {
    auto it = p.syms.find(p.start->first);
    if (it == p.syms.end() || it->second.kind != Kind::Routine) Error(p.start->second, "entry '" + p.start->first + "' is not a routine");
    else {
      // The start word holds the plain address, not the doubled form of a call word.
      image[kStartWordAddr] = static_cast<uint8_t>(it->second.value);
      image[kStartWordAddr + 1] = static_cast<uint8_t>(it->second.value >> 8);
    }
  }
  // Errors in references, expected addresses and the entry are gathered up to here, so the image
  // may be partly filled when the result is false.
  return ErrorCount() == 0;
}

}  // namespace qasm
