// bevel_test.cpp: bevelled text and outline bands: the face against an
// independent inset (FreeType's stroker), the silhouette seen straight on,
// the parts and their shading, hostile glyphs, the edges call's checks.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "instancetest.h"
#include "partmesh.h"
#include "scene/model.h"
#include "text/bevel.h"
#include "text/glyphpolygons.h"
#include "vxtest.h"
#include "zel/zeldraw.h"
#include "zel/zelpng.h"
#include "zel/zeltex.h"

namespace {

constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kSerif = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";

std::u16string ascii(std::string_view s) {
    return {s.begin(), s.end()};
}

// [SECTION] Masks -----------------------------------------------------------------------

// A boolean picture over a window of outline units (one unit a pixel),
// row 0 at the bottom.
struct Mask {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<uint8_t> on;
    Mask(int x, int y, int width, int height) : x0(x), y0(y), w(width), h(height), on(size_t(w * h), 0) {}
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && on[size_t(y * w + x)]; }
    int count() const { return int(std::count(on.begin(), on.end(), 1)); }
};

// A shape drawn twice: pixels more than half covered, and pixels it touches.
struct Drawn {
    Mask strict, loose;
};

// Pixels more than half covered by one shape that lie more than one pixel
// from every pixel the other touches (either way).
int apartByMoreThanOnePixel(const Drawn& one, const Drawn& other) {
    auto near = [](const Mask& m, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (m.at(x + dx, y + dy)) return true;
        return false;
    };
    int apart = 0;
    for (int y = 0; y < one.strict.h; ++y)
        for (int x = 0; x < one.strict.w; ++x) {
            if (one.strict.at(x, y) && !near(other.loose, x, y)) ++apart;
            if (other.strict.at(x, y) && !near(one.loose, x, y)) ++apart;
        }
    return apart;
}

// FreeType's rendering of an outline (26.6, one unit a pixel) into the
// mask's window.
Drawn rasterOutline(FT_Library lib, FT_Outline outline, const Mask& window) {
    Drawn d{window, window};
    const int w = window.w, h = window.h;
    std::vector<unsigned char> gray(size_t(w * h), 0);
    FT_Bitmap bitmap{};
    bitmap.rows = unsigned(h);
    bitmap.width = unsigned(w);
    bitmap.pitch = w;
    bitmap.buffer = gray.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Outline_Translate(&outline, -window.x0 * 64, -window.y0 * 64);
    EXPECT_EQ(FT_Outline_Get_Bitmap(lib, &outline, &bitmap), 0);
    FT_Outline_Translate(&outline, window.x0 * 64, window.y0 * 64);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const unsigned char g = gray[size_t(row * w + x)];
            d.strict.on[size_t((h - 1 - row) * w + x)] = g > 127;
            d.loose.on[size_t((h - 1 - row) * w + x)] = g > 0;
        }
    return d;
}

// The front triangles of a list (all corners at z > 0), sampled at 4 x 4
// points a pixel, over what `under` holds.
Drawn rasterFront(const std::vector<vx::TessVertex>& vs, const std::vector<int32_t>& tris,
                  const Mask& under) {
    const Mask& m = under;
    std::vector<int> hits(m.on.size(), 0);
    for (size_t k = 0; k < m.on.size(); ++k) hits[k] = m.on[k] ? 16 : 0;
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        const vx::TessVertex& a = vs[size_t(tris[t])];
        const vx::TessVertex& b = vs[size_t(tris[t + 1])];
        const vx::TessVertex& c = vs[size_t(tris[t + 2])];
        if (a.z <= 0 || b.z <= 0 || c.z <= 0) continue;  // the back's twins
        const int xa = int(std::floor(std::min({a.x, b.x, c.x}))) - m.x0;
        const int xb = int(std::ceil(std::max({a.x, b.x, c.x}))) - m.x0;
        const int ya = int(std::floor(std::min({a.y, b.y, c.y}))) - m.y0;
        const int yb = int(std::ceil(std::max({a.y, b.y, c.y}))) - m.y0;
        auto edge = [](const vx::TessVertex& p, const vx::TessVertex& q, double x, double y) {
            return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
        };
        for (int y = std::max(ya, 0); y <= std::min(yb, m.h - 1); ++y)
            for (int x = std::max(xa, 0); x <= std::min(xb, m.w - 1); ++x)
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        const double px = m.x0 + x + (sx + 0.5) / 4, py = m.y0 + y + (sy + 0.5) / 4;
                        if (edge(a, b, px, py) >= 0 && edge(b, c, px, py) >= 0 && edge(c, a, px, py) >= 0)
                            ++hits[size_t(y * m.w + x)];
                    }
    }
    Drawn d{m, m};
    for (size_t k = 0; k < m.on.size(); ++k) {
        d.strict.on[k] = hits[k] > 8;
        d.loose.on[k] = hits[k] > 0;
    }
    return d;
}

