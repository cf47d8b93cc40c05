// coverage_test.cpp: the layer's triangle test (coverage.h) on small
// triangles placed against the samples of a pixel.
#include "scene/coverage.h"

#include <gtest/gtest.h>

namespace {

// The four standard positions of 4x multisampling, a window of 8 x 8
// pixels from (2, 2).
vx::CoverageWindow window() {
    vx::CoverageWindow w;
    const float xs[] = {0.375f, 0.875f, 0.125f, 0.625f}, ys[] = {0.125f, 0.375f, 0.625f, 0.875f};
    for (int k = 0; k < 4; ++k) {
        w.sampleX[k] = xs[k];
        w.sampleY[k] = ys[k];
    }
    w.samples = 4;
    w.x0 = w.y0 = 2;
    w.x1 = w.y1 = 10;
    w.width = w.height = 16;
    return w;
}

vx::WindowVertex at(float x, float y, bool tested = true) {
    return {x, y, tested ? 1u : 0u};
}

struct Case {
    const char* name;
    vx::WindowVertex a, b, c;
    bool kept;
};

TEST(Coverage, KeepsWhatMayCoverASample) {
    const float e = vx::kSlack;
    const Case cases[] = {
        // Counter-clockwise about the sample (4.375, 4.125).
        {"around a sample", at(4.2f, 4.0f), at(4.6f, 4.0f), at(4.4f, 4.4f), true},
        {"the same, clockwise (faces away)", at(4.2f, 4.0f), at(4.4f, 4.4f), at(4.6f, 4.0f), false},
        // Between the samples of pixel (4, 4).
        {"between samples", at(4.45f, 4.2f), at(4.8f, 4.2f), at(4.62f, 4.33f), false},
        // Its lower edge just above the sample (4.375, 4.125), within the slack.
        {"an edge within the slack of a sample", at(4.2f, 4.125f + e / 2), at(4.6f, 4.125f + e / 2),
         at(4.4f, 4.4f), true},
        {"an edge past the slack", at(4.2f, 4.125f + 4 * e), at(4.6f, 4.125f + 4 * e), at(4.4f, 4.3f), false},
        // A sliver of no certain facing across a sample is kept, clear of all samples is not.
        {"a sliver across a sample", at(4.0f, 4.125f), at(5.0f, 4.126f), at(4.5f, 4.1255f), true},
        {"a sliver between samples", at(4.0f, 4.25f), at(5.0f, 4.251f), at(4.5f, 4.2505f), false},
        // Outside the window's pixels (x 10 and up), over samples there.
        {"outside the window", at(10.2f, 4.0f), at(10.6f, 4.0f), at(10.4f, 4.4f), false},
        // Across the window: covering samples, facing away, and long slivers
        // along a column of samples (x 4.375) and between two (x 4.5).
        {"a large triangle", at(2.1f, 2.1f), at(9.9f, 2.1f), at(9.9f, 9.9f), true},
        {"a large triangle facing away", at(2.1f, 2.1f), at(9.9f, 9.9f), at(9.9f, 2.1f), false},
        {"a sliver down a column of samples", at(4.374f, 2.0f), at(4.376f, 2.0f), at(4.375f, 9.9f), true},
        {"a sliver between columns of samples", at(4.49f, 2.0f), at(4.51f, 2.0f), at(4.5f, 9.9f), false},
        // A vertex the test cannot place (behind the camera, at a plane).
        {"an untested vertex", at(4.45f, 4.2f), at(4.8f, 4.2f), at(4.62f, 4.33f, false), true},
    };
    // Four samples take a path of their own; the same four and one of them
    // again, the general one.
    vx::CoverageWindow five = window();
    five.sampleX[4] = five.sampleX[0];
    five.sampleY[4] = five.sampleY[0];
    five.samples = 5;
    for (const vx::CoverageWindow& w : {window(), five}) {
        SCOPED_TRACE(w.samples);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(vx::mayCoverSample(c.a, c.b, c.c, w), c.kept);
        }
    }
}

// Kept triangles keep their order; the count written is three per kept one,
// and those left out facing the view are counted.
TEST(Coverage, KeepsTrianglesInOrder) {
    const vx::WindowVertex v[] = {at(4.2f, 4.0f),  at(4.6f, 4.0f), at(4.4f, 4.4f),
                                  at(4.45f, 4.2f), at(4.8f, 4.2f), at(4.62f, 4.33f)};
    const uint32_t indices[] = {0, 1, 2, 3, 4, 5, 2, 0, 1, 0, 2, 1};
    uint32_t out[12] = {};
    const vx::KeptTriangles kept = vx::keepCoveringTriangles(indices, 12, v, window(), out);
    const size_t n = kept.indices;
    ASSERT_EQ(n, 6u);
    EXPECT_EQ(kept.missing, 1u);  // and one facing away
    const uint32_t expected[] = {0, 1, 2, 2, 0, 1};
    for (size_t k = 0; k < n; ++k) EXPECT_EQ(out[k], expected[k]) << k;
}

// Projection: inside the view a vertex lands where the viewport puts it;
// before the near plane or behind the camera it is left untested.
TEST(Coverage, ProjectsIntoTheViewport) {
    vx::Mat4 clip = vx::identity();
    clip.at(2, 2) = 0.5f;  // z = z / 2 - 2, w = -z: the near plane at z = -4 / 3
    clip.at(3, 2) = -2;
    clip.at(2, 3) = -1;
    clip.at(3, 3) = 0;
    const vx::Vec3f p[] = {{0, 0, -8}, {4, -4, -8}, {0, 0, -1}, {0, 0, 1}};
    vx::WindowVertex out[4];
    vx::projectToWindow(clip, p, 4, 200, 100, out);
    EXPECT_FLOAT_EQ(out[0].x, 100);
    EXPECT_FLOAT_EQ(out[0].y, 50);
    EXPECT_EQ(out[0].tested, 1u);
    EXPECT_FLOAT_EQ(out[1].x, 150);
    EXPECT_FLOAT_EQ(out[1].y, 25);
    EXPECT_EQ(out[1].tested, 1u);
    EXPECT_EQ(out[2].tested, 0u);
    EXPECT_EQ(out[3].tested, 0u);
}

}  // namespace
