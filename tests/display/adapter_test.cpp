// The emulated adapters: the EGA graphics controller's write and read paths, and the
// scan-out of each adapter with its memory wrap.
#include <gtest/gtest.h>

#include "platform/adapter.h"
#include "platform/adapter_png.h"

namespace qult::platform {
namespace {

constexpr uint16_t kA000 = 0xA000;

struct Ega {
  VideoHardware hw;
  Ega() { hw.SetVideoMode(0x10); }
  void Gc(uint8_t index, uint8_t value) { hw.OutWord(0x3CE, static_cast<uint16_t>((value << 8) | index)); }
  void MapMask(uint8_t m) { hw.OutWord(0x3C4, static_cast<uint16_t>((m << 8) | 2)); }
  void Fill(uint16_t at, uint8_t v) {  // every plane := v
    MapMask(0x0F);
    hw.Write(kA000, at, v);
  }
  std::array<uint8_t, 4> Planes(uint16_t at) const {
    return {hw.EgaPlane(0)[at], hw.EgaPlane(1)[at], hw.EgaPlane(2)[at], hw.EgaPlane(3)[at]};
  }
};

TEST(Adapter, EgaWriteModeZero) {
  struct Case {
    const char* what;
    uint8_t function, bit_mask, map_mask, value;
    std::array<uint8_t, 4> planes;  // each plane held 0xF0 before
  } cases[] = {
      {"replace", 0x00, 0xFF, 0x0F, 0x3C, {0x3C, 0x3C, 0x3C, 0x3C}},
      {"AND", 0x08, 0xFF, 0x0F, 0x3C, {0x30, 0x30, 0x30, 0x30}},
      {"OR", 0x10, 0xFF, 0x0F, 0x3C, {0xFC, 0xFC, 0xFC, 0xFC}},
      {"XOR", 0x18, 0xFF, 0x0F, 0x3C, {0xCC, 0xCC, 0xCC, 0xCC}},
      {"bit mask", 0x00, 0x0F, 0x0F, 0x3C, {0xFC, 0xFC, 0xFC, 0xFC}},
      {"map mask", 0x00, 0xFF, 0x05, 0x3C, {0x3C, 0xF0, 0x3C, 0xF0}},
      {"rotate 4", 0x04, 0xFF, 0x0F, 0x3C, {0xC3, 0xC3, 0xC3, 0xC3}},
  };
  for (const auto& c : cases) {
    Ega e;
    e.Fill(100, 0xF0);
    e.hw.Read(kA000, 100);  // latches := 0xF0
    e.Gc(3, c.function);
    e.Gc(8, c.bit_mask);
    e.MapMask(c.map_mask);
    e.hw.Write(kA000, 100, c.value);
    EXPECT_EQ(e.Planes(100), c.planes) << c.what;
  }
}

TEST(Adapter, EgaSetResetWriteModesOneAndTwoAndReadMap) {
  Ega e;
  // Set/reset: planes 0 and 1 from set/reset 0x3, the others from the data.
  e.Gc(0, 0x03);
  e.Gc(1, 0x03);
  e.hw.Write(kA000, 5, 0x81);
  EXPECT_EQ(e.Planes(5), (std::array<uint8_t, 4>{0xFF, 0xFF, 0x81, 0x81}));
  e.Gc(1, 0x00);
  // Write mode 1 stores the latches of the last read: a copy of all planes.
  e.hw.Read(kA000, 5);
  e.Gc(5, 1);
  e.hw.Write(kA000, 9, 0x00);
  EXPECT_EQ(e.Planes(9), e.Planes(5));
  // Write mode 2: bit p of the data fills plane p, under the bit mask.
  e.Gc(5, 2);
  e.Gc(8, 0x18);
  e.hw.Read(kA000, 20);
  e.hw.Write(kA000, 20, 0x0A);
  EXPECT_EQ(e.Planes(20), (std::array<uint8_t, 4>{0x00, 0x18, 0x00, 0x18}));
  // Read map select picks the plane a read returns.
  for (uint8_t p = 0; p < 4; ++p) {
    e.Gc(4, p);
    EXPECT_EQ(e.hw.Read(kA000, 5), e.Planes(5)[p]) << int(p);
  }
  // The planes wrap at 64 KB: segment A000 ends at offset 0xFFFF, and B000 is not EGA.
  e.Gc(5, 0);
  e.Gc(8, 0xFF);
  e.hw.Write(kA000, 0xFFFF, 0x77);
  EXPECT_EQ(e.Planes(0xFFFF)[0], 0x77);
  EXPECT_EQ(e.hw.Read(0xA000 + 0x1000, 0), 0x00);  // B000: the Hercules card answers
}

TEST(Adapter, ScanOutWrapsLikeTheHardware) {
  // CGA: the start address counts words and each bank wraps at 8 KB.
  {
    VideoHardware hw;
    hw.SetVideoMode(6);
    hw.CgaMemory()[0] = 0x80;           // bank 0, offset 0
    hw.CgaMemory()[0x2000 + 1] = 0x01;  // bank 1, offset 1
    uint16_t start = 0x1FF0 / 2;        // line 0 begins 16 bytes before the bank's end
    hw.OutWord(0x3D4, static_cast<uint16_t>((start & 0xFF00) | 12));
    hw.OutWord(0x3D4, static_cast<uint16_t>((start << 8) | 13));
    Picture pic = hw.Render();
    EXPECT_EQ(pic.At(16 * 8, 0), 0xFFFFFFu);
    EXPECT_EQ(pic.At(17 * 8 + 7, 1), 0xFFFFFFu);
    EXPECT_EQ(pic.At(16 * 8, 1), 0u);
  }
  // Hercules: four banks, 90 bytes a line, start in words.
  {
    VideoHardware hw;
    hw.Out(0x3B8, 0x0A);
    hw.HerculesMemory()[3 * 0x2000 + 90] = 0x80;  // bank 3, second line of it
    Picture pic = hw.Render();
    ASSERT_EQ(pic.width, 720);
    EXPECT_EQ(pic.At(0, 7), 0xFFFFFFu);
    uint16_t start = (0x2000 - 90) / 2;  // line 0 is the last 90 bytes of each bank
    hw.OutWord(0x3B4, static_cast<uint16_t>((start & 0xFF00) | 12));
    hw.OutWord(0x3B4, static_cast<uint16_t>((start << 8) | 13));
    EXPECT_EQ(hw.Render().At(0, 11), 0xFFFFFFu);  // bank 3, wrapped back to its offset 90
  }
  // EGA: the start counts bytes and every plane wraps at 64 KB.
  {
    Ega e;
    e.MapMask(0x08);
    e.hw.Write(kA000, 3, 0x80);  // plane 3 only: colour 8
    e.hw.OutWord(0x3D4, 0xFF0C);
    e.hw.OutWord(0x3D4, 0xF00D);  // start 0xFFF0
    EXPECT_EQ(e.hw.Render().At((16 + 3) * 8, 0), PcColour(8));
  }
}

TEST(Adapter, PngRoundTrip) {
  if (!PngAvailable()) GTEST_SKIP() << "built without zlib";
  Picture pic;
  pic.width = 5;
  pic.height = 3;
  for (int i = 0; i < 15; ++i) pic.pixels.push_back(0x102030u * static_cast<uint32_t>(i) & 0xFFFFFF);
  std::string path = ::testing::TempDir() + "round_trip.png";
  ASSERT_TRUE(WritePng(path, pic));
  Picture back;
  std::string error;
  ASSERT_TRUE(ReadPng(path, &back, &error)) << error;
  EXPECT_EQ(back.width, 5);
  EXPECT_EQ(back.height, 3);
  EXPECT_EQ(back.pixels, pic.pixels);
  EXPECT_FALSE(ReadPng(path + ".missing", &back, &error));
}

}  // namespace
}  // namespace qult::platform
