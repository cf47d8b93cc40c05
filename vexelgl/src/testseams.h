// testseams.h: hooks that let tests force failures inside context creation.
// Not exported from the shared library.
#pragma once

#include "gpu/shader.h"

namespace vx::testing {

// Sample count for the next context (0: the normal 4).
void overrideSampleCount(int samples);

}  // namespace vx::testing