// [SECTION] The face against FreeType's stroker ----------------------------------------------

class BevelGeometryTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&lib_), 0); }
    void TearDown() override { FT_Done_FreeType(lib_); }
    FT_Face open(const char* path) {
        FT_Face face = nullptr;
        EXPECT_EQ(FT_New_Face(lib_, path, 0, &face), 0) << path;
        if (face) {
            EXPECT_EQ(vx::setGlyphCharSize(face), 0);
        }
        return face;
    }
    FT_Library lib_ = nullptr;
};

// The face a bevel leaves is the glyph inset by the width: the glyph less
// the band FreeType's stroker draws along its outline with that radius.
TEST_F(BevelGeometryTest, FaceIsTheGlyphInsetByTheWidth) {
    const struct {
        const char* font;
        char16_t c;
        double width;  // in outline units (pixels of a 100 pt glyph at 300 dpi)
        int32_t segments;
        bool faceLeft = true;
        bool alongVertices = false;  // with a tolerance, its points move along their vertices
        double outline = 0;          // a band inside the bevel: the face is inset by width + outline
    } cases[] = {
        {kSans, u'O', 12, 1, true, true},
        {kSans, u'e', 12, 4, true, true},
        {kSans, u'B', 20, 8},
        {kSans, u'g', 30, 4, false},  // strokes thinner than twice the width: parts vanish
        {kSans, u'O', 30, 1, false},  // the counter's inset passes over the outer one's, no crossing
        {kSerif, u'R', 10, 4},
        {kSerif, u'a', 16, 1},
        {kSerif, u'&', 6, 2},
        {kSans, u'O', 12, 4, true, true, 4},
        {kSans, u'e', 8, 1, true, true, 6},
        {kSerif, u'a', 10, 4, true, false, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.font << " '" << char(c.c) << "' width " << c.width << " outline " << c.outline);
        FT_Face face = open(c.font);
        ASSERT_NE(face, nullptr);
        ASSERT_EQ(vx::loadGlyph(face, c.c), 0);
        FT_Outline& outline = face->glyph->outline;
        FT_BBox box;
        FT_Outline_Get_CBox(&outline, &box);
        const int margin = 4;
        const Mask window(int(box.xMin / 64) - margin, int(box.yMin / 64) - margin,
                          int((box.xMax - box.xMin) / 64) + 2 * margin + 1,
                          int((box.yMax - box.yMin) / 64) + 2 * margin + 1);

        // The reference first: decomposing may turn the slot's outline round.
        const Drawn glyphMask = rasterOutline(lib_, outline, window);
        FT_Glyph glyph = nullptr;
        ASSERT_EQ(FT_Get_Glyph(face->glyph, &glyph), 0);
        FT_Stroker stroker = nullptr;
        ASSERT_EQ(FT_Stroker_New(lib_, &stroker), 0);
        const double inset = c.width + c.outline;
        FT_Stroker_Set(stroker, FT_Fixed(inset * 64), FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
        ASSERT_EQ(FT_Glyph_Stroke(&glyph, stroker, 1), 0);
        const Drawn band = rasterOutline(lib_, reinterpret_cast<FT_OutlineGlyph>(glyph)->outline, window);
        FT_Stroker_Done(stroker);
        FT_Done_Glyph(glyph);
        // Inside the glyph and outside the band; touched: touched by the
        // glyph and not wholly inside the band.
        Drawn expected = glyphMask;
        for (size_t k = 0; k < window.on.size(); ++k) {
            expected.strict.on[k] = glyphMask.strict.on[k] && !band.loose.on[k];
            expected.loose.on[k] = glyphMask.loose.on[k] && !band.strict.on[k];
        }

        vx::GlyphPolygons polygons;
        ASSERT_EQ(polygons.addOutline(&outline), 0);
        if (c.faceLeft) {
            EXPECT_GT(expected.strict.count(), 0);
        }
        // Without a tolerance every step is Clipper's offset; with a quarter
        // pixel, glyphs whose contours keep their shape at the inset move
        // their points along the vertices instead (not where parts vanish;
        // serifs and joins narrower than the width also take Clipper's way).
        for (const double tolerance : {0.0, 0.25}) {
            SCOPED_TRACE(testing::Message() << "tolerance " << tolerance);
            if (tolerance == 0 || !c.faceLeft || c.alongVertices) {
                EXPECT_EQ(vx::bevelKeepsContours(polygons, inset, tolerance), tolerance > 0 && c.faceLeft);
            }
            vx::EdgedSolid solid;
            const vx::TextEdges edges{c.width, c.segments, c.outline, tolerance};
            ASSERT_EQ(vx::extrudeBevelled(polygons, edges, {}, 80, solid), 0);
            const Drawn faceMask = rasterFront(solid.vertices, solid.capIndices, window);
            EXPECT_EQ(apartByMoreThanOnePixel(faceMask, expected), 0)
                << "face " << faceMask.strict.count() << " px, inset " << expected.strict.count() << " px";
            // The bevel, the band and the face together cover the glyph.
            const Drawn banded = rasterFront(solid.vertices, solid.outlineIndices, faceMask.strict);
            EXPECT_EQ(c.outline > 0, banded.strict.count() > faceMask.strict.count());
            const Drawn whole = rasterFront(solid.vertices, solid.sideIndices, banded.strict);
            EXPECT_EQ(apartByMoreThanOnePixel(whole, glyphMask), 0);
        }
        FT_Done_Face(face);
    }
}

// Round bevels: the vertices of one step share one normal across the two
// strips that meet there (smooth); the face's vertices face +z alone and the
// rim's are the face's own, the wall's lie flat (hard edges at both ends).
TEST_F(BevelGeometryTest, RoundStepsAreSmoothAndTheEndsHard) {
    FT_Face face = open(kSans);
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(vx::loadGlyph(face, u'O'), 0);
    vx::GlyphPolygons polygons;
    ASSERT_EQ(polygons.addOutline(&face->glyph->outline), 0);
    FT_Done_Face(face);
    const double depth = 80, width = 16;
    vx::EdgedSolid solid;
    ASSERT_EQ(vx::extrudeBevelled(polygons, {width, 4, 0}, {}, depth, solid), 0);
    // Face triangles: +z or -z exactly.
    for (int32_t i : solid.capIndices) EXPECT_EQ(std::abs(solid.vertices[size_t(i)].nz), 1.0);
    // Side vertices by height: the wall and ring 0 at depth/2 - width, the
    // steps above it up to the rim. Every normal is a unit vector leaning
    // more to +z the higher it sits.
    std::vector<std::pair<double, double>> heightAndNz;
    for (int32_t i : solid.sideIndices) {
        const vx::TessVertex& v = solid.vertices[size_t(i)];
        EXPECT_NEAR(std::hypot(v.nx, v.ny, v.nz), 1.0, 1e-9);
        if (v.z > 0) heightAndNz.push_back({v.z, v.nz});
    }
    std::sort(heightAndNz.begin(), heightAndNz.end());
    ASSERT_FALSE(heightAndNz.empty());
    for (size_t k = 1; k < heightAndNz.size(); ++k)
        if (heightAndNz[k].first > heightAndNz[k - 1].first) {
            EXPECT_GE(heightAndNz[k].second, heightAndNz[k - 1].second - 1e-9);
        }
    EXPECT_NEAR(heightAndNz.front().first, depth / 2 - width, 1e-9);
    EXPECT_EQ(heightAndNz.front().second, 0.0);  // the wall
    EXPECT_NEAR(heightAndNz.back().first, depth / 2, 1e-9);
    EXPECT_EQ(heightAndNz.back().second, 1.0);  // the rim, as the face
    // Five heights: the wall's top and four steps.
    std::vector<double> heights;
    for (const auto& [z, nz] : heightAndNz)
        if (heights.empty() || z > heights.back() + 1e-9) heights.push_back(z);
    EXPECT_EQ(heights.size(), 5u);
}

// [SECTION] Text models through the library --------------------------------------------------

class BevelTextTest : public vxtest::FaceCountingTest {
  protected:
    std::vector<const vx::SubModel3D*> subs(int32_t id) {
        std::vector<const vx::SubModel3D*> out;
        if (const vx::Model3D* m = vx::findModel(*in_, id))
            vx::forEach<vx::SubModel3D>(m->subModels, [&](const vx::SubModel3D& s) { out.push_back(&s); });
        return out;
    }
    int32_t texture(uint32_t yuva) {
        HostImage* img = keep(opAllocImage(8, 8, ZEL_FORMAT_YUVA, 0));
        gxSetImage(img, yuva, 0);
        const int32_t id = vx3dAddTexture(inst_, 8, 8, 2, 0);
        EXPECT_EQ(vx3dUpdateTexture(inst_, id, img), 0);
        return id;
    }
    void textureAll(int32_t model, int32_t caps, int32_t walls, int32_t band = 0) {
        for (int32_t i = 1; i <= vx3DGet3DModelSubModelCount(inst_, model); ++i) {
            ASSERT_EQ(vx3dSet3DModelTexture(inst_, model, i, caps, 1), 0);
            ASSERT_EQ(vx3dSet3DModelTexture(inst_, model, i, walls, 2), 0);
            if (band) {
                ASSERT_EQ(vx3dSet3DModelTexture(inst_, model, i, band, 3), 0);
            }
        }
    }
    void save(const HostImage* frame, const char* name) {
        if (const char* dir = std::getenv("VX_TEST_PNG_DIR"))
            zelWritePng(frame, (std::string(dir) + "/" + name + ".png").c_str());
    }
};

constexpr uint32_t kBlack = 0x108080FF, kWhite = 0xEB8080FF, kRed = 0x515AF0FF;

// Seen straight on under flat light, a bevelled title covers the pixels
// the unbevelled one covers, within one pixel (the bevel lies inside).
TEST_F(BevelTextTest, SilhouetteStraightOnIsTheUnbevelledGlyphs) {
    ASSERT_EQ(vx3dSetBackground(inst_, 1, kBlack, 0), 0);
    ASSERT_EQ(vx3dSetLightAmbientColor(inst_, 0xFFFFFFFF), 0);
    const int32_t white = texture(kWhite);
    const struct {
        const char* font;
        float width;
        int32_t segments;
    } cases[] = {{kSans, 0.03f, 1}, {kSans, 0.05f, 4}, {kSerif, 0.03f, 8}};
    auto mask = [&](const char* font, float width, int32_t segments) {
        EXPECT_EQ(vx3dSetTextEdges(inst_, width, segments, 0), 0);
        const std::u16string f = ascii(font);
        const int32_t id =
            vx3dAdd3DModelExtrudedFont2(inst_, f.c_str(), 0.65f, 0.2275f, u"Bag&8\xE00EQuilt", 1, 1, 80);
        EXPECT_NE(id, 0);
        textureAll(id, white, white);
        EXPECT_EQ(vx3dSet3DModelPos(inst_, id, 0, 0, -4), 0);
        const HostImage* frame = renderAndRead(inst_);
        EXPECT_NE(frame, nullptr);
        // More than half covered: luma past the middle of black and white;
        // touched: past black.
        const Mask m(0, 0, frame ? frame->width : 1, frame ? frame->height : 1);
        Drawn d{m, m};
        for (int y = 0; frame && y < frame->height; ++y)
            for (int x = 0; x < frame->width; ++x) {
                const int luma = vxtest::pixelAt(frame, x, y).y;
                d.strict.on[size_t(y * m.w + x)] = luma > 126;
                d.loose.on[size_t(y * m.w + x)] = luma > 20;
            }
        EXPECT_EQ(vx3dRemove3DModel(inst_, id), 0);
        return d;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.font << " width " << c.width << " segments " << c.segments);
        const Drawn plain = mask(c.font, 0, 1);
        const Drawn bevelled = mask(c.font, c.width, c.segments);
        EXPECT_GT(plain.strict.count(), 3000);
        EXPECT_EQ(apartByMoreThanOnePixel(plain, bevelled), 0);
    }
}

