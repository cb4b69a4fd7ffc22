// The qult executable: the program's run on the interpreter image.
#include "host/startup_program.h"
#include "image/interpreter_image.h"

int main(int argc, char** argv) { return qult::RunProgram(argc, argv, InterpreterImage()); }
