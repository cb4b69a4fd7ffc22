/*
 * Gives the machine its console, clock and delay. Console calls go straight to the keyboard,
 * screen or print function. Wait runs its before-wait hook once, then loops between the deadline
 * and the scan function, whose results count f down, and returns what is left of f.
 */
#include "host/host_devices.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "host/keyboard.h"
#include "host/screen.h"

namespace qult {

void WriteTimeRecord(VmMemory& m, uint16_t dst) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  // A leap second (60) is stored as 59. Before 1970 the remainder is negative, so -1 ms becomes
  // 999.
  const uint16_t words[7] = {
      static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
      static_cast<uint16_t>(tm.tm_mday),        static_cast<uint16_t>(tm.tm_hour),
      static_cast<uint16_t>(tm.tm_min),         static_cast<uint16_t>(std::min(tm.tm_sec, 59)),
      static_cast<uint16_t>(ms < 0 ? ms + 1000 : ms)};
  for (int i = 0; i < 7; ++i) m.SetWord(static_cast<uint16_t>(dst + 2 * i), words[i]);
}

uint16_t WaitSeconds(uint16_t f, uint16_t secs, const std::function<int()>& scan) {
  using namespace std::chrono;
  // The signed reading makes 0xFFFF -1 second: the deadline has already passed and f comes back
  // without a scan.
  auto end = steady_clock::now() + seconds(static_cast<int16_t>(secs));
  for (;;) {
    if (f == 0 || steady_clock::now() >= end) return f;
    // A missing scan counts as 0, leaving only the deadline.
    f = static_cast<uint16_t>(f - (scan ? scan() : 0));
    if (f == 0) return f;
    // Sleep a little between scans; an Escape is still seen within a millisecond.
    auto left = end - steady_clock::now();
    std::this_thread::sleep_for(std::min<steady_clock::duration>(left, milliseconds(1)));
  }
}

void BasicServices::Time(VmMemory& m, uint16_t dst) { WriteTimeRecord(m, dst); }

uint16_t BasicServices::Wait(uint16_t f, uint16_t secs) {
  if (before_wait_) before_wait_();
  return WaitSeconds(f, secs, scan_);
}

uint16_t HostConsole::Key() { return keyboard_->ReadKey(); }
void HostConsole::Emit(uint16_t word) { screen_->Emit(word); }
uint16_t HostConsole::Poll() { return static_cast<uint16_t>(keyboard_->PollKeyboard()); }
void HostConsole::Print(uint16_t word) {
  if (print_) print_(word);
}

}  // namespace qult