// Edges off, text is built exactly as without the call: every part's
// vertices and indices bit for bit, after edges were on for a build.
TEST_F(BevelTextTest, EdgesOffBuildTheSameMeshes) {
    auto meshes = [&](int32_t flags) {
        const int32_t id =
            vx3dAdd3DModelExtrudedFont2(inst_, u"Standard", 0.65f, 0.2275f, u"Sol&g\xE00Eiu", flags, 1, 80);
        EXPECT_NE(id, 0);
        std::vector<vxtest::PartMesh> out;
        for (const vx::SubModel3D* s : subs(id)) {
            for (const vx::MeshPart& p : s->parts) out.push_back(vxtest::readPartMesh(p));
        }
        return out;
    };
    for (int32_t flags : {0, 1, 3}) {
        SCOPED_TRACE(flags);
        const auto before = meshes(flags);
        for (const vx::SubModel3D* s :
             subs(vx3dAdd3DModelExtrudedFont(inst_, u"Standard", 1, 0.2f, u"o", flags)))
            EXPECT_EQ(s->partCount, 2u);
        ASSERT_EQ(vx3dSetTextEdges(inst_, 0.04f, 3, 0.02f), 0);
        const auto edged = meshes(flags);
        ASSERT_EQ(vx3dSetTextEdges(inst_, -1, 1, -1), 0);
        const auto after = meshes(flags);
        ASSERT_EQ(before.size(), after.size());
        EXPECT_GT(edged.size(), before.size());  // the band is a third part
        for (size_t k = 0; k < before.size(); ++k) {
            EXPECT_EQ(std::memcmp(before[k].positions.data(), after[k].positions.data(),
                                  before[k].positions.size() * sizeof(vx::Vec3f)),
                      0);
            EXPECT_EQ(before[k].positions.size(), after[k].positions.size());
            EXPECT_EQ(before[k].indices, after[k].indices);
            EXPECT_EQ(std::memcmp(before[k].uvs.data(), after[k].uvs.data(),
                                  before[k].uvs.size() * sizeof(vx::Vec2f)),
                      0);
            EXPECT_EQ(std::memcmp(before[k].normals.data(), after[k].normals.data(),
                                  before[k].normals.size() * sizeof(vx::Vec3f)),
                      0);
        }
    }
}

