// frames_test.cpp: frames to pictures and back: a woven frame's fields are
// its alternate rows; the bare background is the plane texture's sample; a
// rendered picture goes back keeping the frame's own pixels and alpha
// wherever it shows the bare background, the title's pixels with the chroma
// of their 2 x 2 block, also when the host passes one buffer as input and
// output.
#include "frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace f0r;

namespace {

const ZelColourConvention kSd{ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED};

struct Rgba {
    uint8_t r, g, b, a;
};

std::vector<uint8_t> frameOf(int w, int h, Rgba (*pixel)(int x, int y)) {
    std::vector<uint8_t> f(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgba p = pixel(x, y);
            std::memcpy(&f[(size_t(y) * size_t(w) + size_t(x)) * 4], &p, 4);
        }
    return f;
}

PlanarPicture planarOf(const std::vector<uint8_t>& frame, const PictureRows& rows) {
    PlanarPicture p;
    frameToPlanar(frame.data(), rows, kSd, p);
    return p;
}

TEST(FieldPictures, AFieldIsEveryOtherRow) {
    // Even rows red, odd rows blue: each field is one colour.
    const auto frame = frameOf(32, 16, [](int, int y) {
        return y % 2 ? Rgba{0, 0, 255, 255} : Rgba{255, 0, 0, 255};
    });
    for (int parity : {0, 1}) {
        HostImage* field = planarImage(planarOf(frame, {32, 8, parity, 2}));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->format, ZEL_FORMAT_YUV420);
        EXPECT_EQ(field->width, 32);
        EXPECT_EQ(field->height, 8);
        const uint32_t expected =
            parity ? zelRgbaToYuvaWord(0, 0, 255, 255, kSd) : zelRgbaToYuvaWord(255, 0, 0, 255, kSd);
        const auto* y = static_cast<const uint8_t*>(field->plane0);
        const auto* u = static_cast<const uint8_t*>(field->plane1);
        const auto* v = static_cast<const uint8_t*>(field->plane2);
        for (int i = 0; i < 32 * 8; ++i)
            ASSERT_EQ(y[i], expected >> 24) << "parity " << parity << " pixel " << i;
        for (int i = 0; i < 16 * 4; ++i) {
            ASSERT_EQ(u[i], (expected >> 16) & 255);
            ASSERT_EQ(v[i], (expected >> 8) & 255);
        }
        opFreeImage(field);
    }
}

// The background a layered frame shows where nothing covers it: the luma
// sample, chroma from the texture's bilinear filter (a quarter of a chroma
// sample off the nearest one, wrapping at the edges).
TEST(FieldPictures, TheBareBackgroundIsTheTexturesBilinearSample) {
    PlanarPicture p;
    p.width = 4;
    p.height = 4;
    p.pixels = {10,  11,  12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,  // Y
                100, 200, 40, 80,                                                  // U
                60,  60,  60, 60};                                                 // V
    uint32_t row[4];
    bareRow(p, 1, row);
    // Row 1 lies between chroma rows 0 (weight 3) and 1 (weight 1); column 0
    // between chroma columns 1 (wrapped, weight 1) and 0 (weight 3).
    const int left0 = (200 + 3 * 100 + 2) >> 2, left1 = (80 + 3 * 40 + 2) >> 2;
    EXPECT_EQ(row[0], 14u << 24 | uint32_t((3 * left0 + left1 + 2) >> 2) << 16 | 60u << 8 | 0xFFu);
    const int right0 = (3 * 200 + 100 + 2) >> 2, right1 = (3 * 80 + 40 + 2) >> 2;
    EXPECT_EQ(row[3], 17u << 24 | uint32_t((3 * right0 + right1 + 2) >> 2) << 16 | 60u << 8 | 0xFFu);
}

// Where a rendered picture shows the "title": columns x0..x1 - 1 of rows
// y0..y1 - 1.
struct TitleRect {
    int x0, x1, y0, y1;
    bool holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A rendered picture: the background as the library shows it, with a
// "title" of its own colours over the rectangle.
HostImage* renderedOver(const PlanarPicture& input, TitleRect title) {
    const int w = input.width, h = input.height;
    HostImage* img = opAllocImage(w, h, ZEL_FORMAT_YUVA, 0);
    auto* px = static_cast<uint32_t*>(img->plane0);
    for (int y = 0; y < h; ++y) {
        bareRow(input, y, px + size_t(y) * size_t(w));
        for (int x = 0; x < w; ++x)
            if (title.holds(x, y))
                px[size_t(y) * size_t(w) + size_t(x)] =
                    0x80000000u | uint32_t(x * 16) << 16 | uint32_t(y * 20) << 8 | 0xFFu;
    }
    return img;
}

HostImage* renderedOver(const PlanarPicture& input, int titleFrom, int titleTo) {
    return renderedOver(input, {titleFrom, titleTo, 0, input.height});
}

// Checks out against input and the rendered words: the frame's own pixel
// (alpha kept) outside the title; inside it the pixel's luma with the
// chroma of its 2 x 2 block, whose title pixels count as rendered and bare
// ones as the picture's own chroma sample (not the library's filtered
// one), opaque.
void expectTitleOver(const std::vector<uint8_t>& out, const std::vector<uint8_t>& input,
                     const PlanarPicture& planar, const HostImage& rendered, TitleRect title) {
    const int w = planar.width, h = planar.height;
    const auto* words = static_cast<const uint32_t*>(rendered.plane0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t at = (size_t(y) * w + size_t(x)) * 4;
            if (!title.holds(x, y)) {
                EXPECT_EQ(0, std::memcmp(&out[at], &input[at], 4)) << x << "," << y;
                continue;
            }
            const int bx = x & ~1, by = y & ~1;
            const size_t c = size_t(by / 2) * (w / 2) + size_t(bx / 2);
            int u = 2, v = 2;
            for (const int i : {by * w + bx, by * w + bx + 1, (by + 1) * w + bx, (by + 1) * w + bx + 1}) {
                const bool bare = !title.holds(i % w, i / w);
                u += bare ? planar.u()[c] : int((words[i] >> 16) & 255);
                v += bare ? planar.v()[c] : int((words[i] >> 8) & 255);
            }
            const uint32_t word =
                (words[y * w + x] & 0xFF000000u) | uint32_t(u / 4) << 16 | uint32_t(v / 4) << 8 | 0xFFu;
            uint8_t want[4];
            zelYuvaWordToRgba(word, want, kSd);
            EXPECT_EQ(0, std::memcmp(&out[at], want, 4)) << x << "," << y;
        }
    }
}

