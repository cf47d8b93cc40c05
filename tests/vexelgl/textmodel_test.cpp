// textmodel_test.cpp: text extruded from font glyphs: layout of one-line and
// multi-line texts, the geometry of the cap and wall parts, faces without
// outlines, hostile texts and rendered letters.
#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instancetest.h"
#include "partmesh.h"
#include "scene/model.h"
#include "text/textlayout.h"
#include "vec3d.h"
#include "vxtest.h"
#include "zel/zeldraw.h"
#include "zel/zelfonts.h"
#include "zel/zelpng.h"
#include "zel/zeltex.h"

namespace {

using vx::Model3D;
using vx::SubModel3D;
using vx::Vec3f;

// The break is a single UTF-16 unit from the private use area. Literals below are split right
// after it when the next character is a hexadecimal digit such as A, because the escape would
// otherwise swallow that digit: "\xE00EA" is one escape, while "\xE00E" followed by a separate "A"
// is a break and a letter.
constexpr char16_t kBreak = 0xE00E;

// Widens byte by byte without decoding anything, so the result is right for 7-bit text only.
std::u16string ascii(std::string_view s) {
    return {s.begin(), s.end()};
}
std::u16string testFont(const char* file) {
    return ascii(std::string(VX_TEST_FONT_DIR) + "/" + file);
}

// These strings live at namespace scope because the case tables hold their addresses and the
// library receives their c_str() pointers.
const std::u16string kGlyf = testFont("vx_test_glyf.ttf");
const std::u16string kCff = testFont("vx_test_cff.otf");
const std::u16string kBitmapSfnt = testFont("vx_test_bitmap.ttf");
const std::u16string kBitmapBdf = testFont("vx_test_bitmap.bdf");
const std::u16string kStandard = u"Standard";
const std::u16string kMissing = u"/nonexistent/vx_no_such_font.ttf";

// Makes a text printable for trace messages: units outside printable ASCII appear as their decimal
// code, so the line break shows as <57358>. Output longer than 60 bytes is cut and gets three
// dots, which keeps the texts of thousands of characters readable in a failure report.
std::string show(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        if (c >= 32 && c < 127)
            out += char(c);
        else
            out.append("<").append(std::to_string(int(c))).append(">");
    }
    return out.size() > 60 ? out.substr(0, 60) + "..." : out;
}

// [SECTION] Reading what a build made --------------------------------------------------

struct PartData {
    std::vector<Vec3f> positions, normals;
    std::vector<vx::Vec2f> uvs;
    std::vector<uint32_t> indices;
};

PartData readPart(const vx::MeshPart& part) {
    vxtest::PartMesh m = vxtest::readPartMesh(part);
    return {std::move(m.positions), std::move(m.normals), std::move(m.uvs), std::move(m.indices)};
}

using V3 = vxtest::Vec3d;
using vxtest::cross;
using vxtest::length;
using vxtest::sub;
V3 v3(const Vec3f& p) {
    return {p.x, p.y, p.z};
}

// A face from the font service at the builders' nominal size, for reading
// what FreeType says about a glyph.
class FontGlyphs {
  public:
    // A failure at any of the three steps leaves mHeight_ at 0, which is what ok() tests. The size
    // has to be set before the glyph is loaded, since FreeType computes the metrics of a loaded
    // glyph for the size then in force. The height of the capital M becomes the unit that scale()
    // divides by.
    explicit FontGlyphs(const std::u16string& font) {
        if (ftspObtainFace(font.c_str(), &face_) != 0) return;
        if (vx::setGlyphCharSize(face_) != 0 || vx::loadGlyph(face_, u'M') != 0) return;
        mHeight_ = vx::glyphMetrics(*face_->glyph).height;
    }
    // The face is released even when setting the size or loading M failed after it was obtained.
    // Copying is deleted below because two copies would release the same face twice.
    ~FontGlyphs() {
        if (face_) ftspReleaseFace(face_);
    }
    FontGlyphs(const FontGlyphs&) = delete;
    FontGlyphs& operator=(const FontGlyphs&) = delete;
    bool ok() const { return mHeight_ > 0; }
    // A text of a given size has capitals of that height. With an M 700 units high and size 1, an
    // advance of 800 becomes 800 / 700 = 1.143 model units. Call it only after ok(), since
    // mHeight_ is the divisor.
    double scale(double size) const { return size / mHeight_; }
    // A face has one glyph slot, so this call replaces the glyph loaded before. area() depends on
    // that side effect: after calling metrics() it reads the outline of the same character from
    // the slot.
    vx::GlyphMetrics metrics(char16_t c) {
        EXPECT_EQ(vx::loadGlyph(face_, c), 0);
        return vx::glyphMetrics(*face_->glyph);
    }
    // Filled area of the glyph's placed contours in model units (outer
    // contours count positive, holes negative).
    double area(char16_t c, double size) {
        const vx::GlyphMetrics m = metrics(c);
        vx::GlyphPolygons glyph;
        EXPECT_EQ(glyph.addOutline(&face_->glyph->outline), 0);
        glyph.placeGlyph(m.horiBearingX, m.width, scale(size));
        double sum = 0;
        for (const vx::GlyphContour& contour : glyph.contours())
            for (size_t i = 0; i < contour.size(); ++i) {
                const vx::ContourPoint& a = contour[i];
                // The modulo closes the contour by joining its last point to the first.
                const vx::ContourPoint& b = contour[(i + 1) % contour.size()];
                sum += a.x * b.y - b.x * a.y;
            }
        return sum * 0.5;
    }

  private:
    FT_Face face_ = nullptr;
    double mHeight_ = 0;
};

// Wraps the two exported build functions with default arguments, so that a test spells out just
// the values it is about. A build returns a model id; subs() and model() then look into the
// instance's own data for that id.
class TextModelTest : public vxtest::FaceCountingTest {
  protected:
    int32_t build(const std::u16string& font, const std::u16string& text, float size = 1, float depth = 0.2f,
                  int32_t flags = 0) {
        return vx3dAdd3DModelExtrudedFont(inst_, font.c_str(), size, depth, text.c_str(), flags);
    }
    int32_t build2(const std::u16string& font, const std::u16string& text, int32_t alignment = 1,
                   uint32_t lineSpacing = 100, float size = 1, float depth = 0.2f, int32_t flags = 0) {
        return vx3dAdd3DModelExtrudedFont2(inst_, font.c_str(), size, depth, text.c_str(), flags, alignment,
                                           lineSpacing);
    }
    const Model3D* model(int32_t id) { return vx::findModel(*in_, id); }
    // Returns pointers into the live model, which hold only as long as that model is not removed
    // or rebuilt. An id that names no model gives an empty list, so a failed build surfaces as a
    // wrong count in the caller and not as a null pointer.
    std::vector<const SubModel3D*> subs(int32_t id) {
        std::vector<const SubModel3D*> out;
        if (const Model3D* m = model(id))
            vx::forEach<SubModel3D>(m->subModels, [&](const SubModel3D& s) { out.push_back(&s); });
        return out;
    }
    int32_t modelCount() const { return listCount(&in_->models); }
};

// A sub-model's box is relative to its own position, so the edge in model space is the sum of the
// two. Rotation and scale are left out, which is right while a freshly built sub-model keeps them
// neutral. The three helpers after this one work the same way.
double left(const SubModel3D& s) {
    return double(s.position.x + s.boundingBox.min[vx::kX]);
}
double right(const SubModel3D& s) {
    return double(s.position.x + s.boundingBox.max[vx::kX]);
}
double bottom(const SubModel3D& s) {
    return double(s.position.y + s.boundingBox.min[vx::kY]);
}
double top(const SubModel3D& s) {
    return double(s.position.y + s.boundingBox.max[vx::kY]);
}

