// Frames rendered with real EGL / llvmpipe and read back as packed YUVA.
#include <cstdlib>
#include <cstring>

#include "vxtest.h"
#include "zel/zeldraw.h"
#include "zel/zelpng.h"

namespace {

using vxtest::pixelAt;
using vxtest::Yuva;

constexpr int kW = 160;
constexpr int kH = 120;

uint32_t yuva(int y, int u, int v) {
    return uint32_t(y) << 24 | uint32_t(u) << 16 | uint32_t(v) << 8 | 0xFF;
}

class RenderTest : public vxtest::LibraryTest {
  protected:
    HostImage* packed(int w, int h, uint32_t colour) {
        HostImage* img = keep(opAllocImage(w, h, ZEL_FORMAT_YUVA, 0));
        gxSetImage(img, colour, 0);
        return img;
    }
    // A rectangle spanning x0..x1, y0..y1 at depth 0 facing the camera.
    int32_t addQuad(LibraryInstance* inst, float x0, float x1, float y0, float y1) {
        const float p[] = {x0, y0, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
        const float uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
        const float n[] = {0, 0, 1};
        const int32_t f[] = {1, 1, 1, 2, 2, 1, 3, 3, 1, 3, 3, 1, 4, 4, 1, 1, 1, 1};
        return vx3dAddSimple3DModel(inst, p, sizeof p, uv, sizeof uv, n, sizeof n, f, sizeof f);
    }
    // Saves a frame for looking at when VX_TEST_PNG_DIR is set.
    void save(const HostImage* frame, const char* name) {
        if (const char* dir = std::getenv("VX_TEST_PNG_DIR"))
            zelWritePng(frame, (std::string(dir) + "/" + name + ".png").c_str());
    }
};

void expectEveryPixel(const HostImage* frame, int y, int u, int v, int tolerance) {
    int bad = 0;
    for (int row = 0; row < frame->height; ++row)
        for (int x = 0; x < frame->width; ++x) {
            const Yuva p = pixelAt(frame, x, row);
            if (std::abs(p.y - y) > tolerance || std::abs(p.u - u) > tolerance ||
                std::abs(p.v - v) > tolerance || p.a != 255) {
                if (bad++ < 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << row << ") is Y" << p.y << " U" << p.u << " V"
                                  << p.v << " A" << p.a << ", expected Y" << y << " U" << u << " V" << v;
            }
        }
    EXPECT_EQ(bad, 0);
}

TEST_F(RenderTest, SolidBackgroundFillsTheFrame) {
    const struct {
        int y, u, v;
    } colours[] = {{16, 128, 128}, {235, 128, 128}, {126, 128, 128}, {81, 90, 240}, {145, 54, 34}};
    LibraryInstance* inst = make(kW, kH, 1000, 0);
    ASSERT_NE(inst, nullptr);
    for (const auto& c : colours) {
        SCOPED_TRACE(testing::Message() << "Y" << c.y << " U" << c.u << " V" << c.v);
        ASSERT_EQ(vx3dSetBackground(inst, 1, yuva(c.y, c.u, c.v), 0), 0);
        const HostImage* frame = renderAndRead(inst);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->format, ZEL_FORMAT_YUVA);
        expectEveryPixel(frame, c.y, c.u, c.v, 1);
    }
}

TEST_F(RenderTest, PackedTextureBackgroundShowsItsColour) {
    LibraryInstance* inst = make(kW, kH, 1000, 0);
    ASSERT_NE(inst, nullptr);
    const int32_t tex = vx3dAddTexture(inst, 64, 64, 2, 0);
    ASSERT_EQ(vx3dUpdateTexture(inst, tex, packed(64, 64, yuva(120, 100, 160))), 0);
    ASSERT_EQ(vx3dSetBackground(inst, 2, 0x108080FF, tex), 0);
    const HostImage* frame = renderAndRead(inst);
    ASSERT_NE(frame, nullptr);
    expectEveryPixel(frame, 120, 100, 160, 1);
}

// Pure red light on a white plane: RGB (255, 0, 0) read back.
TEST_F(RenderTest, RedReadsBackAsVideoRangeYuv) {
    LibraryInstance* inst = make(kW, kH, 1000, 0);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(vx3dSetBackground(inst, 1, yuva(255, 128, 128), 0), 0);
    ASSERT_EQ(vx3dSetBackgroundFullAmbientLight(inst, 0), 0);
    ASSERT_EQ(vx3dSetLightAmbientColor(inst, 0xFF0000FF), 0);
    const HostImage* frame = renderAndRead(inst);
    ASSERT_NE(frame, nullptr);
    expectEveryPixel(frame, 76, 51, 240, 0);
}

TEST_F(RenderTest, FirstRowIsTheTopOfTheScene) {
    LibraryInstance* inst = make(kW, kH, 1000, 0);
    ASSERT_NE(inst, nullptr);
    HostImage* picture = packed(64, 64, yuva(40, 128, 128));
    auto* words = static_cast<uint32_t*>(picture->plane0);
    for (int i = 0; i < 64 * 32; ++i) words[i] = yuva(200, 128, 128);  // top half light
    const int32_t tex = vx3dAddTexture(inst, 64, 64, 2, 0);
    ASSERT_EQ(vx3dUpdateTexture(inst, tex, picture), 0);
    ASSERT_EQ(vx3dSetBackground(inst, 2, 0x108080FF, tex), 0);
    const HostImage* frame = renderAndRead(inst);
    ASSERT_NE(frame, nullptr);
    save(frame, "top_row");
    // A few rows in: the edge rows blend with the other side (repeat wrap).
    EXPECT_NEAR(pixelAt(frame, kW / 2, 3).y, 200, 2);
    EXPECT_NEAR(pixelAt(frame, kW / 2, kH - 4).y, 40, 2);
}

TEST_F(RenderTest, PartWithoutTextureStopsTheFrame) {
    LibraryInstance* inst = make(kW, kH, 1000, 0);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(vx3dSetBackground(inst, 1, yuva(16, 128, 128), 0), 0);
    const int32_t quad = addQuad(inst, -0.5f, 0.5f, -0.5f, 0.5f);
    ASSERT_NE(quad, 0);
    ASSERT_EQ(vx3dSet3DModelPos(inst, quad, 0, 0, -5), 0);
    loggerClear();
    EXPECT_EQ(vx3dRenderFrame(inst), -1);  // texture id 0
    EXPECT_GE(vxtest::countLogs(4, "src\\render"), 1);

    const int32_t tex = vx3dAddTexture(inst, 8, 8, 2, 0);
    ASSERT_EQ(vx3dUpdateTexture(inst, tex, packed(8, 8, yuva(200, 128, 128))), 0);
    ASSERT_EQ(vx3dSet3DModelTexture(inst, quad, 1, tex, 1), 0);
    EXPECT_EQ(vx3dRenderFrame(inst), 0);
    ASSERT_EQ(vx3dRemoveTexture(inst, tex), 0);  // the model keeps the stale id
    EXPECT_EQ(vx3dRenderFrame(inst), -1);
}

// Pixels the GPU holds are not uploaded again, yet an image changed in place
// shows its new pixels, and same-sized textures keep their own pictures.
TEST_F(RenderTest, TexturesShowTheirCurrentPixels) {
    LibraryInstance* inst = make(kW, kH, 1000, 0);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(vx3dSetBackground(inst, 1, yuva(16, 128, 128), 0), 0);
    HostImage* left = packed(32, 32, yuva(81, 90, 240));    // red
    HostImage* right = packed(32, 32, yuva(41, 240, 110));  // blue
    const int32_t texLeft = vx3dAddTexture(inst, 32, 32, 2, 0);
    const int32_t texRight = vx3dAddTexture(inst, 32, 32, 2, 0);
    ASSERT_EQ(vx3dUpdateTexture(inst, texLeft, left), 0);
    ASSERT_EQ(vx3dUpdateTexture(inst, texRight, right), 0);
    // Alternating draws: left, right, left, right.
    for (int i = 0; i < 4; ++i) {
        const float x0 = (i % 2 == 0) ? -1.0f : 0.05f;
        const int32_t q =
            addQuad(inst, x0 + 0.05f * float(i / 2), x0 + 0.45f + 0.05f * float(i / 2), -0.3f, 0.3f);
        ASSERT_EQ(vx3dSet3DModelTexture(inst, q, 1, i % 2 == 0 ? texLeft : texRight, 1), 0);
        ASSERT_EQ(vx3dSet3DModelPos(inst, q, 0, 0, -2.5f), 0);
    }
    for (int frameNo = 0; frameNo < 2; ++frameNo) {
        const HostImage* frame = renderAndRead(inst);
        ASSERT_NE(frame, nullptr);
        const Yuva l = pixelAt(frame, kW / 4, kH / 2), r = pixelAt(frame, kW * 6 / 10, kH / 2);
        EXPECT_NEAR(l.v, 240, 3) << "frame " << frameNo;
        EXPECT_NEAR(r.u, 240, 3) << "frame " << frameNo;
    }
    // In place, without vx3dUpdateTexture: the next frame shows it.
    gxSetImage(left, yuva(145, 54, 34), 0);  // green
    const HostImage* frame = renderAndRead(inst);
    ASSERT_NE(frame, nullptr);
    save(frame, "alternating");
    const Yuva l = pixelAt(frame, kW / 4, kH / 2);
    EXPECT_NEAR(l.y, 145, 3);
    EXPECT_NEAR(l.u, 54, 3);
    EXPECT_NEAR(pixelAt(frame, kW * 6 / 10, kH / 2).u, 240, 3);
}

// A large picture is checked in pieces: a change in place anywhere in it,
// here only in its last rows, shows in the next frame.
TEST_F(RenderTest, ChangesLateInALargePictureAreSeen) {
    LibraryInstance* inst = make(kW, kH, 1000, 0);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(vx3dSetBackground(inst, 1, yuva(16, 128, 128), 0), 0);
    constexpr int kSize = 512;
    HostImage* img = packed(kSize, kSize, yuva(81, 90, 240));  // red
    const int32_t tex = vx3dAddTexture(inst, kSize, kSize, 2, 0);
    ASSERT_EQ(vx3dUpdateTexture(inst, tex, img), 0);
    const int32_t q = addQuad(inst, -0.5f, 0.5f, -0.5f, 0.5f);
    ASSERT_EQ(vx3dSet3DModelTexture(inst, q, 1, tex, 1), 0);
    ASSERT_EQ(vx3dSet3DModelPos(inst, q, 0, 0, -2), 0);
    auto halves = [&](const HostImage* frame) {
        return std::pair{pixelAt(frame, kW / 2, kH * 26 / 100), pixelAt(frame, kW / 2, kH * 74 / 100)};
    };
    const HostImage* first = renderAndRead(inst);
    ASSERT_NE(first, nullptr);
    const auto [top0, bottom0] = halves(first);
    EXPECT_NEAR(top0.v, 240, 3);
    EXPECT_NEAR(bottom0.v, 240, 3);
    auto* words = static_cast<uint32_t*>(img->plane0);
    for (int y = kSize * 3 / 4; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) words[y * kSize + x] = yuva(145, 54, 34);  // green
    const HostImage* second = renderAndRead(inst);
    ASSERT_NE(second, nullptr);
    const auto [top1, bottom1] = halves(second);
    // One end of the quad shows the last rows; the other stays red.
    const bool topGreen = std::abs(top1.y - 145) <= 3 && std::abs(top1.u - 54) <= 3;
    const bool bottomGreen = std::abs(bottom1.y - 145) <= 3 && std::abs(bottom1.u - 54) <= 3;
    EXPECT_NE(topGreen, bottomGreen);
    EXPECT_NEAR((topGreen ? bottom1 : top1).v, 240, 3);
}

TEST_F(RenderTest, SameSceneTwiceGivesTheSamePicture) {
    LibraryInstance* inst = make(kW, kH, 1000, 1);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(vx3dSetBackground(inst, 1, yuva(180, 110, 150), 0), 0);
    const int32_t tex = vx3dAddTexture(inst, 16, 16, 2, 4);
    ASSERT_EQ(vx3dUpdateTexture(inst, tex, packed(16, 16, yuva(60, 200, 90))), 0);
    ASSERT_EQ(vx3dSetTextureGlobalAlpha(inst, tex, 0.6f), 0);
    const int32_t q = addQuad(inst, -0.5f, 0.5f, -0.5f, 0.5f);
    ASSERT_EQ(vx3dSet3DModelTexture(inst, q, 1, tex, 1), 0);
    ASSERT_EQ(vx3dSet3DModelPos(inst, q, 0.3f, 0, -4), 0);
    ASSERT_EQ(vx3dSet3DModelLocalRot(inst, q, 20, 30, 10), 0);
    const HostImage* a = renderAndRead(inst);
    const HostImage* b = renderAndRead(inst);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(std::memcmp(a->plane0, b->plane0, size_t(kW) * kH * 4), 0);
}

// The shadow of a model between the light and the plane keeps a third of the
// plane's light at its core; outside it the plane keeps its colour.
TEST_F(RenderTest, ShadowDarkensThePlaneToOneThird) {
    LibraryInstance* inst = make(320, 240, 1000, 1);
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(vx3dSetBackground(inst, 1, yuva(210, 128, 128), 0), 0);
    ASSERT_EQ(vx3dSetLightPos(inst, 3, 0, 0), 0);
    const int32_t tex = vx3dAddTexture(inst, 8, 8, 2, 0);
    ASSERT_EQ(vx3dUpdateTexture(inst, tex, packed(8, 8, yuva(100, 128, 128))), 0);
    // The light at x = 3 looks at the plane's centre; a quad half-way casts
    // its shadow onto the middle of the picture while the camera sees the
    // quad itself off to the right.
    const int32_t q = addQuad(inst, -0.6f, 0.6f, -0.6f, 0.6f);
    ASSERT_EQ(vx3dSet3DModelTexture(inst, q, 1, tex, 1), 0);
    ASSERT_EQ(vx3dSet3DModelPos(inst, q, 1.5f, 0, -5), 0);
    ASSERT_EQ(vx3dSet3DModelLocalRot(inst, q, 0, 90 - 16.7f, 0), 0);
    const HostImage* frame = renderAndRead(inst);
    ASSERT_NE(frame, nullptr);
    save(frame, "shadow");
    const int lit = pixelAt(frame, 20, 20).y;
    const int core = pixelAt(frame, 160, 120).y;
    EXPECT_NEAR(lit, 210, 2);
    // RGB 210/255 lit, a third of it in the shadow.
    EXPECT_NEAR(double(core), 210.0 / 3.0, 3.0);
}

}  // namespace
