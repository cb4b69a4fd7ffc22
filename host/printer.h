// The printer: every output word of the print host call becomes the bytes of the chosen
// printer mode.
//   P  the ASCII transliteration (the default)
//   B  bit-paired APL printer: the B overstrike pair
//   T  typewriter-paired APL printer: the T overstrike pair
//   E  Epson with a downloaded APL font: the internal code, 0x97-0x9E as 0x9F, 0xFF as 0x9E
//   G  Epson in bit-image mode: the Font7 glyphs as dot columns, a printed line at a time
// The printer device is the file "qult.prn" in the current directory, appended to and
// flushed at every line end.
#pragma once
#include <cstdint>
#include <vector>

namespace qult {

void PrinterSetMode(char letter);  // any letter other than B, E, G, T acts as P
char PrinterMode();

// The print host call (Print): w is an output word; a high byte of 0 is a raw byte.
void PrinterPrint(uint16_t w);
inline void Print(uint16_t w) { PrinterPrint(w); }

// Mode G's line buffer: a code joins the line (a full line of 96 is printed first); code 0
// prints the buffered line.
void GraphicsPrint(uint8_t code);
int GraphicsLineCount();

// Send the bytes to *capture instead of the file (tests); nullptr goes back to the file.
void SetPrinterCapture(std::vector<uint8_t>* capture);
// Flush and close the file (at the end of the run; the next byte opens it again).
void PrinterClose();
// The errno of the first printer byte that could not be written (the file would not open,
// or a write failed), 0 while every byte has reached the file.
int PrinterLostError();

}  // namespace qult
