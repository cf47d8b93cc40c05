// glyphpolygons.h: FreeType glyph outlines to closed 2D polygons (no GL).
//
// A GlyphPolygons collector turns one glyph's outline into contours of
// double-precision points: curves become ten straight segments each, every
// contour winds with the filled area on its left (outer contours
// counter-clockwise, holes clockwise, y up) and the closing point is not
// repeated. placeGlyph then moves the contours into model units, centred on
// the glyph's metric box. edgeNormal, cornerCosine and vertexNormal give the
// contour geometry the side walls of extruded text are shaded with.
//
// The glyph source conventions below are shared by every text builder: set
// the face to the nominal size, load glyphs with kGlyphLoadFlags, take the
// capital M as the reference height, and decompose only outline glyphs that
// have a shape and pass FT_Outline_Check.
//
// A glyph from someone else's font costs work in proportion to its points
// and contours and, in the tesselator, to the crossings of its contours:
// the bounds below say which glyphs are built at all (a glyph past them is
// taken as one the face lacks, glyphcache.h).
//
// Lifetime: one fresh collector per glyph: addOutline, placeGlyph, read the
// contours, destroy. Nothing here is shared; everything runs on the caller's
// thread.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene/bounds.h"
#include "vexelgl.h"

namespace vx {

// [SECTION] Glyph source conventions

// FT_Set_Char_Size(face, 6400, 6400, 300, 300): 100 pt (26.6) at 300 dpi.
constexpr FT_F26Dot6 kGlyphCharSize = 6400;
constexpr FT_UInt kGlyphResolution = 300;
// Embedded bitmaps are never used; hinting stays at FreeType's default.
constexpr FT_Int32 kGlyphLoadFlags = FT_LOAD_NO_BITMAP;
// The capital M: its metrics.height (in outline units) is the text height.
constexpr char16_t kReferenceGlyphCode = 77;
// Outline units: FreeType's 26.6 values as doubles, i.e. divided by 64.
constexpr double kOutlineUnit = 1.0 / 64.0;

inline double toOutlineUnits(FT_Pos value) {
    return static_cast<double>(value) * kOutlineUnit;
}

// Sets the nominal character size; returns FreeType's error code.
FT_Error setGlyphCharSize(FT_Face face);

// Loads the glyph of one 16-bit text character (zero-extended, no surrogate
// handling) into face->glyph; an unmapped character loads glyph index 0.
// Returns FreeType's error code.
FT_Error loadGlyph(FT_Face face, char16_t code);

// True when the loaded glyph is an outline (the only kind the text uses).
inline bool isOutlineGlyph(const FT_GlyphSlotRec& slot) {
    return slot.format == FT_GLYPH_FORMAT_OUTLINE;
}

// False for an outline without contours or points (a space): such a glyph is
// not decomposed and only moves the pen.
inline bool hasShape(const FT_Outline& outline) {
    return outline.n_contours >= 1 && outline.n_points >= 1;
}

// The slot's metrics that the text layout uses, in outline units.
struct GlyphMetrics {
    double width = 0;
    double height = 0;
    double horiBearingX = 0;
    double horiAdvance = 0;
};
GlyphMetrics glyphMetrics(const FT_GlyphSlotRec& slot);

// [SECTION] Contours

struct ContourPoint {
    double x, y;
};
// One closed polygon; the edge from the last point back to the first is
// implicit. Contours kept by a collector have at least 2 points.
using GlyphContour = std::vector<ContourPoint>;

struct Vec2d {
    double x, y;
};

// The y extent of a placed glyph (its one axis is y).
using GlyphYRange = Bounds<double, 1>;

class GlyphPolygons {
  public:
    // Appends the outline's contours. An outline in PostScript orientation is
    // reversed in place first (the caller reloads the slot for every glyph);
    // a reversed contour that would start on a cubic control point is turned
    // to start on its original start point, so that FreeType accepts it.
    // Contours of fewer than 3 delivered points (closing point included) are
    // dropped silently.
    // Returns 0, or 1 when FreeType's decomposition fails (logged); contours
    // completed before the failure stay, firstNewContour does not advance.
    int addOutline(FT_Outline* outline);

    // Moves every point of every contour into model units around the centre
    // of the metric box: x <- (x - (horiBearingX + width / 2)) * scale,
    // y <- y * scale. Returns the placed y range ({0, 0} without contours).
    GlyphYRange placeGlyph(double horiBearingX, double width, double scale);

    const std::vector<GlyphContour>& contours() const { return contours_; }
    // Index of the first contour of the latest addOutline, and how many it added.
    int32_t firstNewContour() const { return firstNewContour_; }
    int32_t newContourCount() const { return newContourCount_; }
    // Points over all contours.
    std::size_t pointCount() const;

  private:
    static int onMoveTo(const FT_Vector* to, void* user);
    static int onLineTo(const FT_Vector* to, void* user);
    static int onConicTo(const FT_Vector* control, const FT_Vector* to, void* user);
    static int onCubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to,
                         void* user);
    void flushCurrent();
    void appendPen() { current_.push_back({penX_, penY_}); }

    std::vector<GlyphContour> contours_;
    int32_t firstNewContour_ = 0;
    int32_t newContourCount_ = 0;
    GlyphContour current_;
    int32_t contourOpen_ = 0;
    double penX_ = 0;
    double penY_ = 0;
};

// [SECTION] Bounds on a glyph's work
//
// The tesselator's sweep costs more than the points alone: every crossing of
// two contour edges is one combine call and a new vertex, and its edge lists
// grow with them (a 1000-point star crossing itself half a million times
// takes many seconds and hundreds of megabytes). The bounds lie well above
// what the fonts of a system hold (at most about 11500 flattened points,
// 120 contours and 330 crossings in one glyph).

// Points, as the font stores them and after flattening (every curve gives
// ten), and contours, in either form.
constexpr std::size_t kMaxGlyphPoints = VX3D_MAX_GLYPH_POINTS;
constexpr std::size_t kMaxGlyphContours = VX3D_MAX_GLYPH_CONTOURS;
// Pairs of contour edges that cross, each a combine call of the tesselator.
constexpr std::size_t kMaxGlyphCrossings = VX3D_MAX_GLYPH_CROSSINGS;

// False when the stored outline has more points or contours than the
// bounds: such a glyph is not decomposed at all.
bool outlineWithinBounds(const FT_Outline& outline);

// False when the collector's contours are past any of the three bounds.
bool contoursWithinBounds(const GlyphPolygons& glyph);

// The pairs of contour edges that cross properly (each edge's ends on
// either side of the other; edges that only touch or overlap along a line
// do not count), counting stops at limit + 1. A sweep along the axis in
// which the edges are shorter in total, testing edges whose boxes overlap.
std::size_t countCrossings(const std::vector<GlyphContour>& contours, std::size_t limit);

// [SECTION] Contour geometry
// Each helper wraps i cyclically (-1 is the last point, n the first) and
// never modifies the contour; an empty contour gives zeros.

// Unit normal of the edge from point i to point i + 1: (dy, -dx) / length,
// pointing away from the filled area; (0, 0) for a zero-length edge.
Vec2d edgeNormal(const GlyphContour& contour, int i);

// Cosine of the angle at point i between the edges to its two neighbours:
// -1 for a straight continuation, +1 for a hairpin, 0.0 when either edge has
// zero length. Not clamped: rounding may leave it a hair outside [-1, 1].
double cornerCosine(const GlyphContour& contour, int i);

// The normalised sum of the edge normals before and after point i; (0, 0)
// when they cancel.
Vec2d vertexNormal(const GlyphContour& contour, int i);

}  // namespace vx
