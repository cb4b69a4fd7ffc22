// The image's entry routine and its fixed places.
#include <string>

#include "tests/image/image_fixture.h"

namespace qult::test {
namespace {

// The keys are queued before the image runs, so )OFF is already waiting and RunImage can return.
TEST_F(ImageTest, StartsWithBannerAndClearWorkspace) {
  vm.host.TypeKeys(")OFF\n");
  ASSERT_TRUE(vm.RunImage());
  std::string screen = vm.host.Screen();
  EXPECT_EQ(screen.rfind("THE FREE APL INTERPRETER\nQULT: VERSION 1.1\nSUPPLIED BY:\n", 0), 0u) << screen;
  EXPECT_NE(screen.find("CLEAR WS\n"), std::string::npos) << screen;
}

TEST_F(ImageTest, ModeNameIsCopiedIntoMessage31) {
  vm.host.TypeKeys(")OFF\n");
  ASSERT_TRUE(vm.RunImage(24));  // CGA
  // The name is padded with blanks to twelve characters and a zero byte follows, so thirteen bytes
  // are read.
  auto b = vm.Bytes(0x7D24, 13);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 12), "CGA         ");
  EXPECT_EQ(b[12], 0);
}

}  // namespace
}  // namespace qult::test
