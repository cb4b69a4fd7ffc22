// The machine on the interpreter's real work: the interpreter image runs a fixed session
// (bench/replay.apl: numbers, names, display, scalar and structural functions, operators,
// errors) typed line by line, from its start to )OFF. The instructions are counted once
// with the counting loop; the fast loop is timed, best of five. Prints nanoseconds per
// VM instruction and microseconds per line. With BENCH_PROFILE=MAPFILE (the image's
// map, build/image/qult.map) the counted run also prints the instructions per line spent
// in each routine itself and the times per line it was entered, the costliest first.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/charset.h"
#include "image/interpreter_image.h"
#include "vm/machine.h"
#include "vm/host_calls.h"

namespace {

struct OutOfKeys {};

// Types the session's lines with the APL keyboard off (each character its own key
// code in both bytes), Enter after each; keeps a checksum of the screen output.
class ReplayHost : public qult::HostCalls {
 public:
  explicit ReplayHost(const std::vector<uint16_t>& keys) : keys_(keys) {}
  uint16_t Key() override {
    if (next_ == keys_.size()) throw OutOfKeys{};
    return keys_[next_++];
  }
  void Emit(uint16_t w) override {
    screen_hash = (screen_hash ^ w) * 1099511628211ull;
    ++emitted;
  }
  uint64_t screen_hash = 14695981039346656037ull;
  uint64_t emitted = 0;

 private:
  const std::vector<uint16_t>& keys_;
  size_t next_ = 0;
};

struct Run {
  bool halted;
  double seconds;
  uint64_t instructions, emitted, screen_hash;
};

// The routine holding each code address, from the map's `code` rows.
std::vector<std::string> RoutineAt(const char* map_file) {
  std::vector<std::string> at(0x10000, "(other)");
  std::ifstream in(map_file);
  std::string line;
  std::vector<std::pair<unsigned, std::string>> starts;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string addr, size, kind, name;
    if (!(row >> addr >> size >> kind >> name) || kind != "code") continue;
    starts.emplace_back(std::stoul(addr, nullptr, 16), name);
  }
  std::sort(starts.begin(), starts.end());
  for (size_t i = 0; i < starts.size(); ++i) {
    unsigned end = i + 1 < starts.size() ? starts[i + 1].first : 0x6E7C;
    for (unsigned a = starts[i].first; a < end && a < 0x10000; ++a) at[a] = starts[i].second;
  }
  return at;
}

std::vector<uint64_t>* g_profile = nullptr;

Run RunSession(const std::vector<uint16_t>& keys, bool counted) {
  auto mem = std::make_unique<qult::VmMemory>();
  std::copy(InterpreterImage(), InterpreterImage() + 0x10000, mem->bytes.begin());
  ReplayHost host(keys);
  qult::Machine m(*mem, host);
  Run r{false, 0, 0, 0, 0};
  auto t0 = std::chrono::steady_clock::now();
  try {
    if (counted) {
      mem->CopyIn(qult::kModeNameSlot, &(*mem)[qult::kModeNames], 12);
      m.ip = mem->Word(qult::kStartWord);
      if (g_profile)
        r.halted = m.RunCounted(UINT64_MAX, [](const qult::Machine& vm) { ++(*g_profile)[vm.ip]; });
      else
        r.halted = m.RunCounted(UINT64_MAX);
    } else {
      m.RunMachine(0);
      r.halted = true;
    }
  } catch (OutOfKeys&) {
  }
  auto t1 = std::chrono::steady_clock::now();
  r.seconds = std::chrono::duration<double>(t1 - t0).count();
  r.instructions = m.executed;
  r.emitted = host.emitted;
  r.screen_hash = host.screen_hash;
  return r;
}

}  // namespace

int main() {
  std::ifstream in(QULT_REPLAY_SCRIPT);
  std::vector<uint16_t> keys;
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    std::vector<uint8_t> codes;
    if (!qult::charset::CodesFromUtf8(line, &codes)) {
      std::fprintf(stderr, "bench_replay: line %d is not in the character set\n", lines + 1);
      return 1;
    }
    for (uint8_t c : codes) keys.push_back(static_cast<uint16_t>(c << 8 | c));
    keys.push_back(4);   // to the end of the line
    keys.push_back(13);  // and accept it
    ++lines;
  }
  if (lines == 0) {
    std::fprintf(stderr, "bench_replay: cannot read %s\n", QULT_REPLAY_SCRIPT);
    return 1;
  }
  for (char c : std::string(")OFF")) keys.push_back(static_cast<uint16_t>(c << 8 | c));
  keys.push_back(4);
  keys.push_back(13);

  const char* map_file = std::getenv("BENCH_PROFILE");
  std::vector<uint64_t> profile(0x10000);
  if (map_file) g_profile = &profile;
  Run counted = RunSession(keys, true);
  g_profile = nullptr;
  if (map_file) {
    std::vector<std::string> at = RoutineAt(map_file);
    std::map<std::string, uint64_t> by_routine, entries;
    for (unsigned a = 0; a < 0x10000; ++a) {
      by_routine[at[a]] += profile[a];
      if (a == 0 || at[a - 1] != at[a]) entries[at[a]] += profile[a];
    }
    std::vector<std::pair<uint64_t, std::string>> rows;
    for (auto& [name, n] : by_routine) rows.emplace_back(n, name);
    std::sort(rows.rbegin(), rows.rend());
    for (size_t i = 0; i < rows.size() && i < 60 && rows[i].first; ++i)
      std::printf("%10.1f %8.2f  %s\n", static_cast<double>(rows[i].first) / lines,
                  static_cast<double>(entries[rows[i].second]) / lines, rows[i].second.c_str());
  }
  if (!counted.halted) {
    std::fprintf(stderr, "bench_replay: the session did not end at )OFF\n");
    return 1;
  }
  double best = 1e30;
  for (int run = 0; run < 5; ++run) {
    Run fast = RunSession(keys, false);
    if (!fast.halted || fast.screen_hash != counted.screen_hash) {
      std::fprintf(stderr, "bench_replay: the fast loop showed a different screen\n");
      return 1;
    }
    best = std::min(best, fast.seconds);
  }
  std::printf("bench_replay: %d lines, %llu VM instructions, %llu output words, %.2f ms (best of 5)\n",
              lines, static_cast<unsigned long long>(counted.instructions),
              static_cast<unsigned long long>(counted.emitted), best * 1e3);
  std::printf("VM instructions per line: %.0f\n", static_cast<double>(counted.instructions) / lines);
  std::printf("us per line: %.2f\n", best * 1e6 / lines);
  std::printf("ns per VM instruction: %.3f\n", best * 1e9 / static_cast<double>(counted.instructions));
  return 0;
}
