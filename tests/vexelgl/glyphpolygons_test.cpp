// glyphpolygons_test.cpp: glyph outlines to contours, placement, contour geometry, glyph loading.
#include "text/glyphpolygons.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "contours.h"

#include FT_OUTLINE_H

#include "zel/logger.h"

namespace {

using vx::ContourPoint;
using vx::GlyphContour;
using vx::GlyphPolygons;

// An outline assembled point by point in 26.6 units, as FreeType would hand
// it over.
class HandOutline {
  public:
    // The tag defaults to on-curve, so a point written {x, y} is a corner and only control points
    // need a third value. Coordinates are 1/64 units: 640 stands for 10 outline units.
    struct Point {
        FT_Pos x, y;
        char tag = FT_CURVE_TAG_ON;
    };
    // Appends one closed contour to the arrays that the whole outline shares and returns the
    // object, so calls can be chained. The start point is not repeated at the end, because
    // FreeType closes each contour itself.
    HandOutline& contour(std::initializer_list<Point> points) {
        for (const Point& p : points) {
            points_.push_back({p.x, p.y});
            tags_.push_back(p.tag);
        }
        // FreeType wants the index of a contour's last point, not its length: a square followed by
        // a triangle gives 3 and 6. The list must hold at least one point, or the end would not
        // advance.
        ends_.push_back(static_cast<short>(points_.size() - 1));
        return *this;
    }
    // The outline borrows the vectors' storage. Call this after the last contour(), since a later
    // one may move the arrays and leave these pointers dangling, and use the result only while
    // this object lives.
    FT_Outline* get() {
        outline_.n_contours = static_cast<short>(ends_.size());
        outline_.n_points = static_cast<short>(points_.size());
        outline_.points = points_.data();
        outline_.tags = tags_.data();
        outline_.contours = ends_.data();
        outline_.flags = 0;
        return &outline_;
    }

  private:
    std::vector<FT_Vector> points_;
    std::vector<char> tags_;
    std::vector<short> ends_;
    // Only a view of the three vectors, which own the memory, so it must not be passed to
    // FT_Outline_Done.
    FT_Outline outline_{};
};

constexpr char kConic = FT_CURVE_TAG_CONIC;
constexpr char kCubic = FT_CURVE_TAG_CUBIC;

using vxtest::signedArea;

std::string fontPath(const char* file) {
    return std::string(VX_TEST_FONT_DIR) + "/" + file;
}

// A FreeType library with one face, set to the text builders' size.
class Face {
  public:
    // A failure in either step leaves the face null instead of throwing. Tests therefore have to
    // check get() before they use it.
    explicit Face(const char* file) {
        if (FT_Init_FreeType(&library_) != 0) return;
        if (FT_New_Face(library_, fontPath(file).c_str(), 0, &face_) != 0) face_ = nullptr;
    }
    // The face goes first: FT_Done_FreeType also destroys the faces still open in the library, so
    // releasing the face afterwards would touch freed memory.
    ~Face() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    // A copy would release the same two FreeType handles a second time.
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    FT_Face get() const { return face_; }

