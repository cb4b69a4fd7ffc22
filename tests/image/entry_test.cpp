// The image's entry routine and its fixed places.
#include <string>

#include "tests/image/image_fixture.h"

namespace qult::test {
namespace {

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
  auto b = vm.Bytes(0x7D24, 13);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 12), "CGA         ");
  EXPECT_EQ(b[12], 0);
}

TEST_F(ImageTest, MessageTableEndsWhereTheMachineExpects) {
  EXPECT_EQ(vm.Byte(0x7D47), 0xFF);
  // Message 26 is "79"; 33-48 are empty.
  int n = 0;
  uint16_t a = 0x7C00;
  while (n < 26) n += vm.Byte(a++) == 0;
  EXPECT_EQ(vm.Byte(a), '7');
  EXPECT_EQ(vm.Byte(a + 1), '9');
  for (uint16_t x = 0x7D37; x < 0x7D47; ++x) EXPECT_EQ(vm.Byte(x), 0) << std::hex << x;
  // The skip distance of each one-byte jump is the word at 0x7BD0 + 2 * opcode.
  for (int op = 0xE0; op <= 0xFE; op += 2) EXPECT_EQ(vm.Word(static_cast<uint16_t>(0x7BD0 + 2 * op)), (op & 0x0F) / 2 + 1);
}

}  // namespace
}  // namespace qult::test
