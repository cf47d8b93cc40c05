// shaping_test.cpp: typeset text (text flag bit 1): lines shaped against
// HarfBuzz's own hb-shape tool on the same font and size, the models the
// text builders make of them, hostile texts, and rendered titles.
#include "text/shaping.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "instancetest.h"
#include "scene/model.h"
#include "text/glyphcache.h"
#include "text/textlayout.h"
#include "vxtest.h"
#include "zel/zeldraw.h"
#include "zel/zelfonts.h"
#include "zel/zelpng.h"

namespace {

using vx::ShapedGlyph;
using vx::SubModel3D;

constexpr char16_t kBreak = 0xE00E;
constexpr int32_t kShaped = 2;
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kFreeSerif = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";

std::u16string utf16(const std::string& s) {
    return {s.begin(), s.end()};
}

// The code points of a UTF-16 text as the shaper reads it.
std::vector<uint32_t> codePoints(std::u16string_view s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t u = s[i];
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            out.push_back(0x10000u + (uint32_t(u - 0xD800) << 10) + uint32_t(s[i + 1] - 0xDC00));
            ++i;
        } else {
            out.push_back(u);
        }
    }
    return out;
}

std::string hexList(const std::vector<uint32_t>& cps, size_t from, size_t to) {
    std::ostringstream out;
    for (size_t i = from; i < to; ++i) out << (i > from ? "," : "") << std::hex << cps[i];
    return out.str();
}

// [SECTION] The reference: hb-shape --------------------------------------------------

// A run of a line as the test cases name it: characters [start, start +
// length) of the line's code points, shaped in one direction and script.
struct Run {
    size_t start, length;
    const char* direction;  // "ltr" or "rtl"
    const char* script;     // ISO 15924
};

struct Reference {
    std::vector<ShapedGlyph> glyphs;  // origins as the shaper gives them
    bool ok = false;
};

// Parses hb-shape's text output with --no-glyph-names:
// [gid=cluster@dx,dy+advance|...], "@dx,dy" left out when both are 0.
bool parseGlyphs(const std::string& text, FT_Pos& pen, std::vector<ShapedGlyph>& out) {
    const size_t open = text.find('['), close = text.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    std::stringstream items(text.substr(open + 1, close - open - 1));
    for (std::string item; std::getline(items, item, '|');) {
        unsigned gid = 0, cluster = 0;
        long dx = 0, dy = 0, advance = 0;
        if (item.find('@') != std::string::npos) {
            if (std::sscanf(item.c_str(), "%u=%u@%ld,%ld+%ld", &gid, &cluster, &dx, &dy, &advance) != 5)
                return false;
        } else if (std::sscanf(item.c_str(), "%u=%u+%ld", &gid, &cluster, &advance) != 3) {
            return false;
        }
        out.push_back({gid, pen + dx, dy});
        pen += advance;
    }
    return true;
}

// HarfBuzz's own shaping of each run in turn (runs in visual order, the
// rest of the line as their context), through its FreeType integration
// with the builders' load flags at the builders' nominal size: 100 pt at
// 300 dpi, 26667 in 26.6 pixels as FreeType rounds it. The C locale keeps
// the language out of it.
Reference hbShape(const std::string& font, std::u16string_view line, const std::vector<Run>& runs) {
    Reference ref;
    const std::vector<uint32_t> cps = codePoints(line);
    const long fontSize = (6400L * 300 + 36) / 72;
    FT_Pos pen = 0;
    for (const Run& run : runs) {
        std::string cmd =
            "LC_ALL=C hb-shape --font-funcs=ft --ft-load-flags=" + std::to_string(vx::kGlyphLoadFlags) +
            " --font-size=" + std::to_string(fontSize) + " --no-glyph-names --direction=" + run.direction +
            " --script=" + run.script + " -u " + hexList(cps, run.start, run.start + run.length);
        if (run.start > 0) cmd += " --unicodes-before=" + hexList(cps, 0, run.start);
        if (run.start + run.length < cps.size())
            cmd += " --unicodes-after=" + hexList(cps, run.start + run.length, cps.size());
        cmd += " '" + font + "' 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
        if (!pipe) return ref;
        std::string output;
        char chunk[4096];
        while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe.get())) output.append(chunk, n);
        if (!parseGlyphs(output, pen, ref.glyphs)) {
            ADD_FAILURE() << cmd << "\n" << output;
            return ref;
        }
    }
    ref.ok = true;
    return ref;
}

