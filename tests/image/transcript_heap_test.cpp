// Every line typed in a session transcript, run again through the session states in one
// workspace: after each line the heap must be sound (every block held by as many holders
// as its count says, so a line that leaks a block or drops one reference too many is
// caught where it happens) and the state indicator empty. Lines read by ⎕ and ⍞ are
// typed as keys. System commands and the del editor are left to the transcripts.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/image/exec_fixture.h"

namespace qult::test {
namespace {

std::string TranscriptDir() {
  return (std::filesystem::path(__FILE__).parent_path().parent_path() / "transcripts").string();
}

std::vector<std::string> TranscriptNames() {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(TranscriptDir()))
    if (e.path().extension() == ".transcript") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The typed lines of a transcript, read as the transcript runner reads them: a line
// indented by six blanks or marked ">" is typed after the prompt, "<PROMPT<TYPED" is
// typed at ⍞.
std::vector<std::string> TypedLines(const std::string& path) {
  std::vector<std::string> typed;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("<", 0) == 0) {
      size_t cut = line.find('<', 1);
      if (cut != std::string::npos) typed.push_back(line.substr(cut + 1));
    } else if (line.rfind("      ", 0) == 0) {
      typed.push_back(line.substr(6));
    } else if (line.rfind(">", 0) == 0) {
      typed.push_back(line.substr(1));
    }
  }
  return typed;
}

class TranscriptHeap : public ExecTest, public ::testing::WithParamInterface<std::string> {
 protected:
  // Keys for one line typed with the APL keyboard off, so that every character is itself.
  void Type(const std::string& text) {
    for (uint8_t c : Codes(text)) vm.host.keys.push_back(static_cast<uint16_t>(c << 8 | c));
    vm.host.keys.push_back(4);
    vm.host.keys.push_back(13);
  }
};

TEST_P(TranscriptHeap, EveryLineLeavesTheHeapSound) {
  std::vector<std::string> typed = TypedLines(TranscriptDir() + "/" + GetParam() + ".transcript");
  ASSERT_FALSE(typed.empty());
  // Lines typed to the del editor are not immediate lines: such sessions are checked as a
  // whole below.
  for (auto& t : typed)
    if (t.find("∇") != std::string::npos) GTEST_SKIP() << "uses the del editor";
  size_t next = 0;
  while (next < typed.size()) {
    const std::string text = typed[next++];
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos || text[first] == ')' || text.compare(first, 3, "∇") == 0) continue;
    // The lines after it are there to be read by ⎕ and ⍞; the keys used tell how many
    // were.
    vm.host.keys.clear();
    std::vector<size_t> keys_through;
    for (size_t i = next; i < typed.size(); ++i) {
      Type(typed[i]);
      keys_through.push_back(vm.host.keys.size());
    }
    size_t all = vm.host.keys.size();
    PutLine(text);
    uint16_t end = RunStates(0, 12);
    if (end == 5) {
      auto r = vm.Call("DefineDirect", {last_param});
      end = r.size() == 2 ? r[1] : 0xFFFF;
    }
    ASSERT_EQ(end, 1) << text;
    ASSERT_EQ(CheckHeap(vm.mem), "") << "after " << text;
    // What stays on the state indicator is a function suspended by the line.
    if (Depth() != 0) {
      ASSERT_EQ(Kind(At(Top(), 0)), 'f') << "after " << text;
    }
    size_t used = all - vm.host.keys.size();
    size_t read = 0;
    while (read < keys_through.size() && keys_through[read] <= used) ++read;
    next += read;
  }
}

// The whole transcript typed as one session through every state, the del editor and the
// system commands included: whenever a line is about to be read in immediate execution
// the heap must be sound, whatever the state indicator holds (suspended functions keep
// their entries, their operand stacks and the names they localised).
TEST_P(TranscriptHeap, WholeSessionKeepsTheHeapSound) {
  static const char* kStates[14] = {"RecoverFromError", "ReadImmediateLine", "SystemCommand", "DefineFunction",
                                    "CallRequest",      "DefineDirect",      "ContinueFunction", "StartLine",
                                    "Execute",          "StatementDone",     "DeliverResult",  "NextLine",
                                    "TokenizeLine",     "EvaluatedInput"};
  std::vector<std::string> typed = TypedLines(TranscriptDir() + "/" + GetParam() + ".transcript");
  vm.host.keys.clear();
  for (auto& t : typed) {
    std::string bare = t;
    bare.erase(std::remove(bare.begin(), bare.end(), ' '), bare.end());
    if (bare != ")OFF") Type(t);
  }
  Type("⍝");  // a last line that is not blank, so that no read waits for keys that never come
  uint16_t param = 0, state = 1;
  for (long steps = 0; steps < 2000000; ++steps) {
    if (state == 1) {
      ASSERT_EQ(CheckHeap(vm.mem), "") << "before the line read at key " << vm.host.keys.size();
      if (vm.host.keys.empty()) return;
    }
    ASSERT_LT(state, 14);
    auto r = vm.Call(kStates[state], {param});
    ASSERT_EQ(r.size(), 2u) << kStates[state];
    param = r[0];
    state = r[1];
  }
  FAIL() << "the session did not come to its end";
}

INSTANTIATE_TEST_SUITE_P(Transcripts, TranscriptHeap, ::testing::ValuesIn(TranscriptNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace qult::test
