#include "services/graphics.h"

namespace qult {

void GraphicsSetup(char, char) {}

uint16_t GraphicsService(ValueView&, ValueView&) { return 0; }

}  // namespace qult
