// glyphpolygons.cpp: glyph outlines to contours (documented in glyphpolygons.h).
#include "text/glyphpolygons.h"

#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "log.h"

namespace vx {

namespace {

constexpr const char* kLogSource = "src\\glyphpolygons";

// Every curve segment becomes ten straight segments of equal parameter step.
constexpr int kCurveSteps = 10;
constexpr double kStep = 0.1;

inline std::size_t wrapIndex(int i, std::size_t n) {
    const auto sn = static_cast<std::ptrdiff_t>(n);
    return static_cast<std::size_t>(((i % sn) + sn) % sn);
}

// FT_Outline_Reverse reverses every contour end to end, so a PostScript
// contour that closes with a curve (the usual case: "O") comes out starting
// with a cubic control point, which FT_Outline_Decompose refuses. Such a
// contour is turned by one point so that it starts again at its original
// start point, now its last; contours that decompose as they are stay as
// they are.
void startContoursOnCurve(FT_Outline& outline) {
    int first = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
        const int last = outline.contours[c];
        if (last < first || last >= outline.n_points) return;  // malformed: decomposition will say so
        if (last > first && FT_CURVE_TAG(outline.tags[first]) == FT_CURVE_TAG_CUBIC) {
            std::rotate(outline.points + first, outline.points + last, outline.points + last + 1);
            std::rotate(outline.tags + first, outline.tags + last, outline.tags + last + 1);
        }
        first = last + 1;
    }
}

}  // namespace

// [SECTION] Glyph source conventions

FT_Error setGlyphCharSize(FT_Face face) {
    return FT_Set_Char_Size(face, kGlyphCharSize, kGlyphCharSize, kGlyphResolution, kGlyphResolution);
}

FT_Error loadGlyph(FT_Face face, char16_t code) {
    return FT_Load_Glyph(face, FT_Get_Char_Index(face, static_cast<FT_ULong>(code)), kGlyphLoadFlags);
}

GlyphMetrics glyphMetrics(const FT_GlyphSlotRec& slot) {
    return {toOutlineUnits(slot.metrics.width), toOutlineUnits(slot.metrics.height),
            toOutlineUnits(slot.metrics.horiBearingX), toOutlineUnits(slot.metrics.horiAdvance)};
}

// [SECTION] Decomposition

// The callbacks only append to vectors; running out of memory is the one way
// they can fail, and it is reported to FreeType as an error instead of
// letting the exception cross its C frames.
int GlyphPolygons::onMoveTo(const FT_Vector* to, void* user) {
    auto& self = *static_cast<GlyphPolygons*>(user);
    try {
        self.flushCurrent();
        self.contourOpen_ = 0;
        self.current_.clear();
        self.penX_ = toOutlineUnits(to->x);
        self.penY_ = toOutlineUnits(to->y);
        self.appendPen();
        self.contourOpen_ = 1;
    } catch (const std::bad_alloc&) {
        return FT_Err_Out_Of_Memory;
    }
    return 0;
}

int GlyphPolygons::onLineTo(const FT_Vector* to, void* user) {
    auto& self = *static_cast<GlyphPolygons*>(user);
    try {
        self.penX_ = toOutlineUnits(to->x);
        self.penY_ = toOutlineUnits(to->y);
        self.appendPen();
    } catch (const std::bad_alloc&) {
        return FT_Err_Out_Of_Memory;
    }
    return 0;
}

// Quadratic Bezier from the pen through control c to p1, by forward
// differences per coordinate; the end point is appended exactly.
int GlyphPolygons::onConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto& self = *static_cast<GlyphPolygons*>(user);
    const double h = kStep;
    const double h2 = kStep * kStep;
    const double p0x = self.penX_, p0y = self.penY_;
    const double cx = toOutlineUnits(control->x), cy = toOutlineUnits(control->y);
    const double p1x = toOutlineUnits(to->x), p1y = toOutlineUnits(to->y);

    double x = p0x, y = p0y;
    double d1x = 2.0 * h * (cx - p0x) + h2 * (p0x - 2.0 * cx + p1x);
    double d1y = 2.0 * h * (cy - p0y) + h2 * (p0y - 2.0 * cy + p1y);
    const double d2x = 2.0 * h2 * (p0x - 2.0 * cx + p1x);
    const double d2y = 2.0 * h2 * (p0y - 2.0 * cy + p1y);
    try {
        for (int step = 1; step < kCurveSteps; ++step) {
            x += d1x;
            y += d1y;
            self.current_.push_back({x, y});
            d1x += d2x;
            d1y += d2y;
        }
        self.penX_ = p1x;
        self.penY_ = p1y;
        self.appendPen();
    } catch (const std::bad_alloc&) {
        return FT_Err_Out_Of_Memory;
    }
    return 0;
}

