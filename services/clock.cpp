/*
 * Fills a seven-word record with the local date and time, and waits a number of seconds while
 * counting down Escapes. The record is read from the wall clock but the wait from the steady
 * clock, so setting the system time neither stretches nor shortens a delay.
 */
#include "services/clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

namespace qult {

void GetDateTime(VmMemory& m, uint16_t dst) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  long ms = static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  // The remainder is negative when the clock stands before 1970.
  if (ms < 0) ms += 1000;
  // A leap second (60) is stored as 59, and 987 ms becomes 980.
  const int words[7] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        std::min(tm.tm_sec, 59), static_cast<int>(ms / 10 * 10)};
  for (int i = 0; i < 7; ++i) m.SetWord(static_cast<uint16_t>(dst + 2 * i), static_cast<uint16_t>(words[i]));
}

uint16_t Delay(uint16_t f, uint16_t secs, const ScanFn& scan, const WaitInputFn& wait_input) {
  using namespace std::chrono;
  auto end = steady_clock::now() + seconds(static_cast<int16_t>(secs));
  for (;;) {
    auto now = steady_clock::now();
    if (f == 0 || now >= end) return f;
    int escapes = scan ? scan() : 0;
    f = static_cast<uint16_t>(f - escapes);
    if (f == 0) return f;
    // The cast truncates, hence the added 1: with 0.4 ms left the wait is 1 ms, not 0.
    int ms = static_cast<int>(duration_cast<milliseconds>(end - now).count()) + 1;
    if (wait_input && escapes == 0) {
      auto before = steady_clock::now();
      wait_input(ms);
      // A key that the scan cannot take (a full type-ahead) keeps the input ready: do
      // not turn that into a busy loop.
      if (steady_clock::now() - before < milliseconds(1))
        std::this_thread::sleep_for(std::min(milliseconds(ms), milliseconds(20)));
    } else if (!wait_input) {
      std::this_thread::sleep_for(std::min(milliseconds(ms), milliseconds(20)));
    }
  }
}

}  // namespace qult
