// render.h: what tests and benchmarks may ask of the renderer beyond its
// two exports (vx3dRenderFrame, vx3dGetRenderFrame): switches that force
// the general ways of drawing, and a report of how the last frame was made.
// Not exported from the shared library.
#pragma once

#include <cstdint>

#include "pixels/compose.h"

namespace vx::testing {

// false: every frame takes the full path (background plane drawn, whole
// picture read back), as when a layer is not possible.
void setLayeredFrames(bool enabled);
// false: every part is drawn alone, its texture refreshed right before it,
// instead of runs of parts in one draw.
void setMergedRuns(bool enabled);
// false: a layered frame always draws its layer, even for the same scene.
void setLayerReuse(bool enabled);
// false: parts whose global alpha is exactly 1 draw blended, as any part
// with a global alpha, instead of unblended (which writes the same).
void setOpaqueAtFullAlpha(bool enabled);
// How a layer chooses the triangles it draws (coverage.h): Off, every
// triangle; Always, only those that may cover a sample inside its
// rectangle; Adaptive (the default), so, except for a model whose last
// test left out too few facing the view to pay, which draws every
// triangle for a few layers before it is tested again.
enum class LayerCulling { Off, Adaptive, Always };
void setLayerCulling(LayerCulling mode);

struct FrameReport {
    bool layered = false;     // drawn as a layer over the background picture
    bool reused = false;      // the previous frame's layer served again
    bool planeDepth = false;  // the layer took the background plane's depth
    PixelRect rect;           // the layer rectangle
    int32_t draws = 0;        // draw calls of the frame's passes
    int64_t triangles = 0;    // triangles those draws handed to the driver
};
// How the last vx3dRenderFrame made its picture.
FrameReport lastFrame();

}  // namespace vx::testing
