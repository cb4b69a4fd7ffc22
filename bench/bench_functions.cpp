// VM instructions of defined functions, counted on the session's own states as the
// dispatcher runs them: the call and return of a one-line monadic function (R←F N with
// R←N+1: from the call request to the result back on the calling line), and one pass of
// a three-line loop (the difference between a loop of 1,001 passes and one of a single
// pass, over 1,000). With BENCH_STATES set in the environment it also prints the
// instructions spent in each state over all the lines run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_image.h"
#include "host/charset.h"
#include "image/interpreter_image.h"

namespace {

using qult::bench::BenchImage;

const char* kStates[14] = {"RecoverFromError", "ReadImmediateLine", "SystemCommand", "DefineFunction",
                           "CallRequest",      "DefineDirect",      "ContinueFunction", "StartLine",
                           "Execute",          "StatementDone",     "DeliverResult",  "NextLine",
                           "TokenizeLine",     "EvaluatedInput"};

// The line in the line buffer as read after the six-blank prompt.
void PutLine(BenchImage& im, const std::string& text) {
  std::vector<uint8_t> c;
  size_t bad = 0;
  if (!qult::charset::CodesFromUtf8("      " + text, &c, &bad)) im.Fail("not APL text: " + text);
  uint16_t buf = im.Addr("LineBuffer");
  for (size_t i = 0; i < c.size(); ++i) im.mem[static_cast<uint16_t>(buf + i)] = c[i];
  im.mem[im.Addr("LineLength")] = static_cast<uint8_t>(c.size());
}

uint64_t per_state[14];

struct LineCount {
  uint64_t all = 0;   // the whole line
  uint64_t call = 0;  // from the first call request to the first result delivered
};

// Run one line from its tokenizing until the states come back to reading a line.
LineCount RunLine(BenchImage& im, const std::string& text) {
  PutLine(im, text);
  LineCount n;
  uint16_t param = 0, state = 12;
  bool in_call = false, called = false;
  for (long steps = 0; state != 1; ++steps) {
    if (state > 13 || steps > 10'000'000) im.Fail("the states went astray on " + text);
    if (state == 4 && !called) in_call = true;
    if (state == 0) im.Fail("an error in " + text);
    uint64_t count = 0;
    std::vector<uint16_t> r = im.Call(kStates[state], {param}, &count);
    if (r.size() != 2) im.Fail(std::string(kStates[state]) + " left the stack unbalanced");
    n.all += count;
    if (getenv("BENCH_STATES")) per_state[state] += count;
    if (in_call) n.call += count;
    if (in_call && state == 10) in_call = false, called = true;
    param = r[0];
    state = r[1];
  }
  if (im.mem[im.Addr("ErrorCode")] != 0) im.Fail("an error in " + text);
  return n;
}

// ⎕FX of a matrix of these rows, padded with blanks.
std::string Fix(const std::vector<std::string>& rows) {
  size_t w = 0;
  std::vector<std::u32string> r;
  for (auto& row : rows) {
    std::u32string u;
    for (size_t i = 0; i < row.size();) {
      unsigned char c = static_cast<unsigned char>(row[i]);
      size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      u += static_cast<char32_t>(i);  // a placeholder per character; only the count matters
      i += n;
    }
    w = std::max(w, u.size());
    r.push_back(u);
  }
  std::string text;
  for (size_t k = 0; k < rows.size(); ++k) text += rows[k] + std::string(w - r[k].size(), ' ');
  return "⎕FX " + std::to_string(rows.size()) + " " + std::to_string(w) + "⍴'" + text + "'";
}

}  // namespace

int main() {
  BenchImage im("bench_functions", 50'000'000);
  if (!im.Load(InterpreterImage(), QULT_IMAGE_MAP)) return 1;
  im.mem[im.Addr("QuadPW")] = 79;
  im.Call("ClearWorkspace", {});
  RunLine(im, Fix({"R←F N", "R←N+1"}));
  RunLine(im, Fix({"R←LOOP N", "R←0", "L:N←N-1", "→L×N>0"}));
  LineCount call = RunLine(im, "X←F 5");
  uint64_t once = RunLine(im, "X←LOOP 1").all;
  uint64_t many = RunLine(im, "X←LOOP 1001").all;

  std::printf("bench_functions: call and return of R←F N (R←N+1): %llu VM instructions (target 2500)\n",
              static_cast<unsigned long long>(call.call));
  std::printf("bench_functions: one pass of a three-line loop (L:N←N-1 →L×N>0): %.1f VM instructions (target 3000)\n",
              (many - once) / 1000.0);
  if (getenv("BENCH_STATES"))
    for (int i = 0; i < 14; ++i) std::printf("  %-18s %llu\n", kStates[i], static_cast<unsigned long long>(per_state[i]));
  return 0;
}
