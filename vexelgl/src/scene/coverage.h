// coverage.h: which triangles of a mesh can cover a sample of a rectangle
// of a multisampled target, decided on the CPU before the draw.
//
// A layer draws only what lies inside its rectangle (render.cpp), and most
// triangles of a small text cover a pixel or two: many of them face away
// (the draw culls them) or fall between the samples. A rasteriser on the
// CPU pays for each triangle it sets up, whether or not it covers anything,
// so the layer hands it only the triangles that may cover a sample inside
// the rectangle, in their order. A triangle covering no sample writes
// nothing (colour, depth, the derivatives of other triangles), so the
// picture is the same.
//
// The test is conservative. Positions are projected here in single
// precision as the vertex stage projects them; the driver then snaps them
// to its own grid (for llvmpipe 1/256 pixel) and decides facing and
// coverage exactly on that grid. Every decision here allows kSlack pixels
// of movement of each vertex, many times those differences, and keeps
// what it cannot decide: a triangle with a vertex at or behind the camera
// or at the near or far plane (clipping decides), one whose box spans more
// than kMaxTestedRows rows of the rectangle. A triangle whose facing is
// not certain (its area near zero) is tested as one facing the view.
#pragma once

#include <cstddef>
#include <cstdint>

#include "matrix.h"
#include "scene/mesh.h"

namespace vx {

constexpr int kMaxCoverageSamples = 16;
// Rows of pixels a triangle's box may span and still be tested.
constexpr int kMaxTestedRows = 64;
// How far (in pixels, along each axis) a vertex may lie from where the
// driver places it, for every decision.
constexpr float kSlack = 1.0f / 64.0f;

// Where the samples lie and which pixels count: window coordinates (x to
// the right, y up, a pixel [i, i+1) x [j, j+1)), as GL_SAMPLE_POSITION
// gives them.
struct CoverageWindow {
    float sampleX[kMaxCoverageSamples] = {}, sampleY[kMaxCoverageSamples] = {};
    int samples = 0;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the pixels [x0, x1) x [y0, y1)
    float width = 0, height = 0;         // the viewport, from (0, 0)
};

// A vertex in window coordinates; `tested` is 0 when its triangles are
// kept untested (w not clearly positive, at or past the near or far
// plane, not finite, far outside the target).
struct WindowVertex {
    float x = 0, y = 0;
    uint32_t tested = 0;
};

// Projects n positions by the clip matrix (projection x view x model) into
// window coordinates of the viewport.
void projectToWindow(const Mat4& clip, const Vec3f* positions, size_t n, float width, float height,
                     WindowVertex* out);

enum class Coverage {
    MayCover,      // may cover a sample of the window's pixels
    FacesAway,     // culled for certain
    CoversNothing  // facing the view (or not certainly away) but covering no sample
};
// What the triangle (a, b, c), front-facing when counter-clockwise and
// culled when it faces away, can cover.
Coverage coverage(const WindowVertex& a, const WindowVertex& b, const WindowVertex& c,
                  const CoverageWindow& window);
inline bool mayCoverSample(const WindowVertex& a, const WindowVertex& b, const WindowVertex& c,
                           const CoverageWindow& window) {
    return coverage(a, b, c, window) == Coverage::MayCover;
}

struct KeptTriangles {
    size_t indices = 0;  // written
    size_t missing = 0;  // triangles left out that face the view (CoversNothing)
};
// Copies the triangles of indices[0, count) (three indices each) that may
// cover a sample, in order, to out. count is a multiple of 3.
KeptTriangles keepCoveringTriangles(const uint32_t* indices, size_t count, const WindowVertex* vertices,
                                    const CoverageWindow& window, uint32_t* out);

}  // namespace vx
