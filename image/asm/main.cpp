// qasm: the command line and the order of the passes (image/asm/qasm.h).
#include <cstdio>
#include <string>
#include <vector>

#include "image/asm/qasm.h"

namespace qasm {
namespace {

// Status 2 means a bad command line; errors in the sources or in writing an output give 1.
int Usage() {
  std::fprintf(stderr,
               "usage: qasm [-o image.bin] [-m image.map] [-c image.cpp] [-q] [--no-share] [--keep-all] "
               "sources...\n");
  return 2;
}

int Run(int argc, char** argv) {
  std::string out_bin, out_map, out_cpp;
  bool quiet = false, share = true, keep_all = false;
  std::vector<std::string> inputs;
  for (int a = 1; a < argc; ++a) {
    std::string s = argv[a];
    // An option that lacks its file name at the end of the line falls through to the '-' test and
    // prints the usage.
    if ((s == "-o" || s == "-m" || s == "-c") && a + 1 < argc) {
      (s == "-o" ? out_bin : s == "-m" ? out_map : out_cpp) = argv[++a];
    } else if (s == "-q") {
      quiet = true;
    } else if (s == "--no-share") {
      share = false;
    } else if (s == "--keep-all") {
      keep_all = true;
    } else if (!s.empty() && s[0] == '-') {
      return Usage();
    } else {
      inputs.push_back(s);
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "qasm: no sources\n");
    return 2;
  }

  Program p;
  for (auto& f : inputs) ParseFile(p, f);
  CheckExpectedValues(p);
  AllocateVars(p);
  for (auto& r : p.routines) {
    p.irs.push_back(Compile(p, r));
    // Routines point into p.irs, so its elements must stay where they are while it grows.
    r.ir = &p.irs.back();
    Peephole(*r.ir);
  }
  // Checked before unreached routines are dropped, so that those are checked too.
  for (auto& r : p.routines) CheckStack(p, r);
  if (!keep_all) LeaveOutUnreached(p);
  for (auto& d : p.data) BuildData(p, d);
  AllocateLocals(p);
  // Locals need their final offsets first, so that equal nodes stand for equal bytes.
  if (share) ShareSequences(p);
  for (auto& r : p.routines) Assemble(r);
  if (ErrorCount()) return 1;
  if (!Link(p, inputs[0])) return 1;

  // Outputs are written only after a successful link, so failing sources leave earlier files
  // untouched.
  if (!out_bin.empty() && !WriteImage(p, out_bin)) return 1;
  if (!out_map.empty() && !WriteMap(p, out_map)) return 1;
  if (!out_cpp.empty() && !WriteSource(p, out_cpp)) return 1;
  if (!quiet) PrintReport(p);
  return 0;
}

}  // namespace
}  // namespace qasm

int main(int argc, char** argv) { return qasm::Run(argc, argv); }