// A face of the font service at the builders' nominal size.
class NominalFace {
  public:
    explicit NominalFace(const std::string& path) {
        const std::u16string name = utf16(path);
        if (ftspObtainFace(name.c_str(), &face_) != 0) return;
        if (vx::setGlyphCharSize(face_) != 0 || vx::loadGlyph(face_, u'M') != 0) return;
        mHeight_ = vx::glyphMetrics(*face_->glyph).height;
    }
    ~NominalFace() {
        if (face_) ftspReleaseFace(face_);
    }
    NominalFace(const NominalFace&) = delete;
    NominalFace& operator=(const NominalFace&) = delete;
    bool ok() const { return mHeight_ > 0; }
    FT_Face face() const { return face_; }
    double scale(double size) const { return size / mHeight_; }
    // Loads a glyph as the builders do; false when it has no outline.
    bool hasShape(FT_UInt index) {
        return FT_Load_Glyph(face_, index, vx::kGlyphLoadFlags) == 0 && vx::isOutlineGlyph(*face_->glyph) &&
               vx::hasShape(face_->glyph->outline);
    }
    // The centre of the glyph's metric box from its origin, outline units.
    double centre(FT_UInt index) {
        EXPECT_EQ(FT_Load_Glyph(face_, index, vx::kGlyphLoadFlags), 0);
        const vx::GlyphMetrics m = vx::glyphMetrics(*face_->glyph);
        return m.horiBearingX + 0.5 * m.width;
    }

  private:
    FT_Face face_ = nullptr;
    double mHeight_ = 0;
};

// [SECTION] Lines against the reference ---------------------------------------------

struct LineCase {
    const char* what;
    const std::string* font;
    std::u16string text;
    std::vector<Run> runs;  // in visual order
    size_t glyphs;          // what the shaper makes of it
};

// The texts the shaping tests share. Runs are those the bidirectional
// algorithm gives: in "News ... 2026" the space after the Hebrew word takes
// its direction and the digits that follow are a left-to-right run inside
// the right-to-left one (so they stand left of the word); in the Hebrew
// line the Latin word and the digits after it are one left-to-right run at
// the left end; after an Arabic word digits are Arabic numbers, a run of
// their own left of it. Characters every script shares take the script
// before them.
const std::vector<LineCase>& lineCases() {
    static const std::vector<LineCase> cases = {
        {"kerning", &kDejaVu, u"AVATAR To", {{0, 9, "ltr", "Latn"}}, 9},
        {"ffi ligature", &kDejaVu, u"office", {{0, 6, "ltr", "Latn"}}, 4},
        {"Arabic word, lam-alef", &kDejaVu, u"\x0633\x0644\x0627\x0645", {{0, 4, "rtl", "Arab"}}, 3},
        {"Arabic with a vowel mark", &kDejaVu, u"\x0633\x064E\x0644\x0627\x0645", {{0, 5, "rtl", "Arab"}}, 4},
        {"Hebrew word", &kDejaVu, u"\x05E9\x05DC\x05D5\x05DD", {{0, 4, "rtl", "Hebr"}}, 4},
        {"mixed line with digits",
         &kDejaVu,
         u"News \x05E9\x05DC\x05D5\x05DD 2026",
         {{0, 5, "ltr", "Latn"}, {10, 4, "ltr", "Hebr"}, {5, 5, "rtl", "Hebr"}},
         14},
        {"right-to-left line with Latin and digits",
         &kDejaVu,
         u"\x05E9\x05DC\x05D5\x05DD News 2026",
         {{5, 9, "ltr", "Latn"}, {0, 5, "rtl", "Hebr"}},
         14},
        {"Arabic word and digits",
         &kDejaVu,
         u"\x0639\x0627\x0645 2026",
         {{4, 4, "ltr", "Arab"}, {0, 4, "rtl", "Arab"}},
         8},
        {"combining marks", &kDejaVu, u"q\x0323\x0301 x\x0302", {{0, 6, "ltr", "Latn"}}, 6},
        {"ffi ligature, 1000 units to the em", &kFreeSerif, u"office", {{0, 6, "ltr", "Latn"}}, 4},
        {"Hebrew points",
         &kFreeSerif,
         u"\x05E9\x05B8\x05C1\x05DC\x05D5\x05B9\x05DD",
         {{0, 7, "rtl", "Hebr"}},
         7},
        {"surrogate pair",
         &kDejaVu,
         u"A\xD835\xDC00"
         u"B",
         {{0, 3, "ltr", "Latn"}},
         3},
    };
    return cases;
}

