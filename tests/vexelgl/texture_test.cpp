// texture_test.cpp: texture ids and flag rules, shared GPU storage, mip
// chains, image updates, global alpha and binding textures to model parts.
#include "scene/texture.h"

#include <GL/glew.h>

#include "instancetest.h"
#include "scene/model.h"
#include "scene/modeltransform.h"
#include "vxtest.h"
#include "zel/zeldraw.h"

namespace {

using vxtest::countLogs;

// Fixture for the texture tests. Cases call the exports with the handle inst_ and then inspect the
// internal state behind in_, so both the return value and what was really stored get checked.
class TextureTest : public vxtest::InstanceTest {
  protected:
    // A two-triangle rectangle over -r..r in x and y.
    int32_t addRectangle(float r = 1) {
        const float p[] = {-r, -r, 0, r, -r, 0, r, r, 0, -r, r, 0};
        const float uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
        const float n[] = {0, 0, 1};
        // Each corner is a triple of 1-based indexes: position, texture coordinate, normal.
        // Corners 1, 2, 3 form the first triangle and 3, 4, 1 the second. The third number stays 1
        // because both triangles share the single normal.
        const int32_t f[] = {1, 1, 1, 2, 2, 1, 3, 3, 1, 3, 3, 1, 4, 4, 1, 1, 1, 1};
        return vx3dAddSimple3DModel(inst_, p, sizeof p, uv, sizeof uv, n, sizeof n, f, sizeof f);
    }
    HostImage* image(int w, int h, int32_t format) { return keep(opAllocImage(w, h, format, 0)); }
    // Gives null for an id the instance doesn't hold, which the refusal cases rely on.
    vx::TextureEntry* entry(int32_t id) { return vx::lookUpTexture(*in_, id); }
};

// [SECTION] Ids and flags ------------------------------------------------------------

TEST_F(TextureTest, FlagRulesAndTheIdsTheyConsume) {
    // A fresh instance holds the background texture, id 1.
    ASSERT_EQ(in_->nextTextureId, 2);
    // Bit 1 sets alphaMode, bit 2 hardAlpha and bit 4 useGlobalAlpha. Type 1 with bit 1 is refused
    // before an id is taken. Bit 2 without bit 1 is refused only after the id is taken, so {2, 6}
    // leaves a gap in the numbering. {1, 3} breaks the type rule first and so takes no id. Bit 8
    // changes none of the three fields.
    const struct {
        int32_t type, flags;
        bool ok;
        bool takesId;
        int32_t alphaMode, hardAlpha, useGlobalAlpha;
    } cases[] = {
        {1, 1, false, false, 0, 0, 0}, {1, 3, false, false, 0, 0, 0}, {1, 7, false, false, 0, 0, 0},
        {2, 2, false, true, 0, 0, 0},  {1, 2, false, true, 0, 0, 0},  {2, 6, false, true, 0, 0, 0},
        {1, 0, true, true, 0, 0, 0},   {1, 4, true, true, 0, 0, 1},   {2, 0, true, true, 0, 0, 0},
        {2, 1, true, true, 1, 0, 0},   {2, 3, true, true, 1, 1, 0},   {2, 7, true, true, 1, 1, 1},
        {2, 5, true, true, 1, 0, 1},   {2, 8, true, true, 0, 0, 0},   {3, 1, true, true, 1, 0, 0},
    };
    for (const auto& c : cases) {
        // The log counts below are per case, so messages from the previous refusal have to go
        // first.
        loggerClear();
        // The id the next texture would get. An accepted texture must return exactly this, and a
        // refused one must leave nothing stored under it, even when the number is used up.
        const int32_t before = in_->nextTextureId;
        const int32_t id = vx3dAddTexture(inst_, 64, 32, c.type, c.flags);
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " flags " << c.flags);
        EXPECT_EQ(in_->nextTextureId, before + (c.takesId ? 1 : 0));
        if (!c.ok) {
            EXPECT_EQ(id, 0);
            EXPECT_EQ(countLogs(4, "src\\texture"), 1);
            EXPECT_EQ(entry(before), nullptr);
            continue;
        }
        ASSERT_EQ(id, before);
        EXPECT_EQ(countLogs(4, "src\\texture"), 0);
        const vx::TextureEntry* e = entry(id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->type, c.type);
        EXPECT_EQ(e->width, 64);
        EXPECT_EQ(e->height, 32);
        EXPECT_EQ(e->alphaMode, c.alphaMode);
        EXPECT_EQ(e->hardAlpha, c.hardAlpha);
        EXPECT_EQ(e->useGlobalAlpha, c.useGlobalAlpha);
        EXPECT_EQ(e->globalAlpha, 1.0f);
        EXPECT_EQ(e->currentImage, nullptr);
    }
}

