// The qult executable: the program's run on the interpreter image.
#include "host/startup_program.h"

#ifdef QULT_HAVE_IMAGE
#include "image/interpreter_image.h"
#endif

int main(int argc, char** argv) {
#ifdef QULT_HAVE_IMAGE
  return qult::RunProgram(argc, argv, InterpreterImage());
#else
  return qult::RunProgram(argc, argv, qult::HaltingImage());
#endif
}
