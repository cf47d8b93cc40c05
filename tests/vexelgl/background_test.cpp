// background_test.cpp: the background plane, its colour image, textures,
// depth and material.
#include "scene/background.h"

#include <cmath>
#include <cstdlib>

#include "instancetest.h"
#include "scene/model.h"
#include "scene/modeltransform.h"
#include "scene/texture.h"
#include "vxtest.h"
#include "zel/zeldraw.h"

namespace {

using vxtest::countLogs;

constexpr int kWidth = 320, kHeight = 180;

// Fixture with one small instance. Its tests change the background through the exported calls and
// then read the result both from the instance's own state and from rendered pixels.
class BackgroundTest : public vxtest::InstanceTest {
  protected:
    BackgroundTest() : InstanceTest(kWidth, kHeight) {}
    // The plane is simply the first model in the list, with no mark of its own. Once that model is
    // removed, this returns whichever model follows.
    vx::Model3D* plane() { return vx::first<vx::Model3D>(in_->models); }
    int32_t planeTexture() { return vx::first<vx::SubModel3D>(plane()->subModels)->parts[0].textureId; }
    // A packed 64 x 64 texture showing one colour.
    int32_t solidTexture(uint32_t yuva) {
        const int32_t id = vx3dAddTexture(inst_, 64, 64, 2, 0);
        HostImage* img = keep(opAllocImage(64, 64, ZEL_FORMAT_YUVA, 0));
        gxSetImage(img, yuva, 0);
        EXPECT_EQ(vx3dUpdateTexture(inst_, id, img), 0);
        return id;
    }
};

// Every pixel of a planar image has this Y, U and V.
::testing::AssertionResult planarIs(const HostImage* img, int y, int u, int v) {
    // Rejects a missing image or another format before the planes are read, since the sizes below
    // hold for this layout alone.
    if (!img || img->format != ZEL_FORMAT_YUV420)
        return ::testing::AssertionFailure() << "not a planar image";
    // Each chroma plane has half the width and half the height, so a quarter of the bytes: 65536
    // luma and 16384 chroma for 256 x 256. The planes are read as packed rows without padding.
    const size_t luma = size_t(img->width) * size_t(img->height), chroma = luma / 4;
    const uint8_t* planes[3] = {static_cast<const uint8_t*>(img->plane0),
                                static_cast<const uint8_t*>(img->plane1),
                                static_cast<const uint8_t*>(img->plane2)};
    const int want[3] = {y, u, v};
    for (int k = 0; k < 3; ++k)
        for (size_t i = 0; i < (k ? chroma : luma); ++i)
            if (planes[k][i] != want[k])
                return ::testing::AssertionFailure()
                       << "plane " << k << " byte " << i << " is " << int(planes[k][i]);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult pixelNear(const HostImage* frame, int x, int row, uint32_t yuva, int tolerance) {
    const vxtest::Yuva p = vxtest::pixelAt(frame, x, row);
    // The colour is packed as Y, U, V, alpha from the top byte down: 0x96649BFF is Y 150, U 100, V
    // 155. Its alpha byte is not compared; the frame's alpha has to be 255 whatever was asked for.
    const int want[3] = {int(yuva >> 24), int((yuva >> 16) & 255), int((yuva >> 8) & 255)};
    if (std::abs(p.y - want[0]) > tolerance || std::abs(p.u - want[1]) > tolerance ||
        std::abs(p.v - want[2]) > tolerance || p.a != 255)
        return ::testing::AssertionFailure()
               << "pixel (" << x << ", " << row << ") is " << p.y << " " << p.u << " " << p.v << " " << p.a;
    return ::testing::AssertionSuccess();
}

TEST_F(BackgroundTest, FreshInstance) {
    EXPECT_EQ(in_->backgroundType, 1);
    EXPECT_EQ(in_->backgroundColor, 0x108080FFu);
    EXPECT_EQ(in_->backgroundZ, -10.0f);
    // The far plane lies one unit behind the background: 10 + 1. A background at or past it would
    // be clipped away.
    EXPECT_EQ(in_->zFar, 11.0f);
    EXPECT_EQ(in_->backgroundTextureId, 1);
    ASSERT_NE(in_->backgroundImage, nullptr);
    EXPECT_EQ(in_->backgroundImage->width, 256);
    EXPECT_EQ(in_->backgroundImage->height, 256);
    EXPECT_TRUE(planarIs(in_->backgroundImage, 16, 128, 128));
    // The background's own texture already exists under id 1 but has no image yet, and the plane
    // does not refer to it. That is why the render at the end of this test fails.
    const vx::TextureEntry* t = vx::lookUpTexture(*in_, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, 1);
    EXPECT_EQ(t->width, 256);
    EXPECT_EQ(t->currentImage, nullptr);

    ASSERT_EQ(listCount(&in_->models), 1);
    vx::Model3D* m = plane();
    EXPECT_EQ(m->id, 1);
    EXPECT_EQ(planeTexture(), 0);
    EXPECT_EQ(m->position.z, -10.0f);
    EXPECT_EQ(m->fullAmbientLight, 1);
    EXPECT_EQ(m->shininess, 32.0f);
    EXPECT_EQ(m->scale.z, 1.0f);
    // Equal scales keep the plane's proportions, which are already those of the scene.
    EXPECT_EQ(m->scale.x, m->scale.y);
    // The box is 2 wide and 2 divided by the aspect high; at 16:9 it would reach from -0.5625 to
    // 0.5625.
    const float h = 1.0f / vx::context().sceneAspect();
    EXPECT_EQ(m->boundingBox.min[vx::kX], -1.0f);
    EXPECT_EQ(m->boundingBox.max[vx::kX], 1.0f);
    EXPECT_EQ(m->boundingBox.min[vx::kY], -h);
    EXPECT_EQ(m->boundingBox.max[vx::kY], h);
    const vx::SubModel3D* sub = vx::first<vx::SubModel3D>(m->subModels);
    ASSERT_EQ(sub->partCount, 1u);
    EXPECT_EQ(sub->parts[0].indexCount, 12);
    // Nothing to draw on the plane yet.
    EXPECT_EQ(vx3dRenderFrame(inst_), -1);
}

TEST_F(BackgroundTest, SolidColourFillsTheImageAndTheFrame) {
    ASSERT_EQ(vx3dSetBackground(inst_, 1, 0xEB8080FF, 0), 0);
    EXPECT_EQ(in_->backgroundType, 1);
    EXPECT_EQ(in_->backgroundColor, 0xEB8080FFu);
    EXPECT_TRUE(planarIs(in_->backgroundImage, 235, 128, 128));
    EXPECT_EQ(planeTexture(), in_->backgroundTextureId);
    // The texture points at the instance's image itself and not at a copy, so painting that image
    // changes what the plane shows.
    EXPECT_EQ(vx::lookUpTexture(*in_, in_->backgroundTextureId)->currentImage, in_->backgroundImage);
    const HostImage* frame = renderAndRead(inst_);
    ASSERT_NE(frame, nullptr);
    // Corners, edge middles and centre: a plane scaled too small would leave the outermost pixels
    // uncovered.
    for (int row : {0, kHeight / 2, kHeight - 1})
        for (int x : {0, kWidth / 2, kWidth - 1}) EXPECT_TRUE(pixelNear(frame, x, row, 0xEB8080FF, 1));

    // A second colour repaints the image the texture shows.
    ASSERT_EQ(vx3dSetBackground(inst_, 1, 0x5A3CA0FF, 0), 0);
    EXPECT_TRUE(planarIs(in_->backgroundImage, 0x5A, 0x3C, 0xA0));
    EXPECT_EQ(vx::lookUpTexture(*in_, in_->backgroundTextureId)->currentImage, in_->backgroundImage);
}

TEST_F(BackgroundTest, TexturedBackgroundShowsItsTextureAndKeepsTheColour) {
    const int32_t tex = solidTexture(0x96649BFF);
    ASSERT_EQ(vx3dSetBackground(inst_, 2, 0xEB8080FF, tex), 0);
    EXPECT_EQ(in_->backgroundType, 2);
    // The colour passed along with type 2 is ignored. Both the stored colour and the colour image
    // keep their starting black, so they still agree with each other.
    EXPECT_EQ(in_->backgroundColor, 0x108080FFu);
    EXPECT_TRUE(planarIs(in_->backgroundImage, 16, 128, 128));
    EXPECT_EQ(planeTexture(), tex);
    const HostImage* frame = renderAndRead(inst_);
    ASSERT_NE(frame, nullptr);
    for (int row : {0, kHeight / 2, kHeight - 1})
        for (int x : {0, kWidth / 2, kWidth - 1}) EXPECT_TRUE(pixelNear(frame, x, row, 0x96649BFF, 2));
}

TEST_F(BackgroundTest, UnknownTextureChangesNothing) {
    ASSERT_EQ(vx3dSetBackground(inst_, 1, 0xEB8080FF, 0), 0);
    loggerClear();
    // No texture has id 99. The colour passed differs from the current one, so a call that stored
    // anything before looking the texture up would be caught below.
    EXPECT_EQ(vx3dSetBackground(inst_, 2, 0x108080FF, 99), -1);
    // The failed lookup logs once under the texture source and the background call once under its
    // own. The log was cleared just before, so earlier entries do not count.
    EXPECT_EQ(countLogs(4, "src\\texture"), 1);
    EXPECT_EQ(countLogs(4, "src\\background"), 1);
    EXPECT_EQ(in_->backgroundType, 1);
    EXPECT_EQ(in_->backgroundColor, 0xEB8080FFu);
    EXPECT_EQ(planeTexture(), in_->backgroundTextureId);
    EXPECT_TRUE(planarIs(in_->backgroundImage, 235, 128, 128));
}

TEST_F(BackgroundTest, DepthMovesThePlaneTheFarPlaneAndTheFit) {
    const float scaleAt10 = plane()->scale.x;
    ASSERT_EQ(vx3dSetBackgroundZPos(inst_, -5), 0);
    EXPECT_EQ(in_->backgroundZ, -5.0f);
    // Again one unit behind the plane: 5 + 1.
    EXPECT_EQ(in_->zFar, 6.0f);
    EXPECT_EQ(plane()->position.z, -5.0f);
    // The projection has to be rebuilt with the new far plane: with 6 and a near plane of 0.1 the
    // entry is -6.1 / 5.9, about -1.034.
    EXPECT_FLOAT_EQ(in_->cameraProjection.at(2, 2), -(6.0f + 0.1f) / (6.0f - 0.1f));
    const float s = plane()->scale.x;
    EXPECT_LT(s, scaleAt10);
    // At half the distance the view is half as wide, so half the scale fills it. The ratio is not
    // exact because the scale moves in steps of 0.001.
    EXPECT_NEAR(s / scaleAt10, 0.5f, 0.001f);
    EXPECT_EQ(plane()->scale.y, s);
    // The plane's left edge is on or beyond the picture's, one step less is not.
    EXPECT_LE(vx::projectToWindow(*in_, {-s, 0, -5}).x, 0.0f);
    // The plane's left edge is at -1 before scaling, so -s is where it ends up. With one step less
    // it would fall inside the picture and leave a gap, so the fit is the smallest that covers.
    EXPECT_GT(vx::projectToWindow(*in_, {-(s - 0.001f), 0, -5}).x, 0.0f);

    const int32_t tex = solidTexture(0xEB8080FF);
    ASSERT_EQ(vx3dSetBackground(inst_, 2, 0, tex), 0);
    const HostImage* frame = renderAndRead(inst_);
    ASSERT_NE(frame, nullptr);
    for (int row : {0, kHeight - 1})
        for (int x : {0, kWidth - 1}) EXPECT_TRUE(pixelNear(frame, x, row, 0xEB8080FF, 1));
}

TEST_F(BackgroundTest, MaterialAndAmbientFlag) {
    uint32_t c = 0;
    ASSERT_EQ(vx3dGetBackgroundMaterialSpecularColor(inst_, &c), 0);
    EXPECT_EQ(c, 0x000000FFu);
    ASSERT_EQ(vx3dSetBackgroundMaterialSpecularColor(inst_, 0x80FF0012), 0);
    ASSERT_EQ(vx3dGetBackgroundMaterialSpecularColor(inst_, &c), 0);
    // The alpha byte is replaced by FF, here 12, while the other three bytes are kept.
    EXPECT_EQ(c, 0x80FF00FFu);

    int32_t shininess = 0;
    ASSERT_EQ(vx3dGetBackgroundMaterialShininess(inst_, &shininess), 0);
    EXPECT_EQ(shininess, 32);
    ASSERT_EQ(vx3dSetBackgroundMaterialShininess(inst_, 7), 0);
    ASSERT_EQ(vx3dGetBackgroundMaterialShininess(inst_, &shininess), 0);
    EXPECT_EQ(shininess, 7);
    EXPECT_EQ(plane()->shininess, 7.0f);

    // The flag is kept as its low byte and not as true or false: 0x101 becomes 1, 0x100 becomes 0
    // and -1 becomes 255.
    const struct { int32_t in, out; } flags[] = {{0x101, 1}, {0x100, 0}, {0xFF, 255}, {-1, 255}, {1, 1}};
    for (const auto& f : flags) {
        // Reset on each pass to a value no flag can give, so a getter that writes nothing is
        // noticed.
        int32_t got = -5;
        ASSERT_EQ(vx3dSetBackgroundFullAmbientLight(inst_, f.in), 0);
        ASSERT_EQ(vx3dGetBackgroundFullAmbientLight(inst_, &got), 0);
        EXPECT_EQ(got, f.out) << f.in;
    }
    EXPECT_EQ(countLogs(4, "src\\background"), 0);
}

TEST_F(BackgroundTest, ExportsActOnWhicheverModelIsFirst) {
    const float p[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0};
    const float uv[] = {0, 0};
    const float n[] = {0, 0, 1};
    // Three corners, each given as position, texture coordinate and normal index, counted from 1.
    // All share the single coordinate and normal.
    const int32_t f[] = {1, 1, 1, 2, 1, 1, 3, 1, 1};
    const int32_t other = vx3dAddSimple3DModel(inst_, p, sizeof p, uv, sizeof uv, n, sizeof n, f, sizeof f);
    ASSERT_NE(other, 0);
    // Removing model 1 takes the background plane away, and the new triangle becomes first in the
    // list. The background calls then act on it without complaint.
    ASSERT_EQ(vx3dRemove3DModel(inst_, 1), 0);
    ASSERT_EQ(plane()->id, other);
    ASSERT_EQ(vx3dSetBackgroundMaterialShininess(inst_, 9), 0);
    EXPECT_EQ(plane()->shininess, 9.0f);

    ASSERT_EQ(vx3dRemove3DModel(inst_, other), 0);
    loggerClear();
    // With the list empty, the getters must fail and leave these starting values as they are.
    int32_t got = -5;
    uint32_t c = 7;
    EXPECT_EQ(vx3dSetBackground(inst_, 1, 0xEB8080FF, 0), -1);
    EXPECT_EQ(vx3dGetBackgroundMaterialShininess(inst_, &got), -1);
    EXPECT_EQ(vx3dGetBackgroundFullAmbientLight(inst_, &got), -1);
    EXPECT_EQ(vx3dGetBackgroundMaterialSpecularColor(inst_, &c), -1);
    EXPECT_EQ(got, -5);
    EXPECT_EQ(c, 7u);
    EXPECT_EQ(countLogs(4, "src\\background"), 4);
    // Without a plane a depth change does nothing, and succeeds.
    EXPECT_EQ(vx3dSetBackgroundZPos(inst_, -3), 0);
    // The call reports success but stores nothing: the depth stays at -10 and no entry is logged.
    // A caller cannot tell from the return value that the depth was not taken.
    EXPECT_EQ(in_->backgroundZ, -10.0f);
    EXPECT_EQ(countLogs(4, "src\\background"), 4);
}

TEST_F(BackgroundTest, DestroyedInstanceIsRefused) {
    LibraryInstance* gone = inst_;
    // This is the fixture's exit, which takes an instance, not the C library's. The handle is kept
    // in a local so it can still be passed afterwards.
    exit(gone);
    loggerClear();
    int32_t got = -5;
    EXPECT_EQ(vx3dSetBackground(gone, 1, 0, 0), -1);
    // Unlike a missing plane, a destroyed instance makes the depth call fail too.
    EXPECT_EQ(vx3dSetBackgroundZPos(gone, -5), -1);
    EXPECT_EQ(vx3dSetBackgroundMaterialShininess(gone, 1), -1);
    EXPECT_EQ(vx3dGetBackgroundMaterialShininess(gone, &got), -1);
    EXPECT_EQ(vx3dSetBackgroundFullAmbientLight(gone, 1), -1);
    EXPECT_EQ(vx3dGetBackgroundFullAmbientLight(gone, &got), -1);
    EXPECT_EQ(got, -5);
    // Six calls, one entry each.
    EXPECT_EQ(countLogs(4, "src\\background"), 6);
}

}  // namespace
