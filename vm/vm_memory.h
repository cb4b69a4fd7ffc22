// The machine's whole address space: 64 KB, 16-bit little-endian words at any
// address. Every access wraps inside the 64 KB, so nothing the image does can reach
// outside it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace qult {

// Fixed places used by the machine and the host.
inline constexpr uint16_t kStartWord = 0x07FE;
inline constexpr uint16_t kCodeStart = 0x0800;  // the image's code and tables ...
inline constexpr uint16_t kCodeEnd = 0x6E7C;    // ... end here, where the return stack's room begins
inline constexpr uint16_t kReturnStackStart = 0x7900;
inline constexpr uint16_t kDataStackStart = 0x7A00;
inline constexpr uint16_t kMessageTable = 0x7C00;
inline constexpr uint16_t kModeNameSlot = 0x7D24;
inline constexpr uint16_t kModeNames = 0x7D48;
inline constexpr uint16_t kShortBranchTable = 0x7D90;
inline constexpr uint16_t kCallbackRef = 0x7DD0;

struct VmMemory {
  std::array<uint8_t, 0x10000> bytes{};

  uint8_t& operator[](uint16_t a) { return bytes[a]; }
  uint8_t operator[](uint16_t a) const { return bytes[a]; }

  uint16_t Word(uint16_t a) const {
    return static_cast<uint16_t>(bytes[a] | bytes[static_cast<uint16_t>(a + 1)] << 8);
  }
  void SetWord(uint16_t a, uint16_t w) {
    bytes[a] = static_cast<uint8_t>(w);
    bytes[static_cast<uint16_t>(a + 1)] = static_cast<uint8_t>(w >> 8);
  }
  // Block copies wrap at the end of the address space.
  void CopyIn(uint16_t dst, const uint8_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) bytes[static_cast<uint16_t>(dst + i)] = src[i];
  }
  void CopyOut(uint16_t src, uint8_t* dst, size_t n) const {
    for (size_t i = 0; i < n; ++i) dst[i] = bytes[static_cast<uint16_t>(src + i)];
  }
};

}  // namespace qult