// The shaper's glyphs and places equal hb-shape's, glyph for glyph.
TEST(ShaperTest, LinesShapeAsHarfBuzzShapesThem) {
    for (const LineCase& c : lineCases()) {
        SCOPED_TRACE(c.what);
        NominalFace face(*c.font);
        ASSERT_TRUE(face.ok()) << *c.font << " (fonts-dejavu-core, fonts-freefont-ttf)";
        const Reference ref = hbShape(*c.font, c.text, c.runs);
        ASSERT_TRUE(ref.ok) << "hb-shape (libharfbuzz-bin) did not run";
        vx::GlyphCache cache(face.face(), face.scale(1), 0, false, false);
        vx::Shaper shaper(cache);
        std::vector<ShapedGlyph> got;
        ASSERT_TRUE(shaper.shape(c.text, got));
        EXPECT_EQ(ref.glyphs.size(), c.glyphs);
        ASSERT_EQ(got.size(), ref.glyphs.size());
        for (size_t k = 0; k < got.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "glyph " << k);
            EXPECT_EQ(got[k].index, ref.glyphs[k].index);
            EXPECT_EQ(got[k].x, ref.glyphs[k].x);
            EXPECT_EQ(got[k].y, ref.glyphs[k].y);
        }
    }
}

// The pair "To" is kerned, and the ligature replaces three letters: what
// the cases above compare is not just each glyph's own advance.
TEST(ShaperTest, KerningAndLigaturesTakeEffect) {
    NominalFace face(kDejaVu);
    ASSERT_TRUE(face.ok());
    vx::GlyphCache cache(face.face(), face.scale(1), 0, false, false);
    vx::Shaper shaper(cache);
    std::vector<ShapedGlyph> to, t;
    ASSERT_TRUE(shaper.shape(u"To", to));
    ASSERT_TRUE(shaper.shape(u"T", t));
    ASSERT_EQ(to.size(), 2u);
    const vx::GlyphCache::Glyph* tGlyph = cache.loadIndex(t[0].index);
    ASSERT_NE(tGlyph, nullptr);
    const double kerned = vx::toOutlineUnits(to[1].x - to[0].x);
    EXPECT_LT(kerned, tGlyph->metrics.horiAdvance - 10);
    std::vector<ShapedGlyph> office;
    ASSERT_TRUE(shaper.shape(u"office", office));
    EXPECT_NE(office[1].index, FT_Get_Char_Index(face.face(), u'f'));
}

// [SECTION] Models ----------------------------------------------------------------------

class ShapedTextTest : public vxtest::InstanceTest {
  protected:
    void SetUp() override {
        InstanceTest::SetUp();
        facesAtStart_ = zelfontsOpenFaceCount();
    }
    void TearDown() override {
        EXPECT_EQ(zelfontsOpenFaceCount(), facesAtStart_) << "a face was not released";
        InstanceTest::TearDown();
    }
    int32_t build2(const std::string& font, const std::u16string& text, int32_t flags, int32_t alignment = 1,
                   float size = 1) {
        const std::u16string name = utf16(font);
        return vx3dAdd3DModelExtrudedFont2(inst_, name.c_str(), size, 0.2f, text.c_str(), flags, alignment,
                                           100);
    }
    std::vector<const SubModel3D*> subs(int32_t id) {
        std::vector<const SubModel3D*> out;
        if (const vx::Model3D* m = vx::findModel(*in_, id))
            vx::forEach<SubModel3D>(m->subModels, [&](const SubModel3D& s) { out.push_back(&s); });
        return out;
    }
    double width(int32_t id) {
        float minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
        EXPECT_EQ(vx3dGet3DModelBoundingBox(inst_, id, &minX, &maxX, &minY, &maxY, &minZ, &maxZ), 0);
        return double(maxX - minX);
    }

