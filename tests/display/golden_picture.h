// A rendered picture compared with the PNG kept beside its test (DIR/NAME.png). With
// QULT_UPDATE_PICTURES=1 the picture is written there instead and the test is skipped;
// look at the new file before committing it. On a difference the picture drawn is left
// in the test's temporary directory as NAME.actual.png.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/adapter.h"
#include "platform/adapter_png.h"

namespace qult::test {

inline void ExpectPicture(const platform::Picture& pic, const std::string& dir, const std::string& name) {
  std::string expected = dir + "/" + name + ".png";
  const char* update = std::getenv("QULT_UPDATE_PICTURES");
  if (update && *update == '1') {
    ASSERT_TRUE(platform::WritePng(expected, pic));
    GTEST_SKIP() << "wrote " << expected;
  }
  platform::Picture want;
  std::string error;
  ASSERT_TRUE(platform::ReadPng(expected, &want, &error)) << error;
  ASSERT_EQ(pic.width, want.width);
  ASSERT_EQ(pic.height, want.height);
  int differ = 0, first = -1;
  for (size_t i = 0; i < pic.pixels.size(); ++i) {
    if (pic.pixels[i] != want.pixels[i]) {
      if (first < 0) first = static_cast<int>(i);
      ++differ;
    }
  }
  if (differ) {
    std::string actual = ::testing::TempDir() + name + ".actual.png";
    platform::WritePng(actual, pic);
    ADD_FAILURE() << differ << " pixels differ, the first at (" << first % pic.width << ", "
                  << first / pic.width << "); the picture drawn is in " << actual;
  }
}

}  // namespace qult::test