// An outline band lies around the face in its own colour: straight on, the
// band's pixels ring the letters, outside them without a bevel.
TEST_F(BevelTextTest, OutlineRingsTheLettersInItsOwnColour) {
    ASSERT_EQ(vx3dSetBackground(inst_, 1, kBlack, 0), 0);
    ASSERT_EQ(vx3dSetLightAmbientColor(inst_, 0xFFFFFFFF), 0);
    const int32_t white = texture(kWhite), red = texture(kRed);
    auto frameOf = [&](float bevel, float outline, const char* name) {
        EXPECT_EQ(vx3dSetTextEdges(inst_, bevel * 3, 1, outline * 3), 0);
        const int32_t id = vx3dAdd3DModelExtrudedFont(inst_, u"Standard", 2.0f, 0.5f, u"O", 0);
        EXPECT_NE(id, 0);
        textureAll(id, white, white, outline > 0 ? red : 0);
        EXPECT_EQ(vx3dSet3DModelPos(inst_, id, 0, 0, -4), 0);
        const HostImage* frame = renderAndRead(inst_);
        save(frame, name);
        EXPECT_EQ(vx3dRemove3DModel(inst_, id), 0);
        return frame;
    };
    const HostImage* plain = frameOf(0, 0, "bevel_o_plain");
    const HostImage* outlined = frameOf(0, 0.03f, "bevel_o_outline");
    const HostImage* both = frameOf(0.03f, 0.02f, "bevel_o_bevel_outline");
    ASSERT_TRUE(plain && outlined && both);
    int redOutside = 0, redInside = 0, whiteLost = 0;
    for (int y = 0; y < plain->height; ++y)
        for (int x = 0; x < plain->width; ++x) {
            const bool letter = vxtest::pixelAt(plain, x, y).y > 126;
            const bool redHere = vxtest::pixelAt(outlined, x, y).v > 200;
            redOutside += redHere && !letter ? 1 : 0;
            whiteLost += letter && vxtest::pixelAt(outlined, x, y).y < 20 ? 1 : 0;
            redInside += vxtest::pixelAt(both, x, y).v > 200 && letter ? 1 : 0;
        }
    EXPECT_GT(redOutside, 1000);
    EXPECT_EQ(whiteLost, 0);  // the band hides walls seen through a hole, never the letter
    EXPECT_GT(redInside, 1000);
}

