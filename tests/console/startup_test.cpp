/*
 * Tests start-up from the argument text to the end of the run, and the keystroke log. Parse feeds
 * ParseArguments a real type-ahead ring, so the table can compare both the settings and the
 * command left queued. RunStartup gets steps that write their names to a list, which checks their
 * order without a display or a machine. The log tests write to a temporary directory and read the
 * file back.
 */
#include "host/startup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/keyboard.h"

namespace qult {
namespace {

struct Parsed {
  ArgumentResult result;
  std::string queued;
};

Parsed Parse(const char* env, const std::vector<std::string>& args) {
  TypeAheadRing ring;
  // Text already in the ring tells the cases apart: it survives when no name is queued and is
  // replaced as soon as a load command begins.
  ring.Push(reinterpret_cast<const uint8_t*>("old"), 3, -1);  // anything queued before
  Parsed p;
  p.result = ParseArguments(env, args, [&](const uint8_t* t, int n, int mode) {
    return ring.Push(t, n, mode);
  });
  uint8_t b;
  while (ring.Pop(&b)) p.queued.push_back(static_cast<char>(b));
  return p;
}

TEST(Arguments, Table) {
  using O = ArgumentResult;
  struct Case {
    const char* env;
    std::vector<std::string> args;
    O::Outcome outcome;
    const char* settings;  // display, printer, coarsening, D, S
    const char* queued;
  } cases[] = {
      {nullptr, {}, O::kRun, "ZP0--", "old"},
      {"/h demo", {"/x", "other"}, O::kRun, "XP0--", ")LOAD OTHER\r"},
      {"/h,demo", {}, O::kRun, "HP0--", ")LOAD DEMO\r"},
      {" ,, /c  ", {}, O::kRun, "CP0--", "old"},
      {nullptr, {"/zS"}, O::kRun, "ZP0-S", "old"},
      {nullptr, {"/cg3"}, O::kRun, "CG3--", "old"},
      {nullptr, {"/9", "/d", "/bt"}, O::kRun, "ZT9D-", "old"},
      {nullptr, {"/a/"}, O::kIllegalFlag, "AP0--", "old"},
      {nullptr, {"/Q"}, O::kIllegalFlag, "ZP0--", "old"},
      {nullptr, {"/"}, O::kRun, "ZP0--", "old"},
      {nullptr, {"abcdefgh"}, O::kRun, "ZP0--", ")LOAD ABCDEFGH\r"},
      {nullptr, {"abcdefghi"}, O::kIllegalName, "ZP0--", "old"},
      {nullptr, {"2ab"}, O::kIllegalName, "ZP0--", ")LOAD "},
      {nullptr, {"a-b"}, O::kIllegalName, "ZP0--", ")LOAD A"},
      {nullptr, {"a2b"}, O::kRun, "ZP0--", ")LOAD A2B\r"},
      {nullptr, {"one", "two"}, O::kRun, "ZP0--", ")LOAD TWO\r"},
      {nullptr, {""}, O::kRun, "ZP0--", "old"},
      {nullptr, {"one", ""}, O::kRun, "ZP0--", ")LOAD ONE\r"},
      {nullptr, {"/x", "?", "/Q"}, O::kHelp, "XP0--", "old"},
      {nullptr, {"?anything"}, O::kHelp, "ZP0--", "old"},
      {"/Q", {"?"}, O::kIllegalFlag, "ZP0--", "old"},
      {nullptr, {"/m", "n\xC3\xA9"}, O::kIllegalName, "MP0--", ")LOAD N"},
  };
  // The environment text is parsed before the arguments, and parsing stops at the first error or
  // question mark, keeping what was set so far. A name is queued piece by piece, so a-b leaves
  // ")LOAD A" behind, while nine letters are refused before anything is queued. With two names the
  // second replaces the first.
  for (const Case& c : cases) {
    std::string label = std::string(c.env ? c.env : "(no QULT)") + " |";
    for (const auto& a : c.args) label += " " + a;
    Parsed p = Parse(c.env, c.args);
    const StartupSettings& s = p.result.settings;
    // One character for each setting, so that ZT9D- means display Z, printer T, coarsening 9, soft
    // scroll on and keystroke log off.
    std::string got = {s.display, s.printer, s.coarsening, s.soft_scroll ? 'D' : '-',
                       s.keystroke_log ? 'S' : '-'};
    EXPECT_EQ(p.result.outcome, c.outcome) << label;
    EXPECT_EQ(got, c.settings) << label;
    EXPECT_EQ(p.queued, c.queued) << label;
  }
}

TEST(Arguments, Messages) {
  EXPECT_EQ(Parse(nullptr, {"/Q"}).result.lines, std::vector<std::string>{"Illegal flag"});
  EXPECT_EQ(Parse(nullptr, {"x.y"}).result.lines,
            std::vector<std::string>{"Illegal workspace file name"});
  const auto& help = Parse(nullptr, {"?"}).result.lines;
  ASSERT_EQ(help.size(), 20u);
  EXPECT_EQ(help.front(), "Each argument must be either a workspace file to be loaded, or a '/'");
  EXPECT_EQ(help[7], "    N  APL symbols using 640 by 350 EGA graphics (256KB EGA RAM required)");
  // The help names the log by the name of the file it writes (file names are case-sensitive).
  EXPECT_EQ(help.back(), "    S  Append all characters typed to file qult.ses (debugging aid)");
}

TEST(Arguments, DisplayModeOffsets) {
  // Offsets go up in steps of 12, with A and Z sharing 0. The start-up test below expects 48, the
  // value for M, to reach run_machine.
  const std::pair<char, uint16_t> cases[] = {{'A', 0},  {'Z', 0},  {'H', 12}, {'C', 24},
                                             {'X', 36}, {'M', 48}, {'N', 60}};
  for (auto [letter, offset] : cases) EXPECT_EQ(DisplayModeOffset(letter), offset) << letter;
}

TEST(Startup, StepsRunInOrder) {
  std::vector<std::string> log;
  uint8_t status = 0x05;
  StartupSteps steps;
  steps.ignore_interrupt_signal = [&] { log.push_back("signals"); };
  steps.print_and_end = [&](const ArgumentResult&) { log.push_back("print"); };
  steps.settings_ready = [&](const StartupSettings&) { log.push_back("settings"); };
  steps.log_separator = [&] { log.push_back("separator"); };
  steps.display_start = [&](char d, bool soft) {
    log.push_back(std::string("display ") + d + (soft ? " soft" : ""));
  };
  steps.graphics_setup = [&](char d, char c) { log.push_back(std::string("graphics ") + d + c); };
  steps.read_status_byte = [&] { return status; };
  steps.write_status_byte = [&](uint8_t b) {
    status = b;
    log.push_back("status " + std::to_string(b));
  };
  steps.run_machine = [&](uint16_t off) { log.push_back("run " + std::to_string(off)); };
  steps.display_stop = [&] { log.push_back("stop"); };
  std::string queued;
  // Accepts each piece and ignores the mode, so the text only accumulates and the log shows how
  // many pieces were pushed.
  auto push = [&](const uint8_t* t, int n, int) {
    queued.append(reinterpret_cast<const char*>(t), n);
    log.push_back("push");
    return 1;
  };
  uint8_t saved = 0;
  StartupSettings settings;
  EXPECT_EQ(RunStartup("/s", {"/md4", "ws"}, push, steps, &settings, &saved), 0);
  // The four pushes are the load command, W, S and the return. Status 69 is the original 5 with
  // bit 0x40 added for the run; the old value is written back after the machine ends and before
  // the display stops.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "signals", "push", "push", "push", "push", "settings", "separator",
                     "display M soft", "graphics M4", "status 69", "run 48", "status 5", "stop"}));
  EXPECT_EQ(saved, 0x05);
  EXPECT_EQ(settings.printer, 'P');

  log.clear();
  RunStartup(nullptr, {"/x", "bad name"}, push, steps, nullptr, nullptr);
  // The load command, B, A and D are queued before the space is found illegal. After that only the
  // message step runs: no display was started, so none is stopped.
  EXPECT_EQ(log, (std::vector<std::string>{"signals", "push", "push", "push", "push", "print"}));
}

class KeystrokeLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/qult_ses_XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/qult.ses";
  }
  void TearDown() override {
    // The file has to go first, since rmdir removes only an empty directory.
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string Contents() {
    std::ifstream f(path_, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  std::string dir_, path_;
};

TEST_F(KeystrokeLogTest, LinesAndPieces) {
  KeystrokeLog log(path_);
  log.Put('x');  // off: nothing
  log.SetOn(true);
  EXPECT_TRUE(log.AppendSeparator());
  for (char c : std::string("1+2")) log.Put(static_cast<uint8_t>(c));
  log.Put(13);
  // The separator is four form feeds and a line end, and a typed 13 ends the line as a newline.
  // The x put while the log was off is absent.
  EXPECT_EQ(Contents(), "\f\f\f\f\n1+2\n");
  for (int i = 0; i < 85; ++i) log.Put('a');
  // 80 buffered, the 81st flushes them with itself: a piece of 81 with no line end.
  EXPECT_EQ(Contents(), "\f\f\f\f\n1+2\n" + std::string(81, 'a'));
  // Four of the 85 letters are still buffered here. The return writes them out with the zero and
  // the K, which brings the run of letters to 85.
  log.Put(0);
  log.Put(0x4B);
  log.Put(13);
  // The length 3 is given because the literal starts with a zero byte, which would otherwise end
  // the string at once.
  EXPECT_EQ(Contents(), "\f\f\f\f\n1+2\n" + std::string(85, 'a') + std::string("\0K\n", 3));
}

TEST_F(KeystrokeLogTest, UnwritableFileIsSkipped) {
  KeystrokeLog log(dir_ + "/missing/qult.ses");
  log.SetOn(true);
  EXPECT_FALSE(log.AppendSeparator());
  // A hundred bytes exceed the buffer of 80, so a flush fails in the middle of the line and
  // another at the return.
  for (int i = 0; i < 100; ++i) log.Put('z');
  log.Put(13);  // dropped without a message; logging goes on
}

}  // namespace
}  // namespace qult
