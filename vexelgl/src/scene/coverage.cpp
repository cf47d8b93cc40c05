// coverage.cpp: the conservative test of coverage.h.
#include "scene/coverage.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

// Beyond this (pixels from the origin) the driver clips a triangle to its
// own bounds first; such triangles are kept.
constexpr float kFar = 65536.0f;
// Relative room at the near and far planes.
constexpr float kDepthRoom = 1e-4f;
// Relative rounding of the products below (single precision, with room).
constexpr float kRounding = 1e-6f;
// Room (pixels, relative to the magnitude) for the rounding of a bound
// found by division.
constexpr float kBoundRoom = 1e-5f;

}  // namespace

void projectToWindow(const Mat4& clip, const Vec3f* positions, size_t n, float width, float height,
                     WindowVertex* out) {
    const float* m = clip.data();
    const float hw = 0.5f * width, hh = 0.5f * height;
    for (size_t k = 0; k < n; ++k) {
        const Vec3f p = positions[k];
        const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
        const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
        const float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
        const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        WindowVertex& v = out[k];
        const float room = w * (1.0f - kDepthRoom);
        // Comparisons false for NaN leave the vertex untested.
        const bool depthInside = w > 1e-6f && z > -room && z < room;
        const float inv = 1.0f / w;
        v.x = (x * inv + 1.0f) * hw;
        v.y = (y * inv + 1.0f) * hh;
        v.tested = depthInside && std::fabs(v.x) < kFar && std::fabs(v.y) < kFar ? 1u : 0u;
    }
}

Coverage coverage(const WindowVertex& a, const WindowVertex& b, const WindowVertex& c,
                  const CoverageWindow& window) {
    if (!(a.tested & b.tested & c.tested)) return Coverage::MayCover;
    constexpr float s = kSlack;
    const float dx1 = b.x - a.x, dy1 = b.y - a.y, dx2 = c.x - a.x, dy2 = c.y - a.y;
    const float p1 = dx1 * dy2, p2 = dx2 * dy1;
    const float area = p1 - p2;  // twice the signed area; positive counter-clockwise
    // Each difference may move by 2s.
    const float areaRoom = 2 * s * (std::fabs(dx1) + std::fabs(dy1) + std::fabs(dx2) + std::fabs(dy2)) +
                           8 * s * s + kRounding * (std::fabs(p1) + std::fabs(p2));
    if (area < -areaRoom) return Coverage::FacesAway;  // culled for certain
    // Otherwise the samples decide, also for a triangle whose facing is
    // not certain: one the driver finds facing away draws nothing, and one
    // it finds facing it covers a sample only where all three edge
    // functions of a->b->c are at least 0, as tested below.
    const float bx0 = std::min(a.x, std::min(b.x, c.x)) - s, bx1 = std::max(a.x, std::max(b.x, c.x)) + s;
    const float by0 = std::min(a.y, std::min(b.y, c.y)) - s, by1 = std::max(a.y, std::max(b.y, c.y)) + s;
    // Pixels [i, i+1) meeting the box, within the window's.
    const int i0 = std::max(window.x0, int(std::floor(bx0))),
              i1 = std::min(window.x1 - 1, int(std::floor(bx1)));
    const int j0 = std::max(window.y0, int(std::floor(by0))),
              j1 = std::min(window.y1 - 1, int(std::floor(by1)));
    if (i0 > i1 || j0 > j1) return Coverage::CoversNothing;
    if (j1 - j0 + 1 > kMaxTestedRows) return Coverage::MayCover;
    // Edges a->b, b->c, c->a: inside when E(p) = ex (py - fy) - ey (px - fx)
    // >= 0 (counter-clockwise, from (fx, fy)). A sample is outside for
    // certain when some E(p) < -room: moving both ends of the edge by s
    // changes E(p) by at most s (|ex| + |ey|) + 2s (|px - fx| + |py - fy|)
    // + 4s^2, and p and the edge's start lie in the box.
    const float bw = bx1 - bx0, bh = by1 - by0;
    const float fx[3] = {a.x, b.x, c.x}, fy[3] = {a.y, b.y, c.y};
    const float ex[3] = {b.x - a.x, c.x - b.x, a.x - c.x}, ey[3] = {b.y - a.y, c.y - b.y, a.y - c.y};
    float room[3], inverse[3];
    for (int e = 0; e < 3; ++e) {
        const float ax = std::fabs(ex[e]), ay = std::fabs(ey[e]);
        room[e] = s * (ax + ay) + 2 * s * (bw + bh) + 4 * s * s + kRounding * (ax * bh + ay * bw);
        inverse[e] = ey[e] != 0 ? 1.0f / ey[e] : 0.0f;
    }
    // On the row of samples at py, E(p) >= -room holds for px on one side
    // of a bound (or for all px, or none): the samples that may be inside
    // are those in [lo, hi], which the division's rounding only widens
    // (kBoundRoom).
    for (int j = j0; j <= j1; ++j)
        for (int k = 0; k < window.samples; ++k) {
            const float py = float(j) + window.sampleY[k];
            if (py < by0 || py > by1) continue;
            float lo = bx0, hi = bx1;
            bool open = true;
            for (int e = 0; e < 3 && open; ++e) {
                // ey (px - fx) <= limit
                const float limit = ex[e] * (py - fy[e]) + room[e];
                if (ey[e] == 0) {
                    open = limit >= 0;
                    continue;
                }
                const float bound = fx[e] + limit * inverse[e];
                const float slack = kBoundRoom * (1.0f + std::fabs(bound));
                if (ey[e] > 0)
                    hi = std::min(hi, bound + slack);
                else
                    lo = std::max(lo, bound - slack);
            }
            if (!open || !(lo <= hi)) continue;
            // Pixels whose sample k lies in [lo, hi].
            const float sx = window.sampleX[k];
            const int first = std::max(i0, int(std::ceil(lo - sx))),
                      last = std::min(i1, int(std::floor(hi - sx)));
            if (first <= last) return Coverage::MayCover;
        }
    return Coverage::CoversNothing;
}

KeptTriangles keepCoveringTriangles(const uint32_t* indices, size_t count, const WindowVertex* vertices,
                                    const CoverageWindow& window, uint32_t* out) {
    KeptTriangles kept;
    for (size_t t = 0; t + 3 <= count; t += 3) {
        const uint32_t ia = indices[t], ib = indices[t + 1], ic = indices[t + 2];
        const Coverage c = coverage(vertices[ia], vertices[ib], vertices[ic], window);
        if (c == Coverage::CoversNothing) ++kept.missing;
        if (c != Coverage::MayCover) continue;
        out[kept.indices] = ia;
        out[kept.indices + 1] = ib;
        out[kept.indices + 2] = ic;
        kept.indices += 3;
    }
    return kept;
}

}  // namespace vx
