// texturecap_test.cpp: textures past the texture cap are stored scaled down
// (no copy of the large pixels kept), show their images averaged, still
// see pixels changed in place, and the cap follows a larger output. A
// picture from outside that claims 8192 x 8192 (an 18 KB PNG made by
// tests/pictures/make_hostile_pictures.py) costs the library the memory of
// a 4096 x 4096 one.
#include <GL/glew.h>

#include <cstring>
#include <string>
#include <vector>

#include "instancetest.h"
#include "scene/model.h"
#include "scene/texture.h"
#include "vxtest.h"
#include "zel/zeldraw.h"
#include "zel/zelproject.h"
#include "zel/zeltex.h"

namespace {

using vxtest::countLogsAnySource;

// Level 0 size of a GL texture.
std::pair<int, int> storedSize(const vx::GlTextureName& name) {
    glBindTexture(GL_TEXTURE_2D, name.get());
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    return {w, h};
}

class TextureCapTest : public vxtest::InstanceTest {
  protected:
    TextureCapTest() : InstanceTest(320, 240) {}
    vx::TextureEntry* entry(int32_t id) { return vx::lookUpTexture(*in_, id); }
    // A rectangle filling the view in front of the plane, showing the texture.
    void showFullView(int32_t texture) {
        ASSERT_EQ(vx3dSetBackground(inst_, 1, 0x108080FF, 0), 0);
        const int32_t rect = vx3dAdd3DModelVideoRectangle(inst_);
        ASSERT_NE(rect, 0);
        ASSERT_EQ(vx3dSet3DModelToFullView(inst_, rect), 0);
        ASSERT_EQ(vx3dSet3DModelTexture(inst_, rect, 1, texture, 1), 0);
    }
};

TEST_F(TextureCapTest, SidesPastTheCapAreStoredDividedByTheSmallestWholeFactor) {
    ASSERT_EQ(vx::textureSideCap(), VX3D_MAX_TEXTURE_SIDE);
    const struct {
        int w, h, type, factor;
        int stored[3][2];  // per plane
    } cases[] = {
        {VX3D_MAX_TEXTURE_SIDE, 16, 2, 1, {{4096, 16}}},
        {VX3D_MAX_TEXTURE_SIDE + 1, 16, 2, 2, {{2049, 8}}},
        {5, VX3D_MAX_TEXTURE_SIDE * 3 + 1, 2, 4, {{2, 3073}}},
        {9000, 5000, 1, 3, {{3000, 1667}, {1500, 834}, {1500, 834}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const int32_t id = vx3dAddTexture(inst_, c.w, c.h, c.type, 0);
        ASSERT_NE(id, 0);
        const vx::TextureEntry* e = entry(id);
        EXPECT_EQ(e->width, c.w);  // images are given at the texture's own size
        EXPECT_EQ(e->height, c.h);
        EXPECT_EQ(e->set->factor, c.factor);
        for (int k = 0; k < e->set->nameCount; ++k)
            EXPECT_EQ(storedSize(e->set->pictures.front().names[k]),
                      std::make_pair(c.stored[k][0], c.stored[k][1]))
                << "plane " << k;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(countLogsAnySource(4), 0);
}

// Each stored pixel is the rounded mean of its block, the last (partial)
// column and row of blocks included, and that is what the frame shows.
TEST_F(TextureCapTest, AScaledPictureIsTheImageAveragedBlockByBlock) {
    const int w = 3 * VX3D_MAX_TEXTURE_SIDE - 2, h = 4;  // factor 3: 4094 x 2 stored, last column partial
    const int32_t id = vx3dAddTexture(inst_, w, h, 2, 0);
    ASSERT_NE(id, 0);
    ASSERT_EQ(entry(id)->set->factor, 3);
    HostImage* img = keep(opAllocImage(w, h, ZEL_FORMAT_YUVA, 0));
    ASSERT_NE(img, nullptr);
    auto* words = static_cast<uint32_t*>(img->plane0);
    // Y falls from 235 at the left to 16 at the right; V and U follow the
    // row and the column within a block; alpha opaque.
    auto pixel = [&](int x, int y) {
        const auto luma = uint32_t(235 - (219 * x) / (w - 1));
        return luma << 24 | uint32_t(100 + 10 * y) << 16 | uint32_t(120 + 7 * (x % 3)) << 8 | 0xFFu;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) words[size_t(y) * size_t(w) + size_t(x)] = pixel(x, y);
    ASSERT_EQ(vx3dUpdateTexture(inst_, id, img), 0);
    showFullView(id);
    const HostImage* frame = renderAndRead(inst_);
    ASSERT_NE(frame, nullptr);

    // What the GPU holds: level 0 read back.
    const int sw = (w + 2) / 3, sh = (h + 2) / 3;
    ASSERT_EQ(storedSize(entry(id)->set->pictures.front().names[0]), std::make_pair(sw, sh));
    std::vector<uint8_t> stored(size_t(sw) * size_t(sh) * 4);
    glBindTexture(GL_TEXTURE_2D, entry(id)->set->pictures.front().names[0].get());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, stored.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    int wrong = 0;
    for (int sy = 0; sy < sh; ++sy)
        for (int sx = 0; sx < sw; ++sx) {
            uint32_t sum[4] = {0, 0, 0, 0}, n = 0;
            for (int y = 3 * sy; y < std::min(h, 3 * sy + 3); ++y)
                for (int x = 3 * sx; x < std::min(w, 3 * sx + 3); ++x, ++n) {
                    const uint32_t p = pixel(x, y);
                    for (int b = 0; b < 4; ++b) sum[b] += (p >> (8 * b)) & 0xFF;  // little-endian bytes
                }
            for (int b = 0; b < 4; ++b)
                wrong +=
                    stored[(size_t(sy) * size_t(sw) + size_t(sx)) * 4 + size_t(b)] != (sum[b] + n / 2) / n;
        }
    EXPECT_EQ(wrong, 0);
    // The frame shows the fall from left to right.
    const int row = frame->height / 2;
    EXPECT_NEAR(vxtest::pixelAt(frame, 2, row).y, 235, 4);
    EXPECT_NEAR(vxtest::pixelAt(frame, frame->width / 2, row).y, 126, 4);
    EXPECT_NEAR(vxtest::pixelAt(frame, frame->width - 3, row).y, 16, 4);
}

TEST_F(TextureCapTest, PixelsChangedInPlaceInAScaledImageAreSeen) {
    const int w = VX3D_MAX_TEXTURE_SIDE + 8, h = 64;
    const int32_t id = vx3dAddTexture(inst_, w, h, 2, 0);
    ASSERT_NE(id, 0);
    HostImage* img = keep(opAllocImage(w, h, ZEL_FORMAT_YUVA, 0));
    gxSetImage(img, 0x508080FF, 0);
    ASSERT_EQ(vx3dUpdateTexture(inst_, id, img), 0);
    showFullView(id);
    const struct {
        int y;
        size_t pictures;  // resident after the frame: equal pixels are not uploaded again
    } frames[] = {{0x50, 1}, {0x50, 1}, {0xC0, 2}, {0x30, 3}, {0x50, 3}};
    for (const auto& f : frames) {
        gxSetImage(img, uint32_t(f.y) << 24 | 0x008080FF, 0);  // no new vx3dUpdateTexture
        const HostImage* frame = renderAndRead(inst_);
        ASSERT_NE(frame, nullptr);
        EXPECT_NEAR(vxtest::pixelAt(frame, frame->width / 2, frame->height / 2).y, f.y, 2);
        EXPECT_EQ(entry(id)->set->pictures.size(), f.pictures);
    }
}

// An output larger than VX3D_MAX_TEXTURE_SIDE raises the cap to its size:
// a picture of the output's size is stored as it is.
class WideOutputTextureCapTest : public vxtest::InstanceTest {
  protected:
    WideOutputTextureCapTest() : InstanceTest(VX3D_MAX_TEXTURE_SIDE + 104, 8) {}
};

TEST_F(WideOutputTextureCapTest, TheCapFollowsALargerOutput) {
    const int side = VX3D_MAX_TEXTURE_SIDE + 104;
    EXPECT_EQ(vx::textureSideCap(), side);
    const struct { int w, h, factor; } cases[] = {{side, 8, 1}, {side + 1, 8, 2}, {8, side, 1}};
    for (const auto& c : cases) {
        const int32_t id = vx3dAddTexture(inst_, c.w, c.h, 1, 0);
        ASSERT_NE(id, 0);
        EXPECT_EQ(vx::lookUpTexture(*in_, id)->set->factor, c.factor) << c.w << " x " << c.h;
    }
}

// The hostile picture through the host's loader, as the plug-in takes
// pictures: 8192 x 8192 for the caller, 4096 x 4096 in the library.
TEST_F(TextureCapTest, APictureClaimingEightThousandPixelsASideCostsTheLibraryTheCapsWorth) {
    const std::string path = std::string(VX_BINARY_DIR) + "/tests/pictures/vx_hostile_8192.png";
    // The host scales pictures past its own cap on loading; a project as
    // wide as the picture lifts that cap for this load.
    ZelProject project{};
    zelProjectGet(&project);
    ZelProject wide = project;
    wide.fieldWidth = 8192;
    zelProjectSet(&wide);
    HostImage* img = keep(txLoadImageFile(path.c_str()));
    zelProjectSet(&project);
    ASSERT_NE(img, nullptr) << path;
    ASSERT_EQ(img->width, 8192);
    ASSERT_EQ(img->height, 8192);
    const int32_t id = vx3dAddTexture(inst_, img->width, img->height, 2, 4);
    ASSERT_NE(id, 0);
    ASSERT_EQ(vx3dUpdateTexture(inst_, id, img), 0);
    showFullView(id);
    const HostImage* frame = renderAndRead(inst_);
    ASSERT_NE(frame, nullptr);
    const vx::GlTextureSet& set = *entry(id)->set;
    EXPECT_EQ(storedSize(set.pictures.front().names[0]), std::make_pair(4096, 4096));
    // No copy of the large pixels is kept: a hash tells the picture.
    EXPECT_EQ(set.pictures.front().planes.size(), 0u);
    EXPECT_EQ(set.pictures.front().imageHash.size(), size_t(8192) * 8192 * 4 / (256 * 1024) * 2);
    EXPECT_EQ(set.scaled.size(), size_t(4096) * 4096 * 4);
    // The picture's stripes of two colours average out to one in between.
    const vxtest::Yuva mid = vxtest::pixelAt(frame, frame->width / 2, frame->height / 2);
    const auto first = static_cast<const uint32_t*>(img->plane0)[0] >> 24;
    const auto second = static_cast<const uint32_t*>(img->plane0)[1] >> 24;
    EXPECT_NE(first, second);
    EXPECT_NEAR(mid.y, int(first + second) / 2, 3);
}

}  // namespace
