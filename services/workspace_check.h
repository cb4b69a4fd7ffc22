// The check a saved workspace passes before any of its bytes enter the machine: the
// content of a NAME.qlw file is the used part of a compacted heap, and loading it makes
// it the heap, so a damaged or hostile file must be refused whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qult {

// Empty when `content` (the n bytes that would lie from 0x8000 on) is a sound saved
// workspace; otherwise the faults found, one a line.
std::string CheckWorkspaceImage(const uint8_t* content, size_t n);

}  // namespace qult
