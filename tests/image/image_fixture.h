// A fresh interpreter image for each test.
#pragma once
#include <gtest/gtest.h>

#include "tests/image/harness.h"

namespace qult::test {

class ImageTest : public ::testing::Test {
 protected:
  ImageHarness vm{QULT_IMAGE_BIN, QULT_IMAGE_MAP};
};

}  // namespace qult::test