TEST_F(TextureTest, IdsAreNeverReused) {
    const int32_t a = vx3dAddTexture(inst_, 16, 16, 2, 0);
    const int32_t b = vx3dAddTexture(inst_, 16, 16, 2, 0);
    ASSERT_EQ(a, 2);
    ASSERT_EQ(b, 3);
    // Removing the newest id is the telling case: taking the highest live id plus one would hand
    // out 3 again, while a running counter goes on to 4.
    ASSERT_EQ(vx3dRemoveTexture(inst_, b), 0);
    EXPECT_EQ(vx3dAddTexture(inst_, 16, 16, 2, 0), 4);
    EXPECT_EQ(vx3dRemoveTexture(inst_, b), -1);
    EXPECT_EQ(countLogs(4, "src\\texture"), 2);  // the lookup's and the export's
}

TEST_F(TextureTest, SizesAreSixteenBitValues) {
    // Only the low 16 bits of each side count: 0x10040 becomes 0x0040, which is 64, and 0x7FFF0020
    // becomes 0x0020, which is 32.
    const int32_t id = vx3dAddTexture(inst_, 0x10000 + 64, 0x7FFF0020, 2, 0);
    ASSERT_NE(id, 0);
    EXPECT_EQ(entry(id)->width, 64);
    EXPECT_EQ(entry(id)->height, 32);
    // The image is compared with the shortened size, so a 64x32 picture fits.
    EXPECT_EQ(vx3dUpdateTexture(inst_, id, image(64, 32, ZEL_FORMAT_YUVA)), 0);
    // 0x10000 is 0 in its low 16 bits: no texel.
    EXPECT_EQ(vx3dAddTexture(inst_, 0x10000, 16, 2, 0), 0);
}

// [SECTION] Shared storage --------------------------------------------------------------

TEST_F(TextureTest, EqualTypeAndSizeShareOneSetUntilTheLastGoes) {
    ASSERT_EQ(listCount(&in_->textureSets), 1);  // the background's
    const int32_t a = vx3dAddTexture(inst_, 720, 576, 2, 0);
    // The flags differ from those of the first texture on purpose: they belong to the entry and
    // play no part in choosing the set.
    const int32_t b = vx3dAddTexture(inst_, 720, 576, 2, 5);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_EQ(listCount(&in_->textureSets), 2);
    vx::GlTextureSet* set = entry(a)->set;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(entry(b)->set, set);
    EXPECT_EQ(set->nameCount, 1);
    // Copied out now because the set may not be read once its last texture is removed, while the
    // GL name can still be queried.
    const GLuint name = set->pictures.front().names[0].get();
    EXPECT_TRUE(glIsTexture(name));

    // Another type or another size is another set.
    const int32_t planar = vx3dAddTexture(inst_, 720, 576, 1, 0);
    // One texel less in width is enough to need separate storage.
    const int32_t narrow = vx3dAddTexture(inst_, 719, 576, 2, 0);
    EXPECT_NE(entry(planar)->set, set);
    EXPECT_NE(entry(narrow)->set, set);
    EXPECT_EQ(entry(planar)->set->nameCount, 3);
    // The background's set, the shared one, the planar one and the narrow one.
    EXPECT_EQ(listCount(&in_->textureSets), 4);

    // The second texture still uses the set, so neither the set nor its GL name may go yet.
    ASSERT_EQ(vx3dRemoveTexture(inst_, a), 0);
    EXPECT_EQ(listCount(&in_->textureSets), 4);
    EXPECT_EQ(entry(b)->set, set);
    EXPECT_TRUE(glIsTexture(name));
    // With the last user gone the set leaves the list and its GL texture is deleted with it.
    ASSERT_EQ(vx3dRemoveTexture(inst_, b), 0);
    EXPECT_EQ(listCount(&in_->textureSets), 3);
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(countLogs(4, "src\\texture"), 0);
}