// Positions, boxes and every part's position buffer of two models agree;
// x and y of the second are kxy times the first's, z kz times.
void expectScaledGeometry(const std::vector<const SubModel3D*>& a, const std::vector<const SubModel3D*>& b,
                          double kxy, double kz) {
    // A fatal assertion in here leaves this helper and not the test that called it. Vertices are
    // compared index by index, so the two models must agree in vertex order as well as in shape.
    ASSERT_EQ(a.size(), b.size());
    auto near = [](double expected, double actual) {
        // The tolerance is relative for values above 1 and absolute below: an expected 4 may be
        // off by 4e-5, an expected 0.1 by 1e-5. Without the floor of 1, coordinates close to zero
        // would have to match almost bit for bit.
        EXPECT_NEAR(actual, expected, 1e-5 * std::max(1.0, std::abs(expected)));
    };
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "sub-model " << i + 1);
        near(a[i]->position.x * kxy, b[i]->position.x);
        near(a[i]->position.y * kxy, b[i]->position.y);
        EXPECT_EQ(b[i]->position.z, 0.0f);
        near(a[i]->boundingBox.min[vx::kX] * kxy, b[i]->boundingBox.min[vx::kX]);
        near(a[i]->boundingBox.max[vx::kY] * kxy, b[i]->boundingBox.max[vx::kY]);
        near(a[i]->boundingBox.max[vx::kZ] * kz, b[i]->boundingBox.max[vx::kZ]);
        ASSERT_EQ(b[i]->partCount, 2u);
        for (uint32_t p = 0; p < 2; ++p) {
            const std::vector<Vec3f> pa = readPart(a[i]->parts[p]).positions;
            const std::vector<Vec3f> pb = readPart(b[i]->parts[p]).positions;
            ASSERT_EQ(pa.size(), pb.size()) << "part " << p;
            // Two empty buffers would agree without a single vertex being compared.
            ASSERT_FALSE(pa.empty());
            for (size_t k = 0; k < pa.size(); ++k) {
                near(pa[k].x * kxy, pb[k].x);
                near(pa[k].y * kxy, pb[k].y);
                near(pa[k].z * kz, pb[k].z);
            }
        }
    }
}

// [SECTION] One line --------------------------------------------------------------------

// With the same first and last character, the distance between their
// sub-models telescopes to the advances of every character but the last.
TEST_F(TextModelTest, GapBetweenEqualCharactersIsTheSumOfTheAdvances) {
    // A sub-model stands at the pen position plus its glyph's centre offset. For equal characters
    // that offset cancels in the difference and the advances in between remain. Blanks make no
    // sub-model yet still move the pen, so "A   A" has two sub-models that stand 800 + 3 * 250 =
    // 1550 font units apart.
    const struct {
        std::u16string text;
        size_t subModels;
    } cases[] = {{u"AA", 2}, {u"A A", 2}, {u"A   A", 2}, {u"AOA", 3}, {u"O M O", 3}};
    FontGlyphs glyphs(kGlyf);
    ASSERT_TRUE(glyphs.ok());
    for (const auto& c : cases) {
        for (float size : {1.0f, 0.4f}) {
            SCOPED_TRACE(testing::Message() << show(c.text) << " size " << size);
            const int32_t id = build(kGlyf, c.text, size);
            ASSERT_NE(id, 0);
            const auto s = subs(id);
            ASSERT_EQ(s.size(), c.subModels);
            double advances = 0;
            // The last character's advance is left out, since it moves the pen past the glyph and
            // not up to it. Writing i + 1 < size() also avoids the wrap that size() - 1 would have
            // on an empty text.
            for (size_t i = 0; i + 1 < c.text.size(); ++i) advances += glyphs.metrics(c.text[i]).horiAdvance;
            EXPECT_NEAR(s.back()->position.x - s.front()->position.x, advances * glyphs.scale(size), 1e-5);
            // Centred between the first glyph's left and the last glyph's right edge.
            EXPECT_NEAR(left(*s.front()), -right(*s.back()), 1e-5);
            EXPECT_NEAR(bottom(*s.front()), -top(*s.front()), 1e-5);
        }
    }
    // The test face: advances 800 (A) and 250 (space) per 700 of capital height.
    const auto s = subs(build(kGlyf, u"A A"));
    ASSERT_EQ(s.size(), 2u);
    // The loop above takes its advances from the same glyph helpers the builders use, so an error
    // common to both would pass there. This check is tied to the font's own numbers: 800 + 250 =
    // 1050 units, or 1.5 times the capital height.
    EXPECT_NEAR(s[1]->position.x - s[0]->position.x, 1050.0 / 700.0, 0.01);
}

TEST_F(TextModelTest, SizeScalesXAndYAndDepthOnlyZ) {
    const std::u16string text = u"AO MA";
    // These pointers are kept while further models are added to the same instance, so the
    // comparison depends on existing sub-models staying where they are. The blank in the text
    // leaves four shapes from five characters.
    const auto base = subs(build(kGlyf, text, 1, 0.2f));
    ASSERT_EQ(base.size(), 4u);
    const struct {
        float size, depth;
        double kxy, kz;
    } cases[] = {{2, 0.2f, 2, 1}, {0.5f, 0.2f, 0.5, 1}, {1, 0.5f, 1, 2.5}, {2, 0.05f, 2, 0.25}};
    // The expected factors are ratios to the base build of size 1 and depth 0.2: depth 0.5
    // stretches z by 0.5 / 0.2 = 2.5, and depth 0.05 shrinks it to 0.25. In the cases where both
    // numbers change, a factor applied to the wrong axis shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " depth " << c.depth);
        const int32_t id = build(kGlyf, text, c.size, c.depth);
        ASSERT_NE(id, 0);
        expectScaledGeometry(base, subs(id), c.kxy, c.kz);
    }
}

TEST_F(TextModelTest, TextsWithoutShapesGiveAnEmptyModel) {
    const struct {
        std::u16string text;
        bool multiLine;
    } cases[] = {{u"", false},      {u" ", false},     {u"    ", false},        {u"", true},
                 {u" ", true},      {u"\xE00E", true}, {u"\xE00E\xE00E", true}, {u"  \xE00E \xE00E", true},
                 {u"\xE00E ", true}};
    // Having nothing to draw is not an error when the font has outlines: the build takes the next
    // id and leaves a real model with no sub-models, an all-zero box and no report at level 4. The
    // alignment and spacing given to the multi-line export must not disturb that.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << show(c.text) << (c.multiLine ? " (multi-line export)" : ""));
        loggerClear();
        // Read before the build, since a successful build returns this value and moves the counter
        // on by one.
        const int32_t next = in_->nextModelId;
        const int32_t id = c.multiLine ? build2(kGlyf, c.text, 2, 300) : build(kGlyf, c.text);
        EXPECT_EQ(id, next);
        EXPECT_EQ(in_->nextModelId, next + 1);
        const Model3D* m = model(id);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(listCount(&m->subModels), 0);
        const vx::Box& b = m->boundingBox;
        for (float v :
             {b.min[vx::kX], b.max[vx::kX], b.min[vx::kY], b.max[vx::kY], b.min[vx::kZ], b.max[vx::kZ]})
            EXPECT_EQ(v, 0.0f);
        EXPECT_EQ(vxtest::countLogsAnySource(4), 0);
    }
}

