// light_test.cpp: the light's exports, colour packing and the shadow-casting
// matrices.
#include "scene/light.h"

#include <algorithm>
#include <cmath>

#include "instancetest.h"
#include "vxtest.h"

namespace {

using vxtest::countLogs;

// Shared fixture for the light tests. They set values through the exported functions on inst_ and
// check the result either through the matching getter or directly in the instance state behind
// in_.
class LightTest : public vxtest::InstanceTest {
  protected:
    LightTest() : InstanceTest(320, 180) {}
};

// Pairs the setter and getter of one colour so that a test can run the same checks over the three
// colours; the name only labels failures.
struct ColourExports {
    const char* name;
    int32_t (*set)(LibraryInstance*, uint32_t);
    int32_t (*get)(LibraryInstance*, uint32_t*);
};
// The expected arrays in the tests are indexed in parallel with this table, so its order must stay
// ambient, diffuse, specular.
const ColourExports kColours[] = {
    {"ambient", vx3dSetLightAmbientColor, vx3dGetLightAmbientColor},
    {"diffuse", vx3dSetLightDiffuseColor, vx3dGetLightDiffuseColor},
    {"specular", vx3dSetLightSpecularColor, vx3dGetLightSpecularColor},
};

// With a tolerance of 0 the elements must be numerically equal, which still lets 0 and -0 match.
bool sameMatrix(const vx::Mat4& a, const vx::Mat4& b, float tolerance) {
    for (size_t i = 0; i < 16; ++i)
        if (std::fabs(a.m[i] - b.m[i]) > tolerance) return false;
    return true;
}

TEST_F(LightTest, Defaults) {
    // Starts away from zero, so a getter that returns 0 without writing fails the checks below.
    float pos[3] = {7, 7, 7};
    ASSERT_EQ(vx3dGetLightPos(inst_, pos), 0);
    EXPECT_EQ(pos[0], 0.0f);
    EXPECT_EQ(pos[1], 0.0f);
    EXPECT_EQ(pos[2], 0.0f);
    // Packed as red, green, blue, alpha from the high byte down: ambient starts white, the other
    // two start black, each with alpha 255.
    const uint32_t expected[] = {0xFFFFFFFF, 0x000000FF, 0x000000FF};
    for (size_t i = 0; i < 3; ++i) {
        uint32_t c = 0x12345678;
        ASSERT_EQ(kColours[i].get(inst_, &c), 0);
        EXPECT_EQ(c, expected[i]) << kColours[i].name;
    }
}

TEST_F(LightTest, EveryByteOfEveryChannelSurvivesTheRoundTrip) {
    for (const ColourExports& e : kColours) {
        // The alpha byte 0x11 is not kept: the getter reports 0xFF there whatever was set.
        ASSERT_EQ(e.set(inst_, 0x80402011), 0);
        uint32_t c = 0;
        ASSERT_EQ(e.get(inst_, &c), 0);
        EXPECT_EQ(c, 0x804020FFu) << e.name;
        // Multiplying by the odd number 97 and adding 13 permutes the values modulo 256, so green
        // covers each byte too but out of step with red and blue. For v = 1 the input is
        // 0x01FE6E5B and 0x01FE6EFF must come back.
        for (uint32_t v = 0; v < 256; ++v) {
            // Each byte value once in each of red, green and blue.
            const uint32_t in = v << 24 | (255 - v) << 16 | ((v * 97 + 13) & 255) << 8 | (v ^ 0x5A);
            ASSERT_EQ(e.set(inst_, in), 0);
            ASSERT_EQ(e.get(inst_, &c), 0);
            ASSERT_EQ(c, (in & 0xFFFFFF00u) | 0xFF) << e.name << " " << v;
        }
    }
    // The colours are stored apart.
    ASSERT_EQ(vx3dSetLightAmbientColor(inst_, 0x10203000), 0);
    ASSERT_EQ(vx3dSetLightDiffuseColor(inst_, 0x40506000), 0);
    ASSERT_EQ(vx3dSetLightSpecularColor(inst_, 0x708090A0), 0);
    // Read only after the three writes; with shared storage an earlier colour would come back as a
    // later one.
    const uint32_t expected[] = {0x102030FF, 0x405060FF, 0x708090FF};
    for (size_t i = 0; i < 3; ++i) {
        uint32_t c = 0;
        ASSERT_EQ(kColours[i].get(inst_, &c), 0);
        EXPECT_EQ(c, expected[i]) << kColours[i].name;
    }
    EXPECT_EQ(countLogs(4, "src\\light"), 0);
}

TEST_F(LightTest, ColoursTakeEffectWithoutTouchingTheMatrices) {
    const vx::Mat4 view = in_->lightView, projection = in_->lightProjection;
    ASSERT_EQ(vx3dSetLightDiffuseColor(inst_, 0xFF8000FF), 0);
    EXPECT_FLOAT_EQ(in_->lightDiffuseColor.x, 1.0f);
    // Each byte is divided by 255, so 0xFF8000FF gives red 1, green 128/255 (about 0.502) and blue
    // 0.
    EXPECT_FLOAT_EQ(in_->lightDiffuseColor.y, 128.0f / 255.0f);
    EXPECT_EQ(in_->lightDiffuseColor.z, 0.0f);
    EXPECT_EQ(in_->lightView.m, view.m);
    EXPECT_EQ(in_->lightProjection.m, projection.m);
}

// The eight corners of the camera box fill the light's clip cube exactly.
void expectBoxFillsClipCube(const LibraryInstance& in) {
    // At distance d the camera box is d wide and d / aspect high to either side of the axis. With
    // an aspect of 2 and d = 6 the corners are (±6, ±3, -6).
    const float a = vx::context().sceneAspect();
    const vx::Mat4 lvp = vx::multiply(in.lightProjection, in.lightView);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (float d : {in.zNear, in.zFar})
        for (float sx : {-1.0f, 1.0f})
            for (float sy : {-1.0f, 1.0f}) {
                const vx::Vec4 c = vx::transformPoint(lvp, {sx * d, sy * d / a, -d});
                const float v[3] = {c.x / c.w, c.y / c.w, c.z / c.w};
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], v[k]);
                    hi[k] = std::max(hi[k], v[k]);
                }
            }
    // Both bounds must touch the cube on each axis, so a projection that is too loose fails just
    // like one that cuts corners off.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(lo[k], -1.0f, 1e-4f) << k;
        EXPECT_NEAR(hi[k], 1.0f, 1e-4f) << k;
    }
}