// Cubic Bezier P0 + D t + B t^2 + A t^3 from the pen to p1, same scheme.
int GlyphPolygons::onCubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to,
                             void* user) {
    auto& self = *static_cast<GlyphPolygons*>(user);
    const double h = kStep;
    const double h2 = kStep * kStep;
    const double h3 = kStep * kStep * kStep;
    const double p0x = self.penX_, p0y = self.penY_;
    const double c1x = toOutlineUnits(control1->x), c1y = toOutlineUnits(control1->y);
    const double c2x = toOutlineUnits(control2->x), c2y = toOutlineUnits(control2->y);
    const double p1x = toOutlineUnits(to->x), p1y = toOutlineUnits(to->y);

    const double ax = -p0x + 3.0 * c1x - 3.0 * c2x + p1x;
    const double ay = -p0y + 3.0 * c1y - 3.0 * c2y + p1y;
    const double bx = 3.0 * p0x - 6.0 * c1x + 3.0 * c2x;
    const double by = 3.0 * p0y - 6.0 * c1y + 3.0 * c2y;
    const double dx = 3.0 * c1x - 3.0 * p0x;
    const double dy = 3.0 * c1y - 3.0 * p0y;

    double x = p0x, y = p0y;
    double d1x = ax * h3 + bx * h2 + dx * h;
    double d1y = ay * h3 + by * h2 + dy * h;
    double d2x = 6.0 * ax * h3 + 2.0 * bx * h2;
    double d2y = 6.0 * ay * h3 + 2.0 * by * h2;
    const double d3x = 6.0 * ax * h3;
    const double d3y = 6.0 * ay * h3;
    try {
        for (int step = 1; step < kCurveSteps; ++step) {
            x += d1x;
            y += d1y;
            self.current_.push_back({x, y});
            d1x += d2x;
            d1y += d2y;
            d2x += d3x;
            d2y += d3y;
        }
        self.penX_ = p1x;
        self.penY_ = p1y;
        self.appendPen();
    } catch (const std::bad_alloc&) {
        return FT_Err_Out_Of_Memory;
    }
    return 0;
}

// A started contour is kept only with more than 2 delivered points; the copy
// is allocated at its final size and current_ keeps its buffer for the next.
void GlyphPolygons::flushCurrent() {
    if (contourOpen_ == 1 && current_.size() > 2) {
        contours_.emplace_back(current_.begin(), current_.end());
        ++newContourCount_;
    }
}

int GlyphPolygons::addOutline(FT_Outline* outline) {
    static constexpr FT_Outline_Funcs kCallbacks = {&GlyphPolygons::onMoveTo,
                                                    &GlyphPolygons::onLineTo,
                                                    &GlyphPolygons::onConicTo,
                                                    &GlyphPolygons::onCubicTo,
                                                    0,
                                                    0};
    newContourCount_ = 0;
    contourOpen_ = 0;
    if (FT_Outline_Get_Orientation(outline) == FT_ORIENTATION_POSTSCRIPT) {
        FT_Outline_Reverse(outline);
        startContoursOnCurve(*outline);
    }

    // Room for the whole outline up front: a contour of k stored points yields
    // at most 10 k + 1 delivered points (every curve consumes a stored point).
    try {
        contours_.reserve(contours_.size() + static_cast<std::size_t>(std::max(int{outline->n_contours}, 0)));
        std::size_t longest = 0;
        int start = 0;
        for (int c = 0; c < outline->n_contours; ++c) {
            const int end = outline->contours[c];
            longest = std::max(longest, static_cast<std::size_t>(std::max(end - start + 1, 0)));
            start = end + 1;
        }
        current_.reserve(longest * kCurveSteps + 1);
    } catch (const std::bad_alloc&) {
        VX_ERROR();
        return 1;
    }

    if (FT_Outline_Decompose(outline, &kCallbacks, this) != 0) {
        VX_ERROR();
        return 1;
    }
    try {
        flushCurrent();
    } catch (const std::bad_alloc&) {
        VX_ERROR();
        return 1;
    }

    // FreeType ends every contour on its start point: drop that repeat, then
    // reverse, which (after the orientation fix above) leaves the filled area
    // on the left of every contour.
    const auto first = contours_.begin() + firstNewContour_;
    for (auto it = first; it != first + newContourCount_; ++it) {
        it->pop_back();
        std::reverse(it->begin(), it->end());
    }
    firstNewContour_ += newContourCount_;
    return 0;
}

// [SECTION] Placement

GlyphYRange GlyphPolygons::placeGlyph(double horiBearingX, double width, double scale) {
    const double centre = horiBearingX + 0.5 * width;
    std::optional<GlyphYRange> range;
    for (GlyphContour& contour : contours_) {
        for (ContourPoint& p : contour) {
            p.x = (p.x - centre) * scale;
            p.y = p.y * scale;
            widen(range, {p.y});
        }
    }
    return range.value_or(GlyphYRange{});
}

std::size_t GlyphPolygons::pointCount() const {
    std::size_t n = 0;
    for (const GlyphContour& contour : contours_) n += contour.size();
    return n;
}

// [SECTION] Bounds

bool outlineWithinBounds(const FT_Outline& outline) {
    return std::size_t(std::max(int{outline.n_points}, 0)) <= kMaxGlyphPoints &&
           std::size_t(std::max(int{outline.n_contours}, 0)) <= kMaxGlyphContours;
}