  private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// [SECTION] Outlines from the test fonts

struct ExpectedContour {
    // Counted after curves are split into segments and without a repeated closing point.
    size_t points;
    int orientation;  // +1 counter-clockwise (filled), -1 clockwise (hole)
};
struct GlyphCase {
    char16_t code;
    std::vector<ExpectedContour> contours;
};

class GlyphPolygonsFont : public testing::TestWithParam<const char*> {};

// The TrueType face stores outer contours clockwise and quadratic curves, the
// CFF face counter-clockwise and cubic curves: both must come out the same.
TEST_P(GlyphPolygonsFont, ContoursAreClosedAndWindWithTheFillOnTheLeft) {
    Face face(GetParam());
    ASSERT_NE(face.get(), nullptr) << fontPath(GetParam());
    // The size has to be set before any glyph is loaded, because loading scales the outline to the
    // current size.
    ASSERT_EQ(vx::setGlyphCharSize(face.get()), 0);
    const GlyphCase cases[] = {
        {0x25A0, {{4, +1}}},           // square
        {u'M', {{13, +1}}},            // 13 corners, no curve
        {u'O', {{40, +1}, {40, -1}}},  // ring: 4 curves of 10 segments each, and the hole
        {u'A', {{8, +1}, {3, -1}}},    // outer polygon and triangular hole
    };
    for (const GlyphCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << int(c.code));
        ASSERT_EQ(vx::loadGlyph(face.get(), c.code), 0);
        ASSERT_TRUE(vx::isOutlineGlyph(*face.get()->glyph));
        // Shows that the font's outline is well formed, so a failure in addOutline below can't be
        // put down to the font data.
        ASSERT_EQ(FT_Outline_Check(&face.get()->glyph->outline), 0);
        GlyphPolygons glyph;
        ASSERT_EQ(glyph.addOutline(&face.get()->glyph->outline), 0);
        ASSERT_EQ(glyph.contours().size(), c.contours.size());
        // After a successful call this index stands one past the last contour, where the next
        // outline's contours will begin. The object is fresh, so it equals the number of contours
        // just added: 2 for the ring.
        EXPECT_EQ(glyph.firstNewContour(), int32_t(c.contours.size()));
        for (size_t i = 0; i < c.contours.size(); ++i) {
            const GlyphContour& contour = glyph.contours()[i];
            EXPECT_EQ(contour.size(), c.contours[i].points) << "contour " << i;
            const double area = signedArea(contour);
            // The product is positive only when the signs agree: a hole has negative area, and
            // times -1 that passes. A contour of zero area fails for either orientation.
            EXPECT_GT(area * c.contours[i].orientation, 0.0) << "contour " << i;
            // Contours are closed implicitly by an edge from the last point to the first. Exact
            // comparison is enough, since a repeated start would carry the same coordinates.
            const bool repeated =
                contour.front().x == contour.back().x && contour.front().y == contour.back().y;
            EXPECT_FALSE(repeated) << "contour " << i << " repeats its first point";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GlyphFaces, GlyphPolygonsFont,
                         testing::Values("vx_test_glyf.ttf", "vx_test_cff.otf"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             // The suffix becomes part of the test's name, where GoogleTest takes
                             // no dots as in the file names, and it must differ between the two
                             // faces.
                             return std::string(param.param).find("cff") != std::string::npos ? "Cff"
                                                                                              : "TrueType";
                         });

// [SECTION] Hand-made outlines

TEST(GlyphPolygons, BothOrientationsOfASquareComeOutCounterClockwise) {
    HandOutline clockwise, counterClockwise;
    clockwise.contour({{0, 0}, {0, 640}, {640, 640}, {640, 0}});
    counterClockwise.contour({{0, 0}, {640, 0}, {640, 640}, {0, 640}});
    // Running both directions catches a reversal that is left out as well as one applied
    // regardless of the winding: either would leave one of the two squares with area -100.
    for (HandOutline* outline : {&clockwise, &counterClockwise}) {
        GlyphPolygons glyph;
        ASSERT_EQ(glyph.addOutline(outline->get()), 0);
        ASSERT_EQ(glyph.contours().size(), 1u);
        ASSERT_EQ(glyph.contours()[0].size(), 4u);
        EXPECT_DOUBLE_EQ(signedArea(glyph.contours()[0]), 100.0);  // 10 x 10 outline units
    }
}

// Move, one quadratic segment, closing line: 1 + 10 + 1 delivered points, the
// repeated start dropped, then reversed (the outline is clockwise).
TEST(GlyphPolygons, QuadraticSegmentBecomesTenStraightSegments) {
    // These are the outline's points below divided by 64, for example 704 / 64 = 11 and 2688 / 64
    // = 42.
    const double p0[2] = {1.0, 2.0}, c[2] = {11.0, 42.0}, p1[2] = {31.0, 2.0};  // outline units
    HandOutline outline;
    outline.contour({{64, 128}, {704, 2688, kConic}, {1984, 128}});
    GlyphPolygons glyph;
    ASSERT_EQ(glyph.addOutline(outline.get()), 0);
    ASSERT_EQ(glyph.contours().size(), 1u);
    const GlyphContour& contour = glyph.contours()[0];
    ASSERT_EQ(contour.size(), 11u);
    // Reversal puts the curve's end first and its start last. End points are compared exactly
    // because they are whole numbers that carry no curve arithmetic.
    EXPECT_EQ(contour.front().x, p1[0]);
    EXPECT_EQ(contour.front().y, p1[1]);
    EXPECT_EQ(contour.back().x, p0[0]);
    EXPECT_EQ(contour.back().y, p0[1]);
    for (int k = 1; k <= 9; ++k) {
        // The contour runs backwards along the curve, so point k lies at t = 1 - k / 10. Point 5
        // is at t = 0.5: x = 0.25 * 1 + 0.5 * 11 + 0.25 * 31 = 13.5 and y = 0.5 + 21 + 0.5 = 22.
        const double t = 1.0 - k / 10.0;
        for (int axis = 0; axis < 2; ++axis) {
            const double expected =
                (1 - t) * (1 - t) * p0[axis] + 2 * (1 - t) * t * c[axis] + t * t * p1[axis];
            const double got = axis == 0 ? contour[size_t(k)].x : contour[size_t(k)].y;
            EXPECT_NEAR(got, expected, 1e-12 * 42.0) << "point " << k << " axis " << axis;
        }
    }
}

TEST(GlyphPolygons, CubicPointsLieOnTheBezierCurve) {
    // Large coordinates so that the forward differences accumulate rounding.
    const double p0[2] = {0.0, 0.0}, c1[2] = {50.0, 1600.0}, c2[2] = {1550.0, 1700.0}, p1[2] = {1600.0, 0.0};
    HandOutline outline;
    // Divided by 64 these are the four points above: 3200 becomes 50, 99200 becomes 1550. The
    // contour is clockwise, so its points come out from p1 back to p0.
    outline.contour({{0, 0}, {3200, 102400, kCubic}, {99200, 108800, kCubic}, {102400, 0}});
    GlyphPolygons glyph;
    ASSERT_EQ(glyph.addOutline(outline.get()), 0);
    ASSERT_EQ(glyph.contours().size(), 1u);
    const GlyphContour& contour = glyph.contours()[0];
    ASSERT_EQ(contour.size(), 11u);
    EXPECT_EQ(contour.front().x, p1[0]);
    EXPECT_EQ(contour.back().x, p0[0]);
    for (int k = 1; k <= 9; ++k) {
        // As in the quadratic test, t falls as k grows. Point 5 has s = t = 0.5, which gives x =
        // 18.75 + 581.25 + 200 = 800 and y = 600 + 637.5 = 1237.5.
        const double t = 1.0 - k / 10.0, s = 1.0 - t;
        for (int axis = 0; axis < 2; ++axis) {
            const double expected = s * s * s * p0[axis] + 3 * s * s * t * c1[axis] +
                                    3 * s * t * t * c2[axis] + t * t * t * p1[axis];
            const double got = axis == 0 ? contour[size_t(k)].x : contour[size_t(k)].y;
            // The first term allows rounding in proportion to the coordinate, and the second keeps
            // the tolerance above zero should the expected value be tiny.
            EXPECT_NEAR(got, expected, 1e-12 * std::abs(expected) + 1e-12)
                << "point " << k << " axis " << axis;
        }
    }
}

TEST(GlyphPolygons, OneAndTwoPointContours) {
    HandOutline outline;
    outline
        .contour({{320, 320}})                              // dropped
        .contour({{0, 0}, {640, 0}})                        // kept, 2 points
        .contour({{0, 0}, {0, 640}, {640, 640}, {640, 0}})  // square
        .contour({{1280, 1280}});                           // dropped
    GlyphPolygons glyph;
    ASSERT_EQ(glyph.addOutline(outline.get()), 0);
    ASSERT_EQ(glyph.contours().size(), 2u);
    // Dropped contours leave no gap: the two-point contour, second in the outline, is at index 0
    // and the square at index 1.
    EXPECT_EQ(glyph.contours()[0].size(), 2u);
    EXPECT_EQ(glyph.contours()[1].size(), 4u);
    // Counts the contours kept, not the four that the outline delivered.
    EXPECT_EQ(glyph.newContourCount(), 2);
    EXPECT_EQ(glyph.firstNewContour(), 2);
}

// A second outline's closing-point removal and reversal touch only its own
// contours.
TEST(GlyphPolygons, RepeatedAddOutlineLeavesEarlierContoursAlone) {
    GlyphPolygons glyph;
    HandOutline first, second;
    first.contour({{0, 0}, {0, 640}, {640, 640}, {640, 0}});
    // Both contours are clockwise like the first outline's, so this call has two reversals to do
    // while an already reversed contour sits in front of them.
    second.contour({{1280, 0}, {1280, 320}, {1600, 320}, {1600, 0}})
        .contour({{0, 1280}, {0, 1600}, {320, 1280}});
    ASSERT_EQ(glyph.addOutline(first.get()), 0);
    // A copy, not a reference: adding the second outline may move the stored contours, and the
    // comparison needs the old values anyway.
    const GlyphContour before = glyph.contours()[0];
    ASSERT_EQ(glyph.addOutline(second.get()), 0);
    EXPECT_EQ(glyph.firstNewContour(), 3);
    EXPECT_EQ(glyph.newContourCount(), 2);
    ASSERT_EQ(glyph.contours().size(), 3u);
    ASSERT_EQ(glyph.contours()[0].size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(glyph.contours()[0][i].x, before[i].x);
        EXPECT_EQ(glyph.contours()[0][i].y, before[i].y);
    }
    EXPECT_EQ(glyph.contours()[1].size(), 4u);
    EXPECT_EQ(glyph.contours()[2].size(), 3u);
    // A second reversal of the first contour would show here as a negative area.
    for (const GlyphContour& c : glyph.contours()) EXPECT_GT(signedArea(c), 0.0);
}

TEST(GlyphPolygons, DecompositionErrorIsLoggedAndKeepsFinishedContours) {
    // The second contour has a lone cubic control point, which FreeType refuses.
    HandOutline outline;
    // A cubic segment needs two control points in a row. The square comes first so that one
    // contour is already finished when decomposition fails.
    outline.contour({{0, 0}, {0, 640}, {640, 640}, {640, 0}})
        .contour({{1280, 0}, {1600, 640, kCubic}, {1920, 0}});
    // Empties the log so that the single record expected below can only come from this call.
    loggerClear();
    GlyphPolygons glyph;
    EXPECT_EQ(glyph.addOutline(outline.get()), 1);
    EXPECT_EQ(glyph.contours().size(), 1u);
    // On failure the index stays where it was, although the square is kept; a successful call
    // would have moved it to 1.
    EXPECT_EQ(glyph.firstNewContour(), 0);
    ASSERT_EQ(loggerRecordCount(), 1);
    LoggerRecord record;
    ASSERT_EQ(loggerRecordAt(0, &record), 0);
    EXPECT_EQ(record.level, 4);
    EXPECT_STREQ(record.source, "src\\glyphpolygons");
    EXPECT_EQ(record.module, 0x3780000u);
    loggerClear();
}

// [SECTION] Placement

TEST(GlyphPolygons, PlaceGlyphCentresOnTheMetricBoxAndScales) {
    struct Case {
        // The x centre is bearingX + width / 2, taken from these metrics and not from the points.
        // In the first case it is 2 + 5 = 7, so x from 2 to 12 becomes -5 to 5. In the second it
        // is 5, and (2 - 5) * 0.5 = -1.5. Y is only scaled, never centred: -1 to 9 becomes -0.5 to
        // 4.5.
        double bearingX, width, scale;
        double minX, maxX, minY, maxY;
    };
    // Square from (2, -1) to (12, 9) in outline units.
    const Case cases[] = {
        {2.0, 10.0, 1.0, -5.0, 5.0, -1.0, 9.0},
        {0.0, 10.0, 0.5, -1.5, 3.5, -0.5, 4.5},  // centre 5
        {2.0, 10.0, 0.0, 0.0, 0.0, 0.0, 0.0},    // everything collapses
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " bearing " << c.bearingX);
        HandOutline outline;
        outline.contour({{128, -64}, {128, 576}, {768, 576}, {768, -64}});
        GlyphPolygons glyph;
        ASSERT_EQ(glyph.addOutline(outline.get()), 0);
        const vx::GlyphYRange range = glyph.placeGlyph(c.bearingX, c.width, c.scale);
        // Exact comparison works because the inputs and results here are all exactly representable
        // in binary.
        EXPECT_EQ(range.min[0], c.minY);
        EXPECT_EQ(range.max[0], c.maxY);
        double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
        for (const ContourPoint& p : glyph.contours()[0]) {
            minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
        }
        EXPECT_EQ(minX, c.minX);
        EXPECT_EQ(maxX, c.maxX);
        EXPECT_EQ(minY, c.minY);
        EXPECT_EQ(maxY, c.maxY);
    }
}

// With no points to measure, the range must come back as zeros, not as the starting values of a
// minimum and maximum search.
TEST(GlyphPolygons, PlaceGlyphWithoutContoursReportsZeroRange) {
    GlyphPolygons glyph;
    const vx::GlyphYRange range = glyph.placeGlyph(3.0, 4.0, 2.0);
    EXPECT_EQ(range.min[0], 0.0);
    EXPECT_EQ(range.max[0], 0.0);
}

// [SECTION] Contour geometry

TEST(GlyphGeometry, EdgeNormalCornerCosineVertexNormal) {
    // Each component of a unit vector along a diagonal. At square corner 0 the adjoining normals
    // (-1, 0) and (0, -1) add up to (-1, -1), which normalises to (-r, -r).
    const double r = std::sqrt(0.5);
    struct Case {
        const char* what;
        GlyphContour contour;
        int i;
        // Unit normal of the edge from point i to point i + 1, on its right: direction (1, 0)
        // gives (0, -1). On a counter-clockwise contour that points out of the fill. Indices wrap
        // both ways, so -6 on four points means 2.
        vx::Vec2d edge;
        // Cosine between the directions from the corner to its two neighbours: -1 where the line
        // runs straight on, 0 at a right angle, 1 where it doubles back. A zero-length edge gives
        // 0.
        double cosine;
        // Normalised sum of the normals of the two edges that meet at the point. Opposite normals
        // cancel to zero at the hairpin, and beside a zero-length edge the other edge's normal is
        // left alone.
        vx::Vec2d vertex;
    };
    const GlyphContour square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const Case cases[] = {
        {"square corner 0", square, 0, {0, -1}, 0.0, {-r, -r}},
        {"square corner -1 wraps to 3", square, -1, {-1, 0}, 0.0, {-r, r}},
        {"square corner 4 wraps to 0", square, 4, {0, -1}, 0.0, {-r, -r}},
        {"square corner -6 wraps to 2", square, -6, {0, 1}, 0.0, {r, r}},
        {"straight continuation", {{0, 0}, {2, 0}, {4, 0}, {2, 3}}, 1, {0, -1}, -1.0, {0, -1}},
        {"hairpin", {{0, 0}, {4, 0}, {1, 0}}, 1, {0, 1}, 1.0, {0, 0}},
        {"zero-length edge", {{0, 0}, {0, 0}, {1, 0}, {0, 1}}, 0, {0, 0}, 0.0, {-1, 0}},
        {"zero-length edge behind", {{0, 0}, {0, 0}, {1, 0}, {0, 1}}, 1, {0, -1}, 0.0, {0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const GlyphContour copy = c.contour;
        const vx::Vec2d e = vx::edgeNormal(c.contour, c.i);
        EXPECT_NEAR(e.x, c.edge.x, 1e-15);
        EXPECT_NEAR(e.y, c.edge.y, 1e-15);
        EXPECT_NEAR(vx::cornerCosine(c.contour, c.i), c.cosine, 1e-15);
        const vx::Vec2d v = vx::vertexNormal(c.contour, c.i);
        EXPECT_NEAR(v.x, c.vertex.x, 1e-15);
        EXPECT_NEAR(v.y, c.vertex.y, 1e-15);
        ASSERT_EQ(c.contour.size(), copy.size());
        for (size_t k = 0; k < copy.size(); ++k)
            EXPECT_TRUE(c.contour[k].x == copy[k].x && c.contour[k].y == copy[k].y);
    }
}

// Every edge has length zero here, so normalising without a check would divide zero by zero. The
// exact comparisons also reject the NaN that would result.
TEST(GlyphGeometry, ZeroLengthGivesExactZeros) {
    const GlyphContour dot = {{3, 3}, {3, 3}, {3, 3}};
    const vx::Vec2d e = vx::edgeNormal(dot, 0);
    EXPECT_EQ(e.x, 0.0);
    EXPECT_EQ(e.y, 0.0);
    EXPECT_EQ(vx::cornerCosine(dot, 1), 0.0);
    const vx::Vec2d v = vx::vertexNormal(dot, 2);
    EXPECT_EQ(v.x, 0.0);
    EXPECT_EQ(v.y, 0.0);
}

// [SECTION] Glyph loading conventions

TEST(GlyphSource, OutlineFacesLoadOutlinesAtTheNominalSize) {
    for (const char* file : {"vx_test_glyf.ttf", "vx_test_cff.otf"}) {
        SCOPED_TRACE(file);
        Face face(file);
        ASSERT_NE(face.get(), nullptr);
        ASSERT_EQ(vx::setGlyphCharSize(face.get()), 0);
        ASSERT_EQ(vx::loadGlyph(face.get(), vx::kReferenceGlyphCode), 0);
        // A face has a single glyph slot, which the next load overwrites. All checks through this
        // reference therefore come before the space is loaded.
        const FT_GlyphSlotRec& slot = *face.get()->glyph;
        EXPECT_TRUE(vx::isOutlineGlyph(slot));
        EXPECT_TRUE(vx::hasShape(slot.outline));
        // 700 of 1000 units at 100 pt, 300 dpi: 291.67 pixels, give or take hinting.
        EXPECT_NEAR(vx::glyphMetrics(slot).height, 700.0 * 6400 / 64 * 300 / 72 / 1000, 1.0);

        // A space is in outline format but has no contours, which is why format and shape are
        // separate questions. Its advance still has to move the pen.
        ASSERT_EQ(vx::loadGlyph(face.get(), u' '), 0);
        EXPECT_TRUE(vx::isOutlineGlyph(*face.get()->glyph));
        EXPECT_FALSE(vx::hasShape(face.get()->glyph->outline));
        EXPECT_GT(vx::glyphMetrics(*face.get()->glyph).horiAdvance, 0.0);

        // Not in the face: glyph 0, which has an outline here.
        ASSERT_EQ(vx::loadGlyph(face.get(), char16_t(0x1234)), 0);
        // A successful load doesn't prove that the face has the character; the glyph index of 0 is
        // what tells.
        EXPECT_EQ(face.get()->glyph->glyph_index, 0u);
        EXPECT_TRUE(vx::hasShape(face.get()->glyph->outline));
    }
}

// Bitmap-only faces never give the text an outline: the sfnt strike refuses
// the nominal size, the BDF face accepts it but loads bitmaps.
TEST(GlyphSource, BitmapFacesGiveNoOutline) {
    {
        Face face("vx_test_bitmap.ttf");
        ASSERT_NE(face.get(), nullptr);
        EXPECT_NE(vx::setGlyphCharSize(face.get()), 0);
    }
    {
        Face face("vx_test_bitmap.bdf");
        ASSERT_NE(face.get(), nullptr);
        ASSERT_EQ(vx::setGlyphCharSize(face.get()), 0);
        const FT_Error error = vx::loadGlyph(face.get(), vx::kReferenceGlyphCode);
        // Either a failed load or a glyph in another format will do, since both leave the text
        // without an outline. The glyph slot is looked at only when the load succeeded.
        EXPECT_TRUE(error != 0 || !vx::isOutlineGlyph(*face.get()->glyph));
    }
}

}  // namespace
