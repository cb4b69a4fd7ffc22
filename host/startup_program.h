// The program's run on Linux, shared by the qult executable and the console's test
// programs, which run it on their own images.
#pragma once
#include <cstdint>

namespace qult {

// Start-up with the command line and QULT, the machine on `image` (65536 bytes), then
// shut-down. Returns the exit status.
int RunProgram(int argc, char** argv, const uint8_t* image);

// Around a program run from inside the interpreter (a shell): the terminal gets its own
// settings back, then raw mode again. Display stop and start are called separately.
void SuspendConsole();
void ResumeConsole();

}  // namespace qult
