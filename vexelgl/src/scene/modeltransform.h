// modeltransform.h: the view fits and angle reduction behind the transform
// exports.
#pragma once

#include "3dlib.h"
#include "scene/model.h"

namespace vx {

// Reduces an angle in degrees into [0, 360) by whole turns, as repeated
// subtraction / addition of 360 would; it always terminates. Infinities and
// NaN become 0.
float reduceAngle(float degrees);

// Window coordinates of a scene point as the camera draws it (x from the
// left edge, y from the bottom edge).
Vec4 projectToWindow(const LibraryInstance& inst, Vec3 p);

// The uniform XY scale at which a model spanning -1..1 in x fills the view
// width at its depth; sub-model positions scale along. The model keeps the
// depth and the scale found (fitDepth, fitScale).
void fitScaleToView(LibraryInstance& inst, Model3D& model);

}  // namespace vx