TEST_F(TextModelTest, FacesWithoutOutlinesAndUnknownFontsBuildNothing) {
    // Here even a lone blank fails, although the same text gives an empty model with an outline
    // font: the font is judged before the text. A refused build must not use up an id either, so
    // the counter stays where it was.
    for (const std::u16string* font : {&kBitmapSfnt, &kBitmapBdf, &kMissing}) {
        SCOPED_TRACE(show(*font));
        for (const std::u16string text : {u"A", u"A\xE00EOA", u" "}) {
            loggerClear();
            const int32_t next = in_->nextModelId;
            EXPECT_EQ(build(*font, text), 0);
            EXPECT_EQ(build2(*font, text), 0);
            EXPECT_EQ(in_->nextModelId, next);
            EXPECT_EQ(modelCount(), 1);  // the background plane
            // Two builds ran since the log was cleared, so at least two reports are due.
            EXPECT_GE(vxtest::countLogs(4, "src\\model"), 2);
        }
        EXPECT_EQ(vx3dTestFontFor3D(font->c_str(), 1, u"A"), 0);
    }
}

// Every shape of text takes its own way through the builders; each refuses a
// handle that is not a live instance with one report.
TEST_F(TextModelTest, DeadInstanceIsRefusedOnEveryPath) {
    // The fixture's exit() takes an instance pointer and shuts that instance down; it does not end
    // the process. The handle is kept in a local purely to be passed on as a dead one, and the
    // fixture's in_ must not be used after this point.
    LibraryInstance* gone = inst_;
    exit(gone);
    for (const std::u16string text : {u"", u"A", u"A\xE00E", u"\xE00E", u"A\xE00EO", u"\xE00E\xE00E"}) {
        SCOPED_TRACE(show(text));
        for (bool multiLine : {false, true}) {
            loggerClear();
            const int32_t id =
                multiLine ? vx3dAdd3DModelExtrudedFont2(gone, kGlyf.c_str(), 1, 0.2f, text.c_str(), 1, 1, 80)
                          : vx3dAdd3DModelExtrudedFont(gone, kGlyf.c_str(), 1, 0.2f, text.c_str(), 1);
            EXPECT_EQ(id, 0);
            // Exactly one report, so a path that hands the work to another builder must not report
            // the same dead handle again on the way back.
            EXPECT_EQ(vxtest::countLogs(4, "src\\model"), 1);
        }
    }
    EXPECT_EQ(vx3dAdd3DModelExtrudedFont2(nullptr, kGlyf.c_str(), 1, 0.2f, u"A\xE00EO", 0, 0, 100), 0);
}

TEST(TextFontTest, AnswersWhetherTheTextHasAShape) {
    const struct {
        const std::u16string* font;
        std::u16string text;
        int32_t expected;
    } cases[] = {{&kGlyf, u"A", 1},    {&kCff, u"A", 1},     {&kStandard, u"A", 1},   {&kGlyf, u"  A", 1},
                 {&kGlyf, u"B", 1},    {&kGlyf, u"", 0},     {&kGlyf, u" ", 0},       {&kGlyf, u"    ", 0},
                 {&kStandard, u"", 0}, {&kMissing, u"A", 0}, {&kBitmapSfnt, u"A", 0}, {&kBitmapBdf, u"A", 0}};
    // The question is asked without an instance, and the count of open faces has to be back at its
    // starting value after the whole table. That covers the answers of 0 as well, where an early
    // return could leave a face open.
    const int32_t faces = zelfontsOpenFaceCount();
    // B answers 1 although the test face lacks it, because glyph 0 stands in and has a shape.
    // Leading blanks do not settle the answer: "  A" still counts as having one.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << show(*c.font) << " " << show(c.text));
        EXPECT_EQ(vx3dTestFontFor3D(c.font->c_str(), 0.5f, c.text.c_str()), c.expected);
    }
    EXPECT_EQ(zelfontsOpenFaceCount(), faces);
}

TEST_F(TextModelTest, SingleCharacterIsCentredAndSpansTheDepth) {
    const float depth = 0.3f;
    for (const std::u16string* font : {&kGlyf, &kCff, &kStandard}) {
        for (const std::u16string text : {u"A", u"O", u"M"}) {
            SCOPED_TRACE(testing::Message() << show(*font) << " " << show(text));
            const int32_t id = build(*font, text, 0.8f, depth, 1);
            const auto s = subs(id);
            ASSERT_EQ(s.size(), 1u);
            const SubModel3D& g = *s[0];
            EXPECT_NEAR(left(g), -right(g), 1e-6);
            EXPECT_NEAR(bottom(g), -top(g), 1e-6);
            // Compared exactly, unlike x and y: the extrusion is centred on z = 0, so a depth of
            // 0.3 has to give a box from -depth / 2 to depth / 2 with no rounding in between.
            EXPECT_EQ(g.boundingBox.min[vx::kZ], -depth / 2);
            EXPECT_EQ(g.boundingBox.max[vx::kZ], depth / 2);
            EXPECT_EQ(g.position.z, 0.0f);
            EXPECT_EQ(g.rotation.x, 0.0f);
            EXPECT_EQ(g.scale.y, 1.0f);
            // Part 0 holds the caps and part 1 the walls. Both start with texture id 0, meaning
            // none has been set yet.
            ASSERT_EQ(g.partCount, 2u);
            EXPECT_EQ(g.parts[0].textureId, 0);
            EXPECT_EQ(g.parts[1].textureId, 0);
            EXPECT_GT(g.parts[0].indexCount, 0);
            EXPECT_GT(g.parts[1].indexCount, 0);
            // The model box is the glyph's box where it stands.
            const vx::Box& mb = model(id)->boundingBox;
            EXPECT_FLOAT_EQ(mb.min[vx::kX], float(left(g)));
            EXPECT_FLOAT_EQ(mb.max[vx::kY], float(top(g)));
        }
    }
}

// [SECTION] Geometry of the parts ---------------------------------------------------------

// Inside the filled area of the glyph: inside one of its front-cap triangles.
bool insideCap(const std::vector<std::array<V3, 3>>& front, double x, double y) {
    for (const auto& t : front) {
        auto side = [&](const V3& a, const V3& b) {
            return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        };
        const double d0 = side(t[0], t[1]), d1 = side(t[1], t[2]), d2 = side(t[2], t[0]);
        if ((d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0)) return true;
    }
    return false;
}

