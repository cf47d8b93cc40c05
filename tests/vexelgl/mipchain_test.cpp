// mipchain_test.cpp: CPU mipmap chains: level sizes, filter results, reuse.
#include "scene/mipchain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Draws from a generator with a given seed, so a failing case fails again with the same pixels on
// the next run. The cast keeps the low eight bits of each draw.
std::vector<uint8_t> randomImage(int w, int h, int c, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> img(size_t(w) * size_t(h) * size_t(c));
    for (auto& v : img) v = uint8_t(rng());
    return img;
}

// Exact box filter: each output texel averages the source area it covers,
// weights from the overlap of texel spans, rounded half up.
double coverage(int t, int i, int s, int d) {
    // Texel i of d target texels covers i * s / d up to (i + 1) * s / d of the source. For s = 5
    // and d = 2, target 0 covers 0 to 2.5: source texels 0 and 1 weigh 1 / 2.5 = 0.4 each, texel 2
    // weighs 0.5 / 2.5 = 0.2, and the weights add up to 1.
    const double lo = double(i) * s / d, hi = double(i + 1) * s / d;
    // Spans that do not meet give a negative overlap, which the outer max turns into weight 0.
    return std::max(0.0, std::min(t + 1.0, hi) - std::max(double(t), lo)) / (hi - lo);
}

// Weights each source texel by the product of its row and column coverage. The target size is
// passed in, so the caller decides how odd sizes round and this code only follows.
std::vector<uint8_t> referenceHalf(const uint8_t* src, int sw, int sh, int c, int dw, int dh) {
    std::vector<uint8_t> out(size_t(dw) * size_t(dh) * size_t(c));
    for (int j = 0; j < dh; ++j)
        for (int i = 0; i < dw; ++i)
            for (int ch = 0; ch < c; ++ch) {
                double sum = 0;
                for (int y = 0; y < sh; ++y) {
                    const double wy = coverage(y, j, sh, dh);
                    if (wy == 0) continue;
                    for (int x = 0; x < sw; ++x)
                        sum += wy * coverage(x, i, sw, dw) *
                               src[(size_t(y) * size_t(sw) + size_t(x)) * size_t(c) + size_t(ch)];
                }
                // Adding 0.5 before the floor rounds halves up: 127.5 becomes 128, as (510 + 2) >>
                // 2 does in integers.
                out[(size_t(j) * size_t(dw) + size_t(i)) * size_t(c) + size_t(ch)] =
                    uint8_t(std::floor(sum + 0.5));
            }
    return out;
}

TEST(MipChain, LevelSizesAndCounts) {
    struct Case {
        int w, h, levels;
    };
    const Case cases[] = {
        {721, 577, 10},  // luma plane of an odd-sized picture
        {360, 288, 9},   // its chroma planes
        {720, 288, 10}, {512, 512, 10}, {1, 1, 1}, {1, 8, 4}, {8, 1, 4}, {1, 5, 3}, {7, 1, 3}, {2, 1, 2},
    };
    vx::MipChain chain;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const std::vector<uint8_t> img(size_t(c.w) * size_t(c.h));
        ASSERT_TRUE(chain.build(img.data(), c.w, c.h, 1));
        EXPECT_EQ(vx::MipChain::levelCount(c.w, c.h), c.levels);
        ASSERT_EQ(chain.levels(), c.levels);
        // Level 0 is the caller's own pointer and not a copy, so the image has to stay alive while
        // the chain is read.
        EXPECT_EQ(chain.level(0), img.data());
        int w = c.w, h = c.h;
        for (int k = 0; k < c.levels; ++k) {
            EXPECT_EQ(chain.levelWidth(k), w) << "level " << k;
            EXPECT_EQ(chain.levelHeight(k), h) << "level " << k;
            // Each axis halves rounding down and stops at 1. 721 runs 360, 180, 90, 45, 22, 11, 5,
            // 2, 1, which makes ten levels; 1x8 keeps its width of 1 while the height runs 4, 2,
            // 1.
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
        }
        EXPECT_EQ(chain.levelWidth(c.levels - 1), 1);
        EXPECT_EQ(chain.levelHeight(c.levels - 1), 1);
    }
}

TEST(MipChain, ConstantImagesStayConstant) {
    // One chain serves all sizes, so a level left over from a larger build would show up as a
    // wrong value here. The value 255 also exposes weights that add up to more than one.
    vx::MipChain chain;
    for (int c : {1, 4})
        for (auto [w, h] : {std::pair{721, 577}, {720, 288}, {34, 6}, {5, 3}, {1, 7}, {7, 1}, {3, 3}})
            for (uint8_t value : {uint8_t(0), uint8_t(77), uint8_t(255)}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << "x" << c << " = " << int(value));
                const std::vector<uint8_t> img(size_t(w) * size_t(h) * size_t(c), value);
                ASSERT_TRUE(chain.build(img.data(), w, h, c));
                // Starts at 1 because level 0 is the input itself.
                for (int k = 1; k < chain.levels(); ++k) {
                    const uint8_t* p = chain.level(k);
                    const size_t n = chain.levelBytes(k);
                    EXPECT_EQ(std::count(p, p + n, value), std::ptrdiff_t(n)) << "level " << k;
                }
            }
}

