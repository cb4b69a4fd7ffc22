/*
 * Checks that key, poll, emit and print calls on a HostConsole arrive at the keyboard, screen and
 * printer behind it. The console stub reports no waiting key and answers reads with 13, so ReadKey
 * has input without a terminal.
 */
#include "host/host_console.h"

#include <gtest/gtest.h>

#include "host/keyboard.h"
#include "host/screen.h"

namespace qult {
namespace {

class NullConsole : public ConsoleInput {
 public:
  bool KeyWaiting() override { return false; }
  uint8_t ReadByte() override { return 13; }
  uint8_t StatusByte() const override { return 0; }
  void SetStatusByte(uint8_t) override {}
};

uint16_t g_printed = 0;
void Printer(uint16_t w) { g_printed = w; }

TEST(HostConsole, CallsReachTheirDevices) {
  NullConsole console;
  ScreenModel screen;
  screen.Reset(DriverInfo{nullptr, 25, 80});
  Keyboard kb(&console, &screen);
  HostConsole host(&kb, &screen);
  EXPECT_EQ(host.Key(), 4);  // Enter, as 4 and then 13
  EXPECT_EQ(host.Key(), 13);
  // The high byte is what the cell keeps, so 0xBC72 leaves 0xBC at row 0, column 0.
  host.Emit(0xBC72);
  EXPECT_EQ(screen.GetCell(0, 0), 0xBC);
  EXPECT_EQ(host.Poll(), 0);
  host.Print(0x4141);  // no printer yet: nowhere
  host.SetPrinter(Printer);
  host.Print(0x4141);
  EXPECT_EQ(g_printed, 0x4141);
}

}  // namespace
}  // namespace qult