// Caps face +z in front and -z at the back and cover exactly the glyph's
// filled area (holes stay open); every wall triangle stands upright with
// the filled area behind it and its vertex normals on its outer side.
TEST_F(TextModelTest, CapsAndWallsFaceOutwards) {
    const struct {
        const std::u16string* font;
        char16_t c;
    } cases[] = {{&kGlyf, u'O'}, {&kCff, u'O'},      {&kStandard, u'O'},
                 {&kGlyf, u'A'}, {&kStandard, u'B'}, {&kStandard, u'g'}};
    const float depth = 0.25f;
    // The cases cover glyphs with and without curves, with one hole and with two, and from three
    // fonts, because the outward side depends on the direction in which a font's contours run.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << show(*c.font) << " " << show(std::u16string(1, c.c)));
        const auto s = subs(build(*c.font, std::u16string(1, c.c), 1, depth));
        ASSERT_EQ(s.size(), 1u);
        const PartData caps = readPart(s[0]->parts[0]);
        const PartData walls = readPart(s[0]->parts[1]);
        // With a multiple of three, the t + 1 and t + 2 reads in the loops below stay inside the
        // index list. The vertex reads go through at(), which throws on an index outside the
        // buffer.
        ASSERT_EQ(caps.indices.size() % 3, 0u);
        ASSERT_EQ(walls.indices.size() % 3, 0u);

        std::vector<std::array<V3, 3>> front;
        double frontArea = 0, backArea = 0;
        int wrongCaps = 0;
        for (size_t t = 0; t < caps.indices.size(); t += 3) {
            const V3 a = v3(caps.positions.at(caps.indices[t]));
            const V3 b = v3(caps.positions.at(caps.indices[t + 1]));
            const V3 cc = v3(caps.positions.at(caps.indices[t + 2]));
            // Exact equality is meant here: the vertices of a cap lie in one plane, and the next
            // assertion pins that plane to half the depth on either side of zero.
            ASSERT_TRUE(a.z == b.z && b.z == cc.z) << "cap triangle " << t / 3 << " is not flat";
            ASSERT_EQ(std::abs(a.z), depth / 2);
            const double sideOfZ = a.z > 0 ? 1 : -1;
            // n.z is twice the triangle's signed area as seen from +z. Counter-clockwise (0,0),
            // (1,0), (0,1) gives 1, hence area 0.5. A front triangle needs a positive value and a
            // back one a negative value, which is what multiplying by sideOfZ tests.
            const V3 n = cross(sub(b, a), sub(cc, a));
            for (size_t k = 0; k < 3; ++k) {
                const Vec3f& vn = caps.normals.at(caps.indices[t + k]);
                EXPECT_TRUE(vn.x == 0 && vn.y == 0 && vn.z == float(sideOfZ));
            }
            if (n.z * sideOfZ < 0) ++wrongCaps;
            (a.z > 0 ? frontArea : backArea) += std::abs(n.z) * 0.5;
            // The front cap alone is kept, because insideCap() works in x and y and the back cap
            // covers the same region.
            if (a.z > 0) front.push_back({a, b, cc});
        }
        EXPECT_EQ(wrongCaps, 0) << "cap triangles facing inwards";
        FontGlyphs glyphs(*c.font);
        ASSERT_TRUE(glyphs.ok());
        // The reference area comes straight from the font outline at the size used for the build.
        // Triangles filling a hole would make the cap area too large, and missing ones too small.
        // The tolerance is a ten-thousandth of the area.
        const double filled = glyphs.area(c.c, 1);
        EXPECT_NEAR(frontArea, filled, filled * 1e-4);
        EXPECT_NEAR(backArea, filled, filled * 1e-4);

        int tilted = 0, wrongWalls = 0, badNormals = 0, checked = 0;
        for (size_t t = 0; t < walls.indices.size(); t += 3) {
            const V3 p[3] = {v3(walls.positions.at(walls.indices[t])),
                             v3(walls.positions.at(walls.indices[t + 1])),
                             v3(walls.positions.at(walls.indices[t + 2]))};
            const V3 n = cross(sub(p[1], p[0]), sub(p[2], p[0]));
            const double len = length(n);
            // The length of the contour edge this wall triangle stands on. Of its three sides one
            // runs along z and has no extent in x and y, while the others span the contour edge,
            // so the largest extent in x and y is that edge.
            double edge = 0;
            for (int k = 0; k < 3; ++k)
                edge = std::max(edge, std::hypot(p[k].x - p[(k + 1) % 3].x, p[k].y - p[(k + 1) % 3].y));
            // Without this skip the division by hypot(n.x, n.y) below would have no direction to
            // normalise for a degenerate triangle.
            if (len < 1e-9 || edge < 1e-4) continue;  // a zero-length contour edge
            ++checked;
            // The z part of the normal is measured against its full length, so the limit on the
            // tilt does not depend on the size of the triangle.
            if (std::abs(n.z) > 1e-3 * len) ++tilted;
            const double nx = n.x / std::hypot(n.x, n.y), ny = n.y / std::hypot(n.x, n.y);
            const double cx = (p[0].x + p[1].x + p[2].x) / 3, cy = (p[0].y + p[1].y + p[2].y) / 3;
            // The probe points lie 5% of the edge length off the wall, but at most 0.001: an edge
            // of 0.01 gives 0.0005. A longer step could jump across a thin stroke or out of a
            // sharp corner and judge the wrong region.
            const double step = std::min(1e-3, edge * 0.05);
            // Both probes are needed. The one along the winding normal must land outside the
            // filled area and the one against it inside, so a wall that stands away from the
            // outline fails too.
            if (insideCap(front, cx + nx * step, cy + ny * step) ||
                !insideCap(front, cx - nx * step, cy - ny * step))
                ++wrongWalls;
            for (size_t k = 0; k < 3; ++k) {
                const Vec3f& vn = walls.normals.at(walls.indices[t + k]);
                // Vertex normals may be smoothed across neighbouring walls, so they need not equal
                // the face normal; a positive dot product just keeps them within 90 degrees of it.
                if (vn.z != 0 || vn.x * nx + vn.y * ny <= 0) ++badNormals;
            }
        }
        // Guards against a pass in which the triangles were skipped as degenerate and nothing was
        // tested.
        EXPECT_GT(checked, 8);
        EXPECT_EQ(tilted, 0);
        EXPECT_EQ(wrongWalls, 0) << "wall triangles facing the filled area";
        EXPECT_EQ(badNormals, 0);
    }
}

// [SECTION] Multi-line text -----------------------------------------------------------------

TEST_F(TextModelTest, LineStepIsAPercentageOfTwiceTheSize) {
    // The step is 2 * size * spacing / 100: size 0.5 with spacing 250 gives 2.5, and spacing 0
    // puts both lines on top of each other.
    const struct {
        float size;
        uint32_t spacing;
        double step;
    } cases[] = {{1, 100, 2.0}, {1, 50, 1.0}, {2, 100, 4.0}, {0.5f, 250, 2.5}, {1, 0, 0.0}};
    const std::u16string text =
        u"AOM\xE00E"
        u"AOM";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " spacing " << c.spacing);
        const int32_t id = build2(kGlyf, text, 1, c.spacing, c.size);
        const auto s = subs(id);
        ASSERT_EQ(s.size(), 6u);
        for (size_t i = 0; i < 3; ++i) {
            // Sub-models come in text order, so i and i + 3 are the same letter on the first and
            // on the second line. The positive difference means that later lines lie lower.
            EXPECT_NEAR(s[i]->position.y - s[i + 3]->position.y, c.step, 1e-5);
            EXPECT_EQ(s[i]->position.x, s[i + 3]->position.x);
        }
        // Two equal lines sit symmetrically about y = 0 and x = 0.
        const vx::Box& b = model(id)->boundingBox;
        EXPECT_NEAR(b.min[vx::kY], -b.max[vx::kY], 1e-5);
        EXPECT_NEAR(b.min[vx::kX], -b.max[vx::kX], 1e-5);
    }
}

TEST_F(TextModelTest, AlignmentLinesUpEdgesOrCentres) {
    // Lines of different widths; every character has a shape.
    const std::vector<std::u16string> lines = {u"A", u"AOMA", u"OO"};
    std::u16string text;
    for (const auto& l : lines) text += l + kBreak;
    // The loop ends each line with a break, and the last one is dropped so that breaks stand
    // between lines only.
    text.pop_back();
    // Values other than 0, 1 and 2 are not refused; they leave the lines where the layout put
    // them, as the last three cases expect.
    const struct {
        int32_t alignment;
        const char* lineUp;  // "left", "centre", "right" or "layout"
    } cases[] = {{0, "left"}, {1, "centre"}, {2, "right"}, {7, "layout"}, {-1, "layout"}, {3, "layout"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "alignment " << c.alignment);
        const int32_t id = build2(kGlyf, text, c.alignment, 90);
        const auto s = subs(id);
        ASSERT_EQ(s.size(), 7u);
        std::vector<double> lefts, rights, firsts;
        // k walks through the flat list of sub-models while the outer loop goes through the lines.
        // That works because each character here has a shape, giving 1 + 4 + 2 = 7 sub-models in
        // text order.
        size_t k = 0;
        for (const auto& l : lines) {
            double lo = 1e9, hi = -1e9;
            // Taken before the inner loop moves k on, so it is the position of the line's first
            // glyph.
            firsts.push_back(s[k]->position.x);
            for (size_t i = 0; i < l.size(); ++i, ++k) {
                lo = std::min(lo, left(*s[k]));
                hi = std::max(hi, right(*s[k]));
            }
            lefts.push_back(lo);
            rights.push_back(hi);
        }
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::string what = c.lineUp;
            if (what == "left") {
                EXPECT_NEAR(lefts[i], lefts[0], 1e-5);
            } else if (what == "right") {
                EXPECT_NEAR(rights[i], rights[0], 1e-5);
            } else if (what == "centre") {
                // Left plus right is twice the line's centre, so equal sums mean equal centres.
                EXPECT_NEAR(lefts[i] + rights[i], lefts[0] + rights[0], 1e-5);
            } else {
                // Layout positions: every line starts with its first glyph's
                // centre at the same pen position.
                EXPECT_EQ(firsts[i], firsts[0]);
            }
        }
        // Within a line, glyphs keep the one-line spacing.
        k = 0;
        // Each line is built again as a text of its own. Offsets are taken from the first glyph of
        // the line, so the shift that alignment and centring give the whole line drops out of the
        // comparison.
        for (const auto& l : lines) {
            const auto one = subs(build(kGlyf, l));
            ASSERT_EQ(one.size(), l.size());
            for (size_t i = 0; i < l.size(); ++i)
                EXPECT_NEAR(s[k + i]->position.x - s[k]->position.x, one[i]->position.x - one[0]->position.x,
                            1e-5);
            k += l.size();
        }
        const vx::Box& b = model(id)->boundingBox;
        // Whatever the alignment, the finished block as a whole is centred on x = 0.
        EXPECT_NEAR(b.min[vx::kX], -b.max[vx::kX], 1e-5);
    }
}

