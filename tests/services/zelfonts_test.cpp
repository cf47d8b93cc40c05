// zelfonts_test.cpp: font designations become usable FreeType faces; every
// face is counted out and back in.
#include "zel/zelfonts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../fonts/fontconfigchild.h"

namespace {

// Resolves font designations through ftspObtainFace and tries the resulting faces out with plain
// FreeType calls. The fixture notes the open-face count before a test and compares it afterwards,
// so a test has to release what it obtains. What "Standard" resolves to depends on the machine, so
// familyOf asks for it first and the table compares against that answer. The other tests cover
// refusals, which leave the caller's pointer alone, and two faces held at once for one
// designation.
constexpr const char* kDejaVuSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Copies each char to one UTF-16 unit without decoding, so only ASCII text comes out right.
std::u16string widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

std::string familyOf(const char16_t* designation) {
    FT_Face face = nullptr;
    if (ftspObtainFace(designation, &face) != 0) return "<none>";
    std::string family = face->family_name ? face->family_name : "";
    ftspReleaseFace(face);
    return family;
}

class ZelFonts : public ::testing::Test {
  protected:
    void SetUp() override { openAtStart_ = zelfontsOpenFaceCount(); }
    void TearDown() override {
        EXPECT_EQ(zelfontsOpenFaceCount(), openAtStart_) << "a face was not released";
    }

  private:
    int32_t openAtStart_ = 0;
};

// Which family each designation resolves to. "" stands for the family that
// "Standard" resolves to: names the machine lacks fall back to it.
struct ResolveCase {
    std::u16string designation;
    std::string family;
};

TEST_F(ZelFonts, DesignationsResolveToOutlineFaces) {
    const std::string standard = familyOf(u"Standard");
    ASSERT_NE(standard, "<none>");
    const ResolveCase cases[] = {
        {u"Standard", ""},
        {u"", ""},
        {u"DejaVu Sans", "DejaVu Sans"},
        {u"DejaVu Serif", "DejaVu Serif"},
        {u"Zorblatt Nonexistent Grotesk", ""},
        {widen(kDejaVuSansFile), "DejaVu Sans"},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(std::string(c.designation.begin(), c.designation.end()));
        FT_Face face = nullptr;
        ASSERT_EQ(ftspObtainFace(c.designation.c_str(), &face), 0);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->family_name, c.family.empty() ? standard : c.family);
        // The way the text builder uses a face: resize it and load outlines.
        EXPECT_EQ(FT_Set_Char_Size(face, 6400, 6400, 300, 300), 0);
        // Without FT_LOAD_NO_BITMAP a font with embedded bitmaps could answer with one, and the
        // outline check would fail.
        EXPECT_EQ(FT_Load_Char(face, 'M', FT_LOAD_NO_BITMAP), 0);
        EXPECT_EQ(face->glyph->format, FT_GLYPH_FORMAT_OUTLINE);
        ftspReleaseFace(face);
    }
}

TEST_F(ZelFonts, RefusedDesignationsGiveMinusOneAndNoFace) {
    const auto dir = std::filesystem::temp_directory_path();
    const auto textFile = dir / ("zelfonts_not_a_font_" + std::to_string(::getpid()) + ".ttf");
    std::ofstream(textFile) << "this is not a font\n";
    // No zero among the 1024 units, so a refusal has to come from a length limit and not from
    // finding the end.
    std::vector<char16_t> unterminated(1024, u'A');
    // 0xD800 opens a surrogate pair, but u'x' cannot close it, so this is malformed UTF-16.
    const char16_t loneSurrogate[] = {u'D', 0xD800, u'x', 0};

    const std::u16string textPath = widen(textFile.string());
    const std::u16string missingPath = widen((dir / "zelfonts_missing_font.ttf").string());
    const std::u16string dirPath = widen(dir.string());
    const char16_t* refused[] = {textPath.c_str(),    missingPath.c_str(), dirPath.c_str(),
                                 unterminated.data(), loneSurrogate,       nullptr};
    for (const char16_t* name : refused) {
        FT_Face face = reinterpret_cast<FT_Face>(&unterminated);  // must stay untouched
        EXPECT_EQ(ftspObtainFace(name, &face), -1);
        EXPECT_EQ(face, reinterpret_cast<FT_Face>(&unterminated));
    }
    EXPECT_EQ(ftspObtainFace(u"Standard", nullptr), -1);
    std::filesystem::remove(textFile);
}

