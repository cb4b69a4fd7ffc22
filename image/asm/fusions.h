// The fused instructions: a pair of instructions written one after the other becomes
// one instruction. The peephole pass (peephole.cpp) applies these rows until none
// matches; image/NOTATION.md describes each row (`doc` is the text it shows there, which
// a test checks).
#pragma once

namespace qasm {

struct Fusion {
  const char* first;
  const char* second;
  const char* fused;
  bool operand_of_first;  // the fused instruction keeps the first's operand, else the second's
  const char* doc;
};

inline constexpr Fusion kFusions[] = {
    {"dup", "fetch", "dupfetch", false, "`dup @` is `dupfetch`"},
    {"dup", "cfetch", "dupcfetch", false, "`dup c@` `dupcfetch`"},
    {"dup", "fetch2", "dupfetch2", false, "`dup 2@` `dupfetch2`"},
    {"dup", "isbyte", "dupisbyte", false, "`dup isbyte` `dupisbyte`"},
    {"dup", "eqb", "dupeqb", false, "`dup 13 =` `dupeqb 13`"},
    {"dup", "dup", "dup3", false, "`dup dup` `dup3`"},
    {"dup", "put1", "dupput1", false, "| `dup X !` | `dupput1 x` |"},
    {"inc2", "fetch", "fetch2", false, "`2+ @` `fetch2`"},
    {"drop", "drop", "drop2", false, "`drop drop` `drop2`"},
    {"over", "over", "dup2", false, "`over over` `dup2`"},
    {"swap", "drop", "nip", false, "`swap drop` `nip`"},
    {"addr1", "fetch", "get1", true, "| `X @` | `get1 x` |"},
    {"addr1", "cfetch", "cget1", true, "| `X c@` | `cget1 x` |"},
    {"addr1", "store", "put1", true, "| `X !` | `put1 x` |"},
    {"addr1", "cstore", "cput1", true, "| `X c!` | `cput1 x` |"},
    {"addr2", "fetch", "get2", true, "| `get1 x` | `get2 x` |"},
};

}  // namespace qasm