TEST_F(TextModelTest, FlagsChangeOnlyTextureCoordinates) {
    for (const std::u16string text : {u"AO M", u"AO\xE00EMA O\xE00E\xE00EO"}) {
        SCOPED_TRACE(show(text));
        // Three builds of one text that differ in flags alone. The last has bit 0 set together
        // with 30 others and must match flags 1, which shows that the extra bits change nothing.
        const auto perGlyph = subs(build2(kGlyf, text, 0, 100, 1, 0.2f, 0));
        const auto whole = subs(build2(kGlyf, text, 0, 100, 1, 0.2f, 1));
        const auto otherBits = subs(build2(kGlyf, text, 0, 100, 1, 0.2f, 0x7FFFFFFF));
        expectScaledGeometry(perGlyph, whole, 1, 1);
        ASSERT_EQ(whole.size(), otherBits.size());
        // Collected over all glyphs, since a single vertex may well have the same coordinates in
        // both modes.
        bool uvsDiffer = false;
        for (size_t i = 0; i < whole.size(); ++i) {
            for (uint32_t p = 0; p < 2; ++p) {
                const PartData a = readPart(perGlyph[i]->parts[p]);
                const PartData b = readPart(whole[i]->parts[p]);
                const PartData o = readPart(otherBits[i]->parts[p]);
                EXPECT_EQ(a.indices, b.indices);
                ASSERT_EQ(a.uvs.size(), b.uvs.size());
                ASSERT_EQ(b.uvs.size(), o.uvs.size());
                for (size_t v = 0; v < a.uvs.size(); ++v) {
                    uvsDiffer = uvsDiffer || a.uvs[v].u != b.uvs[v].u || a.uvs[v].v != b.uvs[v].v;
                    EXPECT_TRUE(b.uvs[v].u == o.uvs[v].u && b.uvs[v].v == o.uvs[v].v);
                }
                // Per glyph, the cap's coordinates span 0..1 in u and -1..0 in v.
                if (p == 0) {
                    // The start values lie far outside the range of texture coordinates, so the
                    // first vertex replaces them.
                    float u0 = 1e9f, u1 = -1e9f, v0 = 1e9f, v1 = -1e9f;
                    for (const vx::Vec2f& uv : a.uvs) {
                        u0 = std::min(u0, uv.u);
                        u1 = std::max(u1, uv.u);
                        v0 = std::min(v0, uv.v);
                        v1 = std::max(v1, uv.v);
                    }
                    EXPECT_FLOAT_EQ(u0, 0);
                    EXPECT_FLOAT_EQ(u1, 1);
                    EXPECT_FLOAT_EQ(v0, -1);
                    EXPECT_FLOAT_EQ(v1, 0);
                }
            }
        }
        EXPECT_TRUE(uvsDiffer);
    }
}

// With flags 1 one picture spans the text: for a text of one repeated glyph
// u runs from 0 at its left edge to 1 at the right edge of its widest line,
// each glyph's u shifted from the first's by its distance over that width,
// and v is alike for all, from -1 (one line) to 0.
TEST_F(TextModelTest, WholeTextCoordinatesFollowThePen) {
    const struct {
        const std::u16string* font;
        std::u16string text;
        bool oneLine;
    } cases[] = {{&kGlyf, u"AAAA", true},
                 {&kGlyf, u"O  O O", true},
                 {&kStandard, u"ooo\xE00Eo", false},
                 {&kCff,
                  u"AA\xE00E\xE00E"
                  u"A",
                  false},
                 // The cedilla overlaps the e: GLU adds vertices where they cross.
                 {&kStandard, u"\x0229\x0229 \x0229", true}};
    // An A is 700 units wide and advances 800, so "AAAA" is 3 * 800 + 700 = 3100 units wide and
    // its second letter has u shifted by 800 / 3100 = 0.258. A letter that starts a later line
    // stands at the same x as the first one and therefore has the same u.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << show(*c.font) << " " << show(c.text));
        const int32_t id = build2(*c.font, c.text, 0, 100, 1, 0.2f, 1);
        const auto s = subs(id);
        ASSERT_GE(s.size(), 3u);
        // The widest line's width: the lines start at 0 (left alignment).
        const vx::Box& box = model(id)->boundingBox;
        const double width = box.max[vx::kX] - box.min[vx::kX];
        // Gathered over both parts and all sub-models, since it is the whole text and not one
        // glyph that has to fill the range.
        double u0 = 1e9, u1 = -1e9, v0 = 1e9, v1 = -1e9;
        for (uint32_t p = 0; p < 2; ++p) {
            const PartData first = readPart(s[0]->parts[p]);
            for (size_t i = 0; i < s.size(); ++i) {
                const PartData g = readPart(s[i]->parts[p]);
                // Equal counts allow comparison vertex by vertex. Repeats of one glyph must be
                // triangulated alike, including vertices the tessellator adds where contours
                // cross.
                ASSERT_EQ(g.uvs.size(), first.uvs.size());
                const double shift = (s[i]->position.x - s[0]->position.x) / width;
                int wrong = 0;
                for (size_t k = 0; k < g.uvs.size(); ++k) {
                    if (std::abs(g.uvs[k].u - first.uvs[k].u - shift) > 1e-4 || g.uvs[k].v != first.uvs[k].v)
                        ++wrong;
                    u0 = std::min(u0, double(g.uvs[k].u));
                    u1 = std::max(u1, double(g.uvs[k].u));
                    v0 = std::min(v0, double(g.uvs[k].v));
                    v1 = std::max(v1, double(g.uvs[k].v));
                }
                EXPECT_EQ(wrong, 0) << "sub-model " << i + 1 << " part " << p;
            }
        }
        EXPECT_NEAR(u0, 0, 1e-4);
        EXPECT_NEAR(u1, 1, 1e-4);
        // The lower end of v is checked for one-line texts alone.
        if (c.oneLine) {
            EXPECT_NEAR(v0, -1, 1e-4);
        }
        EXPECT_NEAR(v1, 0, 1e-4);
    }
}

