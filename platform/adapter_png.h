// PNG files of rendered pictures: 8-bit RGB, no interlace. Used by tests and by anyone
// who wants to see what the emulated adapter shows without a window.
#pragma once
#include <string>

#include "platform/adapter.h"

namespace qult::platform {

// True when this build can write and read PNG files (it needs zlib).
bool PngAvailable();

// Write pic to path. Returns false if the file cannot be written or PNG is unavailable.
bool WritePng(const std::string& path, const Picture& pic);

// Read an 8-bit RGB or RGBA PNG (any filter types, no interlace) into *pic. Returns false,
// with *error set, for anything else or a damaged file.
bool ReadPng(const std::string& path, Picture* pic, std::string* error);

}  // namespace qult::platform
