// The interpreter image, assembled from image/*.qa at build time.
#pragma once
#include <cstdint>

// The 64 KB image: code, tables and messages; zero everywhere else.
const uint8_t* InterpreterImage();