TEST_F(TextModelTest, TrailingBreakIsIgnored) {
    const struct {
        std::u16string withBreak, without;
    } cases[] = {{u"AO\xE00E", u"AO"}, {u"A M A\xE00E", u"A M A"}, {u" \xE00E", u" "}};
    // The text without the break goes through the one-line export and the other through the
    // multi-line one, so this also compares the two paths. For the blank text both lists are empty
    // and the comparison comes down to equal counts.
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.withBreak));
        const auto a = subs(build(kGlyf, c.without));
        const auto b = subs(build2(kGlyf, c.withBreak, 2, 300));  // alignment and spacing do not enter
        expectScaledGeometry(a, b, 1, 1);
    }
}

// Line breaks in a row make empty lines that take a line step each; lines
// without shapes move nothing and do not enter the block's centre.
TEST_F(TextModelTest, EmptyLinesTakeALineStep) {
    // At size 1 and spacing 100 a line step is 2, and the distance is the number of breaks between
    // the two letters times 2: two breaks give 4, four give 8. Breaks before the first letter or
    // after the last add nothing to it.
    const struct {
        std::u16string text;
        size_t subModels;
        double firstToLast;  // distance from the first to the last sub-model's baseline
    } cases[] = {
        {u"A\xE00E\xE00E"
         u"A",
         2, 4.0},
        {u"A\xE00E   \xE00E"
         u"A",
         2, 4.0},
        {u"\xE00E"
         u"A\xE00E"
         u"A",
         2, 2.0},
        {u"A\xE00E\xE00E\xE00E\xE00E"
         u"A",
         2, 8.0},
        {u"\xE00E"
         u"A",
         1, 0.0},
        {u"\xE00E\xE00E"
         u"A\xE00E\xE00E",
         1, 0.0},
        {u"  \xE00E"
         u"A",
         1, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.text));
        for (int32_t alignment : {0, 1, 2, 7}) {
            const int32_t id = build2(kGlyf, c.text, alignment, 100);
            const auto s = subs(id);
            ASSERT_EQ(s.size(), c.subModels);
            EXPECT_NEAR(s.front()->position.y - s.back()->position.y, c.firstToLast, 1e-5);
            // The lines with a shape hold the same single letter, so they share one x under any
            // alignment.
            EXPECT_EQ(s.front()->position.x, s.back()->position.x);
            const vx::Box& b = model(id)->boundingBox;
            // A lone A after two empty lines still ends up centred on y = 0. Were the empty lines
            // part of the block, it would sit off centre.
            EXPECT_NEAR(b.min[vx::kY], -b.max[vx::kY], 1e-5);
            EXPECT_NEAR(b.min[vx::kX], -b.max[vx::kX], 1e-5);
        }
    }
}

// [SECTION] Unusual characters and hostile texts ---------------------------------------------

// The test face's glyph 0 is a 500 x 700 box (with a hole); the capital M
// is 700 high.
TEST_F(TextModelTest, CharacterTheFaceLacksLoadsGlyphZero) {
    const struct {
        std::u16string text;
        double width, height;  // in units of M's height
    } cases[] = {{u"B", 500, 700},      {u"\xD800", 500, 700}, {u"\xDFFF", 500, 700},
                 {u"\xFFFF", 500, 700}, {u"\x25A0", 600, 600}, {u"A", 700, 700}};
    FontGlyphs glyphs(kGlyf);
    ASSERT_TRUE(glyphs.ok());
    const double glyphZeroArea = glyphs.area(u'B', 1);
    // The box less its hole, in squares of the capital height: (350000 - 201600) / 490000 = 0.303.
    // B is not in the face, so asking for B measures glyph 0.
    EXPECT_NEAR(glyphZeroArea, (500.0 * 700 - 360.0 * 560) / (700.0 * 700), 0.01);
    for (const auto& c : cases) {
        SCOPED_TRACE(show(c.text));
        for (bool multiLine : {false, true}) {
            // In the multi-line form the character stands on the second line and is therefore the
            // last sub-model. The break is joined to it at run time, so no escape can run into a
            // following letter.
            const int32_t id = multiLine ? build2(kGlyf, u"M\xE00E" + c.text) : build(kGlyf, c.text);
            const auto s = subs(id);
            ASSERT_EQ(s.size(), multiLine ? 2u : 1u);
            const vx::Box& b = s.back()->boundingBox;
            EXPECT_NEAR(b.max[vx::kX] - b.min[vx::kX], c.width / 700, 0.01);
            EXPECT_NEAR(b.max[vx::kY] - b.min[vx::kY], c.height / 700, 0.01);
        }
    }
}

// Texts come from stored settings: no length or code may make a build read
// outside its arrays or crash (run under the sanitizers too).
TEST_F(TextModelTest, HostileTextsBuild) {
    struct Case {
        const char* what;
        const std::u16string* font;
        std::u16string text;
        size_t subModels;
    };
    // The count is the number of units that get a shape, and a unit without a glyph of its own
    // still gets one from glyph 0. In the third case five unpaired surrogates and an A make six.
    // In the fifth, the codes just before and after the break code are ordinary characters and
    // must not split the line.
    std::vector<Case> cases = {
        {"one break", &kGlyf, u"\xE00E", 0},
        {"breaks only", &kGlyf, std::u16string(2000, kBreak), 0},
        {"lone surrogates", &kGlyf,
         u"\xD800"
         u"A\xDC00\xDBFF\xE00E\xDFFF\xD800",
         6},
        {"surrogates between breaks", &kStandard, u"\xE00E\xD83D\xE00E\xDE00\xE00E", 2},
        {"private use and non-characters", &kStandard, u"\xE00D\xE00F\xF8FF\xFFFE\xFFFF\x0001\x001F", 7},
    };
    {
        std::u16string longLine;
        // Repeats "OAAOAA" and a blank: adding 14 turns A into O at every third index, and every
        // seventh character is a blank. Of the 3000 characters 428 are blanks, which leaves 2572
        // shapes.
        for (int i = 0; i < 3000; ++i) longLine += char16_t(i % 7 == 6 ? u' ' : u'A' + (i % 3 == 0 ? 14 : 0));
        const size_t shapes =
            size_t(std::count_if(longLine.begin(), longLine.end(), [](char16_t ch) { return ch != u' '; }));
        cases.push_back({"one long line", &kGlyf, longLine, shapes});
        std::u16string manyLines;
        // Each line carries three shapes and ends in a break. The final break is ignored as a
        // trailing one and does not alter the count.
        for (int i = 0; i < 600; ++i) manyLines += u"AM O\xE00E";
        cases.push_back({"many lines", &kGlyf, manyLines, 600 * 3});
    }
    {
        // Every kind of 16-bit unit, in a fixed pseudo-random order.
        std::u16string mixed;
        uint32_t state = 12345;
        for (int i = 0; i < 400; ++i) {
            // Unsigned arithmetic wraps modulo 2^32 by definition, so each run gets the same
            // sequence. The unit is taken from the upper 16 bits.
            state = state * 1103515245u + 12345u;
            char16_t ch = char16_t(state >> 16);
            // The text is passed as a null-terminated pointer, so a zero unit would cut it short.
            // It is replaced by a break.
            if (ch == 0) ch = 0xE00E;
            mixed += ch;
        }
        // SIZE_MAX marks a count that is not checked, as it depends on which of the random units
        // the font has a shape for.
        cases.push_back({"random units", &kStandard, mixed, SIZE_MAX});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        loggerClear();
        const int32_t id = build2(*c.font, c.text, 1, 80, 0.65f, 0.2275f, 1);
        ASSERT_NE(id, 0);
        if (c.subModels != SIZE_MAX) {
            EXPECT_EQ(subs(id).size(), c.subModels);
        }
        EXPECT_EQ(vxtest::countLogsAnySource(4), 0);
        // Removed at once, so the large models do not pile up in the instance from case to case.
        ASSERT_EQ(vx3dRemove3DModel(inst_, id), 0);
    }
}

