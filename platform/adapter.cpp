#include "platform/adapter.h"

#include <algorithm>

namespace qult::platform {
namespace {

constexpr uint32_t kPalette16[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Graphics controller registers.
constexpr int kSetReset = 0, kEnableSetReset = 1, kColourCompare = 2, kFunction = 3,
              kReadMap = 4, kMode = 5, kMisc = 6, kColourDontCare = 7, kBitMask = 8;
// Sequencer registers.
constexpr int kMapMask = 2, kMemoryMode = 4;

uint8_t Rotate(uint8_t v, int n) {
  n &= 7;
  return n == 0 ? v : static_cast<uint8_t>((v >> n) | (v << (8 - n)));
}

uint8_t Alu(int function, uint8_t data, uint8_t latch) {
  switch (function & 3) {
    case 1: return data & latch;
    case 2: return data | latch;
    case 3: return data ^ latch;
    default: return data;
  }
}

// How a CGA or Hercules card lays out its picture: scan line y comes from bank
// y mod banks, line y / banks of it, counted from the start address; each 8 KB bank
// wraps by itself. A byte holds 8 / pixel_bits pixels, the leftmost in its high bits,
// each an index into colours.
struct BankedScan {
  int banks;
  int line_bytes;
  int lines;
  int pixel_bits;
  const uint32_t* colours;
};

constexpr uint32_t kScanBankSize = 0x2000;

Picture ScanBanks(const uint8_t* mem, uint32_t start, const BankedScan& scan) {
  const int per_byte = 8 / scan.pixel_bits;
  const unsigned index_mask = (1u << scan.pixel_bits) - 1;
  Picture pic;
  pic.width = scan.line_bytes * per_byte;
  pic.height = scan.lines;
  pic.pixels.resize(static_cast<size_t>(pic.width) * pic.height);
  uint32_t* out = pic.pixels.data();
  for (int y = 0; y < scan.lines; ++y) {
    const uint8_t* bank = mem + (y % scan.banks) * kScanBankSize;
    uint32_t base = start + static_cast<uint32_t>(y / scan.banks) * scan.line_bytes;
    for (int xb = 0; xb < scan.line_bytes; ++xb) {
      uint8_t b = bank[(base + xb) & (kScanBankSize - 1)];
      for (int i = per_byte - 1; i >= 0; --i) {
        *out++ = scan.colours[(b >> (i * scan.pixel_bits)) & index_mask];
      }
    }
  }
  return pic;
}

// The EGA's 640 x 350: pixel colour bit p comes from plane p. The start address counts
// bytes; each 64 KB plane wraps by itself.
Picture ScanPlanes(const std::array<std::vector<uint8_t>, 4>& planes, uint32_t start) {
  Picture pic;
  pic.width = 640;
  pic.height = 350;
  pic.pixels.resize(640 * 350);
  for (int y = 0; y < 350; ++y) {
    for (int xb = 0; xb < 80; ++xb) {
      uint32_t at = (start + y * 80 + xb) & 0xFFFF;
      uint8_t p0 = planes[0][at], p1 = planes[1][at], p2 = planes[2][at], p3 = planes[3][at];
      for (int i = 0; i < 8; ++i) {
        int s = 7 - i;
        int c = ((p0 >> s) & 1) | (((p1 >> s) & 1) << 1) | (((p2 >> s) & 1) << 2) |
                (((p3 >> s) & 1) << 3);
        pic.pixels[y * 640 + xb * 8 + i] = kPalette16[c];
      }
    }
  }
  return pic;
}

}  // namespace

uint32_t PcColour(int index) { return kPalette16[index & 15]; }

VideoHardware::VideoHardware()
    : cga_(kCgaSize, 0), herc_(kHerculesSize, 0) {
  for (auto& p : ega_) p.assign(kEgaPlaneSize, 0);
  Reset();
}

void VideoHardware::Reset() {
  std::fill(cga_.begin(), cga_.end(), 0);
  std::fill(herc_.begin(), herc_.end(), 0);
  for (auto& p : ega_) std::fill(p.begin(), p.end(), 0);
  latch_.fill(0);
  crtc_.fill(0);
  herc_crtc_.fill(0);
  herc_mode_ = 0x28;
  cga_palette_ = 1;
  bios_columns_ = 80;
  SetVideoMode(3);
}

void VideoHardware::SetVideoMode(uint8_t mode) {
  ++generation_;
  bios_mode_ = mode & 0x7F;
  bool clear = (mode & 0x80) == 0;
  crtc_[12] = crtc_[13] = 0;
  // The EGA's sequencer and graphics controller as its BIOS leaves them.
  seq_.fill(0);
  gc_.fill(0);
  seq_[kMapMask] = 0x0F;
  gc_[kColourDontCare] = 0x0F;
  gc_[kBitMask] = 0xFF;
  switch (bios_mode_) {
    case 4:
    case 5:
    case 6:
      showing_ = bios_mode_ == 6 ? ScanOut::kCga640 : ScanOut::kCga320;
      bios_columns_ = bios_mode_ == 6 ? 80 : 40;
      cga_palette_ = 1;
      if (clear) std::fill(cga_.begin(), cga_.end(), 0);
      seq_[kMemoryMode] = 0x02;
      gc_[kMode] = 0x30;
      gc_[kMisc] = 0x0F;
      break;
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x10:
      showing_ = ScanOut::kEga640;
      bios_columns_ = bios_mode_ == 0x0D ? 40 : 80;
      if (clear) {
        for (auto& p : ega_) std::fill(p.begin(), p.end(), 0);
      }
      seq_[kMemoryMode] = 0x06;
      gc_[kMisc] = 0x05;
      break;
    default:  // the text modes
      showing_ = ScanOut::kText;
      bios_columns_ = bios_mode_ <= 1 ? 40 : 80;
      seq_[kMapMask] = 0x03;
      seq_[kMemoryMode] = 0x03;
      gc_[kMode] = 0x10;
      gc_[kMisc] = 0x0E;
      break;
  }
}

void VideoHardware::SelectPalette(uint8_t id, uint8_t value) {
  ++generation_;
  if (id == 1) cga_palette_ = value & 1;
}

bool VideoHardware::EgaMapped(uint16_t segment, uint16_t offset,
                              uint16_t* plane_offset) const {
  uint32_t linear = (static_cast<uint32_t>(segment) << 4) + offset;
  switch ((gc_[kMisc] >> 2) & 3) {
    case 0:  // A000, 128 KB
      if (linear < 0xA0000 || linear >= 0xC0000) return false;
      break;
    case 1:  // A000, 64 KB
      if (linear < 0xA0000 || linear >= 0xB0000) return false;
      break;
    default:  // B000 and B800 belong to the Hercules card and the CGA here
      return false;
  }
  *plane_offset = static_cast<uint16_t>(linear - 0xA0000);
  return true;
}

uint8_t VideoHardware::Read(uint16_t segment, uint16_t offset) {
  uint32_t linear = (static_cast<uint32_t>(segment) << 4) + offset;
  uint16_t po;
  if (EgaMapped(segment, offset, &po)) return EgaRead(po);
  if (linear >= 0xB0000 && linear < 0xB8000) return herc_[linear - 0xB0000];
  if (linear >= 0xB8000 && linear < 0xC0000) return cga_[(linear - 0xB8000) % kCgaSize];
  return 0xFF;
}

void VideoHardware::Write(uint16_t segment, uint16_t offset, uint8_t value) {
  uint32_t linear = (static_cast<uint32_t>(segment) << 4) + offset;
  uint16_t po;
  ++generation_;
  if (EgaMapped(segment, offset, &po)) {
    EgaWrite(po, value);
  } else if (linear >= 0xB0000 && linear < 0xB8000) {
    herc_[linear - 0xB0000] = value;
  } else if (linear >= 0xB8000 && linear < 0xC0000) {
    cga_[(linear - 0xB8000) % kCgaSize] = value;
  }
}

uint8_t VideoHardware::EgaRead(uint16_t offset) {
  bool odd_even = (seq_[kMemoryMode] & 4) == 0;
  uint16_t at = odd_even ? static_cast<uint16_t>(offset & 0xFFFE) : offset;
  for (int p = 0; p < 4; ++p) latch_[p] = ega_[p][at];
  if (gc_[kMode] & 0x08) {
    // Read mode 1: a bit is set where every plane that counts matches the compare colour.
    uint8_t result = 0xFF;
    for (int p = 0; p < 4; ++p) {
      if (!((gc_[kColourDontCare] >> p) & 1)) continue;
      uint8_t want = ((gc_[kColourCompare] >> p) & 1) ? 0xFF : 0x00;
      result &= static_cast<uint8_t>(~(latch_[p] ^ want));
    }
    return result;
  }
  int plane = gc_[kReadMap] & 3;
  if (odd_even) plane = (plane & 2) | (offset & 1);
  return latch_[plane];
}

void VideoHardware::EgaWrite(uint16_t offset, uint8_t value) {
  uint8_t enabled = seq_[kMapMask] & 0x0F;
  uint16_t at = offset;
  if ((seq_[kMemoryMode] & 4) == 0) {  // odd/even: the address bit 0 picks the plane pair
    enabled &= (offset & 1) ? 0x0A : 0x05;
    at = static_cast<uint16_t>(offset & 0xFFFE);
  }
  int write_mode = gc_[kMode] & 3;
  int function = (gc_[kFunction] >> 3) & 3;
  uint8_t mask = gc_[kBitMask];
  uint8_t rotated = Rotate(value, gc_[kFunction] & 7);
  for (int p = 0; p < 4; ++p) {
    if (!((enabled >> p) & 1)) continue;
    uint8_t result;
    if (write_mode == 1) {
      result = latch_[p];
    } else {
      uint8_t data;
      if (write_mode == 2) {
        data = ((value >> p) & 1) ? 0xFF : 0x00;
      } else if ((gc_[kEnableSetReset] >> p) & 1) {
        data = ((gc_[kSetReset] >> p) & 1) ? 0xFF : 0x00;
      } else {
        data = rotated;
      }
      uint8_t alu = Alu(function, data, latch_[p]);
      result = static_cast<uint8_t>((alu & mask) | (latch_[p] & ~mask));
    }
    ega_[p][at] = result;
  }
}

void VideoHardware::Out(uint16_t port, uint8_t value) {
  ++generation_;
  switch (port) {
    case 0x3D4: crtc_index_ = value & 31; break;
    case 0x3D5: crtc_[crtc_index_] = value; break;
    case 0x3B4: herc_index_ = value & 15; break;
    case 0x3B5: herc_crtc_[herc_index_] = value; break;
    case 0x3B8:
      herc_mode_ = value;
      if ((value & 0x0A) == 0x0A) {
        showing_ = ScanOut::kHercules;
      } else if (showing_ == ScanOut::kHercules) {
        showing_ = ScanOut::kText;
      }
      break;
    case 0x3C4: seq_index_ = value & 7; break;
    case 0x3C5: seq_[seq_index_] = value; break;
    case 0x3CE: gc_index_ = value & 15; break;
    case 0x3CF: gc_[gc_index_] = value; break;
    default: break;
  }
}

void VideoHardware::OutWord(uint16_t port, uint16_t value) {
  Out(port, static_cast<uint8_t>(value & 0xFF));
  Out(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t VideoHardware::In(uint16_t port) {
  if (port == 0x3BA) {
    // The retrace bit changes at every read, so a wait for "set, then clear" ends at once.
    herc_status_ ^= 0x80;
    return herc_status_;
  }
  if (port == 0x3DA) {
    // The CGA's and EGA's status: display enable (bit 0) and vertical retrace (bit 3)
    // change at every read, for the same reason.
    cga_status_ ^= 0x09;
    return cga_status_;
  }
  if (port == 0x3C5) return seq_[seq_index_];
  if (port == 0x3CF) return gc_[gc_index_];
  if (port == 0x3D5) return crtc_[crtc_index_];
  if (port == 0x3B5) return herc_crtc_[herc_index_];
  return 0xFF;
}

uint16_t VideoHardware::CgaStart() const {
  return static_cast<uint16_t>((crtc_[12] << 8) | crtc_[13]);
}
uint16_t VideoHardware::EgaStart() const { return CgaStart(); }
uint16_t VideoHardware::HerculesStart() const {
  return static_cast<uint16_t>((herc_crtc_[12] << 8) | herc_crtc_[13]);
}

Picture VideoHardware::Render() const {
  static constexpr uint32_t kMono[2] = {0x000000, 0xFFFFFF};
  static constexpr uint32_t kCgaFour[2][4] = {{0x000000, 0x00AA00, 0xAA0000, 0xAA5500},
                                              {0x000000, 0x00AAAA, 0xAA00AA, 0xAAAAAA}};
  // The CGA and Hercules start addresses count words, the EGA's bytes.
  switch (showing_) {
    case ScanOut::kCga640:
      // Two scan lines a character row, 40 character clocks of two bytes a line.
      return ScanBanks(cga_.data(), static_cast<uint32_t>(CgaStart()) * 2,
                       {.banks = 2, .line_bytes = 80, .lines = 200, .pixel_bits = 1,
                        .colours = kMono});
    case ScanOut::kCga320:
      return ScanBanks(cga_.data(), static_cast<uint32_t>(CgaStart()) * 2,
                       {.banks = 2, .line_bytes = 80, .lines = 200, .pixel_bits = 2,
                        .colours = kCgaFour[cga_palette_ & 1]});
    case ScanOut::kHercules:
      // Four scan lines a character row, 45 character clocks of two bytes. Page 1 is
      // not fitted (half mode).
      return ScanBanks(herc_.data(), static_cast<uint32_t>(HerculesStart()) * 2,
                       {.banks = 4, .line_bytes = 90, .lines = 348, .pixel_bits = 1,
                        .colours = kMono});
    case ScanOut::kEga640:
      return ScanPlanes(ega_, EgaStart());
    case ScanOut::kText:
      break;
  }
  return Picture{};
}

VideoHardware& Video() {
  static VideoHardware hw;
  return hw;
}

}  // namespace qult::platform
