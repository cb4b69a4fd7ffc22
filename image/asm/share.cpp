// Shared sequences.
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

// Sharing repeated sequences: a run of straight-line instructions that occurs in many
// places becomes a routine of its own, called from each place, whenever that makes the
// image smaller. Only instructions that neither branch nor touch the return stack take
// part, so the call is invisible to them: a call pushes its return address above
// whatever the caller keeps there and the shared routine never reaches below it. Local
// variables have their page-1 offsets by now, so equal instructions are equal bytes.
// This runs on the finished routines and leaves the sources as they are written.


namespace {

bool Shareable(const Node& n) {
  switch (n.kind) {
    case NK::Lit: case NK::Call: case NK::Addr: case NK::Case: return true;
    case NK::Label: case NK::Jump: case NK::For: case NK::Next: return true;  // when the block is closed
    case NK::Op: {
      std::string m = OpOf(n.op).mnemonic;
      return m != "ret" && m != "ret0" && m != "ret1" && m != "tor" && m != "rdrop" && m != "halt";
    }
    default: return false;
  }
}

// The routines on a hot path: those named by `hot` and everything they call.
std::vector<bool> HotRoutines(const Program& prog) {
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < prog.routines.size(); ++i) index[prog.routines[i].name] = i;
  std::vector<bool> hot(prog.routines.size(), false);
  std::vector<size_t> todo;
  for (const Token& t : prog.hot) {
    auto it = index.find(t.text);
    if (it == index.end()) { Error(t.loc, "hot: no routine '" + t.text + "'"); continue; }
    if (!hot[it->second]) { hot[it->second] = true; todo.push_back(it->second); }
  }
  while (!todo.empty()) {
    size_t r = todo.back();
    todo.pop_back();
    for (const Node& n : *prog.routines[r].ir) {
      std::vector<std::string> callees;
      if (n.kind == NK::Call) callees.push_back(n.sym);
      if (n.kind == NK::Case) callees = n.targets;
      for (auto& c : callees)
        if (auto it = index.find(c); it != index.end() && !hot[it->second]) { hot[it->second] = true; todo.push_back(it->second); }
    }
  }
  return hot;
}

}  // namespace

void ShareSequences(Program& prog) {
  std::map<std::pair<size_t, size_t>, std::string> cut_names;  // (routine, start) -> shared routine
  const std::vector<bool> hot = HotRoutines(prog);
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
    std::vector<std::vector<int>> seq(prog.routines.size());
    std::vector<std::vector<std::pair<long, long>>> span(prog.routines.size());
    // Loops: a call into shared code inside a loop costs its call and return on every pass,
    // so code in a loop is shared only together with the whole loop. loop[r][q] is the
    // widest loop holding node q, or (-1, -1).
    std::vector<std::vector<std::pair<long, long>>> loop(prog.routines.size());
    for (size_t r = 0; r < prog.routines.size(); ++r) {
      const auto& ir = *prog.routines[r].ir;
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
    for (size_t r = 0; r < prog.routines.size(); ++r) {
      const auto& v = seq[r];
      const auto& ir = *prog.routines[r].ir;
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
    std::vector<std::vector<bool>> touched(prog.routines.size());
    for (size_t r = 0; r < prog.routines.size(); ++r) touched[r].assign(seq[r].size(), false);
    std::vector<std::vector<std::pair<size_t, size_t>>> cuts(prog.routines.size());  // start, len
    std::vector<std::pair<std::string, std::vector<Node>>> fresh;
    int applied = 0;
    for (const Pick& pick : picks) {
      if (applied >= 40) break;
      const std::vector<int> want(seq[pick.c.r].begin() + static_cast<long>(pick.c.start),
                                  seq[pick.c.r].begin() + static_cast<long>(pick.c.start + pick.c.len));
      std::vector<std::pair<size_t, size_t>> at;  // routine, start
      for (size_t r = 0; r < prog.routines.size(); ++r) {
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
      long saving = static_cast<long>(at.size()) * (pick.c.size - 2) - (pick.c.size + 1);
      if (at.size() < 2 || saving <= 0) continue;
      std::string name = "Shared" + std::to_string(made++);
      const auto& src = *prog.routines[pick.c.r].ir;
      std::vector<Node> body(src.begin() + static_cast<long>(pick.c.start), src.begin() + static_cast<long>(pick.c.start + pick.c.len));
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
    for (size_t r = 0; r < prog.routines.size(); ++r) {
      auto& c = cuts[r];
      std::sort(c.begin(), c.end(), [](auto& a, auto& b) { return a.first > b.first; });
      auto& ir = *prog.routines[r].ir;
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
      prog.irs.push_back(std::move(body));
      Routine nr;
      nr.name = name;
      nr.loc = prog.irs.back()[0].loc;
      nr.ir = &prog.irs.back();
      Symbol sym{Kind::Routine, name, nr.loc};
      sym.routine = static_cast<int>(prog.routines.size());
      sym.file = kSharedFile;
      prog.syms[name] = sym;
      prog.routines.push_back(std::move(nr));
    }
  }
  if (made && std::find(prog.files.begin(), prog.files.end(), kSharedFile) == prog.files.end()) prog.files.push_back(kSharedFile);
}


}  // namespace qasm