  private:
    int32_t facesAtStart_ = 0;
};

// Each line of a model: one sub-model for every shaped glyph with a shape,
// in visual order, at the shaper's pen (the centre of the glyph's metric box
// set at hb-shape's origin) and offset, relative to the line's first
// sub-model; lines stand one line step apart. Alignment 7 keeps the lines
// where the layout put them; centring moves them all alike.
TEST_F(ShapedTextTest, SubModelsStandAtTheShapersPens) {
    const std::vector<LineCase>& cases = lineCases();
    for (size_t i = 0; i + 1 < cases.size(); ++i) {
        const LineCase& a = cases[i];
        const LineCase& b = cases[i + 1];
        if (a.font != b.font) continue;
        SCOPED_TRACE(testing::Message() << a.what << " / " << b.what);
        const Reference refs[2] = {hbShape(*a.font, a.text, a.runs), hbShape(*b.font, b.text, b.runs)};
        ASSERT_TRUE(refs[0].ok && refs[1].ok);
        NominalFace face(*a.font);
        ASSERT_TRUE(face.ok());
        const double scale = face.scale(1);
        for (int32_t flags : {kShaped, kShaped | 1}) {
            const int32_t id = build2(*a.font, a.text + kBreak + b.text, flags, 7);
            ASSERT_NE(id, 0);
            const auto s = subs(id);
            size_t at = 0;
            double baseline[2] = {0, 0};  // of each line, from its first sub-model
            for (int line = 0; line < 2; ++line) {
                const SubModel3D* first = nullptr;
                double firstCentre = 0, firstY = 0;
                for (const ShapedGlyph& g : refs[line].glyphs) {
                    if (!face.hasShape(g.index)) continue;
                    ASSERT_LT(at, s.size());
                    const SubModel3D& sub = *s[at++];
                    const double centre = vx::toOutlineUnits(g.x) + face.centre(g.index);
                    const double y = vx::toOutlineUnits(g.y);
                    if (!first) {
                        first = &sub;
                        firstCentre = centre;
                        firstY = y;
                        baseline[line] = double(sub.position.y) - y * scale;
                    }
                    EXPECT_NEAR(double(sub.position.x - first->position.x), (centre - firstCentre) * scale,
                                2e-5);
                    EXPECT_NEAR(double(sub.position.y - first->position.y), (y - firstY) * scale, 2e-5);
                }
            }
            EXPECT_EQ(at, s.size()) << "sub-models beyond the shaper's glyphs";
            EXPECT_NEAR(baseline[0] - baseline[1], 2.0, 1e-5);
            EXPECT_EQ(vx3dRemove3DModel(inst_, id), 0);
        }
    }
}

// Kerning narrows the title; a one-line text is shaped as a line of a
// multi-line one is; a font without any rules (the test font) gives
// exactly the unshaped model.
TEST_F(ShapedTextTest, ShapingChangesWhatTheFontsRulesChange) {
    const int32_t plain = build2(kDejaVu, u"AVATAR To", 0);
    const int32_t kerned = build2(kDejaVu, u"AVATAR To", kShaped);
    ASSERT_NE(plain, 0);
    ASSERT_NE(kerned, 0);
    EXPECT_LT(width(kerned), width(plain) * 0.95);
    EXPECT_EQ(subs(kerned).size(), 8u);

    const int32_t oneLine = build2(kDejaVu, u"office", kShaped);
    const int32_t trailingBreak = build2(kDejaVu, u"office\xE00E", kShaped);
    const int32_t unshaped = build2(kDejaVu, u"office", 0);
    EXPECT_EQ(subs(oneLine).size(), 4u);
    EXPECT_EQ(subs(trailingBreak).size(), 4u);
    EXPECT_EQ(subs(unshaped).size(), 6u);

    const std::string glyf = std::string(VX_TEST_FONT_DIR) + "/vx_test_glyf.ttf";
    for (const std::u16string text : {u"AO M", u"MA\xE00EO A"}) {
        const auto a = subs(build2(glyf, text, 1));
        const auto b = subs(build2(glyf, text, kShaped | 1));
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i]->position.x, b[i]->position.x);
            EXPECT_EQ(a[i]->position.y, b[i]->position.y);
        }
    }
}

