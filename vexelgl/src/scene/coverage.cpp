// coverage.cpp: the conservative test of coverage.h.
#include "scene/coverage.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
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

// floor and ceil of values well inside the int range, in SSE2.
__m128 floorOf(__m128 x) {
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    return _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, x), _mm_set1_ps(1.0f)));
}
__m128 ceilOf(__m128 x) {
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    return _mm_add_ps(t, _mm_and_ps(_mm_cmplt_ps(t, x), _mm_set1_ps(1.0f)));
}

// The rows of coverage() for four samples a pixel, the four at once: the
// same bounds, in the same order, in the same single precision. A bound
// that is not a number leaves the interval as it was (minps and maxps
// return their second operand then), and the interval is clamped to a
// pixel beyond the window's before it is rounded.
Coverage fourSamples(const CoverageWindow& window, std::array<int, 4> pixels, std::array<float, 4> box,
                     const float* fx, const float* fy, const float* ex, const float* ey, const float* room,
                     const float* inverse) {
    const auto [i0, i1, j0, j1] = pixels;
    const __m128 sx = _mm_loadu_ps(window.sampleX), sy = _mm_loadu_ps(window.sampleY);
    const __m128 firstPixel = _mm_set1_ps(float(i0)), lastPixel = _mm_set1_ps(float(i1));
    const __m128 below = _mm_set1_ps(float(i0) - 1), beyond = _mm_set1_ps(float(i1) + 1);
    const __m128 bx0 = _mm_set1_ps(box[0]), bx1 = _mm_set1_ps(box[1]);
    const __m128 by0 = _mm_set1_ps(box[2]), by1 = _mm_set1_ps(box[3]);
    const __m128 one = _mm_set1_ps(1.0f), boundRoom = _mm_set1_ps(kBoundRoom);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    for (int j = j0; j <= j1; ++j) {
        const __m128 py = _mm_add_ps(_mm_set1_ps(float(j)), sy);
        __m128 open = _mm_and_ps(_mm_cmpge_ps(py, by0), _mm_cmple_ps(py, by1));
        __m128 lo = bx0, hi = bx1;
        for (int e = 0; e < 3; ++e) {
            const __m128 limit = _mm_add_ps(
                _mm_mul_ps(_mm_set1_ps(ex[e]), _mm_sub_ps(py, _mm_set1_ps(fy[e]))), _mm_set1_ps(room[e]));
            if (ey[e] == 0) {
                open = _mm_and_ps(open, _mm_cmpge_ps(limit, _mm_setzero_ps()));
                continue;
            }
            const __m128 bound = _mm_add_ps(_mm_set1_ps(fx[e]), _mm_mul_ps(limit, _mm_set1_ps(inverse[e])));
            const __m128 slack = _mm_mul_ps(boundRoom, _mm_add_ps(one, _mm_and_ps(bound, absMask)));
            if (ey[e] > 0)
                hi = _mm_min_ps(_mm_add_ps(bound, slack), hi);
            else
                lo = _mm_max_ps(_mm_sub_ps(bound, slack), lo);
        }
        // Pixels whose sample lies in [lo, hi]: from ceil(lo - sx) to floor(hi - sx).
        const __m128 first = _mm_max_ps(firstPixel, ceilOf(_mm_max_ps(_mm_sub_ps(lo, sx), below)));
        const __m128 last = _mm_min_ps(lastPixel, floorOf(_mm_min_ps(_mm_sub_ps(hi, sx), beyond)));
        open = _mm_and_ps(open, _mm_cmple_ps(first, last));
        if (_mm_movemask_ps(open) != 0) return Coverage::MayCover;
    }
    return Coverage::CoversNothing;
}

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
    if (window.samples == 4)
        return fourSamples(window, {i0, i1, j0, j1}, {bx0, bx1, by0, by1}, fx, fy, ex, ey, room, inverse);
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
            // Pixels whose sample k lies in [lo, hi], the ends clamped to a
            // pixel beyond the window's (also when not a number).
            const float sx = window.sampleX[k];
            float from = lo - sx, to = hi - sx;
            if (!(from >= float(i0 - 1))) from = float(i0 - 1);
            if (!(to <= float(i1 + 1))) to = float(i1 + 1);
            const int first = std::max(i0, int(std::ceil(from))), last = std::min(i1, int(std::floor(to)));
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