TEST_F(ZelFonts, EveryFaceIsItsOwnAndIsReleasedOnce) {
    const int32_t before = zelfontsOpenFaceCount();
    FT_Face a = nullptr, b = nullptr;
    ASSERT_EQ(ftspObtainFace(u"Standard", &a), 0);
    ASSERT_EQ(ftspObtainFace(u"Standard", &b), 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(zelfontsOpenFaceCount(), before + 2);

    // Resizing one face leaves the other as it was.
    ASSERT_EQ(FT_Set_Char_Size(a, 6400, 6400, 300, 300), 0);
    // Sizes are in 1/64 point: 6400 at 300 dpi is 100 points or about 417 pixels per em, 640 at 72
    // dpi is 10.
    ASSERT_EQ(FT_Set_Char_Size(b, 640, 640, 72, 72), 0);
    EXPECT_NE(a->size->metrics.y_ppem, b->size->metrics.y_ppem);

    int notAFace = 0;
    ftspReleaseFace(reinterpret_cast<FT_Face>(&notAFace));  // unknown: ignored
    ftspReleaseFace(nullptr);
    ftspReleaseFace(a);
    ftspReleaseFace(a);  // second release: ignored
    // Of the four releases above only the first one of a counts, so before + 2 drops by one and b
    // stays open.
    EXPECT_EQ(zelfontsOpenFaceCount(), before + 1);
    ftspReleaseFace(b);
    EXPECT_EQ(zelfontsOpenFaceCount(), before);

    // With every face back the service starts afresh on the next request.
    ASSERT_EQ(ftspObtainFace(u"DejaVu Sans", &a), 0);
    EXPECT_EQ(FT_Load_Char(a, 'A', FT_LOAD_NO_BITMAP), 0);
    ftspReleaseFace(a);
}

// [SECTION] Fallback lists -------------------------------------------------------------

const std::string kLatinOnly = std::string(VX_TEST_FONT_DIR) + "/vx_test_glyf.ttf";

// The face at a position of a designation's list, whether it maps c.
bool fallbackHas(const char16_t* designation, int32_t position, uint32_t c) {
    FT_Face face = nullptr;
    if (ftspObtainFallbackFace(designation, position, &face) != 0) return false;
    const bool has = FT_IS_SCALABLE(face) && FT_Get_Char_Index(face, c) != 0 &&
                     FT_Load_Char(face, c, FT_LOAD_NO_BITMAP) == 0 &&
                     face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
    ftspReleaseFace(face);
    return has;
}

// On this machine's fonts: a character the chosen face lacks is found in a
// face that has it, for names, "Standard" and files; the next one after it
// has it too (or there is none); nobody has an unassigned code point.
TEST_F(ZelFonts, FallbackListsFindFacesWithTheCharacter) {
    const std::u16string latin = widen(kLatinOnly);
    const char16_t* designations[] = {u"Standard", u"DejaVu Serif", u"Zorblatt Nonexistent Grotesk",
                                      latin.c_str()};
    const uint32_t characters[] = {0x05E9, 0x0645, 0x03A9, 'M'};
    for (const char16_t* designation : designations) {
        SCOPED_TRACE(std::string(designation, designation + std::char_traits<char16_t>::length(designation)));
        for (uint32_t c : characters) {
            SCOPED_TRACE(c);
            const int32_t first = ftspFindFallbackFace(designation, c, 0);
            ASSERT_GT(first, 0);
            EXPECT_TRUE(fallbackHas(designation, first, c));
            const int32_t next = ftspFindFallbackFace(designation, c, first);
            EXPECT_TRUE(next == 0 || next > first);
            if (next > 0) {
                EXPECT_TRUE(fallbackHas(designation, next, c));
            }
            // The same answer every time (the list is kept).
            EXPECT_EQ(ftspFindFallbackFace(designation, c, 0), first);
        }
        EXPECT_EQ(ftspFindFallbackFace(designation, 0x0378, 0), 0);  // unassigned
        EXPECT_EQ(ftspFindFallbackFace(designation, 0x110000, 0), 0);
    }
    int untouched = 0;
    FT_Face face = reinterpret_cast<FT_Face>(&untouched);  // must stay untouched
    for (int32_t position : {0, -1, 100000})
        EXPECT_EQ(ftspObtainFallbackFace(u"Standard", position, &face), -1);
    EXPECT_EQ(face, reinterpret_cast<FT_Face>(&untouched));
    const char16_t loneSurrogate[] = {u'D', 0xD800, 0};
    EXPECT_EQ(ftspFindFallbackFace(loneSurrogate, 'M', 0), -1);
    EXPECT_EQ(ftspFindFallbackFace(nullptr, 'M', 0), -1);
    EXPECT_EQ(ftspFindFallbackFace(u"/no/such/font.ttf", 'M', 0), -1);
    EXPECT_EQ(ftspObtainFallbackFace(u"Standard", 1, nullptr), -1);
}

// A configuration of 300 faces that each add four characters, and a face
// of bitmaps only: every face is in the list, one position each, and the
// bitmap face is never offered.
TEST_F(ZelFonts, FallbackListsOfAConfigurationWithHundredsOfFaces) {
    if (!vxtest::inGeneratedConfig()) return;
    constexpr uint32_t kFirst = 0xE100, kBitmapOnly = 0xE0F0;
    constexpr int kFaces = 300;
    const std::u16string latin = widen(kLatinOnly);
    std::set<int32_t> positions;
    for (int k = 0; k < kFaces; ++k) {
        const int32_t at = ftspFindFallbackFace(latin.c_str(), kFirst + 4 * uint32_t(k), 0);
        ASSERT_GT(at, 0) << k;
        EXPECT_EQ(ftspFindFallbackFace(latin.c_str(), kFirst + 4 * uint32_t(k) + 3, 0), at);
        EXPECT_EQ(ftspFindFallbackFace(latin.c_str(), kFirst + 4 * uint32_t(k), at), 0);
        EXPECT_TRUE(fallbackHas(latin.c_str(), at, kFirst + 4 * uint32_t(k)));
        positions.insert(at);
    }
    EXPECT_EQ(positions.size(), size_t(kFaces));
    EXPECT_EQ(ftspFindFallbackFace(latin.c_str(), kBitmapOnly, 0), 0);
    EXPECT_EQ(ftspFindFallbackFace(u"Standard", kBitmapOnly, 0), 0);
    EXPECT_GT(ftspFindFallbackFace(u"Standard", kFirst, 0), 0);
}

}  // namespace