// A build that fails with shaping on reports what it reports without: the
// shaper's look at the glyphs (their advances) reports nothing itself. No
// model is made and no id used.
TEST_F(ShapedTextTest, FailuresReportAsWithoutShaping) {
    auto records = [] {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (int32_t i = 0; i < loggerRecordCount(); ++i) {
            LoggerRecord r;
            loggerRecordAt(i, &r);
            out.push_back({r.level, r.line});
        }
        return out;
    };
    const std::string glyf = std::string(VX_TEST_FONT_DIR) + "/vx_test_glyf.ttf";
    const std::string bitmap = std::string(VX_TEST_FONT_DIR) + "/vx_test_bitmap.ttf";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const std::u16string text : {u"AOMAO", u"A\xE00EOM"}) {
        for (const std::string* font : {&glyf, &bitmap}) {
            SCOPED_TRACE(testing::Message() << *font << " " << text.size());
            std::vector<std::pair<int32_t, int32_t>> logs[2];
            for (int shaped = 0; shaped < 2; ++shaped) {
                loggerClear();
                const int32_t next = in_->nextModelId;
                const std::u16string name = utf16(*font);
                EXPECT_EQ(vx3dAdd3DModelExtrudedFont2(inst_, name.c_str(), 1, nan, text.c_str(),
                                                      shaped ? kShaped : 0, 1, 100),
                          0);
                EXPECT_EQ(in_->nextModelId, next);
                logs[shaped] = records();
            }
            EXPECT_FALSE(logs[0].empty());
            EXPECT_EQ(logs[1], logs[0]);
        }
    }
}

// Texts come from stored settings: with shaping on no text may crash a
// build or make it read outside its arrays (run under the sanitizers too).
TEST_F(ShapedTextTest, HostileTextsBuild) {
    struct Case {
        const char* what;
        std::u16string text;
    };
    std::vector<Case> cases = {
        {"lone surrogates",
         u"\xD800"
         u"A\xDC00\xDBFF\xE00E\xDFFF\xD800"},
        {"surrogates split by breaks", u"\xD83D\xE00E\xDE00\xD83D"},
        {"only marks", std::u16string(400, u'\x0301') + u"\x05B8\x05C1\x064E\x064E"},
        {"only line breaks", std::u16string(1000, kBreak)},
        {"direction controls only", u"\x202B\x202E\x2067\x2066\x202C\x2069\x200F\x200E"},
    };
    {
        // 1000 characters of mixed directions: Latin, Hebrew, Arabic,
        // digits, marks, spaces, breaks and unbalanced embeddings,
        // overrides and isolates, in a fixed pseudo-random order.
        const std::u16string pool =
            u"AVTo fi2026 \x05E9\x05DC\x05D5\x05DD\x05B8\x0633\x0644\x0627\x0645\x064E\x0660\x0301"
            u"\x202A\x202B\x202C\x202D\x202E\x2066\x2067\x2068\x2069\x200E\x200F()[]\xE00E";
        std::u16string mixed;
        uint32_t state = 2026;
        for (int i = 0; i < 1000; ++i) {
            state = state * 1103515245u + 12345u;
            mixed += pool[(state >> 16) % pool.size()];
        }
        cases.push_back({"mixed directions", mixed});
        std::u16string deep;
        for (int i = 0; i < 200; ++i) deep += i % 2 ? u'\x202B' : u'\x202A';
        cases.push_back({"embeddings deeper than the algorithm's limit", deep + u"AB \x05E9 12"});
        std::u16string any;
        for (int i = 0; i < 1000; ++i) {
            state = state * 1103515245u + 12345u;
            const auto unit = char16_t(state >> 16);
            any += unit == 0 ? kBreak : unit;
        }
        cases.push_back({"random units", any});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string* font : {&kDejaVu, &kFreeSerif}) {
            loggerClear();
            const int32_t id = build2(*font, c.text, kShaped | 1);
            ASSERT_NE(id, 0);
            // A character decomposes into at most three glyphs (a Hangul
            // syllable into its letters).
            EXPECT_LE(subs(id).size(), 3 * c.text.size());
            EXPECT_EQ(vxtest::countLogsAnySource(4), 0);
            ASSERT_EQ(vx3dRemove3DModel(inst_, id), 0);
        }
    }
}

