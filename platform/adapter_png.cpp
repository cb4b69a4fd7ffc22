/*
 * Turns a Picture into PNG bytes on disk and back, with zlib doing the compression and the chunk
 * checksums. Writing builds and deflates the whole image in memory before it opens the file, so a
 * failed compression leaves the path untouched. Reading loads the whole file, joins its image
 * data, inflates it in one go and then undoes the row filters from the top down, since a row may
 * depend on the one above. Without zlib both directions just return false.
 */
#include "platform/adapter_png.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef QULT_HAVE_ZLIB
#include <zlib.h>
#endif

namespace qult::platform {
namespace {

#ifdef QULT_HAVE_ZLIB
// Most significant byte first, as PNG wants: 640 goes out as 00 00 02 80.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
}

uint32_t Get32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The length counts the data alone, but the checksum also covers the four type bytes, so its start
// is noted after the length is written.
void Chunk(std::vector<uint8_t>* out, const char type[4], const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  size_t at = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  uLong crc = crc32(0L, out->data() + at, static_cast<uInt>(data.size() + 4));
  Put32(out, static_cast<uint32_t>(crc));
}

// Picks the neighbour nearest to a + b - c, ties going to a, then b. With a=10, b=20, c=12 the
// estimate is 18, the distances are 8, 2 and 6, and b wins.
int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}
#endif

}  // namespace

bool PngAvailable() {
#ifdef QULT_HAVE_ZLIB
  return true;
#else
  return false;
#endif
}

bool WritePng(const std::string& path, const Picture& pic) {
#ifdef QULT_HAVE_ZLIB
  // Also turns away the empty picture that Render gives for a text mode.
  if (pic.width <= 0 || pic.height <= 0) return false;
  std::vector<uint8_t> raw;
  raw.reserve(static_cast<size_t>(pic.height) * (pic.width * 3 + 1));
  for (int y = 0; y < pic.height; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < pic.width; ++x) {
      uint32_t c = pic.At(x, y);
      raw.push_back(static_cast<uint8_t>(c >> 16));
      raw.push_back(static_cast<uint8_t>(c >> 8));
      raw.push_back(static_cast<uint8_t>(c));
    }
  }
  uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> z(zlen);
  if (compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    return false;
  }
  // compress2 has replaced the worst-case bound in zlen with the real size.
  z.resize(zlen);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> ihdr;
  Put32(&ihdr, static_cast<uint32_t>(pic.width));
  Put32(&ihdr, static_cast<uint32_t>(pic.height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, filters, no interlace
  Chunk(&out, "IHDR", ihdr);
  Chunk(&out, "IDAT", z);
  Chunk(&out, "IEND", {});
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // The close comes first in the expression so that it runs even after a short write; it can
  // itself fail while flushing.
  ok = (std::fclose(f) == 0) && ok;
  return ok;
#else
  (void)path;
  (void)pic;
  return false;
#endif
}

bool ReadPng(const std::string& path, Picture* pic, std::string* error) {
#ifdef QULT_HAVE_ZLIB
  auto fail = [&](const char* why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail("cannot open");
  std::vector<uint8_t> file;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) file.insert(file.end(), buf, buf + n);
  std::fclose(f);
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (file.size() < 8 || std::memcmp(file.data(), kSig, 8) != 0) return fail("not a PNG");
  size_t at = 8;
  uint32_t width = 0, height = 0;
  int channels = 0;
  std::vector<uint8_t> z;
  bool seen_end = false;
  while (at + 12 <= file.size() && !seen_end) {
    uint32_t len = Get32(&file[at]);
    // The loop condition keeps this subtraction from wrapping, and adding len to the offset is
    // avoided.
    if (len > file.size() - at - 12) return fail("chunk runs past the end");
    const uint8_t* type = &file[at + 4];
    const uint8_t* data = &file[at + 8];
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (len != 13) return fail("bad header");
      width = Get32(data);
      height = Get32(data + 4);
      if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0) {
        return fail("only 8-bit RGB or RGBA without interlace is read");
      }
      channels = data[9] == 2 ? 3 : 4;
      // The limit holds the inflated buffer to about 268 MB.
      if (width == 0 || height == 0 || width > 8192 || height > 8192) return fail("bad size");
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      // One compressed stream may be split over several of these chunks.
      z.insert(z.end(), data, data + len);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      seen_end = true;
    }
    at += 12 + len;
  }
  if (channels == 0) return fail("no header");
  size_t stride = static_cast<size_t>(width) * channels;
  std::vector<uint8_t> raw(static_cast<size_t>(height) * (stride + 1));
  uLongf rawlen = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &rawlen, z.data(), static_cast<uLong>(z.size())) != Z_OK ||
      rawlen != raw.size()) {
    return fail("damaged image data");
  }
  // The row above the first counts as zeros.
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  pic->width = static_cast<int>(width);
  pic->height = static_cast<int>(height);
  pic->pixels.assign(static_cast<size_t>(width) * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* line = &raw[y * (stride + 1)];
    int filter = line[0];
    for (size_t i = 0; i < stride; ++i) {
      // Neighbours are the same channel one pixel back, not the previous byte; the leftmost pixel
      // sees zeros.
      int a = i >= static_cast<size_t>(channels) ? cur[i - channels] : 0;
      int b = prev[i];
      int c = i >= static_cast<size_t>(channels) ? prev[i - channels] : 0;
      int x = line[1 + i];
      switch (filter) {
        case 0: break;
        case 1: x += a; break;
        case 2: x += b; break;
        case 3: x += (a + b) / 2; break;
        case 4: x += Paeth(a, b, c); break;
        default: return fail("bad filter type");
      }
      // Sums wrap modulo 256: 200 + 100 is stored as 44.
      cur[i] = static_cast<uint8_t>(x);
    }
    for (uint32_t xx = 0; xx < width; ++xx) {
      const uint8_t* px = &cur[xx * channels];
      // A fourth channel, alpha, is dropped.
      pic->pixels[y * width + xx] = (uint32_t{px[0]} << 16) | (uint32_t{px[1]} << 8) | px[2];
    }
    prev.swap(cur);
  }
  return true;
#else
  (void)path;
  (void)pic;
  if (error) *error = "PNG support needs zlib, which this build lacks";
  return false;
#endif
}

}  // namespace qult::platform
