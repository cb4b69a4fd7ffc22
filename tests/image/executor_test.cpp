// The executor and the error latch, run as image routines.
#include <string>

#include "tests/image/image_fixture.h"

namespace qult::test {
namespace {

TEST_F(ImageTest, FirstLatchedErrorWins) {
  const uint16_t code = vm.Addr("ErrorCode");
  vm.Call("LatchError", {6});
  EXPECT_EQ(vm.Byte(code), 6);
  vm.Call("LatchError", {1});
  EXPECT_EQ(vm.Byte(code), 6) << "a later error must not replace the first";
  vm.mem[code] = 0;
  vm.Call("LatchError", {1});
  EXPECT_EQ(vm.Byte(code), 1);
}

}  // namespace
}  // namespace qult::test