// Sizes, depths and spacings that no panel offers: a finite number builds,
// a NaN or infinite size or depth fails cleanly (GLU cannot take such
// coordinates).
TEST_F(TextModelTest, ExtremeNumbersBuildOrFailCleanly) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zero and negative sizes or depths still build with all three shapes, flat or mirrored as
    // they may be. The failing rows are exactly those with a NaN or infinite size or depth. The
    // largest spacing gives a finite line step of about 8.6e7.
    const struct {
        float size, depth;
        uint32_t spacing;
        int32_t alignment;
        bool builds;
    } cases[] = {
        {0, 0.2f, 100, 1, true},        {-1, 0.2f, 100, 1, true},        {1, 0, 100, 1, true},
        {1, -0.5f, 100, 2, true},       {1e30f, 1e30f, 100, 1, true},    {1e-30f, 1e-30f, 100, 1, true},
        {1, 0.2f, UINT32_MAX, 1, true}, {1, 0.2f, 100, INT32_MIN, true}, {nan, 0.2f, 100, 1, false},
        {1, nan, 100, 1, false},        {inf, 0.2f, 100, 0, false},      {-inf, 0.2f, 100, 0, false},
        {1, inf, 100, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " depth " << c.depth << " spacing "
                                        << c.spacing << " alignment " << c.alignment);
        for (bool multiLine : {false, true}) {
            loggerClear();
            const int32_t next = in_->nextModelId;
            const int32_t id = multiLine
                                   ? build2(kGlyf, u"AO\xE00EM", c.alignment, c.spacing, c.size, c.depth, 1)
                                   : build(kGlyf, u"AO M", c.size, c.depth, 1);
            if (c.builds) {
                EXPECT_EQ(id, next);
                EXPECT_EQ(subs(id).size(), 3u);
                EXPECT_EQ(vx3dRemove3DModel(inst_, id), 0);
            } else {
                EXPECT_EQ(id, 0);
                // A failed build must leave the id counter alone, so the next good model gets the
                // number it would have had anyway.
                EXPECT_EQ(in_->nextModelId, next);
                EXPECT_GE(vxtest::countLogs(4, "src\\model"), 1);
            }
        }
    }
}

// Glyphs are extruded ahead of the layout without reports: a failing build
// reports what failing at its first glyph reports, however many glyphs
// follow (all of them fail alike here).
TEST_F(TextModelTest, GlyphsMadeAheadReportOnlyWhereTheLayoutFails) {
    // Reduces the log to pairs of level and source line. Equal lists then mean that the same
    // statements reported, the same number of times and in the same order.
    auto records = [] {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (int32_t i = 0; i < loggerRecordCount(); ++i) {
            LoggerRecord r;
            loggerRecordAt(i, &r);
            out.push_back({r.level, r.line});
        }
        return out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int32_t flags : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "flags " << flags);
        loggerClear();
        // A NaN depth makes each glyph fail, so the one-letter text records what a failure at the
        // first glyph looks like. The longer text has to leave the same list, with nothing added
        // for the glyphs after it.
        EXPECT_EQ(build(kGlyf, u"A", 1, nan, flags), 0);
        const auto one = records();
        // Without this, two silent failures would count as equal.
        EXPECT_FALSE(one.empty());
        loggerClear();
        EXPECT_EQ(build(kGlyf, u"AOMAO", 1, nan, flags), 0);
        EXPECT_EQ(records(), one);
        loggerClear();
        // The multi-line path gets a reference of its own, since its reports may come from other
        // source lines than those of the one-line path.
        EXPECT_EQ(build2(kGlyf, u"A\xE00EOM", 1, 100, 1, nan, flags), 0);
        const auto lines = records();
        loggerClear();
        EXPECT_EQ(build2(kGlyf,
                         u"A\xE00E"
                         u"A",
                         1, 100, 1, nan, flags),
                  0);
        EXPECT_EQ(records(), lines);
    }
}

// [SECTION] Rendered letters -----------------------------------------------------------------

uint32_t yuva(int y, int u, int v) {
    return uint32_t(y) << 24 | uint32_t(u) << 16 | uint32_t(v) << 8 | 0xFF;
}

class RenderedTextTest : public TextModelTest {
  protected:
    HostImage* packed(int w, int h, uint32_t colour) {
        HostImage* img = keep(opAllocImage(w, h, ZEL_FORMAT_YUVA, 0));
        gxSetImage(img, colour, 0);
        return img;
    }
    int32_t texture(HostImage* img) {
        const int32_t id = vx3dAddTexture(inst_, img->width, img->height, 2, 0);
        EXPECT_EQ(vx3dUpdateTexture(inst_, id, img), 0);
        return id;
    }
    // The exported functions count sub-models and parts from 1, so part 1 is parts[0], the caps,
    // and part 2 is the walls. A failed assertion leaves this helper only.
    void textureAll(int32_t model, int32_t caps, int32_t walls) {
        for (int32_t i = 1; i <= vx3DGet3DModelSubModelCount(inst_, model); ++i) {
            ASSERT_EQ(vx3dSet3DModelTexture(inst_, model, i, caps, 1), 0);
            ASSERT_EQ(vx3dSet3DModelTexture(inst_, model, i, walls, 2), 0);
        }
    }
    // Saves a frame for looking at when VX_TEST_PNG_DIR is set.
    void save(const HostImage* frame, const char* name) {
        if (const char* dir = std::getenv("VX_TEST_PNG_DIR"))
            zelWritePng(frame, (std::string(dir) + "/" + name + ".png").c_str());
    }
};

// Runs of letter pixels (luma far from the dark background) along a row.
std::vector<std::pair<int, int>> letterRuns(const HostImage* frame, int row) {
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < frame->width; ++x) {
        if (vxtest::pixelAt(frame, x, row).y < 60) continue;
        if (!runs.empty() && runs.back().second == x - 1)
            runs.back().second = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}

// An O seen from the front and from behind (back faces are culled, so a
// cap facing the wrong way would vanish) shows its ring and its hole.
TEST_F(RenderedTextTest, LetterOShowsItsRingAndHoleFromBothSides) {
    // A dark background against a bright texture under ambient light keeps the letter's luma above
    // the limit in letterRuns() whichever way it is turned.
    ASSERT_EQ(vx3dSetBackground(inst_, 1, yuva(16, 128, 128), 0), 0);
    ASSERT_EQ(vx3dSetLightAmbientColor(inst_, 0xA0A0A0FF), 0);
    const int32_t white = texture(packed(8, 8, yuva(235, 128, 128)));
    for (const std::u16string* font : {&kStandard, &kCff}) {
        const int32_t o = build(*font, u"O", 1, 0.3f);
        ASSERT_NE(o, 0);
        textureAll(o, white, white);
        ASSERT_EQ(vx3dSet3DModelPos(inst_, o, 0, 0, -3), 0);
        for (float turn : {0.0f, 180.0f}) {
            SCOPED_TRACE(testing::Message() << show(*font) << " turned " << turn);
            ASSERT_EQ(vx3dSet3DModelLocalRot(inst_, o, 0, turn, 0), 0);
            const HostImage* frame = renderAndRead(inst_);
            ASSERT_NE(frame, nullptr);
            save(frame, turn == 0 ? "text_o_front" : "text_o_back");
            // The middle row crosses the ring twice with the hole in between. A filled hole would
            // give one run, and a culled cap would break up or thin the runs.
            const auto runs = letterRuns(frame, frame->height / 2);
            ASSERT_EQ(runs.size(), 2u);
            EXPECT_LT(runs[0].second, frame->width / 2);
            EXPECT_GT(runs[1].first, frame->width / 2);
            // The ring is equally wide on both sides, and solid.
            EXPECT_NEAR(runs[0].second - runs[0].first, runs[1].second - runs[1].first, 2);
            EXPECT_GT(runs[0].second - runs[0].first, 4);
        }
        // Removed before the next font's turn, otherwise both letters would be drawn on top of
        // each other.
        ASSERT_EQ(vx3dRemove3DModel(inst_, o), 0);
    }
}