bool contoursWithinBounds(const GlyphPolygons& glyph) {
    return glyph.contours().size() <= kMaxGlyphContours && glyph.pointCount() <= kMaxGlyphPoints &&
           countCrossings(glyph.contours(), kMaxGlyphCrossings) <= kMaxGlyphCrossings;
}

namespace {

// One contour edge in sweep coordinates: s along the sweep, t across it.
struct SweepEdge {
    double s0, t0, s1, t1;
    double sMin, sMax, tMin, tMax;
};

// Sign of the turn from a to b to c: > 0 counter-clockwise.
inline double turn(double as, double at, double bs, double bt, double cs, double ct) {
    return (bs - as) * (ct - at) - (bt - at) * (cs - as);
}

inline bool onBothSides(double a, double b) {
    return (a < 0 && b > 0) || (a > 0 && b < 0);
}

bool crossProperly(const SweepEdge& e, const SweepEdge& f) {
    return onBothSides(turn(e.s0, e.t0, e.s1, e.t1, f.s0, f.t0), turn(e.s0, e.t0, e.s1, e.t1, f.s1, f.t1)) &&
           onBothSides(turn(f.s0, f.t0, f.s1, f.t1, e.s0, e.t0), turn(f.s0, f.t0, f.s1, f.t1, e.s1, e.t1));
}

}  // namespace

std::size_t countCrossings(const std::vector<GlyphContour>& contours, std::size_t limit) {
    // Sweeping along the axis in which the edges are shorter keeps the set
    // of edges open at once small for combs of long, thin teeth either way.
    double alongX = 0, alongY = 0;
    std::size_t edgeCount = 0;
    for (const GlyphContour& c : contours) {
        for (std::size_t k = 0; k < c.size(); ++k) {
            const ContourPoint& a = c[k];
            const ContourPoint& b = c[k + 1 < c.size() ? k + 1 : 0];
            alongX += std::fabs(b.x - a.x);
            alongY += std::fabs(b.y - a.y);
        }
        edgeCount += c.size();
    }
    const bool sweepY = alongY < alongX;
    std::vector<SweepEdge> edges;
    edges.reserve(edgeCount);
    for (const GlyphContour& c : contours) {
        for (std::size_t k = 0; k < c.size(); ++k) {
            const ContourPoint& a = c[k];
            const ContourPoint& b = c[k + 1 < c.size() ? k + 1 : 0];
            SweepEdge e = sweepY ? SweepEdge{a.y, a.x, b.y, b.x, 0, 0, 0, 0}
                                 : SweepEdge{a.x, a.y, b.x, b.y, 0, 0, 0, 0};
            e.sMin = std::min(e.s0, e.s1);
            e.sMax = std::max(e.s0, e.s1);
            e.tMin = std::min(e.t0, e.t1);
            e.tMax = std::max(e.t0, e.t1);
            edges.push_back(e);
        }
    }
    std::sort(edges.begin(), edges.end(),
              [](const SweepEdge& a, const SweepEdge& b) { return a.sMin < b.sMin; });

    std::size_t crossings = 0;
    std::vector<const SweepEdge*> open;
    for (const SweepEdge& e : edges) {
        std::size_t kept = 0;
        for (const SweepEdge* o : open) {
            if (o->sMax < e.sMin) continue;  // behind the sweep: closed for good
            open[kept++] = o;
            if (o->tMax < e.tMin || o->tMin > e.tMax) continue;
            if (crossProperly(*o, e) && ++crossings > limit) return crossings;
        }
        open.resize(kept);
        open.push_back(&e);
    }
    return crossings;
}

// [SECTION] Contour geometry

Vec2d edgeNormal(const GlyphContour& contour, int i) {
    const std::size_t n = contour.size();
    if (n == 0) return {0.0, 0.0};
    const ContourPoint& a = contour[wrapIndex(i, n)];
    const ContourPoint& b = contour[wrapIndex(i + 1, n)];
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.0) return {0.0, 0.0};
    return {dy / len, -dx / len};
}

double cornerCosine(const GlyphContour& contour, int i) {
    const std::size_t n = contour.size();
    if (n == 0) return 0.0;
    const ContourPoint& p = contour[wrapIndex(i - 1, n)];
    const ContourPoint& q = contour[wrapIndex(i, n)];
    const ContourPoint& r = contour[wrapIndex(i + 1, n)];
    const double ux = p.x - q.x, uy = p.y - q.y;
    const double vx = r.x - q.x, vy = r.y - q.y;
    const double lengths = std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy);
    if (lengths == 0.0) return 0.0;
    return (ux * vx + uy * vy) / lengths;
}

Vec2d vertexNormal(const GlyphContour& contour, int i) {
    const Vec2d before = edgeNormal(contour, i - 1);
    const Vec2d after = edgeNormal(contour, i);
    const double sx = before.x + after.x;
    const double sy = before.y + after.y;
    const double len = std::sqrt(sx * sx + sy * sy);
    if (len == 0.0) return {0.0, 0.0};
    return {sx / len, sy / len};
}

}  // namespace vx
