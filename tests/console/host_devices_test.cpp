/*
 * Tests the time record, the interruptible wait and the calls that HostConsole and BasicServices
 * pass on. The waits run against the real steady clock, with a lambda in place of the keyboard
 * scan that reports interrupts.
 */
#include "host/host_devices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "host/keyboard.h"
#include "host/screen.h"

namespace qult {
namespace {

TEST(HostDevices, TimeRecord) {
  VmMemory m;
  std::time_t before = std::time(nullptr);
  WriteTimeRecord(m, 0xFFFC);  // the record wraps at the end of memory
  std::tm tm{};
  localtime_r(&before, &tm);
  uint16_t w[7];
  // The cast wraps the address to 16 bits: i = 1 reads 0xFFFE, i = 2 reads 0 and i = 6 reads 8, so
  // 0x0A is the first byte after the record.
  for (int i = 0; i < 7; ++i) w[i] = m.Word(static_cast<uint16_t>(0xFFFC + 2 * i));
  EXPECT_EQ(w[0], tm.tm_year + 1900);
  EXPECT_EQ(w[1], tm.tm_mon + 1);
  EXPECT_GE(w[2], 1);
  EXPECT_LE(w[2], 31);
  EXPECT_LE(w[3], 23);
  EXPECT_LE(w[4], 59);
  EXPECT_LE(w[5], 59);
  EXPECT_LE(w[6], 999);
  EXPECT_EQ(m[0x0A], 0);  // nothing written past the seven words
}

TEST(HostDevices, WaitEndsOnTheSecondInterrupt) {
  using namespace std::chrono;
  int calls = 0;
  // Two reports take the count of 2 down to 0 and end the first wait early. They are used up by
  // then, so the later waits see no interrupt.
  auto escapes = [&] { return ++calls <= 2 ? 1 : 0; };
  auto t0 = steady_clock::now();
  EXPECT_EQ(WaitSeconds(2, 5, escapes), 0);  // interrupted
  EXPECT_LT(steady_clock::now() - t0, milliseconds(500));
  EXPECT_EQ(WaitSeconds(2, 0, escapes), 2);                    // over at once
  EXPECT_EQ(WaitSeconds(2, static_cast<uint16_t>(-3), escapes), 2);  // negative: over at once
  EXPECT_EQ(WaitSeconds(0, 5, escapes), 0);
}

TEST(HostDevices, OneInterruptLetsTheWaitRunToItsEnd) {
  using namespace std::chrono;
  int calls = 0;
  auto one = [&] { return ++calls == 1 ? 1 : 0; };
  auto t0 = steady_clock::now();
  // One interrupt lowers the count from 2 to 1, which does not end the wait: the full second must
  // still pass.
  EXPECT_EQ(WaitSeconds(2, 1, one), 1);
  EXPECT_GE(steady_clock::now() - t0, milliseconds(1000));
}

class NullConsole : public ConsoleInput {
 public:
  bool KeyWaiting() override { return false; }
  uint8_t ReadByte() override { return 13; }
  uint8_t StatusByte() const override { return 0; }
  void SetStatusByte(uint8_t) override {}
};

uint16_t g_printed = 0;
void Printer(uint16_t w) { g_printed = w; }

TEST(HostDevices, CallsReachTheirDevices) {
  NullConsole console;
  ScreenModel screen;
  screen.Reset(DriverInfo{nullptr, 25, 80});
  Keyboard kb(&console, &screen);
  HostConsole host(&kb, &screen);
  EXPECT_EQ(host.Key(), 4);  // Enter, as 4 and then 13
  EXPECT_EQ(host.Key(), 13);
  host.Emit(0xBC72);
  EXPECT_EQ(screen.GetCell(0, 0), 0xBC);
  EXPECT_EQ(host.Poll(), 0);
  host.Print(0x4141);  // no printer yet: nowhere
  host.SetPrinter(Printer);
  host.Print(0x4141);
  EXPECT_EQ(g_printed, 0x4141);
  BasicServices services([&] { return kb.ScanKeyboard(); });
  VmMemory m;
  // With nothing but a keyboard scan supplied, the file and directory calls are expected to answer
  // 0.
  EXPECT_EQ(services.FileOpenRead(m, 0x100), 0);
  EXPECT_EQ(services.FileClose(), 0);
  EXPECT_EQ(services.Dir(m, 0, 0x100), 0);
}

}  // namespace
}  // namespace qult