// Glyphs within the bounds on a glyph's work stay within a fixed multiple of
// their points bevelled and outlined; glyphs past them are still refused.
TEST_F(BevelTextTest, HostileGlyphsStayBounded) {
    const std::u16string hostile = ascii(std::string(VX_TEST_FONT_DIR) + "/vx_hostile_glyphs.ttf");
    ASSERT_EQ(vx3dSetTextEdges(inst_, 0.05f, 8, 0.03f), 0);
    const struct {
        char16_t c;
        const char* what;
        size_t points;  // flattened, about
    } cases[] = {
        {u'x', "star of 960 crossings", 60},
        {u'p', "16001 points once flattened", 16001},
        {u'h', "16000 points stored", 16000},
        {u'c', "512 tiny squares", 2048},
        {u'S', "1000-point star (past the bounds)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        loggerClear();
        const std::u16string text{c.c};
        const int32_t id = vx3dAdd3DModelExtrudedFont(inst_, hostile.c_str(), 1.0f, 0.2f, text.c_str(), 0);
        ASSERT_NE(id, 0);
        const auto s = subs(id);
        ASSERT_EQ(s.size(), 1u);
        ASSERT_EQ(s[0]->partCount, 3u);
        int64_t vertices = 0;
        for (const vx::MeshPart& p : s[0]->parts) vertices += p.vertexCount;
        if (c.points > 0) {
            EXPECT_LT(vertices, int64_t(60 * c.points + 20000));
        }
        EXPECT_EQ(vxtest::countLogs(3, "src\\model"), c.points == 0 ? 1 : 0);
        EXPECT_EQ(vxtest::countLogsAnySource(4), 0);
        ASSERT_EQ(vx3dRemove3DModel(inst_, id), 0);
    }
}

TEST_F(BevelTextTest, TheEdgesCallRefusesWhatItCannotBuild) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct {
        float bevel;
        int32_t segments;
        float outline;
        int32_t answer;
    } cases[] = {
        {0.05f, 1, 0, 0},  {0.05f, 8, 0.01f, 0}, {-3, 1, -1, 0},     {nan, 4, 0, -1},
        {0.05f, 0, 0, -1}, {0.05f, 9, 0, -1},    {0.05f, -4, 0, -1}, {0, 1, inf, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bevel << " " << c.segments << " " << c.outline);
        ASSERT_EQ(vx3dSetTextEdges(inst_, 0.01f, 2, 0.02f), 0);
        loggerClear();
        EXPECT_EQ(vx3dSetTextEdges(inst_, c.bevel, c.segments, c.outline), c.answer);
        EXPECT_EQ(vxtest::countLogsAnySource(4), c.answer == 0 ? 0 : 1);
        if (c.answer != 0) {
            EXPECT_EQ(in_->textBevelWidth, 0.01f);  // unchanged
            EXPECT_EQ(in_->textBevelSegments, 2);
        }
    }
    EXPECT_EQ(vx3dSetTextEdges(nullptr, 0, 1, 0), -1);
    // A huge width builds, clamped to a quarter of the size.
    ASSERT_EQ(vx3dSetTextEdges(inst_, 1e30f, 4, 1e30f), 0);
    const int32_t id = vx3dAdd3DModelExtrudedFont(inst_, u"Standard", 0.65f, 0.2275f, u"Wide", 0);
    ASSERT_NE(id, 0);
    float minX, maxX, minY, maxY, minZ, maxZ;
    ASSERT_EQ(vx3dGet3DModelBoundingBox(inst_, id, &minX, &maxX, &minY, &maxY, &minZ, &maxZ), 0);
    EXPECT_LT(maxX - minX, 4.0f);
}

}  // namespace

