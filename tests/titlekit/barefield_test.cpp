// barefield_test.cpp: the bare words of a field against the plane texture's
// sampling written out per pixel (luma as it is; chroma a quarter of a
// sample from the nearest one in each direction, each step rounded, the
// texture repeating at its edges), on widths where the vector steps cover
// none, one or several blocks of a chroma row and leave ends to wrap.
#include "barefield.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The texture's filter at output column x, row `row` of a cw x ch plane.
uint32_t sampled(const std::vector<uint8_t>& c, int cw, int ch, int x, int row) {
    auto across = [&](int j) {
        const uint8_t* r = c.data() + size_t((j + ch) % ch) * size_t(cw);
        const int i = x >> 1;
        return (x & 1) ? (3 * r[i] + r[(i + 1) % cw] + 2) >> 2 : (r[(i + cw - 1) % cw] + 3 * r[i] + 2) >> 2;
    };
    const int j = row >> 1;
    return uint32_t((row & 1) ? (3 * across(j) + across(j + 1) + 2) >> 2
                              : (across(j - 1) + 3 * across(j) + 2) >> 2);
}

TEST(BareRows, EveryWordIsThePlaneTexturesSample) {
    for (const int w : {2, 4, 16, 18, 34, 50, 720}) {
        const int h = 6, cw = w / 2, ch = h / 2;
        std::vector<uint8_t> y(size_t(w * h)), u(size_t(cw * ch)), v(size_t(cw * ch));
        uint32_t seed = 12345;
        auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
        for (auto* plane : {&y, &u, &v})
            for (uint8_t& b : *plane) b = next();
        zh::BareRows rows;
        rows.start({w, h, y.data(), u.data(), v.data()});
        std::vector<uint32_t> got(static_cast<size_t>(w));
        for (int r = 0; r < h; ++r) {
            rows.row(r, got.data());
            for (int x = 0; x < w; ++x) {
                const uint32_t want = uint32_t(y[size_t(r * w + x)]) << 24 | sampled(u, cw, ch, x, r) << 16 |
                                      sampled(v, cw, ch, x, r) << 8 | 0xFFu;
                ASSERT_EQ(got[size_t(x)], want) << "width " << w << ", pixel " << x << "," << r;
            }
        }
    }
}

}  // namespace
