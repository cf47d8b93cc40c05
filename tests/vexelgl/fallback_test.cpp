// fallback_test.cpp: characters the chosen face lacks come from fallback
// faces: which face, in which order, the warning for characters no face
// has, and hostile titles and font configurations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../fonts/fontconfigchild.h"
#include "instancetest.h"
#include "scene/model.h"
#include "vxtest.h"
#include "zel/zelfonts.h"

namespace {

constexpr int32_t kShaped = 2;
const std::string kLatinOnly = std::string(VX_TEST_FONT_DIR) + "/vx_test_glyf.ttf";  // M, O, A, space

std::u16string utf16(const std::string& s) {
    return {s.begin(), s.end()};
}

// What identifies a letter's solid wherever it stands: the size of its box
// and the vertices of both parts.
struct Shape {
    float width = 0, height = 0, x = 0;
    int32_t cap = 0, wall = 0;
    bool sameLetter(const Shape& o) const {
        return std::abs(width - o.width) < 1e-4f && std::abs(height - o.height) < 1e-4f && cap == o.cap &&
               wall == o.wall;
    }
};

class FallbackTest : public vxtest::FaceCountingTest {
  protected:
    // The sub-models of a one-line title, in the order the layout made them.
    std::vector<Shape> build(const std::string& font, const std::u16string& text, int32_t flags) {
        const std::u16string name = utf16(font);
        const int32_t id = vx3dAdd3DModelExtrudedFont(inst_, name.c_str(), 1.0f, 0.2f, text.c_str(), flags);
        EXPECT_NE(id, 0);
        std::vector<Shape> out;
        if (vx::Model3D* model = vx::findModel(*in_, id))
            vx::forEach<vx::SubModel3D>(model->subModels, [&](const vx::SubModel3D& s) {
                const vx::Box& b = s.boundingBox;
                out.push_back({b.max[0] - b.min[0], b.max[1] - b.min[1], s.position.x + b.min[0],
                               s.parts[0].vertexCount, s.parts[1].vertexCount});
            });
        if (id != 0) vx3dRemove3DModel(inst_, id);
        return out;
    }
    // The one letter of a text of one character.
    Shape letter(const std::string& font, char16_t c, int32_t flags = 0) {
        const std::vector<Shape> one = build(font, std::u16string(1, c), flags);
        EXPECT_EQ(one.size(), 1u);
        return one.empty() ? Shape{} : one[0];
    }
    // The family of the face the fallback list of `font` gives for c.
    static std::string fallbackFamily(const std::string& font, uint32_t c) {
        const std::u16string name = utf16(font);
        FT_Face face = nullptr;
        const int32_t position = ftspFindFallbackFace(name.c_str(), c, 0);
        if (position <= 0 || ftspObtainFallbackFace(name.c_str(), position, &face) != 0) return "";
        std::string family = face->family_name;
        ftspReleaseFace(face);
        return family;
    }
};

// A line of Latin, Hebrew and digits keeps its visual order: the Latin
// letters from the chosen face, then the digits (left to right inside the
// right-to-left run) and the Hebrew word read right to left, both from the
// fallback face. Shaping off, every character falls back on its own and
// stays in text order.
TEST_F(FallbackTest, AMixedLineKeepsItsOrderAndEachLetterItsFace) {
    const std::u16string hebrew = u"\x05E9\x05DC\x05D5\x05DD";  // shin lamed vav final mem
    const std::u16string line = u"MOA " + hebrew + u" 2026";
    const std::string family = fallbackFamily(kLatinOnly, hebrew[0]);
    ASSERT_FALSE(family.empty());
    ASSERT_EQ(fallbackFamily(kLatinOnly, '2'), family);
    const std::u16string visualShaped = u"MOA2026\x05DD\x05D5\x05DC\x05E9";
    const std::u16string textOrder = u"MOA" + hebrew + u"2026";
    const struct {
        int32_t flags;
        const std::u16string* order;
    } cases[] = {{kShaped, &visualShaped}, {0, &textOrder}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        loggerClear();
        const std::vector<Shape> built = build(kLatinOnly, line, c.flags);
        EXPECT_EQ(vxtest::countLogsAnySource(3), 0);
        ASSERT_EQ(built.size(), c.order->size());
        for (size_t i = 0; i < built.size(); ++i) {
            const char16_t ch = (*c.order)[i];
            SCOPED_TRACE(testing::Message() << "letter " << i << " U+" << std::hex << int(ch));
            const bool latin = ch == u'M' || ch == u'O' || ch == u'A';
            EXPECT_TRUE(built[i].sameLetter(letter(latin ? kLatinOnly : family, ch, c.flags)));
            if (i > 0) {
                EXPECT_GT(built[i].x, built[i - 1].x);
            }
        }
    }
}

// Characters no installed face has stay the chosen face's box, and a title
// says so once, however many of them it has and however often they come;
// a title whose characters all have a face says nothing.
TEST_F(FallbackTest, CharactersNoFaceHasGiveOneWarningAndTheBox) {
    const Shape box = letter(kLatinOnly, 0x0378);
    const Shape square = letter(kLatinOnly, 0x25A0);  // the face's own: not the box
    EXPECT_FALSE(box.sameLetter(square));
    const struct {
        std::u16string text;
        int32_t flags;
        size_t boxes;
        int warnings;
    } cases[] = {
        {u"M\x0378O\x0379\x0378", 0, 3, 1},
        {u"M\x0378O\x0379\x0378", kShaped, 3, 1},
        {u"\x0378\xE00E\x0378 A", 0, 0, 1},  // lines of a multi-line build (checked below)
        {u"MO\x05D0", kShaped, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", " << c.text.size() << " units");
        loggerClear();
        const std::u16string name = utf16(kLatinOnly);
        const int32_t id =
            vx3dAdd3DModelExtrudedFont2(inst_, name.c_str(), 1.0f, 0.2f, c.text.c_str(), c.flags, 1, 80);
        ASSERT_NE(id, 0);
        EXPECT_EQ(vxtest::countLogs(3, "src\\model"), c.warnings);
        EXPECT_EQ(vxtest::countLogsAnySource(4), 0);
        vx3dRemove3DModel(inst_, id);
        if (c.text.find(u'\xE00E') != std::u16string::npos) continue;
        size_t boxes = 0;
        for (const Shape& s : build(kLatinOnly, c.text, c.flags)) boxes += s.sameLetter(box) ? 1 : 0;
        EXPECT_EQ(boxes, c.boxes);
    }
}

// Texts come from stored settings: 1000 characters, each from another part
// of the code space (many scripts, unassigned and private code points,
// astral ones as surrogate pairs), build in both modes without a crash or
// an error, with at most one warning, and every face goes back.
TEST_F(FallbackTest, ThousandCharactersOfDifferentScriptsBuild) {
    std::u16string text;
    for (uint32_t k = 0; k < 1000; ++k) {
        uint32_t c = 0x0370 + k * 251;  // walks the BMP and beyond
        if (c >= 0xD800 && c < 0xE000) c += 0x800;
        if (c == 0xE00E) ++c;
        if (c < 0x10000) {
            text += char16_t(c);
        } else {
            c = 0x10000 + (c * 7) % 0x20000;
            text += char16_t(0xD800 + ((c - 0x10000) >> 10));
            text += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    for (const int32_t flags : {0, kShaped, kShaped | 1}) {
        SCOPED_TRACE(flags);
        loggerClear();
        const std::vector<Shape> built = build(kLatinOnly, text, flags);
        EXPECT_GT(built.size(), 100u);
        EXPECT_LE(built.size(), 3 * text.size());
        EXPECT_LE(vxtest::countLogs(3, "src\\model"), 1);
        EXPECT_EQ(vxtest::countLogsAnySource(4), 0);
    }
}

// A configuration of 300 faces that each add their own characters and a
// face of bitmaps only (make_fallback_fonts.py). A title with a character
// of every face lends at most FaceSet::kMaxFaces of them: the characters
// of the first 256 faces it meets have their letters, later ones stay the
// box, with the character only the bitmap face has and unassigned ones,
// under one warning.
TEST_F(FallbackTest, AConfigurationOfHundredsOfFacesIsBounded) {
    if (!vxtest::inGeneratedConfig()) return;
    constexpr uint32_t kFirst = 0xE100;
    constexpr char16_t kBitmapOnly = 0xE0F0;
    constexpr size_t kFaces = 300, kLent = 256;
    const Shape box = letter(kLatinOnly, 0x0378);
    std::u16string text;
    for (size_t k = 0; k < kFaces; ++k) text += char16_t(kFirst + 4 * k + k % 4);
    text += kBitmapOnly;
    for (uint32_t k = 0; k < 699; ++k) text += char16_t(0x0378);
    ASSERT_EQ(text.size(), 1000u);
    for (const int32_t flags : {0, kShaped}) {
        SCOPED_TRACE(flags);
        loggerClear();
        const std::vector<Shape> built = build(kLatinOnly, text, flags);
        ASSERT_EQ(built.size(), text.size());
        EXPECT_EQ(vxtest::countLogs(3, "src\\model"), 1);
        EXPECT_EQ(vxtest::countLogsAnySource(4), 0);
        for (size_t i = 0; i < built.size(); ++i)
            EXPECT_EQ(built[i].sameLetter(box), i >= kLent) << "character " << i;
        // Face k's square j is 300 + 100 j units wide: the letter is that face's.
        EXPECT_NEAR(built[1].width / built[0].width, 400.0 / 300.0, 1e-3);
    }
}

}  // namespace