TEST_F(LightTest, PositionRecomputesTheLightMatrices) {
    // Before any position is set, the light sits at the origin and looks at (0, 0, -10). Tolerance
    // 0 works because the expected matrix comes from the same lookAt with the same inputs.
    EXPECT_TRUE(sameMatrix(in_->lightView, vx::lookAt({0, 0, 0}, {0, 0, -10}, {0, 1, 0}), 0));
    expectBoxFillsClipCube(*in_);
    // None of these lies straight above or below the target, where the up vector would be parallel
    // to the view direction.
    const vx::Vec3 positions[] = {{2, 3, 1}, {-5, 0.5f, -4}, {0, 0, 4}};
    for (const vx::Vec3& p : positions) {
        ASSERT_EQ(vx3dSetLightPos(inst_, p.x, p.y, p.z), 0);
        float got[3];
        ASSERT_EQ(vx3dGetLightPos(inst_, got), 0);
        EXPECT_EQ(got[0], p.x);
        EXPECT_EQ(got[1], p.y);
        EXPECT_EQ(got[2], p.z);
        EXPECT_TRUE(sameMatrix(in_->lightView, vx::lookAt(p, {0, 0, -10}, {0, 1, 0}), 0)) << p.x;
        expectBoxFillsClipCube(*in_);
    }
}

TEST_F(LightTest, MovingTheBackgroundTurnsTheLightToItsNewCentre) {
    ASSERT_EQ(vx3dSetLightPos(inst_, 2, 3, 0), 0);
    const vx::Mat4 before = in_->lightView;
    ASSERT_EQ(vx3dSetBackgroundZPos(inst_, -5), 0);
    float pos[3];
    ASSERT_EQ(vx3dGetLightPos(inst_, pos), 0);
    EXPECT_EQ(pos[0], 2.0f);
    // The coarse tolerance asks for a real turn, not a rounding difference.
    EXPECT_FALSE(sameMatrix(in_->lightView, before, 1e-3f));
    EXPECT_TRUE(sameMatrix(in_->lightView, vx::lookAt({2, 3, 0}, {0, 0, -5}, {0, 1, 0}), 0));
    // The box follows the new far plane.
    EXPECT_EQ(in_->zFar, 6.0f);
    expectBoxFillsClipCube(*in_);
}

TEST_F(LightTest, InvalidHandleWritesNothing) {
    LibraryInstance* gone = inst_;
    exit(gone);
    // Drops what the shutdown logged, so the count at the end covers only the calls below.
    loggerClear();
    float pos[3] = {7, 8, 9};
    EXPECT_EQ(vx3dGetLightPos(gone, pos), -1);
    EXPECT_EQ(vx3dSetLightPos(gone, 1, 2, 3), -1);
    EXPECT_EQ(vx3dGetLightPos(nullptr, pos), -1);
    EXPECT_EQ(pos[0], 7.0f);
    EXPECT_EQ(pos[2], 9.0f);
    for (const ColourExports& e : kColours) {
        uint32_t c = 0x12345678;
        EXPECT_EQ(e.set(gone, 0), -1) << e.name;
        EXPECT_EQ(e.get(gone, &c), -1) << e.name;
        EXPECT_EQ(c, 0x12345678u) << e.name;
    }
    // Three position calls plus a set and a get for each of three colours make nine rejected
    // calls, each logged once.
    EXPECT_EQ(countLogs(4, "src\\light"), 9);
}

}  // namespace
