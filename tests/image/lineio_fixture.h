// Tests of the console side of the image: a fresh image with the output state as the
// entry routine leaves it, and the screen the emitted words draw.
#pragma once
#include <string>
#include <vector>

#include "host/charset.h"
#include "tests/image/image_fixture.h"

namespace qult::test {

// The rows the output words draw: a character is put at the cursor, which moves right;
// 0x0808 moves it left without erasing; 0x0D0D starts the next row. Each row holds the
// cells up to the last one written.
inline std::vector<std::string> ScreenRows(const std::vector<uint16_t>& words) {
  std::vector<std::vector<uint8_t>> rows(1);
  size_t col = 0;
  for (uint16_t w : words) {
    if (w == 0x0D0D) {
      rows.emplace_back();
      col = 0;
    } else if (w == 0x0808) {
      if (col > 0) --col;
    } else {
      uint8_t code = static_cast<uint8_t>(w >> 8);
      if (code == 0) code = static_cast<uint8_t>(w);
      auto& r = rows.back();
      if (r.size() <= col) r.resize(col + 1, ' ');
      r[col++] = code;
    }
  }
  std::vector<std::string> out;
  for (auto& r : rows) {
    std::string s;
    for (uint8_t c : r) s += charset::Utf8FromCode(c);
    out.push_back(s);
  }
  return out;
}

// A fresh image with the output state reset and ⎕PW at 79, and helpers to reach it.
struct Console {
  ImageHarness vm{QULT_IMAGE_BIN, QULT_IMAGE_MAP};

  Console() {
    vm.mem[vm.Addr("QuadPW")] = 79;
    vm.Call("ResetOutputLine");
    vm.Call("ResetInterrupt");
  }

  void SetByte(const char* var, uint8_t v) { vm.mem[vm.Addr(var)] = v; }
  void SetWidth(int w) { vm.mem[vm.Addr("QuadPW")] = static_cast<uint8_t>(w); }
  void SetPrinterCopy(bool on) { vm.mem[vm.Addr("PrinterCopy")] = on; }

  // Internal codes of UTF-8 text.
  static std::vector<uint8_t> Codes(const std::string& utf8) {
    std::vector<uint8_t> c;
    EXPECT_TRUE(charset::CodesFromUtf8(utf8, &c)) << utf8;
    return c;
  }
  static std::string Utf8(const std::vector<uint8_t>& codes) {
    std::string s;
    for (uint8_t c : codes) s += charset::Utf8FromCode(c);
    return s;
  }

  // Put text at a scratch address in free memory and return the address.
  uint16_t Put(const std::string& utf8, uint16_t at = 0x0500) {
    vm.SetBytes(at, Codes(utf8));
    return at;
  }
  // Output text through OutText.
  void Out(const std::string& utf8) {
    auto c = Codes(utf8);
    vm.Call("OutText", {Put(utf8), static_cast<uint16_t>(c.size())});
  }
  // The last line read (or the buffer's first LineLength characters).
  std::string LineRead() const {
    return Utf8(vm.Bytes(vm.Addr("LineBuffer"), vm.ByteAt("LineLength")));
  }
  // Make text the last line read, as state 1 leaves it.
  void SetLineRead(const std::string& utf8) {
    auto c = Codes(utf8);
    vm.SetBytes(vm.Addr("LineBuffer"), c);
    vm.mem[vm.Addr("LineLength")] = static_cast<uint8_t>(c.size());
  }
  std::string Screen() const { return vm.host.Screen(); }
};

class LineTest : public ::testing::Test, public Console {};

}  // namespace qult::test
