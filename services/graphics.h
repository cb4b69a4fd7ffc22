// The graphics services 100-106 of the machine-code callback: points, polylines,
// patterns, colour sequences, images from and into matrices and text in the 7 by 7 font,
// drawn through the display mode's pixel primitives. In the text modes requests are
// accepted and draw nothing.
#pragma once
#include <cstdint>

#include "services/machine_code.h"

namespace qult {

// Once at start-up: the display mode letter and the coarsening digit ('0'-'9').
void GraphicsSetup(char letter, char digit);

// Codes 100-106 with the request R and the data D: 1 accepted, 0 refused.
uint16_t GraphicsService(ValueView& r, ValueView& d);

}  // namespace qult
