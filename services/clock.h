// The clock and the delay: the date and time record of ⎕TS, and the wait of ⎕DL that
// two Escapes cut short.
#pragma once
#include <cstdint>
#include <functional>

#include "vm/vm_memory.h"

namespace qult {

// The 7-word record at dst: year, month, day, hour, minute, second, millisecond (in
// steps of 10), from the local clock.
void GetDateTime(VmMemory& m, uint16_t dst);

// Waits `secs` seconds (a signed word: 0 or less is over at once) unless interrupted.
// `scan` takes the keys typed so far and answers 1 for an Escape; each Escape lowers f
// by one and the wait ends when f reaches 0. Between scans the wait sleeps in
// `wait_input` (ms), which returns as soon as a key arrives or the time is up, so the
// delay costs no processor time. Returns the new f.
using ScanFn = std::function<int()>;
using WaitInputFn = std::function<void(int ms)>;
uint16_t Delay(uint16_t f, uint16_t secs, const ScanFn& scan, const WaitInputFn& wait_input);

}  // namespace qult
