// light.h: the one light of an instance and its shadow-casting matrices.
#pragma once

#include "3dlib.h"

namespace vx {

// lightView looks from lightPosition at the centre of the background plane;
// lightProjection is the orthographic box around the camera volume seen from
// there. Recomputed when the light or the background plane moves.
void computeLightMatrices(LibraryInstance& inst);

}  // namespace vx