std::vector<uint8_t> edgyFrame(int w, int h) {
    return frameOf(w, h, [](int x, int y) {
        // Sharp colour edges every third column; alpha varies.
        return x % 3 ? Rgba{250, 10, uint8_t(20 * y), uint8_t(x * 10)} : Rgba{0, 240, 30, 77};
    });
}

class PictureToFrame : public ::testing::TestWithParam<bool> {};

TEST_P(PictureToFrame, KeepsTheFramesOwnPixelsAndGivesTheTitleBlockChroma) {
    const bool inPlace = GetParam();
    constexpr int w = 24, h = 8;
    const auto input = edgyFrame(w, h);
    const PictureRows rows{w, h, 0, 1};
    const PlanarPicture planar = planarOf(input, rows);
    // The title starts in the middle of a chroma block.
    const TitleRect title{9, 16, 0, h};
    HostImage* rendered = renderedOver(planar, title);
    std::vector<uint8_t> out = inPlace ? input : std::vector<uint8_t>(input.size(), 0);
    ASSERT_TRUE(pictureToFrame(*rendered, planar, input.data(), out.data(), rows, kSd));
    expectTitleOver(out, input, planar, *rendered, title);
    opFreeImage(rendered);
}

INSTANTIATE_TEST_SUITE_P(Buffers, PictureToFrame, ::testing::Values(false, true),
                         [](const auto& c) { return c.param ? "one_buffer" : "two_buffers"; });

// Title pixels are looked for only where a row pair differs from its
// background: a title in one row of a pair, at either end of a row or of
// one pixel is still found, and a picture without one is the frame's own.
TEST(PictureToFrame, FindsTitlePixelsWhereverThePairDiffers) {
    constexpr int w = 24, h = 8;
    const auto input = edgyFrame(w, h);
    const PictureRows rows{w, h, 0, 1};
    const PlanarPicture planar = planarOf(input, rows);
    const struct {
        const char* name;
        TitleRect title;
    } cases[] = {
        {"first pixel, upper row", {0, 1, 0, 1}},     {"last pixel, lower row", {w - 1, w, h - 1, h}},
        {"odd column, lower row only", {5, 6, 3, 4}}, {"a whole lower row", {0, w, 5, 6}},
        {"a block across two pairs", {10, 14, 3, 5}}, {"no title", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostImage* rendered = renderedOver(planar, c.title);
        std::vector<uint8_t> out(input.size(), 0);
        ASSERT_TRUE(pictureToFrame(*rendered, planar, input.data(), out.data(), rows, kSd));
        expectTitleOver(out, input, planar, *rendered, c.title);
        opFreeImage(rendered);
    }
}

TEST(PictureToFrame, WritesOnlyItsFieldsRows) {
    constexpr int w = 16, h = 8;
    const auto input = frameOf(w, h, [](int, int) { return Rgba{10, 20, 30, 255}; });
    const PictureRows bottom{w, h / 2, 1, 2};
    const PlanarPicture planar = planarOf(input, bottom);
    std::vector<uint8_t> out(input.size(), 0xEE);
    HostImage* rendered = renderedOver(planar, 0, w);  // all title
    ASSERT_TRUE(pictureToFrame(*rendered, planar, input.data(), out.data(), bottom, kSd));
    for (int y = 0; y < h; ++y) EXPECT_EQ(out[size_t(y) * w * 4] == 0xEE, y % 2 == 0) << "row " << y;
    // A picture of another size is refused and writes nothing.
    std::vector<uint8_t> untouched(input.size(), 0xEE);
    EXPECT_FALSE(pictureToFrame(*rendered, planar, input.data(), untouched.data(), {w, h, 0, 1}, kSd));
    EXPECT_EQ(untouched, std::vector<uint8_t>(input.size(), 0xEE));
    opFreeImage(rendered);
}

}  // namespace
