// colour_roundtrip_test.cpp: pictures made by the host's colour
// conversion come back from the library as they went in. A flat picture of
// each colour, in each convention, is the background plane's packed texture
// under full white ambient light; the frame read back holds the picture's
// Y'CbCr within one code value, so it decodes to the picture's RGB.
#include <cstdlib>
#include <string>

#include "vxtest.h"
#include "zel/zelcolour.h"
#include "zel/zelpng.h"
#include "zel/zelproject.h"

namespace {

using vxtest::pixelAt;
using vxtest::Yuva;

struct Colour {
    const char* name;
    uint8_t r, g, b;
    // Full range is tried only where the library can carry the colour: its
    // read-back keeps Y within 16..235, and its frame holds the RGB of its
    // own unscaled decoding within 0..1, which the most saturated BT.709
    // full-range colours leave (G below 0 for red, blue and magenta).
    bool limitedOnly;
};

constexpr Colour kColours[] = {
    {"black", 0, 0, 0, true},         {"white", 255, 255, 255, true},       {"grey25", 64, 64, 64, false},
    {"grey50", 128, 128, 128, false}, {"grey75", 191, 191, 191, false},     {"red75", 191, 0, 0, true},
    {"green75", 0, 191, 0, false},    {"blue75", 0, 0, 191, true},          {"yellow75", 191, 191, 0, false},
    {"cyan75", 0, 191, 191, false},   {"magenta75", 191, 0, 191, true},     {"skin", 224, 172, 138, false},
    {"orange", 255, 128, 0, false},   {"user orange", 200, 100, 50, false},
};

constexpr ZelColourConvention kConventions[] = {{ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED},
                                                {ZEL_MATRIX_BT709, ZEL_RANGE_LIMITED},
                                                {ZEL_MATRIX_BT601, ZEL_RANGE_FULL},
                                                {ZEL_MATRIX_BT709, ZEL_RANGE_FULL}};

class ColourRoundTrip : public vxtest::LibraryTest {};

TEST_F(ColourRoundTrip, FlatPicturesComeBackWithinOneCodeValue) {
    constexpr int kW = 96, kH = 64, kSide = 32;
    LibraryInstance* inst = make(kW, kH, 1000, 0);
    ASSERT_NE(inst, nullptr);
    const int32_t tex = vx3dAddTexture(inst, kSide, kSide, 2, 0);
    ASSERT_NE(tex, 0);
    HostImage* picture = keep(opAllocImage(kSide, kSide, ZEL_FORMAT_YUVA, 0));
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(vx3dUpdateTexture(inst, tex, picture), 0);
    ASSERT_EQ(vx3dSetBackground(inst, 2, 0x108080FF, tex), 0);
    ASSERT_EQ(vx3dSetBackgroundFullAmbientLight(inst, 1), 0);
    ASSERT_EQ(vx3dSetLightAmbientColor(inst, 0xFFFFFFFF), 0);

    for (const ZelColourConvention c : kConventions) {
        for (const Colour& colour : kColours) {
            if (colour.limitedOnly && c.range == ZEL_RANGE_FULL) continue;
            const std::string what = std::string(colour.name) +
                                     (c.matrix == ZEL_MATRIX_BT709 ? " BT.709" : " BT.601") +
                                     (c.range == ZEL_RANGE_FULL ? " full" : " limited");
            SCOPED_TRACE(what);
            std::vector<uint8_t> rgba(size_t(kSide) * kSide * 4);
            for (size_t i = 0; i < rgba.size(); i += 4) {
                rgba[i] = colour.r, rgba[i + 1] = colour.g, rgba[i + 2] = colour.b, rgba[i + 3] = 255;
            }
            ASSERT_EQ(zelRgbaToImage(rgba.data(), kSide * 4, picture, c), 0);
            const uint32_t want = static_cast<const uint32_t*>(picture->plane0)[0];
            const HostImage* frame = renderAndRead(inst);
            ASSERT_NE(frame, nullptr);
            int worst = 0;
            for (int row = 0; row < kH; ++row)
                for (int x = 0; x < kW; ++x) {
                    const Yuva p = pixelAt(frame, x, row);
                    worst = std::max({worst, std::abs(p.y - int(want >> 24)),
                                      std::abs(p.u - int((want >> 16) & 255)),
                                      std::abs(p.v - int((want >> 8) & 255))});
                }
            EXPECT_LE(worst, 1) << "picture Y" << (want >> 24) << " Cb" << ((want >> 16) & 255) << " Cr"
                                << ((want >> 8) & 255) << ", frame at (0, 0) Y" << pixelAt(frame, 0, 0).y
                                << " Cb" << pixelAt(frame, 0, 0).u << " Cr" << pixelAt(frame, 0, 0).v;
            // Decoded the way the video is, the frame shows the picture's
            // colour (a code value in Y, Cb and Cr moves G by up to four).
            uint8_t shown[4];
            const Yuva p = pixelAt(frame, kW / 2, kH / 2);
            zelYuvaWordToRgba(uint32_t(p.y) << 24 | uint32_t(p.u) << 16 | uint32_t(p.v) << 8 | 255u, shown,
                              c);
            EXPECT_NEAR(shown[0], colour.r, 5);
            EXPECT_NEAR(shown[1], colour.g, 5);
            EXPECT_NEAR(shown[2], colour.b, 5);
        }
    }
}

}  // namespace