// All sub-models of a text draw from one set of buffers: replacing the first
// one's mesh keeps the others drawing their own vertices, and removing the
// model deletes every name once.
TEST_F(RenderedTextTest, SharedBuffersOutliveAReplacedSubModel) {
    ASSERT_EQ(vx3dSetBackground(inst_, 1, yuva(16, 128, 128), 0), 0);
    ASSERT_EQ(vx3dSetLightAmbientColor(inst_, 0xA0A0A0FF), 0);
    const int32_t white = texture(packed(8, 8, yuva(235, 128, 128)));
    // Whole-text coordinates: the second O has texture coordinates of its own.
    const int32_t id = build(kStandard, u"OIO", 0.5f, 0.2f, 1);
    ASSERT_NE(id, 0);
    textureAll(id, white, white);
    ASSERT_EQ(vx3dSet3DModelPos(inst_, id, 0, 0, -3), 0);
    const auto s = subs(id);
    ASSERT_EQ(s.size(), 3u);
    // The names are collected before the mesh is replaced, because afterwards the first sub-model
    // no longer leads to its old buffers. Shared buffers turn up once for each part that uses
    // them, and checking a name twice does no harm.
    std::vector<GLuint> buffers, arrays;
    for (const SubModel3D* sub : s)
        for (const vx::MeshPart& p : sub->parts) {
            const vx::GlBuffers& b = *p.vertexArray->buffers;
            buffers.insert(buffers.end(), {b.position.get(), b.uv.get(), b.normal.get(), b.index.get()});
            arrays.push_back(p.vertexArray->name.get());
        }
    const HostImage* before = renderAndRead(inst_);
    ASSERT_NE(before, nullptr);
    ASSERT_FALSE(letterRuns(before, before->height / 2).empty());

    // A single tiny triangle. Each group of three in faces holds the position, texture coordinate
    // and normal index, counted from 1; the third is 1 throughout because there is one normal. The
    // sizes passed along are in bytes.
    const float positions[] = {0, 0, 0, 0.01f, 0, 0, 0, 0.01f, 0};
    const float uvs[] = {0, 0, 1, 0, 0, 1};
    const float normals[] = {0, 0, 1};
    const int32_t faces[] = {1, 1, 1, 2, 2, 1, 3, 3, 1};
    ASSERT_EQ(vx3dModifySimple3DModel(inst_, id, positions, sizeof positions, uvs, sizeof uvs, normals,
                                      sizeof normals, faces, sizeof faces),
              0);
    // Although the first sub-model has let go of them, the buffers must survive, since the
    // remaining sub-models still draw from them.
    for (GLuint name : buffers) EXPECT_TRUE(glIsBuffer(name)) << name;
    // The first two vertex arrays belonged to the two parts of the replaced sub-model, so the
    // check starts after them.
    for (size_t k = 2; k < arrays.size(); ++k) EXPECT_TRUE(glIsVertexArray(arrays[k])) << arrays[k];
    const HostImage* after = renderAndRead(inst_);
    ASSERT_NE(after, nullptr);
    save(before, "text_shared_before");
    save(after, "text_shared_after");
    // The I and the last O are drawn as before.
    int changed = 0, letter = 0;
    for (int y = 0; y < before->height; ++y)
        for (int x = before->width / 2 - 10; x < before->width; ++x) {
            const vxtest::Yuva a = vxtest::pixelAt(before, x, y), b = vxtest::pixelAt(after, x, y);
            changed += (a.y != b.y || a.u != b.u || a.v != b.v) ? 1 : 0;
            letter += a.y >= 60 ? 1 : 0;
        }
    EXPECT_EQ(changed, 0);
    // Shows that letters were in the compared area at all; two blank halves would also be equal.
    EXPECT_GT(letter, 100);

    ASSERT_EQ(vx3dRemove3DModel(inst_, id), 0);
    // Once the last user is gone, no name may be left over. The GL error check after the loops
    // would catch an invalid call made while cleaning up.
    for (GLuint name : buffers) EXPECT_FALSE(glIsBuffer(name)) << name;
    for (GLuint name : arrays) EXPECT_FALSE(glIsVertexArray(name)) << name;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The default title, lit and turned so that its walls show. Look at it with
// VX_TEST_PNG_DIR set.
TEST_F(RenderedTextTest, DefaultTitleCoversTheMiddleOfThePicture) {
    // A picture of the plug-in's size: the context takes the first instance's.
    exit(inst_);
    LibraryInstance* inst = make(720, 576, 1000, 1);
    ASSERT_NE(inst, nullptr);
    // The fixture's helpers work on inst_ and in_, so both have to point to the new instance
    // before build2() or subs() is called.
    inst_ = inst;
    in_ = vx::findInstance(inst);
    HostImage* pattern = packed(720, 576, yuva(16, 128, 128));
    // Writes a checkerboard of 24-pixel squares straight into the packed image: (0, 0) is light,
    // (24, 0) dark and (24, 24) light again. The index y * 720 + x takes it that rows follow each
    // other without padding.
    auto* words = static_cast<uint32_t*>(pattern->plane0);
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 720; ++x)
            if (x % 48 < 24 ? y % 48 < 24 : y % 48 >= 24) words[y * 720 + x] = yuva(60, 110, 150);
    const int32_t bg = texture(pattern);
    ASSERT_EQ(vx3dSetBackground(inst, 2, 0, bg), 0);
    const std::string pool = zeltexGetPoolRoot();
    HostImage* caps = keep(txLoadImageFile((pool + "/color/sys/colorful_plasma_smooth_w.jpg").c_str()));
    HostImage* walls = keep(txLoadImageFile((pool + "/grey/sys/gold_smooth.jpg").c_str()));
    ASSERT_NE(caps, nullptr);
    ASSERT_NE(walls, nullptr);
    ASSERT_EQ(vx3dSetLightPos(inst, 3, 4, 4), 0);
    ASSERT_EQ(vx3dSetLightAmbientColor(inst, 0x404040FF), 0);
    ASSERT_EQ(vx3dSetLightDiffuseColor(inst, 0xD0D0D0FF), 0);

    // Rendered before the title exists, as the reference for finding the pixels the title covers.
    // A fixed luma limit would not do here, since the background itself is patterned.
    const HostImage* empty = renderAndRead(inst);
    ASSERT_NE(empty, nullptr);
    const int32_t title = build2(kStandard, u"Solvane\xE00EQuillon", 1, 80, 0.65f, 0.2275f, 1);
    // Two lines of seven letters, with no sub-model for the break.
    ASSERT_EQ(subs(title).size(), 14u);
    textureAll(title, texture(caps), texture(walls));
    ASSERT_EQ(vx3dSet3DModelPos(inst, title, 0, 0, -4), 0);
    ASSERT_EQ(vx3dSet3DModelLocalRot(inst, title, 15, -25, 0), 0);
    const HostImage* frame = renderAndRead(inst);
    ASSERT_NE(frame, nullptr);
    save(frame, "text_default_title");

    // Changed pixels: many in the middle band, none near the corners.
    auto changed = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (std::abs(vxtest::pixelAt(frame, x, y).y - vxtest::pixelAt(empty, x, y).y) > 8) ++n;
        return n;
    };
    // The band is 480 by 200 pixels, so more than 19200 of its 96000 pixels must have changed. The
    // two corners tested next, top left and bottom right, must show no change at all, which
    // catches a title drawn far too large.
    EXPECT_GT(changed(120, 600, 188, 388), 480 * 200 / 5);
    EXPECT_EQ(changed(0, 60, 0, 60) + changed(660, 720, 516, 576), 0);
}

}  // namespace