// Every level against the exact box of the level above it. Axes of even size
// or size 1 must match exactly; an odd axis may differ by one step of rounding.
// The sizes cover the vector body and the scalar rest of each row, and one
// chain object serves every build, larger and smaller.
TEST(MipChain, MatchesExactBoxFilter) {
    vx::MipChain chain;
    unsigned seed = 1;
    for (int c : {1, 4, 3})
        for (auto [w, h] : {std::pair{70, 10},
                            {34, 6},
                            {64, 32},
                            {9, 7},
                            {45, 8},
                            {8, 45},
                            {37, 21},
                            {1, 9},
                            {33, 1},
                            {1, 33}}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << "x" << c);
            // A new seed per case gives every size its own pixels, in the same order on each run.
            const std::vector<uint8_t> img = randomImage(w, h, c, seed++);
            ASSERT_TRUE(chain.build(img.data(), w, h, c));
            for (int k = 1; k < chain.levels(); ++k) {
                const int sw = chain.levelWidth(k - 1), sh = chain.levelHeight(k - 1);
                // Judged per level, not per image: 45x8 is compared with a tolerance of one
                // because 45 is odd, but the step from its 22x4 level to 11x2 has to match
                // exactly.
                const bool exact = (sw % 2 == 0 || sw == 1) && (sh % 2 == 0 || sh == 1);
                // The reference starts from the chain's own previous level, so a rounding
                // difference in one level does not add to the tolerance needed in the next.
                const std::vector<uint8_t> want =
                    referenceHalf(chain.level(k - 1), sw, sh, c, chain.levelWidth(k), chain.levelHeight(k));
                // Must hold before the loop below, which reads as many bytes from the level as the
                // reference has.
                ASSERT_EQ(want.size(), chain.levelBytes(k));
                for (size_t i = 0; i < want.size(); ++i) {
                    const int diff = std::abs(int(chain.level(k)[i]) - int(want[i]));
                    ASSERT_LE(diff, exact ? 0 : 1)
                        << "level " << k << " (" << sw << "x" << sh << " source), byte " << i;
                }
            }
        }
}

TEST(MipChain, SmallCasesAverageWhatTheyCover) {
    struct Case {
        const char* what;
        int w, h, c;
        std::vector<uint8_t> src, level1;
    };
    // Results follow from the weights. In the RGBA case red is (10 + 20 + 30 + 41 + 2) >> 2 = 25
    // and blue is (255 + 255 + 2) >> 2 = 128. In the 5x1 case the second texel covers 2.5 to 5, so
    // the last column weighs 0.4 and gives 0.4 * 250 = 100.
    const Case cases[] = {
        {"2x2 checker: (0 + 255 + 255 + 0 + 2) >> 2", 2, 2, 1, {0, 255, 255, 0}, {128}},
        {"2x2 RGBA, per channel",
         2,
         2,
         4,
         {10, 0, 255, 1, 20, 0, 255, 2, 30, 0, 0, 2, 41, 1, 0, 2},
         {25, 0, 128, 2}},
        {"odd width: the last column weighs in", 5, 1, 1, {0, 0, 0, 0, 250}, {0, 100}},
        {"odd height: three rows, equal thirds", 1, 3, 1, {0, 0, 255}, {85}},
        {"3x3: the far corner counts one ninth", 3, 3, 1, {0, 0, 0, 0, 0, 0, 0, 0, 252}, {28}},
    };
    vx::MipChain chain;
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        ASSERT_TRUE(chain.build(t.src.data(), t.w, t.h, t.c));
        ASSERT_GE(chain.levels(), 2);
        ASSERT_EQ(chain.levelBytes(1), t.level1.size());
        EXPECT_EQ(std::vector<uint8_t>(chain.level(1), chain.level(1) + t.level1.size()), t.level1);
    }
}

TEST(MipChain, RejectsBadArguments) {
    const std::vector<uint8_t> img(64 * 64 * 4, 1);
    vx::MipChain chain;
    // A good build comes first, so that the zero level count after a refused one shows that the
    // old levels were dropped.
    ASSERT_TRUE(chain.build(img.data(), 8, 8, 4));
    struct Case {
        const uint8_t* p;
        int w, h, c;
    };
    // Each row breaks one rule and leaves the other arguments valid. With five channels an 8x8
    // image needs 320 bytes, which the buffer has, so it is the channel count itself that is
    // refused.
    const Case cases[] = {{nullptr, 8, 8, 1},     {img.data(), 0, 8, 1},
                          {img.data(), 8, -1, 1}, {img.data(), 8, 8, 0},
                          {img.data(), 8, 8, 5},  {img.data(), vx::MipChain::kMaxSize + 1, 1, 1}};
    for (const Case& c : cases) {
        EXPECT_FALSE(chain.build(c.p, c.w, c.h, c.c));
        EXPECT_EQ(chain.levels(), 0);
    }
}

}  // namespace