// 721 lies between 512 and 1024, so its logarithm rounds down to 9 and the chain has 10 levels.
// The smaller side has no influence: 513x2 also gives 10.
TEST(MipLevels, FloorOfLogTwoOfTheLargerSidePlusOne) {
    const struct {
        // The pairs around a power of two catch an off-by-one: 1023 gives 10 levels and 1024 gives
        // 11.
        int w, h, levels;
    } cases[] = {{1, 1, 1},      {2, 1, 2},    {1, 3, 2},     {4, 4, 3},     {721, 577, 10},    {360, 288, 9},
                 {512, 512, 10}, {513, 2, 10}, {1023, 1, 10}, {1024, 1, 11}, {16384, 16384, 15}};
    for (const auto& c : cases) EXPECT_EQ(vx::mipLevels(c.w, c.h), c.levels) << c.w << "x" << c.h;
}

TEST_F(TextureTest, EveryPlaneHasItsOwnFullMipChain) {
    const int32_t id = vx3dAddTexture(inst_, 721, 577, 1, 0);
    ASSERT_NE(id, 0);
    const vx::GlTextureSet* set = entry(id)->set;
    ASSERT_EQ(set->nameCount, 3);
    // Odd sides show the rounding: the second and third planes are half of 721x577 rounded down,
    // 360x288. Their level count follows from their own size, 256 <= 360 < 512, hence 9 and not
    // the 10 of the first plane.
    const struct { int w, h, levels; } planes[] = {{721, 577, 10}, {360, 288, 9}, {360, 288, 9}};
    for (int k = 0; k < 3; ++k) {
        glBindTexture(GL_TEXTURE_2D, set->pictures.front().names[k].get());
        GLint levels = 0, w = 0, h = 0, format = 0;
        // This value is set by immutable storage allocation and stays 0 for a texture without it,
        // so it checks the kind of storage as well as the chain length.
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ(levels, planes[k].levels) << k;
        EXPECT_EQ(w, planes[k].w) << k;
        EXPECT_EQ(h, planes[k].h) << k;
        EXPECT_EQ(format, GL_R8) << k;
    }
    // The long side alone decides: 640 gives 10 levels, where 8 would give 4.
    const int32_t packed = vx3dAddTexture(inst_, 640, 8, 2, 0);
    glBindTexture(GL_TEXTURE_2D, entry(packed)->set->pictures.front().names[0].get());
    GLint levels = 0, format = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    EXPECT_EQ(levels, 10);
    EXPECT_EQ(format, GL_RGBA8);
    glBindTexture(GL_TEXTURE_2D, 0);
    // GL keeps an error until it is asked for, so this one check covers the allocations and
    // queries above.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// [SECTION] Images ----------------------------------------------------------------------

TEST_F(TextureTest, UpdateRefusesAnotherSizeOrFormatAndKeepsTheImage) {
    const int32_t planar = vx3dAddTexture(inst_, 64, 32, 1, 0);
    const int32_t packed = vx3dAddTexture(inst_, 64, 32, 2, 1);
    HostImage* yuv = image(64, 32, ZEL_FORMAT_YUV420);
    HostImage* yuva = image(64, 32, ZEL_FORMAT_YUVA);
    ASSERT_EQ(vx3dUpdateTexture(inst_, planar, yuv), 0);
    ASSERT_EQ(vx3dUpdateTexture(inst_, packed, yuva), 0);
    EXPECT_EQ(entry(planar)->currentImage, yuv);
    EXPECT_EQ(entry(packed)->currentImage, yuva);

    // Each row breaks one condition. The turned image has the same number of texels as the
    // texture, so it is refused only if width and height are compared separately.
    const struct {
        int32_t id;
        HostImage* img;
        const char* what;
    } cases[] = {
        {planar, image(65, 32, ZEL_FORMAT_YUV420), "wider"},
        {planar, image(64, 31, ZEL_FORMAT_YUV420), "lower"},
        {planar, image(64, 32, ZEL_FORMAT_YUVA), "packed on planar"},
        {planar, nullptr, "null"},
        {packed, image(32, 64, ZEL_FORMAT_YUVA), "turned"},
        {packed, image(64, 32, ZEL_FORMAT_YUV420), "planar on packed"},
        {packed, nullptr, "null"},
    };
    for (const auto& c : cases) {
        loggerClear();
        EXPECT_EQ(vx3dUpdateTexture(inst_, c.id, c.img), -1) << c.what;
        EXPECT_EQ(countLogs(4, "src\\texture"), 1) << c.what;
    }
    // Checked after all the refusals: a failed update must not drop or swap the image set before.
    EXPECT_EQ(entry(planar)->currentImage, yuv);
    EXPECT_EQ(entry(packed)->currentImage, yuva);

    HostImage* next = image(64, 32, ZEL_FORMAT_YUVA);
    EXPECT_EQ(vx3dUpdateTexture(inst_, packed, next), 0);
    EXPECT_EQ(entry(packed)->currentImage, next);
    loggerClear();
    EXPECT_EQ(vx3dUpdateTexture(inst_, 99, next), -1);
    // An unknown id is reported by the lookup and again by the export. The refused images above
    // gave one message because their lookup succeeded.
    EXPECT_EQ(countLogs(4, "src\\texture"), 2);
}

TEST_F(TextureTest, GlobalAlphaIsStoredUnclamped) {
    const int32_t id = vx3dAddTexture(inst_, 16, 16, 2, 4);
    // A value no call here stores, so reading 1 proves that the getter wrote the default.
    float a = -7.0f;
    ASSERT_EQ(vx3dGetTextureGlobalAlpha(inst_, id, &a), 0);
    EXPECT_EQ(a, 1.0f);
    // Values above 1 and below 0 come back unchanged. Exact comparison is fine because all four
    // are exact in binary.
    for (float v : {1.5f, -0.25f, 0.0f, 0.5f}) {
        ASSERT_EQ(vx3dSetTextureGlobalAlpha(inst_, id, v), 0);
        ASSERT_EQ(vx3dGetTextureGlobalAlpha(inst_, id, &a), 0);
        EXPECT_EQ(a, v);
    }
    a = -7.0f;
    loggerClear();
    EXPECT_EQ(vx3dGetTextureGlobalAlpha(inst_, 99, &a), -1);
    EXPECT_EQ(vx3dSetTextureGlobalAlpha(inst_, 99, 0.25f), -1);
    // A failed read leaves the caller's variable as it was.
    EXPECT_EQ(a, -7.0f);
    // Two failed calls with two messages each, from the lookup and the export.
    EXPECT_EQ(countLogs(4, "src\\texture"), 4);
}

// [SECTION] Model parts ------------------------------------------------------------------

TEST_F(TextureTest, ModelTextureChecksTextureThenModelThenSubModelThenPart) {
    const int32_t model = addRectangle();
    const int32_t tex = vx3dAddTexture(inst_, 16, 16, 2, 0);
    ASSERT_NE(model, 0);
    ASSERT_NE(tex, 0);
    // Sub-models and parts are numbered from 1 in the calls, while the parts vector starts at 0:
    // part 1 of the export is parts[0] here.
    vx::SubModel3D* sub = vx::nthSubModel(*vx::findModel(*in_, model), 1);
    ASSERT_NE(sub, nullptr);
    // The two log counts reveal the order of the checks. A failed lookup adds a message from its
    // own source and the export adds one under texture. Bad sub-model and part numbers are found
    // by the export itself, so they give a single texture message.
    const struct {
        int32_t model, subModel, texture, part;
        int textureLogs, modelLogs;
    } cases[] = {
        {99, 0, 99, 0, 2, 0},   // unknown texture first: the model is not looked up
        {99, 1, tex, 1, 1, 1},  // unknown model: its lookup reports as well
        {model, 0, tex, 1, 1, 0}, {model, 2, tex, 1, 1, 0}, {model, -1, tex, 1, 1, 0},
        {model, 1, tex, 0, 1, 0}, {model, 1, tex, 2, 1, 0}, {model, 1, tex, -1, 1, 0},
    };
    for (const auto& c : cases) {
        loggerClear();
        EXPECT_EQ(vx3dSet3DModelTexture(inst_, c.model, c.subModel, c.texture, c.part), -1)
            << c.model << " " << c.subModel << " " << c.texture << " " << c.part;
        EXPECT_EQ(countLogs(4, "src\\texture"), c.textureLogs) << c.subModel << " " << c.part;
        EXPECT_EQ(countLogs(4, "src\\model"), c.modelLogs);
        // 0 means no texture is bound, so no refused call has touched the part.
        EXPECT_EQ(sub->parts[0].textureId, 0);
    }
    EXPECT_EQ(vx3dSet3DModelTexture(inst_, model, 1, tex, 1), 0);
    EXPECT_EQ(sub->parts[0].textureId, tex);
    // The part keeps the id of a removed texture.
    ASSERT_EQ(vx3dRemoveTexture(inst_, tex), 0);
    EXPECT_EQ(sub->parts[0].textureId, tex);
}

TEST_F(TextureTest, SubModelCount) {
    const int32_t model = addRectangle();
    EXPECT_EQ(vx3DGet3DModelSubModelCount(inst_, 1), 1);
    EXPECT_EQ(vx3DGet3DModelSubModelCount(inst_, model), 1);
    loggerClear();
    // Failure is reported as 0 here, unlike the -1 of the calls that return a status.
    EXPECT_EQ(vx3DGet3DModelSubModelCount(inst_, 99), 0);
    EXPECT_EQ(countLogs(4, "src\\model"), 1);
    EXPECT_EQ(countLogs(4, "src\\texture"), 1);
}

TEST_F(TextureTest, MoreSameSizedPicturesThanTheGpuKeepsEachShowTheirOwn) {
    // Six textures of one set drawn in one frame: more pictures than a set
    // keeps resident, so some are replaced while the frame is drawn.
    ASSERT_EQ(vx3dSetBackground(inst_, 1, 0x108080FF, 0), 0);
    // Has to stay above vx::kResidentPictures, or no picture would need replacing and the test
    // would prove nothing.
    constexpr int kCount = 6;
    float windowX[kCount];
    for (int i = 0; i < kCount; ++i) {
        const int32_t tex = vx3dAddTexture(inst_, 8, 8, 2, 0);
        HostImage* img = image(8, 8, ZEL_FORMAT_YUVA);
        // The luma goes in the top byte, from 40 for the first quad to 190 for the last, over a
        // background of 16. The cast comes before the shift because 190 << 24 doesn't fit a signed
        // int.
        gxSetImage(img, uint32_t(40 + 30 * i) << 24 | 0x008080FF, 0);
        ASSERT_EQ(vx3dUpdateTexture(inst_, tex, img), 0);
        const int32_t quad = addRectangle(0.12f);
        // Centres are 0.3 apart and each quad is 0.24 wide, so a gap of 0.06 remains and no quad
        // covers another at this shared depth.
        const float x = -0.75f + 0.3f * float(i);
        ASSERT_EQ(vx3dSet3DModelPos(inst_, quad, x, 0, -2.5f), 0);
        ASSERT_EQ(vx3dSet3DModelTexture(inst_, quad, 1, tex, 1), 0);
        windowX[i] = vx::projectToWindow(*in_, {x, 0, -2.5f}).x;
    }
    EXPECT_EQ(listCount(&in_->textureSets), 2);
    // The second frame starts with whatever the first left resident, so pictures replaced earlier
    // have to be brought back correctly.
    for (int frameNo = 0; frameNo < 2; ++frameNo) {
        const HostImage* frame = renderAndRead(inst_);
        ASSERT_NE(frame, nullptr);
        // Samples the centre of each quad. Neighbours differ by 30 in luma, so the tolerance of 2
        // absorbs rounding but not a picture belonging to another texture.
        for (int i = 0; i < kCount; ++i)
            EXPECT_NEAR(vxtest::pixelAt(frame, int(windowX[i]), frame->height / 2).y, 40 + 30 * i, 2)
                << "frame " << frameNo << " quad " << i;
    }
    // Id 2 is the first quad's texture, since the background holds 1. All six share its set, so
    // this bounds the pictures kept for all of them.
    EXPECT_LE(entry(2)->set->pictures.size(), size_t(vx::kResidentPictures));
}

TEST_F(TextureTest, ExportsRefuseADestroyedInstance) {
    const int32_t id = vx3dAddTexture(inst_, 16, 16, 2, 0);
    HostImage* img = image(16, 16, ZEL_FORMAT_YUVA);
    LibraryInstance* gone = inst_;
    // The overload taking an instance, not the C library function that ends the process. The
    // pointer is used afterwards only as a handle the exports must refuse.
    exit(gone);
    // Drops anything logged during teardown, so that only the refusals are counted.
    loggerClear();
    float a = -7.0f;
    EXPECT_EQ(vx3dAddTexture(gone, 16, 16, 2, 0), 0);
    EXPECT_EQ(vx3dRemoveTexture(gone, id), -1);
    EXPECT_EQ(vx3dUpdateTexture(gone, id, img), -1);
    EXPECT_EQ(vx3dSetTextureGlobalAlpha(gone, id, 0.5f), -1);
    EXPECT_EQ(vx3dGetTextureGlobalAlpha(gone, id, &a), -1);
    EXPECT_EQ(vx3dSet3DModelTexture(gone, 1, 1, id, 1), -1);
    EXPECT_EQ(vx3DGet3DModelSubModelCount(gone, 1), 0);
    EXPECT_EQ(a, -7.0f);
    // One message for each of the seven calls: the instance check stops them before a texture or
    // model lookup could add a second.
    EXPECT_EQ(countLogs(4, "src\\texture"), 7);
}

}  // namespace
