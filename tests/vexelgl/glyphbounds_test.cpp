// Bounds on a glyph's work: the crossings of contour edges, and glyphs of
// hostile fonts (tests/fonts/make_hostile_fonts.py) past the bounds on
// points, contours and crossings built as the glyph the face lacks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "instancetest.h"
#include "scene/model.h"
#include "text/glyphpolygons.h"
#include "vxtest.h"
#include "zel/zelfonts.h"

namespace {

using vx::GlyphContour;
using vxtest::countLogs;
using vxtest::countLogsAnySource;

// [SECTION] Counting crossings ------------------------------------------------------

// Star polygon {n/step} on the unit circle.
GlyphContour star(int n, int step) {
    // Corner i sits at i * step / n of a turn, so star(7, 2) joins each seventh of the circle to
    // the one two further on. The step must share no factor with n: star(6, 2) would only go round
    // a triangle twice.
    GlyphContour c;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * M_PI * double(i) * double(step) / double(n);
        c.push_back({std::cos(t), std::sin(t)});
    }
    return c;
}

GlyphContour square(double x, double y, double side) {
    // The corners run counter-clockwise and the first is not repeated, since a contour closes
    // itself.
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

TEST(CountCrossings, CountsEdgesThatCrossProperly) {
    const struct {
        const char* what;
        std::vector<GlyphContour> contours;
        // A star {n/k} with k below n/2 crosses itself n * (k - 1) times: 7/2 gives 7, 9/4 gives
        // 27. Touching does not count, so a shared edge or a corner resting on an edge adds
        // nothing. In the bar cases two teeth with two long edges each meet both long sides of the
        // bar, 2 * 2 * 2 = 8.
        size_t crossings;
    } cases[] = {
        {"a square", {square(0, 0, 1)}, 0},
        {"a bow tie", {{{0, 0}, {1, 1}, {1, 0}, {0, 1}}}, 1},
        {"star 7/2", {star(7, 2)}, 7},
        {"star 7/3", {star(7, 3)}, 14},
        {"star 9/4", {star(9, 4)}, 27},
        {"star 11/5", {star(11, 5)}, 44},
        {"two overlapping squares", {square(0, 0, 2), square(1, 1, 2)}, 2},
        {"squares sharing an edge", {square(0, 0, 1), square(1, 0, 1)}, 0},
        {"a corner on another's edge", {square(0, 0, 2), {{2, 1}, {3, 0}, {3, 2}}}, 0},
        {"a square inside another", {square(0, 0, 4), square(1, 1, 1)}, 0},
        // Long thin teeth one way and the other: the sweep axis changes.
        {"teeth along x crossed by a bar",
         {{{0, 0}, {10, 0.1}, {0, 0.2}},
          {{0, 0.4}, {10, 0.5}, {0, 0.6}},
          {{5, -1}, {5.1, -1}, {5.1, 1}, {5, 1}}},
         8},
        {"teeth along y crossed by a bar",
         {{{0, 0}, {0.1, 10}, {0.2, 0}},
          {{0.4, 0}, {0.5, 10}, {0.6, 0}},
          {{-1, 5}, {-1, 5.1}, {1, 5.1}, {1, 5}}},
         8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit is far above each expected count, so the search runs to its end and the result
        // is exact.
        EXPECT_EQ(vx::countCrossings(c.contours, 1u << 30), c.crossings);
    }
}

TEST(CountCrossings, StopsOnePastTheLimit) {
    // The full count is 1000 * 498 = 498000. With a limit of 10 the search ends at 11, so a result
    // above the limit means too many and one equal to it is still within bounds.
    const std::vector<GlyphContour> contours{star(1000, 499)};
    EXPECT_EQ(vx::countCrossings(contours, 1u << 30), 498000u);
    EXPECT_EQ(vx::countCrossings(contours, 10), 11u);
    EXPECT_EQ(vx::countCrossings(contours, 0), 1u);
}

// [SECTION] Hostile fonts through the text exports --------------------------------

std::u16string ascii(std::string_view s) {
    // Each byte becomes one 16-bit unit, which is right only for ASCII, so the font directory must
    // have a plain ASCII path.
    return {s.begin(), s.end()};
}
// Glyph 0 of this face has a shape within the bounds and can stand in for others. In the second
// face glyph 0 is itself past them, so there is nothing to fall back on.
const std::u16string kHostile = ascii(std::string(VX_TEST_FONT_DIR) + "/vx_hostile_glyphs.ttf");
const std::u16string kStarNotdef = ascii(std::string(VX_TEST_FONT_DIR) + "/vx_hostile_notdef.ttf");
constexpr char16_t kUnmapped = 0x0001;  // the fonts lack it: glyph 0
// Divides a title into lines and has no sub-model of its own.
constexpr char16_t kBreak = 0xE00E;

// What identifies a glyph's solid: its box and the vertices of both parts.
struct Shape {
    vx::Box box;
    int32_t capVertices = 0, wallVertices = 0;
    bool operator==(const Shape& o) const {
        // Exact comparison is intended: the same glyph built with the same size and depth must
        // give identical numbers.
        return box.min == o.box.min && box.max == o.box.max && capVertices == o.capVertices &&
               wallVertices == o.wallVertices;
    }
};

class GlyphBoundsTest : public vxtest::FaceCountingTest {
  protected:
    std::vector<Shape> shapes(int32_t id) {
        std::vector<Shape> out;
        // An unknown id gives an empty list, which the callers catch by asserting the size.
        vx::Model3D* model = vx::findModel(*in_, id);
        if (!model) return out;
        vx::forEach<vx::SubModel3D>(model->subModels, [&](const vx::SubModel3D& s) {
            // Part 0 holds the caps and part 1 the walls, so each sub-model of extruded text must
            // have both.
            out.push_back({s.boundingBox, s.parts[0].vertexCount, s.parts[1].vertexCount});
        });
        return out;
    }
    // The sub-models of the text, one line, built with the given flags.
    std::vector<Shape> build(const std::u16string& font, const std::u16string& text, int32_t flags = 0) {
        const int32_t id = vx3dAdd3DModelExtrudedFont(inst_, font.c_str(), 1.0f, 0.2f, text.c_str(), flags);
        EXPECT_NE(id, 0);
        return shapes(id);
    }
};

TEST_F(GlyphBoundsTest, AGlyphPastABoundIsBuiltAsTheGlyphTheFaceLacks) {
    // The unmapped character supplies the reference shape. The M on either side shows that a
    // replaced glyph still takes its place in the text and leaves its neighbour unchanged.
    const std::vector<Shape> lacking = build(kHostile, std::u16string{u'M', kUnmapped, u'M'});
    ASSERT_EQ(lacking.size(), 3u);
    const Shape notdef = lacking[1];

    // The cases come mostly in pairs on either side of a bound, such as 512 and 513 contours or
    // 960 and 1056 crossings, so a bound that moves past either value fails here.
    const struct {
        char16_t c;
        const char* what;
        bool past;
    } cases[] = {
        {u'S', "1000-point star, 498000 crossings", true},
        {u'R', "40 random contours", true},
        {u'X', "star of 1056 crossings", true},
        {u'x', "star of 960 crossings", false},
        {u'P', "17001 points once flattened", true},
        {u'p', "16001 points once flattened", false},
        {u'H', "16500 points stored", true},
        {u'h', "16000 points stored", false},
        {u'C', "513 contours", true},
        {u'c', "512 contours", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        loggerClear();
        const std::vector<Shape> built = build(kHostile, std::u16string{u'M', c.c, u'M'});
        ASSERT_EQ(built.size(), 3u);
        // Compares both ways: a glyph past a bound must equal the reference, and one within the
        // bounds must keep its own shape.
        EXPECT_EQ(built[1] == notdef, c.past);
        EXPECT_EQ(built[0], lacking[0]);
        // Replacing a glyph is a level 3 record, not an error, so level 4 stays empty and the text
        // is still built.
        EXPECT_EQ(countLogs(3, "src\\model"), c.past ? 1 : 0);
        EXPECT_EQ(countLogsAnySource(4), 0);
    }
}

TEST_F(GlyphBoundsTest, ATitleSaysOncePerGlyphPastTheBounds) {
    const std::vector<Shape> lacking = build(kHostile, std::u16string{kUnmapped});
    ASSERT_EQ(lacking.size(), 1u);
    // Without this, records from the reference build would be counted with those of the title.
    loggerClear();
    // Two lines, whole-text texture coordinates: the measuring, the work
    // ahead and the layout all meet S and R several times.
    const std::u16string title = std::u16string(u"SRSA") + kBreak + u"RMSR";
    const int32_t id =
        vx3dAdd3DModelExtrudedFont2(inst_, kHostile.c_str(), 1.0f, 0.2f, title.c_str(), 1, 1, 80);
    ASSERT_NE(id, 0);
    const std::vector<Shape> built = shapes(id);
    // Four letters on each line give eight sub-models, as the break adds none.
    ASSERT_EQ(built.size(), 8u);
    int standIns = 0;
    for (const Shape& s : built) standIns += s == lacking[0] ? 1 : 0;
    // S and R each occur three times, so six shapes equal the reference while A and M keep their
    // own. Only two records are expected, one for each distinct glyph and not for each occurrence.
    EXPECT_EQ(standIns, 6);
    EXPECT_EQ(countLogs(3, "src\\model"), 2);
    EXPECT_EQ(countLogsAnySource(4), 0);
}

TEST_F(GlyphBoundsTest, AFaceWhoseOwnGlyphZeroIsPastTheBoundsOnlyMovesThePen) {
    // Characters no installed face has (letters would come from a fallback
    // face): one warning for them, one for the glyph past the bounds.
    const std::u16string title = std::u16string(7, kUnmapped) + kBreak + std::u16string(7, kUnmapped);
    const int32_t id =
        vx3dAdd3DModelExtrudedFont2(inst_, kStarNotdef.c_str(), 1.0f, 0.2f, title.c_str(), 1, 1, 80);
    ASSERT_NE(id, 0);
    EXPECT_EQ(vx3DGet3DModelSubModelCount(inst_, id), 0);
    EXPECT_EQ(countLogs(3, "src\\model"), 2);
    EXPECT_EQ(countLogsAnySource(4), 0);
}

TEST_F(GlyphBoundsTest, TheFontTestTakesAGlyphPastTheBoundsAsLacking) {
    // The answer depends on the replacement and not on the requested glyph: S is past the bounds
    // in the first face, yet the font passes because glyph 0 can be drawn in its place.
    const struct {
        const std::u16string* font;
        const char16_t* text;
        int32_t answer;
    } cases[] = {
        {&kHostile, u"S", 1},     // glyph 0 of this face has a shape
        {&kStarNotdef, u"A", 0},  // and of this one has none within the bounds
    };
    for (const auto& c : cases) {
        loggerClear();
        EXPECT_EQ(vx3dTestFontFor3D(c.font->c_str(), 1.0f, c.text), c.answer);
        // The record is expected with either answer, and the log is cleared for each case so that
        // the first does not count towards the second.
        EXPECT_EQ(countLogs(3, "src\\model"), 1);
    }
}

}  // namespace
