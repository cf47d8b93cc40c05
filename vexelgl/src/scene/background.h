// background.h: the background plane, model id 1 of every instance.
#pragma once

#include "3dlib.h"

namespace vx {

// Builds the double-sided plane of the output's shape at z = -10 through the
// mesh path, appends it and sets backgroundZ / zFar. Returns its id or 0.
int32_t createBackgroundPlane(LibraryInstance& inst);

}  // namespace vx