// [SECTION] Rendered titles ---------------------------------------------------------------

uint32_t yuva(int y, int u, int v) {
    return uint32_t(y) << 24 | uint32_t(u) << 16 | uint32_t(v) << 8 | 0xFF;
}

bool letterAt(const HostImage* frame, int x, int y) {
    return vxtest::pixelAt(frame, x, y).y >= 60;
}

// Pieces of letter pixels (light on the dark background) that touch
// nothing else, and the width they span together.
struct Pieces {
    int count = 0;
    int width = 0;
};
Pieces letterPieces(const HostImage* frame) {
    const int w = frame->width, h = frame->height;
    std::vector<bool> seen(size_t(w) * size_t(h), false);
    Pieces out;
    int lo = w, hi = -1;
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (seen[size_t(y) * size_t(w) + size_t(x)] || !letterAt(frame, x, y)) continue;
            ++out.count;
            stack.push_back({x, y});
            seen[size_t(y) * size_t(w) + size_t(x)] = true;
            while (!stack.empty()) {
                const auto [px, py] = stack.back();
                stack.pop_back();
                lo = std::min(lo, px);
                hi = std::max(hi, px);
                for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nx = px + dx, ny = py + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const size_t at = size_t(ny) * size_t(w) + size_t(nx);
                    if (seen[at] || !letterAt(frame, nx, ny)) continue;
                    seen[at] = true;
                    stack.push_back({nx, ny});
                }
            }
        }
    out.width = hi - lo;
    return out;
}

class RenderedShapingTest : public vxtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        inst_ = make(720, 288);
        ASSERT_NE(inst_, nullptr);
        ASSERT_EQ(vx3dSetBackground(inst_, 1, yuva(16, 128, 128), 0), 0);
        ASSERT_EQ(vx3dSetLightAmbientColor(inst_, 0xB0B0B0FF), 0);
        HostImage* white = keep(opAllocImage(8, 8, ZEL_FORMAT_YUVA, 0));
        gxSetImage(white, yuva(235, 128, 128), 0);
        white_ = vx3dAddTexture(inst_, 8, 8, 2, 0);
        ASSERT_EQ(vx3dUpdateTexture(inst_, white_, white), 0);
    }
    // The frame of one title facing the camera; saved for looking at when
    // VX_TEST_PNG_DIR is set.
    const HostImage* render(const std::u16string& text, int32_t flags, const char* name,
                            const std::string& fontName = kDejaVu) {
        const std::u16string font = utf16(fontName);
        const int32_t id =
            vx3dAdd3DModelExtrudedFont2(inst_, font.c_str(), 0.5f, 0.1f, text.c_str(), flags, 1, 80);
        EXPECT_NE(id, 0);
        for (int32_t i = 1; i <= vx3DGet3DModelSubModelCount(inst_, id); ++i) {
            EXPECT_EQ(vx3dSet3DModelTexture(inst_, id, i, white_, 1), 0);
            EXPECT_EQ(vx3dSet3DModelTexture(inst_, id, i, white_, 2), 0);
        }
        EXPECT_EQ(vx3dSet3DModelPos(inst_, id, 0, 0, -3), 0);
        const HostImage* frame = renderAndRead(inst_);
        EXPECT_NE(frame, nullptr);
        if (const char* dir = std::getenv("VX_TEST_PNG_DIR"); dir && frame)
            zelWritePng(frame, (std::string(dir) + "/" + name + ".png").c_str());
        EXPECT_EQ(vx3dRemove3DModel(inst_, id), 0);
        return frame;
    }

    LibraryInstance* inst_ = nullptr;
    int32_t white_ = 0;
};

