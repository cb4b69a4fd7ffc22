// The heap checker lives with the workspace services, which check every loaded
// workspace with it; the image tests use it under these names.
#pragma once
#include "services/heap_checker.h"

namespace qult::test {
using qult::CheckHeap;
using qult::HeapBlock;
using qult::HeapBlocks;
using qult::HeapCheckOptions;
}  // namespace qult::test
