// pixelconvert_test.cpp: every conversion path against the integer formula.
#include "pixels/pixelconvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The formula written out once more, independent of the library's scalar
// path: limited range, or the levels kept (within a byte) where alpha is 0.
uint32_t expectedWord(int b, int g, int r, int a) {
    const bool whole = a == 0;
    const int y = std::clamp((7471 * b + 38469 * g + 19595 * r) >> 16, whole ? 0 : 16, whole ? 255 : 235);
    const int u =
        std::clamp(((58064 * b - 38469 * g - 19595 * r) >> 16) + 128, whole ? 0 : 16, whole ? 255 : 240);
    const int v =
        std::clamp(((45940 * r - 7471 * b - 38469 * g) >> 16) + 128, whole ? 0 : 16, whole ? 255 : 240);
    return uint32_t(y) << 24 | uint32_t(u) << 16 | uint32_t(v) << 8 | 255u;
}

using ConvertFn = void (*)(const uint8_t*, uint32_t*, size_t);
struct Path {
    const char* name;
    ConvertFn fn;
    bool available;
    bool rgba;  // reads bytes R, G, B, A instead of B, G, R, A
};

std::vector<Path> paths() {
    const bool avx2 = vx::cpuHasAvx2();
    return {{"scalar", vx::convertBgraToYuvaScalar, true, false},
            {"sse2", vx::convertBgraToYuvaSse2, true, false},
            {"avx2", vx::convertBgraToYuvaAvx2, avx2, false},
            {"dispatched", vx::convertBgraToYuva, true, false},
            {"rgba scalar", vx::convertRgbaToYuvaScalar, true, true},
            {"rgba sse2", vx::convertRgbaToYuvaSse2, true, true},
            {"rgba avx2", vx::convertRgbaToYuvaAvx2, avx2, true},
            {"rgba dispatched", vx::convertRgbaToYuva, true, true}};
}

// The word the formula gives for the pixel at src in the path's byte order.
uint32_t expectedAt(const Path& p, const uint8_t* src) {
    return p.rgba ? expectedWord(src[2], src[1], src[0], src[3])
                  : expectedWord(src[0], src[1], src[2], src[3]);
}

TEST(PixelConvert, KnownColours) {
    struct Case {
        uint8_t b, g, r, a;
        int y, u, v;
    };
    const Case cases[] = {
        {0, 0, 255, 1, 76, 51, 240},        // red: U from -77 (shift rounds down), V clamped from 306
        {0, 0, 0, 255, 16, 128, 128},       // black: Y clamped up
        {255, 255, 255, 9, 235, 128, 128},  // white: Y clamped down from 254
        {0, 0, 255, 0, 76, 51, 255},        // alpha 0 keeps the levels: V 306 within a byte
        {0, 0, 0, 0, 0, 128, 128},          // black with alpha 0
        {255, 255, 255, 0, 254, 128, 128},  // white with alpha 0
        {255, 0, 0, 0, 29, 255, 98},        // blue with alpha 0: U from 353
    };
    for (const Path& p : paths()) {
        if (!p.available) continue;
        SCOPED_TRACE(p.name);
        for (const Case& c : cases) {
            const uint8_t px[4] = {p.rgba ? c.r : c.b, c.g, p.rgba ? c.b : c.r, c.a};
            uint32_t word = 0;
            p.fn(px, &word, 1);
            EXPECT_EQ(word >> 24, uint32_t(c.y));
            EXPECT_EQ((word >> 16) & 0xFF, uint32_t(c.u));
            EXPECT_EQ((word >> 8) & 0xFF, uint32_t(c.v));
            EXPECT_EQ(word & 0xFF, 255u) << "alpha is written as 255 whatever the source byte holds";
        }
    }
}

// All 2^24 colours, one block of 65536 (every B and G) per red value. The
// alpha bytes vary so that no path can pass by copying them; a third of
// them are 0, pixels that keep their levels, mixed with the others in
// every vector.
TEST(PixelConvert, EveryColourMatchesTheFormula) {
    std::vector<uint8_t> src(65536 * 4);
    std::vector<uint32_t> expected(65536), got(65536);
    for (const Path& p : paths()) {
        if (!p.available) continue;
        SCOPED_TRACE(p.name);
        size_t mismatches = 0;
        for (int r = 0; r < 256; ++r) {
            for (int i = 0; i < 65536; ++i) {
                const int b = i & 0xFF, g = i >> 8;
                src[size_t(4 * i) + 0] = uint8_t(p.rgba ? r : b);
                src[size_t(4 * i) + 1] = uint8_t(g);
                src[size_t(4 * i) + 2] = uint8_t(p.rgba ? b : r);
                src[size_t(4 * i) + 3] = uint8_t((i * 7 + r) % 3 == 0 ? 0 : i * 7 + r);
                expected[size_t(i)] = expectedWord(b, g, r, src[size_t(4 * i) + 3]);
            }
            p.fn(src.data(), got.data(), got.size());
            for (int i = 0; i < 65536; ++i) {
                if (got[size_t(i)] == expected[size_t(i)]) continue;
                if (++mismatches <= 5)
                    ADD_FAILURE() << "B " << (i & 0xFF) << " G " << (i >> 8) << " R " << r << ": got 0x"
                                  << std::hex << got[size_t(i)] << ", want 0x" << expected[size_t(i)];
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

// Lengths around the vector widths, at unaligned addresses: the tails are
// converted and nothing past the end is written.
TEST(PixelConvert, TailsAndUnalignedBuffers) {
    std::mt19937 rng(1234);
    std::vector<uint8_t> src(4 * 200 + 3);
    for (auto& byte : src) byte = uint8_t(rng());
    constexpr uint32_t kGuard = 0xDEADBEEF;
    std::vector<uint32_t> dst(200 + 2);
    for (const Path& p : paths()) {
        if (!p.available) continue;
        SCOPED_TRACE(p.name);
        for (size_t n : {0, 1, 3, 7, 8, 9, 15, 16, 17, 23, 31, 33, 47, 63, 65, 199}) {
            SCOPED_TRACE(n);
            const uint8_t* in = src.data() + 3;  // off any 4-byte boundary
            std::fill(dst.begin(), dst.end(), kGuard);
            p.fn(in, dst.data() + 1, n);
            EXPECT_EQ(dst[0], kGuard);
            EXPECT_EQ(dst[n + 1], kGuard);
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(dst[i + 1], expectedAt(p, in + 4 * i)) << "pixel " << i;
        }
    }
}

}  // namespace
