// polygontesselator_test.cpp: caps, walls, numbering and texture coordinates of extruded glyphs.
#include "text/polygontesselator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "contours.h"
#include "vec3d.h"

namespace {

using vx::ContourPoint;
using vx::GlyphContour;
using vx::GlyphPolygons;
using vx::PolygonTesselator;
using vx::TessVertex;

using Polygon = std::vector<ContourPoint>;

// Collects polygons (outline units, all corners on the curve) through a
// hand-made FreeType outline, the way a glyph reaches the tesselator.
GlyphPolygons polygons(const std::vector<Polygon>& shapes) {
    // FT_Outline only borrows these three arrays, so they are filled completely before data() is
    // taken below and have to stay alive until addOutline has returned. Growing a vector after
    // that point could move its storage and leave the outline pointing at freed memory.
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    for (const Polygon& shape : shapes) {
        for (const ContourPoint& p : shape) {
            // Coordinates go in as 26.6 fixed point: 1 becomes 64, and anything that is no
            // multiple of 1/64 is rounded to the nearest one. Integer corners survive exactly,
            // while the points of regular() shift slightly, so the tests compare positions with
            // the glyph's contours and not with the shape passed in.
            points.push_back({std::lround(p.x * 64), std::lround(p.y * 64)});
            tags.push_back(FT_CURVE_TAG_ON);
        }
        // FreeType wants the index of each contour's last point, not a count or an end one past
        // it: two squares give 3 and 7. A shape without points would repeat the previous end, so
        // each shape needs corners.
        ends.push_back(static_cast<short>(points.size() - 1));
    }
    FT_Outline outline{};
    outline.n_contours = static_cast<short>(ends.size());
    outline.n_points = static_cast<short>(points.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = ends.data();
    GlyphPolygons glyph;
    // The function returns a value, so a fatal ASSERT_EQ would not compile here. A failure is
    // recorded and the glyph is returned as it stands.
    EXPECT_EQ(glyph.addOutline(&outline), 0);
    return glyph;
}

// The corners run counter-clockwise from (cx + radius, cy), which makes the signed area positive.
// Each interior angle is 180 - 360 / n degrees: 171 for n = 40, which gives smooth corners, and
// about 128.6 for n = 7, which gives sharp ones.
Polygon regular(int n, double radius, double cx = 0, double cy = 0) {
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        p.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return p;
}

const Polygon kUnitSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// Every corner exactly 135 degrees.
const Polygon kOctagon = {{1, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 3}, {1, 3}, {0, 2}, {0, 1}};

// A glyph of a test font, placed as the text builders place it (size 1).
GlyphPolygons fontGlyph(const char* file, char16_t code) {
    // Failures are recorded without ending the test, and the glyph is returned even if nothing was
    // added to it. A caller that needs contours has to check for them itself.
    GlyphPolygons glyph;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    const std::string path = std::string(VX_TEST_FONT_DIR) + "/" + file;
    if (FT_Init_FreeType(&library) != 0) {
        ADD_FAILURE() << "FreeType";
        return glyph;
    }
    if (FT_New_Face(library, path.c_str(), 0, &face) == 0) {
        EXPECT_EQ(vx::setGlyphCharSize(face), 0);
        EXPECT_EQ(vx::loadGlyph(face, vx::kReferenceGlyphCode), 0);
        // The scale makes the reference glyph exactly 1 high. It has to be worked out before the
        // next load, because a face has one glyph slot and loading the wanted character replaces
        // the reference glyph's metrics in it.
        const double scale = 1.0 / vx::glyphMetrics(*face->glyph).height;
        EXPECT_EQ(vx::loadGlyph(face, code), 0);
        EXPECT_EQ(glyph.addOutline(&face->glyph->outline), 0);
        const vx::GlyphMetrics m = vx::glyphMetrics(*face->glyph);
        glyph.placeGlyph(m.horiBearingX, m.width, scale);
        // The slot belongs to the face and the face to the library, so everything needed from the
        // outline and metrics is read above, and the two are released in this order.
        FT_Done_Face(face);
    } else {
        ADD_FAILURE() << "cannot open " << path;
    }
    FT_Done_FreeType(library);
    return glyph;
}

using Vec3 = vxtest::Vec3d;
using vxtest::cross;
using vxtest::sub;
Vec3 pos(const TessVertex& v) {
    return {v.x, v.y, v.z};
}

// tri is the position of the triangle's first entry in indices, not the triangle's number, so
// callers step by 3. The result is not normalised: its length is twice the triangle's area, and it
// points to the side from which the corners run counter-clockwise.
Vec3 faceNormal(const PolygonTesselator& t, const std::vector<int32_t>& indices, size_t tri) {
    const TessVertex& a = t.vertices[size_t(indices[tri])];
    const TessVertex& b = t.vertices[size_t(indices[tri + 1])];
    const TessVertex& c = t.vertices[size_t(indices[tri + 2])];
    return cross(sub(pos(b), pos(a)), sub(pos(c), pos(a)));
}

using vxtest::signedArea;

// Odd crossing rule over all contours.
bool filled(const GlyphPolygons& glyph, double x, double y) {
    // A ray runs from the point towards +x and each edge it crosses flips the answer. Comparing
    // both ends with > y counts a shared corner once and skips horizontal edges, so the division
    // never meets a zero height. For (0.5, 0.5) in the unit square only the edge at x = 1 lies to
    // the right: one flip, inside.
    bool inside = false;
    for (const GlyphContour& c : glyph.contours()) {
        for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
            if ((c[i].y > y) != (c[j].y > y) &&
                x < (c[j].x - c[i].x) * (y - c[i].y) / (c[j].y - c[i].y) + c[i].x)
                inside = !inside;
        }
    }
    return inside;
}

// Without crossings this is the number of vertices one cap needs. Vertices that GLU adds come on
// top, so it can be smaller than capVertexCount.
size_t pointCount(const GlyphPolygons& glyph) {
    size_t n = 0;
    for (const GlyphContour& c : glyph.contours()) n += c.size();
    return n;
}

// N, the number of front-cap vertices: the first vertex behind z = 0.
size_t capVertexCount(const PolygonTesselator& t) {
    // Counting stops at the first vertex that is not in front, so it relies on the front cap being
    // stored first with the back cap right after it, and on a depth above 0. Wall vertices with z
    // > 0 come later and are not reached.
    size_t n = 0;
    while (n < t.vertices.size() && t.vertices[n].z > 0) ++n;
    return n;
}

// [SECTION] Properties every solid has

struct SolidCase {
    // The name also becomes the last part of the test's name, so it may hold only letters and
    // digits and must differ from the other cases.
    const char* name;
    // Kept as a function so that the glyph is built while its test runs; a font that cannot be
    // opened is then reported by that test.
    std::function<GlyphPolygons()> glyph;
    double frontArea;  // NaN: the contours' signed areas add up to it
    bool simple;       // no crossings, overlaps or slits: every wall borders filled and empty area
    // Relative to the expected area: 1e-6 on the figure eight's 250 / 3 allows a difference of
    // about 8.3e-5.
    double areaTolerance = 1e-12;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay in the same
// one as SolidCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SolidCase& c, std::ostream* os) {
    *os << c.name;
}

class PolygonTesselatorSolid : public testing::TestWithParam<SolidCase> {};

// The vertex list is checked as three consecutive ranges: front cap [0, capN), back cap [capN, 2 *
// capN), then walls. Sizes are asserted before anything is indexed, since the later loops read
// through these ranges without further checks.
TEST_P(PolygonTesselatorSolid, IsClosedNumberedAndFacesOutwards) {
    const SolidCase& c = GetParam();
    const GlyphPolygons glyph = c.glyph();
    ASSERT_FALSE(glyph.contours().empty());
    const double depth = 0.25;
    PolygonTesselator t;
    // The first 0 selects texture coordinates per glyph, in which the five text values that follow
    // play no part. The last argument is the depth, split evenly around z = 0, so the caps lie at
    // +0.125 and -0.125.
    ASSERT_EQ(t.extrude(glyph, 0, 0, 0, 0, 0, 0, depth), 0);

    const size_t n = pointCount(glyph);
    const size_t capN = capVertexCount(t);
    ASSERT_GE(capN, n);
    // Two caps of capN vertices, plus at least one front and back pair of wall vertices per
    // contour point. Sharp corners take a second pair, hence a lower bound and not an equality.
    ASSERT_GE(t.vertices.size(), 2 * capN + 2 * n);

    // Front vertices follow the contours, back vertices are their twins.
    size_t i = 0;
    // i runs on from contour to contour, because the caps number the points of all contours in one
    // sequence. Vertices added at crossings may only follow after the first n.
    for (const GlyphContour& contour : glyph.contours()) {
        for (const ContourPoint& p : contour) {
            EXPECT_EQ(t.vertices[i].x, p.x);
            EXPECT_EQ(t.vertices[i].y, p.y);
            ++i;
        }
    }
    for (i = 0; i < capN; ++i) {
        const TessVertex& f = t.vertices[i];
        const TessVertex& b = t.vertices[capN + i];
        // GLU weighs the corners of a crossing in single precision.
        if (i < n)
            EXPECT_EQ(f.z, depth * 0.5);
        else
            EXPECT_NEAR(f.z, depth * 0.5, 1e-7 * depth);
        EXPECT_TRUE(f.nx == 0 && f.ny == 0 && f.nz == 1) << "front " << i;
        EXPECT_TRUE(b.x == f.x && b.y == f.y && b.u == f.u && b.v == f.v) << "twin " << i;
        EXPECT_EQ(b.z, -depth * 0.5);
        EXPECT_TRUE(b.nx == 0 && b.ny == 0 && b.nz == -1) << "back " << i;
    }

    // Caps: front triangles wind counter-clockwise seen from +z, back ones
    // seen from -z; none is flat in x or in y; together they cover the fill.
    // Where contours cross or touch, zero-area slivers may remain.
    ASSERT_EQ(t.capIndices.size() % 6, 0u);
    size_t front = 0, back = 0;
    double frontArea = 0, backArea = 0;
    for (size_t tri = 0; tri < t.capIndices.size(); tri += 3) {
        const int32_t a = t.capIndices[tri], b = t.capIndices[tri + 1], d = t.capIndices[tri + 2];
        ASSERT_TRUE(a >= 0 && b >= 0 && d >= 0);
        ASSERT_TRUE(size_t(a) < 2 * capN && size_t(b) < 2 * capN && size_t(d) < 2 * capN);
        const TessVertex &va = t.vertices[size_t(a)], &vb = t.vertices[size_t(b)],
                         &vd = t.vertices[size_t(d)];
        EXPECT_FALSE(va.x == vb.x && va.x == vd.x) << "flat in x: " << tri / 3;
        EXPECT_FALSE(va.y == vb.y && va.y == vd.y) << "flat in y: " << tri / 3;
        // This z is twice the triangle's signed area as seen from +z. Turning its sign for the
        // back cap makes a correctly wound triangle positive on either side, and half of it is the
        // area summed below.
        const double z = faceNormal(t, t.capIndices, tri).z;
        // One corner decides which cap the triangle belongs to, and the other two must agree; a
        // triangle that joined both caps would cut through the solid.
        const bool isFront = size_t(a) < capN;
        ASSERT_EQ(isFront, size_t(b) < capN);
        ASSERT_EQ(isFront, size_t(d) < capN);
        const double facing = isFront ? z : -z;
        if (c.simple)
            EXPECT_GT(facing, 0.0) << "triangle " << tri / 3;
        else
            EXPECT_GE(facing, 0.0) << "triangle " << tri / 3;
        (isFront ? frontArea : backArea) += 0.5 * facing;
        ++(isFront ? front : back);
    }
    EXPECT_EQ(front, back);
    double expectedArea = c.frontArea;
    // NaN compares unequal even to itself, so it can only be recognised with isnan. The contours'
    // areas are signed, so a hole that runs the other way round is subtracted. The sum has to be
    // positive, as the tolerance below is scaled by it.
    if (std::isnan(expectedArea)) {
        expectedArea = 0;
        for (const GlyphContour& contour : glyph.contours()) expectedArea += signedArea(contour);
    }
    EXPECT_NEAR(frontArea, expectedArea, c.areaTolerance * expectedArea);
    EXPECT_NEAR(backArea, expectedArea, c.areaTolerance * expectedArea);

    // Walls: two triangles per contour point, made of wall vertices only,
    // winding with their normals and away from the filled area.
    ASSERT_EQ(t.sideIndices.size(), 6 * n);
    for (int32_t index : t.sideIndices) {
        ASSERT_GE(size_t(index), 2 * capN);
        ASSERT_LT(size_t(index), t.vertices.size());
        EXPECT_EQ(t.vertices[size_t(index)].nz, 0.0);
    }
    for (size_t tri = 0; tri < t.sideIndices.size(); tri += 3) {
        const Vec3 f = faceNormal(t, t.sideIndices, tri);
        const double len = std::hypot(f.x, f.y);
        // Skipping these also keeps the divisions by len below away from zero.
        if (len == 0) continue;  // zero-length edge
        EXPECT_NEAR(f.z, 0.0, 1e-12);
        for (int k = 0; k < 3; ++k) {
            const TessVertex& v = t.vertices[size_t(t.sideIndices[tri + size_t(k)])];
            // A positive dot product means the corner's normal is within 90 degrees of the face's.
            // Smooth corners share an averaged normal, so equality cannot be asked for.
            EXPECT_GT(v.nx * f.x + v.ny * f.y, 0.0) << "wall triangle " << tri / 3 << " corner " << k;
        }
        if (!c.simple) continue;
        // Seen from the front a wall triangle collapses onto its contour edge, so its centroid
        // lies on that edge. One step of eps along the face normal must then be empty and one step
        // back filled: for the unit square's bottom edge, y = -1e-5 and y = +1e-5.
        double cx = 0, cy = 0;
        for (int k = 0; k < 3; ++k) {
            cx += t.vertices[size_t(t.sideIndices[tri + size_t(k)])].x / 3;
            cy += t.vertices[size_t(t.sideIndices[tri + size_t(k)])].y / 3;
        }
        const double eps = 1e-5;
        EXPECT_FALSE(filled(glyph, cx + eps * f.x / len, cy + eps * f.y / len))
            << "wall triangle " << tri / 3;
        EXPECT_TRUE(filled(glyph, cx - eps * f.x / len, cy - eps * f.y / len)) << "wall triangle " << tri / 3;
    }
}

const double kFromContours = std::nan("");

// Areas are written out where the signed sum would differ from the fill. The overlapping squares
// sum to 8, but their shared unit square is open, leaving 4 + 4 - 2 = 6. The figure eight's lobes
// turn opposite ways and sum to 50, while both are filled. The octagon is a 3 by 3 square less
// four corners of 0.5.
INSTANTIATE_TEST_SUITE_P(
    PolygonShapes, PolygonTesselatorSolid,
    testing::Values(
        SolidCase{"Square", [] { return polygons({kUnitSquare}); }, 1.0, true},
        SolidCase{"Octagon", [] { return polygons({kOctagon}); }, 7.0, true},
        SolidCase{"Circle", [] { return polygons({regular(40, 50)}); }, kFromContours, true},
        SolidCase{"GlyfSquare", [] { return fontGlyph("vx_test_glyf.ttf", 0x25A0); }, kFromContours, true},
        SolidCase{"GlyfM", [] { return fontGlyph("vx_test_glyf.ttf", u'M'); }, kFromContours, true},
        SolidCase{"GlyfO", [] { return fontGlyph("vx_test_glyf.ttf", u'O'); }, kFromContours, true},
        SolidCase{"GlyfA", [] { return fontGlyph("vx_test_glyf.ttf", u'A'); }, kFromContours, true},
        SolidCase{"CffO", [] { return fontGlyph("vx_test_cff.otf", u'O'); }, kFromContours, true},
        SolidCase{"CffA", [] { return fontGlyph("vx_test_cff.otf", u'A'); }, kFromContours, true},
        // Collinear points and a zero-width slit: GLU delivers triangles that
        // are flat in x, which must not reach the cap.
        SolidCase{
            "SlitSquare",
            [] {
                // The contour runs from (1, 2) down to (1, 1) and back up. The slit encloses
                // nothing, so the area stays 4, but its two walls have filled area on both sides,
                // which is why the case is not simple.
                return polygons({{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {1, 2}, {0, 2}}});
            },
            4.0, false},
        // Same orientation, odd winding: the overlap stays open.
        SolidCase{"OverlappingSquares",
                  [] {
                      return polygons({{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}});
                  },
                  6.0, false},
        // Self-intersecting, lobes of 200/3 and 50/3; the crossing is placed
        // with GLU's single-precision weights.
        SolidCase{"FigureEight",
                  [] {
                      return polygons({{{0, 0}, {20, 0}, {0, 10}, {10, 10}}});
                  },
                  250.0 / 3, false, 1e-6}),
    [](const testing::TestParamInfo<SolidCase>& param) { return std::string(param.param.name); });

// [SECTION] Walls

TEST(PolygonTesselator, SquareWithDepthTwo) {
    PolygonTesselator t;
    ASSERT_EQ(t.extrude(polygons({kUnitSquare}), 0, 0, 0, 0, 0, 0, 2.0), 0);
    // Four vertices for each cap and four for each of the four sharp corners. Each cap takes two
    // triangles and each of the four edges two more, which gives the 4 and 8 triangles below.
    ASSERT_EQ(t.vertices.size(), 4u + 4u + 16u);
    EXPECT_EQ(t.capIndices.size(), 4u * 3);
    EXPECT_EQ(t.sideIndices.size(), 8u * 3);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(t.vertices[i].z, i < 4 ? 1.0 : -1.0) << i;
    int front = 0, back = 0;
    for (size_t i = 8; i < t.vertices.size(); ++i) {
        const TessVertex& v = t.vertices[i];
        (v.z == 1.0 ? front : back) += 1;
        // Each corner is split between its two edges, so a wall normal must lie along one axis. A
        // corner shared by both walls would show a diagonal normal of about (0.707, 0.707)
        // instead.
        const bool axis = (std::abs(v.nx) == 1 && v.ny == 0) || (v.nx == 0 && std::abs(v.ny) == 1);
        EXPECT_TRUE(axis && v.nz == 0) << "wall vertex " << i << ": " << v.nx << ", " << v.ny << ", " << v.nz;
        // Outwards: the normal points from the square's centre to the side.
        EXPECT_GT(v.nx * (v.x - 0.5) + v.ny * (v.y - 0.5), 0.0) << "wall vertex " << i;
    }
    EXPECT_EQ(front, 8);
    EXPECT_EQ(back, 8);
}

// Sharp corners (cosine at least -0.7071068, so exactly 135 degrees counts)
// take four wall vertices, smooth ones two.
TEST(PolygonTesselator, WallVertexCountFollowsCornerSharpness) {
    struct Case {
        const char* name;
        Polygon shape;
        size_t wallVertices;
    };
    // A sharp corner counts 4 and a smooth one 2: 4 * 4 for the square, 8 * 4 for the octagon, 40
    // * 2 for the 40-gon. The midpoint (1, 0) lies on a straight edge, so it adds only 2 to the 16
    // of the real corners.
    const Case cases[] = {
        {"square", kUnitSquare, 16},
        {"octagon, 135 degrees", kOctagon, 32},
        {"40-gon, 171 degrees", regular(40, 50), 80},
        {"square with a straight midpoint", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, 4 * 4 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PolygonTesselator t;
        ASSERT_EQ(t.extrude(polygons({c.shape}), 0, 0, 0, 0, 0, 0, 1.0), 0);
        EXPECT_EQ(t.vertices.size() - 2 * capVertexCount(t), c.wallVertices);
    }
}

TEST(PolygonTesselator, CircleIsSmoothWithRadialNormals) {
    // Away from the origin, so that normals taken from the origin instead of the circle's centre
    // would fail. Whole numbers keep the centre itself exact in 26.6.
    const double cx = 7, cy = -3;
    PolygonTesselator t;
    ASSERT_EQ(t.extrude(polygons({regular(40, 50, cx, cy)}), 0, 0, 0, 0, 0, 0, 1.0), 0);
    ASSERT_EQ(capVertexCount(t), 40u);
    ASSERT_EQ(t.vertices.size(), 40u + 40u + 80u);
    for (size_t i = 80; i < t.vertices.size(); ++i) {
        const TessVertex& v = t.vertices[i];
        const double r = std::hypot(v.x - cx, v.y - cy);
        EXPECT_NEAR(std::hypot(v.nx, v.ny), 1.0, 1e-12);
        // The quotient is the cosine between the normal and the radius. 0.9999 allows about 0.8
        // degrees, enough for points rounded to 1/64, while a plain edge normal would be 4.5
        // degrees off (cosine 0.9969) and fail.
        EXPECT_GT((v.nx * (v.x - cx) + v.ny * (v.y - cy)) / r, 0.9999) << "wall vertex " << i;
    }
}

// Per point: at a sharp corner a pair with the incoming edge's normal, then a
// pair with the outgoing edge's normal; at a smooth one a single pair with the
// vertex normal. The values are the contour helpers', bit for bit.
TEST(PolygonTesselator, WallNormalsComeFromTheContourHelpers) {
    for (const auto& make : std::vector<std::function<GlyphPolygons()>>{
             [] { return fontGlyph("vx_test_glyf.ttf", u'O'); },
             [] { return fontGlyph("vx_test_cff.otf", u'A'); },
             [] {
                 return polygons({{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {1, 1}, {1, 2}, {0, 2}}});
             },
             [] {
                 return polygons({regular(7, 3), kOctagon});
             }}) {
        const GlyphPolygons glyph = make();
        PolygonTesselator t;
        ASSERT_EQ(t.extrude(glyph, 0, 0, 0, 0, 0, 0, 1.0), 0);
        std::vector<vx::Vec2d> expected;
        for (const GlyphContour& c : glyph.contours()) {
            // k is signed because k - 1 is -1 at the first point, which stands for the edge that
            // closes the contour.
            for (int k = 0; k < int(c.size()); ++k) {
                const double cosine = vx::cornerCosine(c, k);
                // The cosine is that of the corner's inner angle: -1 on a straight line, 1 where
                // the contour turns straight back, as at the slit's tip (1, 1). Both ends of the
                // range are included, and a NaN fails the test and counts as smooth.
                const bool sharp = cosine >= vx::SHARP_CORNER_COS && cosine <= 1.0;
                if (sharp) expected.insert(expected.end(), 2, vx::edgeNormal(c, k - 1));
                // Each normal is entered twice, once for the front and once for the back vertex of
                // the pair. A sharp corner thus yields four entries, incoming edge first, and the
                // order must match the vertices one by one.
                expected.insert(expected.end(), 2, sharp ? vx::edgeNormal(c, k) : vx::vertexNormal(c, k));
            }
        }
        const size_t walls = 2 * capVertexCount(t);
        ASSERT_EQ(t.vertices.size() - walls, expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const TessVertex& v = t.vertices[walls + i];
            EXPECT_TRUE(v.nx == expected[i].x && v.ny == expected[i].y && v.nz == 0.0) << "wall vertex " << i;
        }
    }
}

TEST(PolygonTesselator, HoleWallsPointIntoTheHole) {
    for (const char* file : {"vx_test_glyf.ttf", "vx_test_cff.otf"}) {
        SCOPED_TRACE(file);
        const GlyphPolygons glyph = fontGlyph(file, u'O');
        ASSERT_EQ(glyph.contours().size(), 2u);
        const GlyphContour& hole = glyph.contours()[1];
        double hx = 0, hy = 0;
        // The mean of the hole's points serves as its centre, towards which the normals are
        // measured.
        for (const ContourPoint& p : hole) hx += p.x / double(hole.size()), hy += p.y / double(hole.size());
        // Wall vertices take over the contour's coordinates unchanged, so exact comparison is
        // enough to tell the hole's walls from the outer ones.
        const auto onHole = [&](const TessVertex& v) {
            for (const ContourPoint& p : hole)
                if (p.x == v.x && p.y == v.y) return true;
            return false;
        };
        PolygonTesselator t;
        ASSERT_EQ(t.extrude(glyph, 0, 0, 0, 0, 0, 0, 0.2), 0);
        size_t inner = 0, outer = 0;
        for (size_t i = 2 * capVertexCount(t); i < t.vertices.size(); ++i) {
            const TessVertex& v = t.vertices[i];
            const double towardsCentre = v.nx * (hx - v.x) + v.ny * (hy - v.y);
            if (onHole(v)) {
                EXPECT_GT(towardsCentre, 0.0) << "hole wall vertex " << i;
                ++inner;
            } else {
                EXPECT_LT(towardsCentre, 0.0) << "outer wall vertex " << i;
                ++outer;
            }
        }
        // Smooth corners give two wall vertices and sharp ones four, so twice the number of points
        // is the least there can be. It also makes sure that both branches above were really
        // taken.
        EXPECT_GE(inner, 2 * hole.size());
        EXPECT_GE(outer, 2 * glyph.contours()[0].size());
    }
}

// [SECTION] Intersections

TEST(PolygonTesselator, SelfIntersectionAddsACombinedVertexWithATwin) {
    // Edges (20, 0)-(0, 10) and (10, 10)-(0, 0) cross at (20/3, 20/3).
    const GlyphPolygons glyph = polygons({{{0, 0}, {20, 0}, {0, 10}, {10, 10}}});
    PolygonTesselator t;
    ASSERT_EQ(t.extrude(glyph, 0, 0, 0, 0, 0, 0, 3.0), 0);
    const size_t capN = capVertexCount(t);
    ASSERT_GT(capN, 4u);
    // capN means not found, as valid results are smaller. The search starts at 4, behind the
    // contour's own corners.
    size_t found = capN;
    // GLU places the crossing with single-precision weights.
    for (size_t i = 4; i < capN; ++i)
        if (std::abs(t.vertices[i].x - 20.0 / 3) < 1e-5 && std::abs(t.vertices[i].y - 20.0 / 3) < 1e-5)
            found = i;
    ASSERT_LT(found, capN) << "no vertex at the crossing";
    const TessVertex& v = t.vertices[found];
    EXPECT_NEAR(v.z, 1.5, 1e-6);
    EXPECT_TRUE(v.nx == 0 && v.ny == 0 && v.nz == 1);
    // Texture coordinates are linear in x and y, so interpolation is exact up
    // to GLU's single-precision weights.
    EXPECT_NEAR(v.u, (20.0 / 3) / 20, 1e-6);
    // v runs from -1 at the glyph's lowest point to 0 at its highest. With a height of 10 the
    // crossing at y = 20/3 gets 2/3 - 1 = -1/3.
    EXPECT_NEAR(v.v, (20.0 / 3) / 10 - 1, 1e-6);
    const TessVertex& twin = t.vertices[capN + found];
    EXPECT_TRUE(twin.x == v.x && twin.y == v.y && twin.u == v.u && twin.v == v.v);
    EXPECT_EQ(twin.z, -1.5);
    EXPECT_EQ(twin.nz, -1.0);
    // The vertex must also be a corner of some cap triangle; an added vertex that no index refers
    // to would pass the checks above.
    bool used = false;
    for (int32_t index : t.capIndices) used = used || size_t(index) == found;
    EXPECT_TRUE(used);
    // Walls follow the contour only: 4 points, all corners sharp.
    EXPECT_EQ(t.vertices.size(), 2 * capN + 16);
}

// [SECTION] Texture coordinates

TEST(PolygonTesselator, TextureCoordinatesSpanTheGlyph) {
    const GlyphPolygons glyph = fontGlyph("vx_test_glyf.ttf", u'A');
    PolygonTesselator t;
    // The text values are ignored in per-glyph mode.
    ASSERT_EQ(t.extrude(glyph, 0, -5, -5, 50, 50, 13, 0.5), 0);
    const size_t capN = capVertexCount(t);
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    // Only the contour's own points are measured. They alone determine the glyph's bounds, since a
    // crossing lies between the ends of its edges.
    for (size_t i = 0; i < pointCount(glyph); ++i) {
        minX = std::min(minX, t.vertices[i].x), maxX = std::max(maxX, t.vertices[i].x);
        minY = std::min(minY, t.vertices[i].y), maxY = std::max(maxY, t.vertices[i].y);
    }
    double minU = 1e9, maxU = -1e9, minV = 1e9, maxV = -1e9;
    for (size_t i = 0; i < pointCount(glyph); ++i) {
        const TessVertex& v = t.vertices[i];
        EXPECT_NEAR(v.u, (v.x - minX) / (maxX - minX), 1e-12);
        EXPECT_NEAR(v.v, (v.y - minY) / (maxY - minY) - 1, 1e-12);
        minU = std::min(minU, v.u), maxU = std::max(maxU, v.u);
        minV = std::min(minV, v.v), maxV = std::max(maxV, v.v);
    }
    // Exact on purpose: the outermost points must land on the texture's border itself, whereas
    // points in between may be off by rounding.
    EXPECT_EQ(minU, 0.0);
    EXPECT_EQ(maxU, 1.0);
    EXPECT_EQ(minV, -1.0);
    EXPECT_EQ(maxV, 0.0);
    // A wall shows its cap edge's texture through the depth.
    for (size_t i = 2 * capN; i < t.vertices.size(); ++i) {
        // Position and texture coordinates must match the same cap vertex. Checking them
        // separately would let a wall take its coordinates from another point.
        const TessVertex& w = t.vertices[i];
        bool matched = false;
        for (size_t k = 0; k < capN && !matched; ++k)
            matched = t.vertices[k].x == w.x && t.vertices[k].y == w.y && t.vertices[k].u == w.u &&
                      t.vertices[k].v == w.v;
        EXPECT_TRUE(matched) << "wall vertex " << i;
    }
}

TEST(PolygonTesselator, TextureCoordinatesSpanTheWholeText) {
    // The glyph at pen 3 in a text from (-1, -2) to (9, 8).
    const GlyphPolygons glyph = polygons({{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
    PolygonTesselator t;
    ASSERT_EQ(t.extrude(glyph, 1, -1, -2, 9, 8, 3, 0.5), 0);
    // The square adds no vertices, so the first eight are the front cap and its twins, which must
    // share the same coordinates.
    for (size_t i = 0; i < 8; ++i) {
        const TessVertex& v = t.vertices[i];
        EXPECT_NEAR(v.u, (v.x + 3) / 10, 1e-15) << i;
        EXPECT_NEAR(v.v, (v.y + 2) / 10 - 1, 1e-15) << i;
    }
}

TEST(PolygonTesselator, GlyphWithoutContoursGivesAnEmptySolid) {
    PolygonTesselator t;
    // A glyph without contours counts as success, not as an error: the status is 0 and there is
    // simply nothing to draw.
    ASSERT_EQ(t.extrude(GlyphPolygons{}, 0, 0, 0, 0, 0, 0, 1.0), 0);
    EXPECT_TRUE(t.vertices.empty());
    EXPECT_TRUE(t.capIndices.empty());
    EXPECT_TRUE(t.sideIndices.empty());
}

}  // namespace
