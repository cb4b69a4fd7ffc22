// The emulated PC display hardware: the video memory and the registers of a CGA, an EGA
// with 256 KB and a Hercules graphics card, plus the few BIOS video services the display
// drivers call. The drivers above it write exactly the bytes and register values they
// would write on a PC; a renderer turns the adapter state into the picture the adapter
// would scan out.
//
// Memory, as the processor sees it:
//   CGA       segment 0xB800, 16 KB (two 8 KB banks, even and odd scan lines)
//   Hercules  segment 0xB000, 64 KB (page 0: four 8 KB banks, scan line mod 4)
//   EGA       segment 0xA000, four planes of 64 KB, reached through the sequencer and the
//             graphics controller (write modes 0-2, function select, bit mask, set/reset,
//             read map select, latches)
// Only the CPU-visible address ranges of each adapter are kept; an access outside them
// reads 0xFF and writes nothing, like an empty bus.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qult::platform {

// What the adapters currently scan out.
enum class ScanOut : uint8_t {
  kText,          // a text mode: shown on the terminal, not drawn here
  kCga640,        // CGA 640 x 200, 2 colours (BIOS mode 6)
  kCga320,        // CGA 320 x 200, 4 colours (BIOS mode 4)
  kEga640,        // EGA 640 x 350, 16 colours (BIOS mode 0x10)
  kHercules,      // Hercules 720 x 348, 2 colours
};

// An RGB picture, 0xRRGGBB per pixel, row 0 at the top.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

class VideoHardware {
 public:
  static constexpr uint32_t kCgaSize = 0x4000;
  static constexpr uint32_t kHerculesSize = 0x10000;
  static constexpr uint32_t kEgaPlaneSize = 0x10000;

  VideoHardware();

  // Power-on state: BIOS text mode 3 (80 columns), memory cleared, registers at their
  // BIOS defaults.
  void Reset();

  // BIOS video services.
  void SetVideoMode(uint8_t mode);                 // interrupt 10h, function 0
  void SelectPalette(uint8_t id, uint8_t value);   // interrupt 10h, function 0Bh
  uint8_t BiosVideoMode() const { return bios_mode_; }  // 0040:0049
  uint16_t BiosColumns() const { return bios_columns_; }  // 0040:004A
  void SetBiosColumns(uint16_t cols) { bios_columns_ = cols; }

  // Processor access to video memory at segment:offset.
  uint8_t Read(uint16_t segment, uint16_t offset);
  void Write(uint16_t segment, uint16_t offset, uint8_t value);

  // Port output: a byte, or a word (index port gets the low byte, the next port the
  // high byte, as the 8086 OUT DX, AX does).
  void Out(uint16_t port, uint8_t value);
  void OutWord(uint16_t port, uint16_t value);
  uint8_t In(uint16_t port);

  // Direct views of the memories (for drivers' plain copies, the renderer and tests).
  uint8_t* CgaMemory() { return cga_.data(); }
  uint8_t* HerculesMemory() { return herc_.data(); }
  const uint8_t* EgaPlane(int plane) const { return ega_[plane & 3].data(); }

  // Register state, for the renderer and tests.
  ScanOut Showing() const { return showing_; }
  uint16_t CgaStart() const;       // CRTC 12/13 at 0x3D4, in words
  uint16_t HerculesStart() const;  // CRTC 12/13 at 0x3B4, in words
  uint16_t EgaStart() const;       // CRTC 12/13 at 0x3D4, in bytes
  uint8_t HerculesModeControl() const { return herc_mode_; }
  uint8_t HerculesCrtc(int index) const { return herc_crtc_[index & 15]; }
  uint8_t SequencerReg(int index) const { return seq_[index & 7]; }
  uint8_t GraphicsReg(int index) const { return gc_[index & 15]; }
  uint8_t CgaPalette() const { return cga_palette_; }

  // Drivers that write a memory view directly say so here.
  void MarkChanged() { ++generation_; }
  // Counts every change of memory or registers, so a viewer can tell when to redraw.
  uint64_t Generation() const { return generation_; }

  // The picture the adapter scans out now (empty for a text mode).
  Picture Render() const;

 private:
  void EgaWrite(uint16_t offset, uint8_t value);
  uint8_t EgaRead(uint16_t offset);
  bool EgaMapped(uint16_t segment, uint16_t offset, uint16_t* plane_offset) const;

  uint8_t bios_mode_ = 3;
  uint16_t bios_columns_ = 80;
  ScanOut showing_ = ScanOut::kText;
  uint64_t generation_ = 0;

  std::vector<uint8_t> cga_;
  std::vector<uint8_t> herc_;
  std::array<std::vector<uint8_t>, 4> ega_;
  std::array<uint8_t, 4> latch_{};

  // CRTC at 0x3D4/0x3D5 (shared by the CGA and the EGA: only one answers at a time).
  uint8_t crtc_index_ = 0;
  std::array<uint8_t, 32> crtc_{};
  uint8_t herc_index_ = 0;
  std::array<uint8_t, 16> herc_crtc_{};
  uint8_t herc_mode_ = 0x28;
  uint8_t cga_palette_ = 0;
  uint8_t seq_index_ = 0;
  std::array<uint8_t, 8> seq_{};
  uint8_t gc_index_ = 0;
  std::array<uint8_t, 16> gc_{};
  uint8_t herc_status_ = 0;
  uint8_t cga_status_ = 0;
};

// The machine's one set of display adapters.
VideoHardware& Video();

// The 16 colours of the EGA's default palette and the CGA's, as RGB.
uint32_t PcColour(int index);

}  // namespace qult::platform
