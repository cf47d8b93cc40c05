// Rotation, translation and scale conventions of the matrix module.
#include "matrix.h"

#include <gtest/gtest.h>

#include <cstring>

#include "vexelgl.h"

namespace {

// Angles are in degrees. The third case fixes the order: z turns (1, 0, 0) into (0, 1, 0), then x
// turns that into (0, 0, 1). With x first the result would be (0, 1, 0).
TEST(RotateVector, FixedAxesZFirst) {
    const struct {
        float in[3], angles[3], out[3];
    } cases[] = {
        {{1, 0, 0}, {0, 0, 90}, {0, 1, 0}},    {{0, 1, 0}, {90, 0, 0}, {0, 0, 1}},
        {{1, 0, 0}, {90, 0, 90}, {0, 0, 1}},   {{0, 0, 1}, {0, 90, 0}, {1, 0, 0}},
        {{1, 2, 3}, {0, 0, 180}, {-1, -2, 3}},
    };
    for (const auto& c : cases) {
        // The function rotates in place, so it works on a copy of the constant input.
        float v[3] = {c.in[0], c.in[1], c.in[2]};
        EXPECT_EQ(vx3dRotateVector(v, c.angles[0], c.angles[1], c.angles[2]), 0);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[k], c.out[k], 1e-6) << k;
    }
}

TEST(RotateVector, ZeroAnglesKeepTheBits) {
    float v[3] = {0.1f, -3.7e-20f, 12345.678f};
    float copy[3];
    std::memcpy(copy, v, sizeof v);
    vx3dRotateVector(v, 0, 0, 0);
    // Comparing bytes is stricter than comparing floats: even a change in the last bit fails.
    EXPECT_EQ(std::memcmp(v, copy, sizeof v), 0);
}

// The axis must be normalised inside rotate, or its length would leak into the matrix elements.
TEST(Matrix, AxisLengthDoesNotMatter) {
    const vx::Mat4 unit = vx::rotate(vx::identity(), 0.7f, {0, 0, 1});
    const vx::Mat4 longer = vx::rotate(vx::identity(), 0.7f, {0, 0, 2});
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(unit.m[size_t(i)], longer.m[size_t(i)]);
}

TEST(Matrix, TranslateAndScaleMultiplyOnTheRight) {
    vx::Mat4 m = vx::translate(vx::identity(), {1, 2, 3});
    m = vx::scale(m, {2, 2, 2});
    const vx::Vec4 p = vx::transformPoint(m, {1, 1, 1});
    // Scale acts first, then the translation.
    EXPECT_FLOAT_EQ(p.x, 3);
    // (1, 1, 1) is scaled to (2, 2, 2) and then moved to (3, 4, 5). The opposite order would give
    // (4, 6, 8).
    EXPECT_FLOAT_EQ(p.y, 4);
    EXPECT_FLOAT_EQ(p.z, 5);
    EXPECT_FLOAT_EQ(p.w, 1);
}

// View space looks down -z with y up, so points ahead of the eye have negative z.
TEST(Matrix, LookAtDownMinusZIsTheIdentity) {
    const vx::Mat4 v = vx::lookAt({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    const vx::Mat4 id = vx::identity();
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(v.m[size_t(i)], id.m[size_t(i)]) << i;
    // From (0, 0, 5) towards the origin a point at the origin lies 5 ahead.
    const vx::Vec4 p = vx::transformPoint(vx::lookAt({0, 0, 5}, {0, 0, 0}, {0, 1, 0}), {0, 0, 0});
    EXPECT_FLOAT_EQ(p.z, -5);
}

}  // namespace
