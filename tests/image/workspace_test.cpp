// Saved workspaces through the real file service: the bytes of a saved file, a load that
// gives back the heap byte for byte, copying, and files that are damaged or cut short,
// which are refused (or load into a sound heap) and never wedge the session.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "services/workspace_check.h"
#include "services/workspace_file.h"
#include "tests/file_size_limit.h"
#include "tests/image/exec_fixture.h"

namespace qult::test {
namespace {

using Bytes = std::vector<uint8_t>;

class WorkspaceTest : public ExecTest {
 protected:
  std::string dir_ = [] {
    char t[] = "/tmp/qult-ws-XXXXXX";
    return std::string(mkdtemp(t));
  }();
  WorkspaceFile files_{dir_};

  void SetUp() override {
    ExecTest::SetUp();
    files_.SetValidator(CheckWorkspaceImage);
    vm.host.files = &files_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A command line as state 2 runs it, with the line it prepares run after it.
  std::string Command(const std::string& line) {
    console.SetLineRead(line);
    vm.host.emitted.clear();
    auto r = vm.Call("RunSystemCommand", {0});
    EXPECT_EQ(r.size(), 2u) << line;
    if (r.size() == 2 && r[1] == 12) RunStates(r[0], 12);
    return vm.host.Screen();
  }

  // A direct definition, as the session defines it.
  void Define(const std::string& text) {
    PutLine(text);
    uint16_t end = RunStates(0, 12);
    ASSERT_EQ(end, 5) << text;
    auto r = vm.Call("DefineDirect", {last_param});
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(CheckHeap(vm.mem), "");
  }

  Bytes File(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const std::string& name, const Bytes& b) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  }
  Bytes Memory(uint16_t from, size_t n) const {
    Bytes b(n);
    vm.mem.CopyOut(from, b.data(), n);
    return b;
  }
  static uint16_t W(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

  // Page 2's workspace state: the settings a file carries, and the workspace name.
  Bytes Settings() const {
    Bytes b;
    for (auto [from, n] : {std::pair{0x227, 6}, {0x241, 6}, {0x204, 4}, {0x223, 4}, {0x247, 8}})
      for (int i = 0; i < n; ++i) b.push_back(vm.mem[static_cast<uint16_t>(from + i)]);
    return b;
  }
};

TEST_F(WorkspaceTest, ASavedFileIsTheCompactedHeapWithItsSettings) {
  Line("A←1");
  Line("⎕IO←0");
  Line("⎕RL←77");
  EXPECT_EQ(Command(")SAVE W1"), "W1      \n");
  Bytes f = File("W1.qlw");
  ASSERT_GE(f.size(), 34u);
  uint16_t len = W(f, 0);
  ASSERT_EQ(f.size(), len + 2u) << "nothing follows the content";
  Bytes c(f.begin() + 2, f.end());
  EXPECT_EQ(W(c, 24), 0);  // the end sentinel: next 0, address 0xFFFE, count 1
  EXPECT_EQ(W(c, 26), 0xFFFE);
  EXPECT_EQ(W(c, 28), 1);
  EXPECT_EQ(W(c, 4), 1);  // D0's count; its kind word the settings block
  uint16_t settings = W(c, 6);
  ASSERT_GE(settings, 0x8020);
  uint16_t at = static_cast<uint16_t>(W(c, settings - 0x8000 + 2) - 0x8000);
  ASSERT_LE(at + 20u, c.size());
  const uint8_t* s = &c[at];
  EXPECT_EQ(W(c, at + 0), vm.Word(0x229)) << "the name table";
  EXPECT_EQ(W(c, at + 2), vm.Word(0x227)) << "the state indicator";
  EXPECT_EQ(W(c, at + 4), vm.Word(0x22B)) << "the last line";
  EXPECT_EQ(Bytes(s + 6, s + 12), Memory(0x241, 6)) << "⎕CT";
  EXPECT_EQ(s[12], 0) << "⎕IO";
  EXPECT_EQ(s[13], 7) << "⎕PP";
  EXPECT_EQ(s[14], 79) << "⎕PW";
  EXPECT_EQ(W(c, at + 15), 77) << "⎕RL at its odd offset";
  EXPECT_EQ(W(c, at + 17), vm.Word(0x225)) << "⎕RL's value";
  EXPECT_EQ(s[19], 0) << "⎕HC";
  // The single free block begins at the end of the content: after the save the heap
  // frees the settings block again.
  EXPECT_EQ(vm.Word(0x800A), 0x7FFE - len + 20);
  EXPECT_EQ(vm.Word(0x8006), 0);
  EXPECT_EQ(CheckHeap(vm.mem), "");
  EXPECT_EQ(CheckWorkspaceImage(c.data(), c.size()), "");
}

TEST_F(WorkspaceTest, LoadingGivesBackTheHeapByteForByte) {
  Line("A←1 2 3");
  Line("T←'TEXT'");
  Line("⎕PP←3");
  Define("SQ:⍵×⍵");
  Line("÷3");
  EXPECT_EQ(Command(")SAVE W1"), "W1      \n");
  uint16_t len = W(File("W1.qlw"), 0);
  Bytes heap = Memory(0x8000, len), settings = Settings();
  EXPECT_EQ(Command(")CLEAR"), "CLEAR WS\n");
  Line("B←⍳20");
  EXPECT_EQ(Command(")LOAD W1"), "W1      \n");
  EXPECT_EQ(Memory(0x8000, len), heap);
  EXPECT_EQ(Settings(), settings);
  EXPECT_EQ(CheckHeap(vm.mem), "");
  EXPECT_EQ(Line("A,SQ 3"), "1 2 3 9\n");
  EXPECT_EQ(Line("÷3"), "0.333\n");
}

TEST_F(WorkspaceTest, CopyRebuildsObjectsAndRelinksNames) {
  Line("A←1 2");
  Line("B←'BB'");
  Define("F:⍵+G");
  Line("G←10");
  EXPECT_EQ(Command(")SAVE W1"), "W1      \n");
  EXPECT_EQ(Command(")CLEAR"), "CLEAR WS\n");
  Line("A←5");
  Line("G←100");
  EXPECT_EQ(Command(")PCOPY W1"), "");
  EXPECT_EQ(Line("A,G"), "5 100\n");
  EXPECT_EQ(Line("F 1"), "101\n") << "the copy uses this workspace's G";
  EXPECT_EQ(Command(")COPY W1 A"), "");
  EXPECT_EQ(Line("A"), "1 2\n");
  EXPECT_EQ(Command(")COPY W1 NONE"), "NOT COPIED: NONE\n");
  EXPECT_EQ(Command(")COPY W1"), "");
  EXPECT_EQ(Line("G"), "10\n");
  EXPECT_EQ(CheckHeap(vm.mem), "");
}

TEST_F(WorkspaceTest, ACopiedFunctionSharesNothingWithTheFile) {
  // R←A F B;C / L:C←'T',⍕1.5 ⍝X / R←(⍴C)+A×B+G / →(R<0)/L
  Line("⎕FX 4 15⍴'R←A F B;C      L:C←''T'',⍕1.5 ⍝XR←(⍴C)+A×B+G   →(R<0)/L       '");
  Line("G←1");
  EXPECT_EQ(Line("2 F 3"), "12\n");
  EXPECT_EQ(Command(")SAVE W1"), "W1      \n");
  EXPECT_EQ(Command(")CLEAR"), "CLEAR WS\n");
  EXPECT_EQ(Command(")COPY W1 F"), "");
  EXPECT_EQ(CheckHeap(vm.mem), "");
  Line("G←100");
  EXPECT_EQ(Line("2 F 3"), "210\n");
  EXPECT_EQ(Command(")ERASE F G"), "");
  EXPECT_EQ(CheckHeap(vm.mem), "");
  EXPECT_EQ(Line("⍴⎕NL 2 3"), "0 0\n") << "nothing of the copy is left";
}

TEST_F(WorkspaceTest, AFailedSaveKeepsTheOldFileAndTheSession) {
  Line("A←1");
  EXPECT_EQ(Command(")SAVE W1"), "W1      \n");
  Bytes old = File("W1.qlw");
  Line("A←⍳2000");
  std::string shown;
  {
    FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.ok());
    shown = Command(")SAVE");
  }
  EXPECT_EQ(shown, "DISK ERROR\n");
  EXPECT_EQ(File("W1.qlw"), old);
  EXPECT_EQ(CheckHeap(vm.mem), "");
  EXPECT_EQ(Line("⍴A"), "2000\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no temporary file left";
}

// A few hundred damaged copies of a saved workspace (bytes changed, the content cut
// short, the length word wrong): each is refused with DISK ERROR, the session exactly as
// it was, or loads into a sound heap that goes on working; )COPY of it likewise.
TEST_F(WorkspaceTest, DamagedFilesAreRefusedOrLoadSoundly) {
  Line("V←1 2 3");
  Line("T←'TEXT'");
  Line("R←1.5 2.25");
  Define("SQ:⍵×⍵");
  Line("⎕FX 'R←F X' 'R←X÷0'");
  PutLine("F 2");  // F stays suspended
  RunStates(0, 12);
  Line("1+2");
  EXPECT_EQ(Command(")SAVE GOOD"), "GOOD    \n");
  const Bytes good = File("GOOD.qlw");
  std::mt19937 rng(1234);
  int refused = 0, loaded = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes bad = good;
    size_t n = bad.size() - 2;
    switch (round % 4) {
      case 0:
      case 1:  // a few bytes changed anywhere in the content
        for (int k = 0; k < 1 + round % 3; ++k) bad[2 + rng() % n] ^= static_cast<uint8_t>(1 + rng() % 255);
        break;
      case 2:  // the content cut short, the length word as it was or made to fit
        bad.resize(2 + rng() % n);
        if (rng() % 2) bad[0] = static_cast<uint8_t>(bad.size() - 2), bad[1] = static_cast<uint8_t>((bad.size() - 2) >> 8);
        break;
      case 3:  // a wrong length word
        bad[0] = static_cast<uint8_t>(rng());
        bad[1] = static_cast<uint8_t>(rng());
        break;
    }
    WriteFile("BAD.qlw", bad);
    Bytes before = Memory(0x8000, 0x7FFE), settings = Settings();
    std::string shown = Command(")LOAD BAD");
    if (shown == "DISK ERROR\n") {
      ++refused;
      ASSERT_EQ(Memory(0x8000, 0x7FFE), before) << "round " << round;
      ASSERT_EQ(Settings(), settings) << "round " << round;
    } else {
      ++loaded;
      ASSERT_EQ(shown, "BAD     \n") << "round " << round;
      ASSERT_EQ(CheckHeap(vm.mem), "") << "round " << round;
      RunStates(0, 12, 0xFFFF, 100000);  // whatever line the file holds as its last line
      PutLine("V,⍴T");
      RunStates(0, 12);
      ASSERT_EQ(CheckHeap(vm.mem), "") << "round " << round;
      Command(")LOAD GOOD");
    }
    ASSERT_EQ(Line("V"), "1 2 3\n") << "round " << round;
    Command(")COPY BAD");
    ASSERT_EQ(CheckHeap(vm.mem), "") << "round " << round;
    Command(")LOAD GOOD");
  }
  EXPECT_GT(refused, 200);
  std::printf("damaged workspaces: %d refused, %d loaded\n", refused, loaded);
}

// Files made to break the heap in the ways a loader that trusts its file would not see:
// each is refused and the session stays as it was.
TEST_F(WorkspaceTest, HostileFilesAreRefused) {
  Line("V←1 2 3");
  Line("L←⍳3");
  EXPECT_EQ(Command(")SAVE GOOD"), "GOOD    \n");
  const Bytes good = File("GOOD.qlw");
  auto w = [](Bytes& b, size_t content_at, uint16_t v) {
    b[2 + content_at] = static_cast<uint8_t>(v);
    b[3 + content_at] = static_cast<uint8_t>(v >> 8);
  };
  auto settings_at = [&](const Bytes& b) { return static_cast<size_t>(W(b, 2 + W(b, 2 + 6) - 0x8000 + 2) - 0x8000); };
  auto block_of = [&](const Bytes& b, uint16_t h) { return static_cast<size_t>(W(b, 2 + h - 0x8000 + 2) - 0x8000); };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"a settings handle that is no block", [&](Bytes& b) { w(b, 6, 0x8012); }},
      {"the address order in a cycle", [&](Bytes& b) { w(b, W(b, 2) - 0x8000, W(b, 2)); }},
      {"a block beyond the content", [&](Bytes& b) { w(b, W(b, 2) - 0x8000 + 2, static_cast<uint16_t>(0x8000 + b.size())); }},
      {"an unknown kind", [&](Bytes& b) { b[2 + W(b, 2) - 0x8000 + 6] = 'z'; }},
      {"the free total wrong", [&](Bytes& b) { w(b, 14, W(b, 2)); }},
      {"a print width the output line cannot hold", [&](Bytes& b) { b[2 + settings_at(b) + 14] = 255; }},
      {"the name table a list", [&](Bytes& b) { w(b, settings_at(b), W(b, 2 + settings_at(b) + 2)); }},
      {"a list that holds itself",
       [&](Bytes& b) {
         uint16_t si = W(b, 2 + settings_at(b) + 2);
         uint16_t seg = W(b, 2 + block_of(b, si));
         w(b, block_of(b, seg) + 2, seg);
       }},
      {"the length word too short for the content", [&](Bytes& b) { w(b, -2, static_cast<uint16_t>(b.size() - 4)); }},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    c.damage(bad);
    WriteFile("BAD.qlw", bad);
    Bytes before = Memory(0x8000, 0x7FFE), settings = Settings();
    EXPECT_EQ(Command(")LOAD BAD"), "DISK ERROR\n") << c.what;
    EXPECT_EQ(Memory(0x8000, 0x7FFE), before) << c.what;
    EXPECT_EQ(Settings(), settings) << c.what;
    EXPECT_EQ(Command(")COPY BAD"), "DISK ERROR\n") << c.what;
    EXPECT_EQ(Line("V,L"), "1 2 3 1 2 3\n") << c.what;
  }
}

}  // namespace
}  // namespace qult::test