// The Arabic word shaped: seen, lam-alef and meem in their joined forms,
// seen joined to lam-alef (alef joins nothing after it), two pieces where
// the unshaped text shows four isolated letters. The kerned Latin title is
// narrower than the plain one. Look at them with VX_TEST_PNG_DIR set.
TEST_F(RenderedShapingTest, ArabicLettersJoinAndKerningNarrowsTheTitle) {
    const std::u16string arabic = u"\x0633\x0644\x0627\x0645";
    const HostImage* joined = render(arabic, kShaped, "shaping_arabic");
    const HostImage* apart = render(arabic, 0, "shaping_arabic_unshaped");
    ASSERT_TRUE(joined && apart);
    EXPECT_EQ(letterPieces(joined).count, 2);
    EXPECT_EQ(letterPieces(apart).count, 4);

    const HostImage* kerned = render(u"AVATAR To", kShaped, "shaping_kerned");
    const HostImage* plain = render(u"AVATAR To", 0, "shaping_kerned_unshaped");
    ASSERT_TRUE(kerned && plain);
    EXPECT_EQ(letterPieces(kerned).count, 8);
    EXPECT_LT(letterPieces(kerned).width, letterPieces(plain).width * 95 / 100);
    render(u"News \x05E9\x05DC\x05D5\x05DD 2026", kShaped, "shaping_mixed");
}

// Letter pixels of `a` with none of `b` within one pixel of them.
int unmatchedPixels(const HostImage* a, const HostImage* b) {
    int out = 0;
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x) {
            if (!letterAt(a, x, y)) continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    near = nx >= 0 && ny >= 0 && nx < b->width && ny < b->height && letterAt(b, nx, ny);
                }
            out += near ? 0 : 1;
        }
    return out;
}

// An Arabic title in a face with Latin letters only takes its letters from
// the fallback face: the same silhouettes, joined, as the title in that
// face chosen directly. Shaped, the space between the words comes from the
// fallback face with them; unshaped every character falls back on its own
// (the space is the chosen face's), so that case has one word.
TEST_F(RenderedShapingTest, ATitleInAFaceWithoutItsLettersLooksAsInTheFallbackFace) {
    const std::string latin = std::string(VX_TEST_FONT_DIR) + "/vx_test_glyf.ttf";
    const std::u16string latinName = utf16(latin);
    const std::u16string arabic =
        u"\x0645\x0631\x062D\x0628\x0627 \x0628\x0627\x0644\x0639\x0627\x0644\x0645";
    // The face the host's fallback list gives for these letters, by family.
    const int32_t position = ftspFindFallbackFace(latinName.c_str(), arabic[0], 0);
    ASSERT_GT(position, 0);
    FT_Face face = nullptr;
    ASSERT_EQ(ftspObtainFallbackFace(latinName.c_str(), position, &face), 0);
    const std::string family = face->family_name;
    ftspReleaseFace(face);
    const struct {
        int32_t flags;
        std::u16string text;
    } cases[] = {{kShaped, arabic}, {0, arabic.substr(0, 5)}};
    for (const auto& [flags, text] : cases) {
        SCOPED_TRACE(testing::Message() << family << ", flags " << flags);
        loggerClear();
        // A frame is the instance's: copy the first before the second is read.
        const HostImage* fellBack = render(text, flags, "fallback_arabic", latin);
        ASSERT_NE(fellBack, nullptr);
        HostImage* kept = keep(opAllocImage(fellBack->width, fellBack->height, ZEL_FORMAT_YUVA, 0));
        ASSERT_NE(kept, nullptr);
        std::copy_n(static_cast<const uint32_t*>(fellBack->plane0),
                    size_t(kept->width) * size_t(kept->height), static_cast<uint32_t*>(kept->plane0));
        EXPECT_EQ(vxtest::countLogsAnySource(3), 0);  // every letter found a face
        const HostImage* direct = render(text, flags, "fallback_arabic_direct", family);
        ASSERT_NE(direct, nullptr);
        const Pieces a = letterPieces(kept), b = letterPieces(direct);
        EXPECT_GT(a.width, 100);
        EXPECT_EQ(a.count, b.count);
        EXPECT_NEAR(a.width, b.width, 1);
        EXPECT_EQ(unmatchedPixels(kept, direct), 0);
        EXPECT_EQ(unmatchedPixels(direct, kept), 0);
    }
}

}  // namespace
