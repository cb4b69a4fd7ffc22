// The printer modes: the bytes sent for output words, and the file device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/fonts/fonts.h"
#include "host/printer.h"

namespace qult {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Printed(char mode, const std::vector<uint16_t>& words) {
  Bytes out;
  SetPrinterCapture(&out);
  PrinterSetMode(mode);
  for (uint16_t w : words) PrinterPrint(w);
  SetPrinterCapture(nullptr);
  return out;
}

TEST(Printer, ByteStreamsOfTheCharacterModes) {
  struct Case {
    char mode;
    std::vector<uint16_t> words;
    Bytes bytes;
  } cases[] = {
      // rho, grade up, carriage return
      {'T', {0xBC72, 0xAF71, 0x0D0D}, {'R', 'H', 8, 'M', 13, 10}},
      {'T', {0xB77A, 0x613F}, {'*', 'a', 8, '!'}},  // not-equal; small a
      {'B', {0x2020}, {' '}},
      {'B', {0xB77A, 0x0D0D}, {'(', 13, 10}},       // the pairs differ from T's
      {'B', {0xE13F}, {'a', 8, '"'}},                // underlined small a
      {'E', {0xAD24, 0x9A3F, 0xFF77, 0x4141, 0x973F, 0x9E3F}, {0xAD, 0x9F, 0x9E, 0x41, 0x9F, 0x9F}},
      {'P', {0xAD24, 0xA63F, 0x0D0D}, {'$', '?', 13, 10}},
      {'X', {0xAD24}, {'$'}},  // an unknown letter prints like P
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Printed(c.mode, c.words), c.bytes) << "mode " << c.mode;
  }
}

TEST(Printer, RawBytesGoOutUnchangedInEveryMode) {
  for (char mode : {'P', 'B', 'T', 'E', 'G'}) {
    EXPECT_EQ(Printed(mode, {0x000C, 0x001B, 0x00FF}), (Bytes{0x0C, 0x1B, 0xFF})) << mode;
  }
}

// The dot columns of one character in mode G: blank column 7, columns 6..0, two blanks.
Bytes Columns(uint8_t code) {
  Bytes out;
  for (int s = 7; s >= 0; --s) {
    uint8_t col = 0;
    for (int row = 0; row < 7; ++row) {
      if ((kFont7[code][row] >> s) & 1) col |= static_cast<uint8_t>(0x40 >> row);
    }
    out.push_back(col);
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

TEST(Printer, GraphicsLineOfThreeCharacters) {
  Bytes want = {0x1B, 'L', 30, 0};
  for (uint8_t c : {0x41, 0xAD, 0xBC}) {
    Bytes col = Columns(c);
    want.insert(want.end(), col.begin(), col.end());
  }
  want.push_back(13);
  want.push_back(10);
  EXPECT_EQ(Printed('G', {0x4141, 0xAD24, 0xBC72, 0x0D0D}), want);
  // The columns of A worked out by hand from its rows 08 14 22 41 7F 41 41: the apex (row
  // 0, pin bit 6) and the cross bar (row 4, bit 2) meet in the middle column, 0x44.
  EXPECT_EQ(Columns(0x41), (Bytes{0x00, 0x0F, 0x14, 0x24, 0x44, 0x24, 0x14, 0x0F, 0x00, 0x00}));
}

TEST(Printer, GraphicsRawByteFlushesThePendingLine) {
  Bytes want = {0x1B, 'L', 10, 0};
  Bytes col = Columns(0x41);
  want.insert(want.end(), col.begin(), col.end());
  want.push_back(0x0C);
  EXPECT_EQ(Printed('G', {0x4141, 0x000C}), want);
  // With nothing buffered, a line end is just the line end.
  EXPECT_EQ(Printed('G', {0x0D0D}), (Bytes{13, 10}));
}

TEST(Printer, GraphicsNinetySeventhCharacterStartsANewBlock) {
  std::vector<uint16_t> words(97, 0x4141);
  Bytes out = Printed('G', words);
  // 96 characters went out as one block of 960 columns; the 97th waits in the buffer.
  ASSERT_EQ(out.size(), 4u + 96 * 10);
  EXPECT_EQ(out[0], 0x1B);
  EXPECT_EQ(out[1], 'L');
  EXPECT_EQ(out[2], 0xC0);
  EXPECT_EQ(out[3], 3);
  EXPECT_EQ(GraphicsLineCount(), 1);
  // The carriage return prints it as a block of its own, with no line end between.
  Bytes rest;
  SetPrinterCapture(&rest);
  PrinterPrint(0x0D0D);
  SetPrinterCapture(nullptr);
  ASSERT_EQ(rest.size(), 4u + 10 + 2);
  EXPECT_EQ(Bytes(rest.begin(), rest.begin() + 4), (Bytes{0x1B, 'L', 10, 0}));
  EXPECT_EQ(Bytes(rest.end() - 2, rest.end()), (Bytes{13, 10}));
}

TEST(Printer, FileDeviceAppendsAndFlushesAtLineEnd) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("qult_printer_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path old = fs::current_path();
  fs::current_path(dir);
  {
    std::ofstream("qult.prn", std::ios::binary) << "old\n";
  }
  PrinterSetMode('P');
  PrinterPrint(0x4141);
  PrinterPrint(0x0D0D);
  auto read = [] {
    std::ifstream f("qult.prn", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  EXPECT_EQ(read(), "old\nA\r\n");  // on disk at the line end, behind what was there
  PrinterPrint(0x4242);
  PrinterClose();
  EXPECT_EQ(read(), "old\nA\r\nB");
  fs::current_path(old);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qult
