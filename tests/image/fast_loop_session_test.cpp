// The interpreter image run by the fast loop (threaded code, fused calls) and by the
// counting loop through the same session: a few hundred mixed lines (bench/replay.apl),
// then )OFF. Both must show the same screen and end with the same memory.
#include <fstream>
#include <string>
#include <vector>

#include "host/charset.h"
#include "tests/image/image_fixture.h"

namespace qult::test {
namespace {

std::deque<uint16_t> SessionKeys() {
  std::deque<uint16_t> keys;
  std::ifstream in(QULT_REPLAY_SCRIPT);
  std::string line;
  auto type = [&](const std::string& text) {
    std::vector<uint8_t> codes;
    EXPECT_TRUE(charset::CodesFromUtf8(text, &codes)) << text;
    for (uint8_t c : codes) keys.push_back(static_cast<uint16_t>(c << 8 | c));
    keys.push_back(4);
    keys.push_back(13);
  };
  while (std::getline(in, line)) type(line);
  EXPECT_GT(keys.size(), 1000u) << "cannot read " << QULT_REPLAY_SCRIPT;
  type(")OFF");
  return keys;
}

TEST(FastLoopSession, ShowsWhatTheCountingLoopShows) {
  ImageHarness fast{QULT_IMAGE_BIN, QULT_IMAGE_MAP}, counted{QULT_IMAGE_BIN, QULT_IMAGE_MAP};
  for (ImageHarness* h : {&fast, &counted}) {
    h->host.keys = SessionKeys();
    h->mem.CopyIn(kModeNameSlot, &h->mem[kModeNames], 12);
    h->machine.sp = kDataStackStart;
    h->machine.rp = kReturnStackStart;
    h->machine.ip = h->mem.Word(kStartWord);
  }
  Machine fast_machine(fast.mem, fast.host);  // not checked: the fast loop itself
  fast_machine.ip = fast.machine.ip;
  fast_machine.Run();
  ASSERT_TRUE(counted.machine.RunCounted(2'000'000'000));
  EXPECT_TRUE(fast.host.keys.empty());
  EXPECT_EQ(fast.host.Screen(), counted.host.Screen());
  EXPECT_TRUE(fast.mem.bytes == counted.mem.bytes) << "the memory differs";
  EXPECT_EQ(fast_machine.ip, counted.machine.ip);
  EXPECT_EQ(fast.host.polls, counted.host.polls);
}

}  // namespace
}  // namespace qult::test
