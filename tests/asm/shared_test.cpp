// Sharing repeated blocks changes the bytes, never the results.
#include <gtest/gtest.h>

#include <string>

#include "tests/image/harness.h"

namespace qult::test {
namespace {

// Runs the same routines from an image with sharing and one without, and compares the whole result
// stacks.
TEST(SharedBlocks, ComputeWhatThePlainCodeComputes) {
  std::string dir = SHARED_DIR;
  ImageHarness shared(dir + "/sharetest.bin", dir + "/sharetest.map");
  ImageHarness plain(dir + "/sharetest_plain.bin", dir + "/sharetest_plain.map");
  int shared_routines = 0;
  // rfind with position 0 tests for a prefix. Without such a routine the comparison below would
  // prove nothing about sharing.
  for (const auto& s : shared.symbols.symbols()) shared_routines += s.name.rfind("Shared", 0) == 0;
  EXPECT_GT(shared_routines, 0) << "nothing was shared";
  for (const char* r : {"Blocky1", "Blocky2", "Blocky3", "Blocky4", "Looper1", "Looper2", "Looper3"}) {
    // 0xFFFD and 0x8000 have the top bit set, so signed and unsigned handling would differ.
    for (uint16_t n : {0, 1, 5, 0xFFFD, 0x8000}) {
      EXPECT_EQ(shared.Call(r, {n}), plain.Call(r, {n})) << r << " " << n;
    }
  }
}

}  // namespace
}  // namespace qult::test