namespace {

// The pictures of docs/: the default title and a serif one, unbevelled,
// with a flat and a round bevel, lit from the side; and outlined over a busy
// picture. A bevel lit from the side changes the letters' shading, not
// where they stand. Look at them with VX_TEST_PNG_DIR set.
TEST_F(BevelTextTest, BevelsLitFromTheSideAndAnOutlineOverABusyPicture) {
    exit(inst_);
    inst_ = make(720, 576, 1000, 0);
    ASSERT_NE(inst_, nullptr);
    in_ = vx::findInstance(inst_);
    const std::string pool = zeltexGetPoolRoot();
    auto picture = [&](const char* path) {
        HostImage* img = keep(txLoadImageFile((pool + path).c_str()));
        EXPECT_NE(img, nullptr);
        const int32_t id = vx3dAddTexture(inst_, img->width, img->height, 2, 0);
        EXPECT_EQ(vx3dUpdateTexture(inst_, id, img), 0);
        return id;
    };
    const int32_t caps = picture("/color/sys/colorful_plasma_smooth_w.jpg");
    const int32_t walls = picture("/grey/sys/gold_smooth.jpg");
    const int32_t dark = texture(0x308080FF);
    ASSERT_EQ(vx3dSetLightPos(inst_, -6, 1, 1), 0);
    ASSERT_EQ(vx3dSetLightAmbientColor(inst_, 0x303030FF), 0);
    ASSERT_EQ(vx3dSetLightDiffuseColor(inst_, 0xE0E0E0FF), 0);
    ASSERT_EQ(vx3dSetBackground(inst_, 1, 0x308080FF, 0), 0);
    auto render = [&](const char16_t* font, float bevel, int32_t segments, float outline, const char* name) {
        EXPECT_EQ(vx3dSetTextEdges(inst_, bevel, segments, outline), 0);
        const int32_t id =
            vx3dAdd3DModelExtrudedFont2(inst_, font, 0.65f, 0.2275f, u"Solvane\xE00EQuillon", 1, 1, 80);
        EXPECT_NE(id, 0);
        textureAll(id, caps, walls, outline > 0 ? dark : 0);
        EXPECT_EQ(vx3dSet3DModelPos(inst_, id, 0, 0, -3.9f), 0);
        EXPECT_EQ(vx3dSet3DModelLocalRot(inst_, id, 10, 20, 0), 0);
        const HostImage* frame = renderAndRead(inst_);
        save(frame, name);
        EXPECT_EQ(vx3dRemove3DModel(inst_, id), 0);
        return frame;
    };
    auto differing = [](const HostImage* a, const HostImage* b) {
        int n = 0;
        for (int y = 0; y < a->height; ++y)
            for (int x = 0; x < a->width; ++x)
                n += std::abs(vxtest::pixelAt(a, x, y).y - vxtest::pixelAt(b, x, y).y) > 24 ? 1 : 0;
        return n;
    };
    const std::u16string serif = ascii(kSerif);
    for (const char16_t* font : {u"Standard", serif.c_str()}) {
        const bool sans = font[0] == u'S';
        const HostImage* plain = render(font, 0, 1, 0, sans ? "bevel_sans_plain" : "bevel_serif_plain");
        const HostImage* flat = render(font, 0.025f, 1, 0, sans ? "bevel_sans_flat" : "bevel_serif_flat");
        const HostImage* round = render(font, 0.025f, 6, 0, sans ? "bevel_sans_round" : "bevel_serif_round");
        ASSERT_TRUE(plain && flat && round);
        EXPECT_GT(differing(plain, flat), 3000);
        EXPECT_GT(differing(plain, round), 3000);
        EXPECT_GT(differing(flat, round), 500);
    }

    const int32_t busy = picture("/color/sys/colorful_plasma_smooth_w.jpg");
    ASSERT_EQ(vx3dSetBackground(inst_, 2, 0, busy), 0);
    ASSERT_EQ(vx3dSetBackgroundFullAmbientLight(inst_, 1), 0);
    const int32_t gold = walls;
    ASSERT_EQ(vx3dSetLightPos(inst_, 1, 2, 4), 0);
    ASSERT_EQ(vx3dSetLightAmbientColor(inst_, 0x707070FF), 0);
    EXPECT_EQ(vx3dSetTextEdges(inst_, 0, 1, 0.025f), 0);
    const int32_t id =
        vx3dAdd3DModelExtrudedFont2(inst_, u"Standard", 0.65f, 0.2275f, u"Solvane\xE00EQuillon", 1, 1, 80);
    ASSERT_NE(id, 0);
    textureAll(id, texture(0xEB8080FF), gold, dark);
    ASSERT_EQ(vx3dSet3DModelPos(inst_, id, 0, 0, -3.9f), 0);
    const HostImage* outlined = renderAndRead(inst_);
    ASSERT_NE(outlined, nullptr);
    save(outlined, "bevel_outline_busy");
}

}  // namespace
