// contours.h: geometry helpers for tests of glyph contours.
#pragma once

#include <cstddef>

#include "text/glyphpolygons.h"

namespace vxtest {

// Shoelace area: positive for counter-clockwise contours (y up).
inline double signedArea(const vx::GlyphContour& c) {
    double sum = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const vx::ContourPoint& a = c[i];
        const vx::ContourPoint& b = c[(i + 1) % c.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return 0.5 * sum;
}

}  // namespace vxtest
