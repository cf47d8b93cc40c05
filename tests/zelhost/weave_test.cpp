// weave_test.cpp: a field rendered once over the input woven into a 4:2:0
// frame, against the rule written out pixel by pixel: luma as rendered, a
// block's chroma the field's own where its four pixels are bare, else the
// mean of its pixels (bare ones taken as the field's sample). Title pixels
// sit where the weave's runs of blocks start and end, alone and in runs,
// on widths whose blocks do not fill a run, in both parities.
#include "video/weave.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "barefield.h"

namespace {

struct WeaveCase {
    const char* name;
    int width, height, parity;
    std::vector<std::pair<int, int>> title;  // (x, row) of the field holding title words
};

uint8_t sample(uint32_t seed, int k) {
    return uint8_t((seed * 2654435761u + uint32_t(k) * 40503u) >> 13);
}

class OverField : public ::testing::TestWithParam<WeaveCase> {};

TEST_P(OverField, MatchesTheRulePixelByPixel) {
    const WeaveCase& c = GetParam();
    const int w = c.width, h = c.height, cw = w / 2, ch = h / 2;
    HostImage* under = opAllocImage(w, h, ZEL_FORMAT_YUV420, 0);
    HostImage* field = opAllocImage(w, h, ZEL_FORMAT_YUVA, 0);
    ASSERT_TRUE(under && field);
    auto* uy = static_cast<uint8_t*>(under->plane0);
    auto* uu = static_cast<uint8_t*>(under->plane1);
    auto* uv = static_cast<uint8_t*>(under->plane2);
    for (int i = 0; i < w * h; ++i) uy[i] = sample(1, i);
    for (int i = 0; i < cw * ch; ++i) uu[i] = sample(2, i), uv[i] = sample(3, i);

    // The rendered field: the bare words, with title words at the case's pixels
    // (one of them differing from the bare word in chroma alone).
    std::vector<uint32_t> bare(size_t(w) * size_t(h));
    zh::BareRows rows;
    rows.start({w, h, uy, uu, uv});
    for (int r = 0; r < h; ++r) rows.row(r, bare.data() + size_t(r) * size_t(w));
    auto* words = static_cast<uint32_t*>(field->plane0);
    std::memcpy(words, bare.data(), bare.size() * 4);
    std::vector<bool> titled(bare.size(), false);
    int k = 0;
    for (auto [x, r] : c.title) {
        const size_t i = size_t(r) * size_t(w) + size_t(x);
        words[i] = k++ % 2 ? 0xEB801080u | (uint32_t(x) << 8 & 0xFF00u) : bare[i] ^ 0x00010000u;
        titled[i] = true;
    }

    auto frame = zh::video::allocFrame(AV_PIX_FMT_YUV420P, w, c.parity < 0 ? h : 2 * h);
    zh::video::weaveOverField({field, nullptr, c.parity, under}, frame.get(), {});

    const int step = c.parity < 0 ? 1 : 2, offset = c.parity < 0 ? 0 : c.parity;
    for (int r = 0; r < h; ++r) {
        const uint8_t* y = frame->data[0] + ptrdiff_t(offset + r * step) * frame->linesize[0];
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(y[x], words[size_t(r) * size_t(w) + size_t(x)] >> 24) << "luma " << x << "," << r;
    }
    for (int j = 0; j < ch; ++j) {
        const uint8_t* u = frame->data[1] + ptrdiff_t(offset + j * step) * frame->linesize[1];
        const uint8_t* v = frame->data[2] + ptrdiff_t(offset + j * step) * frame->linesize[2];
        for (int i = 0; i < cw; ++i) {
            const uint32_t fu = uu[size_t(j) * size_t(cw) + size_t(i)];
            const uint32_t fv = uv[size_t(j) * size_t(cw) + size_t(i)];
            uint32_t su = 2, sv = 2;
            bool any = false;
            for (int p = 0; p < 4; ++p) {
                const size_t at = size_t(2 * j + p / 2) * size_t(w) + size_t(2 * i + p % 2);
                any = any || titled[at];
                su += titled[at] ? (words[at] >> 16) & 255 : fu;
                sv += titled[at] ? (words[at] >> 8) & 255 : fv;
            }
            ASSERT_EQ(u[i], any ? su >> 2 : fu) << "U of block " << i << "," << j;
            ASSERT_EQ(v[i], any ? sv >> 2 : fv) << "V of block " << i << "," << j;
        }
    }
    opFreeImage(under);
    opFreeImage(field);
}

std::vector<std::pair<int, int>> titleRun(int x0, int x1, int r0, int r1) {
    std::vector<std::pair<int, int>> out;
    for (int r = r0; r < r1; ++r)
        for (int x = x0; x < x1; ++x) out.emplace_back(x, r);
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, OverField,
    ::testing::Values(
        WeaveCase{"run_edges_top", 64, 8, 0, {{7, 0}, {8, 1}, {15, 2}, {16, 3}, {0, 4}, {63, 7}}},
        WeaveCase{"run_edges_bottom", 64, 8, 1, {{6, 1}, {9, 0}, {31, 5}, {32, 6}, {48, 7}}},
        WeaveCase{"block_tail", 38, 6, 0, {{32, 0}, {33, 1}, {36, 2}, {37, 5}, {35, 4}}},
        WeaveCase{"progressive_run", 46, 10, -1, titleRun(5, 29, 3, 8)},
        WeaveCase{"all_bare", 720, 12, 1, {}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
