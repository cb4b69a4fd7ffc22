// qult on the console test image (echo.qa): keys echoed as output words.
#include "host/startup_program.h"
#include "image/interpreter_image.h"

int main(int argc, char** argv) { return qult::RunProgram(argc, argv, InterpreterImage()); }
