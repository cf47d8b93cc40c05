// frames_test.cpp: frames to pictures and back: a woven frame's fields are
// its alternate rows, with chroma from each 2 x 2 block; a rendered picture
// goes back keeping the frame's own pixels and alpha where the render shows
// them unchanged, also when the host passes one buffer as input and output.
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

std::vector<uint32_t> wordsOf(const std::vector<uint8_t>& frame, const PictureRows& rows) {
    std::vector<uint32_t> words(size_t(rows.width) * size_t(rows.rows));
    frameToWords(frame.data(), rows, kSd, words.data());
    return words;
}

TEST(FieldPictures, AFieldIsEveryOtherRow) {
    // Even rows red, odd rows blue: each field is one colour.
    const auto frame = frameOf(32, 16, [](int, int y) {
        return y % 2 ? Rgba{0, 0, 255, 255} : Rgba{255, 0, 0, 255};
    });
    for (int parity : {0, 1}) {
        HostImage* field = planarFromWords(wordsOf(frame, {32, 8, parity, 2}).data(), 32, 8);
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

TEST(FieldPictures, ChromaIsTheMeanOfItsBlock) {
    const uint32_t words[4 * 2] = {0x10203000, 0x10404000, 0x10000000, 0x10000000,  //
                                   0x10606000, 0x10818100, 0x10FFFF00, 0x10FDFD00};
    HostImage* img = planarFromWords(words, 4, 2);
    ASSERT_NE(img, nullptr);
    const auto* u = static_cast<const uint8_t*>(img->plane1);
    const auto* v = static_cast<const uint8_t*>(img->plane2);
    EXPECT_EQ(u[0], (0x20 + 0x40 + 0x60 + 0x81 + 2) / 4);
    EXPECT_EQ(v[0], (0x30 + 0x40 + 0x60 + 0x81 + 2) / 4);
    EXPECT_EQ(u[1], (0xFF + 0xFD + 2) / 4);
    opFreeImage(img);
}

// A rendered picture: the frame's own colours (as the background plane
// shows them) with a "title" block of another colour over part of it.
HostImage* renderedOver(const std::vector<uint32_t>& words, int w, int h, int titleFrom, int titleTo) {
    HostImage* img = opAllocImage(w, h, ZEL_FORMAT_YUVA, 0);
    auto* px = static_cast<uint32_t*>(img->plane0);
    std::memcpy(px, words.data(), words.size() * 4);
    for (int y = 0; y < h; ++y)
        for (int x = titleFrom; x < titleTo; ++x)
            px[size_t(y) * size_t(w) + size_t(x)] = 0xD2109280u;  // yellow
    // The render rounds the background a little.
    px[0] += 1u << 24;
    return img;
}

class PictureToFrame : public ::testing::TestWithParam<bool> {};

TEST_P(PictureToFrame, KeepsTheFramesPixelsAndAlphaAroundTheTitle) {
    const bool inPlace = GetParam();
    constexpr int w = 24, h = 8;
    const auto input = frameOf(w, h, [](int x, int y) {
        return Rgba{uint8_t(40 + 8 * x), uint8_t(200 - 10 * y), 90, uint8_t(x * 10)};  // alpha varies
    });
    const PictureRows rows{w, h, 0, 1};
    const auto words = wordsOf(input, rows);
    HostImage* rendered = renderedOver(words, w, h, 8, 16);
    std::vector<uint8_t> out = inPlace ? input : std::vector<uint8_t>(input.size(), 0);
    ASSERT_TRUE(pictureToFrame(*rendered, words.data(), input.data(), out.data(), rows, kSd));
    uint8_t yellow[4];
    zelYuvaWordToRgba(0xD2109280u, yellow, kSd);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t at = (size_t(y) * w + size_t(x)) * 4;
            if (x >= 8 && x < 16) {
                EXPECT_EQ(0, std::memcmp(&out[at], yellow, 4)) << x << "," << y;  // the title, its alpha
            } else {
                EXPECT_EQ(0, std::memcmp(&out[at], &input[at], 4)) << x << "," << y;  // untouched, alpha kept
            }
        }
    }
    opFreeImage(rendered);
}

INSTANTIATE_TEST_SUITE_P(Buffers, PictureToFrame, ::testing::Values(false, true),
                         [](const auto& c) { return c.param ? "one_buffer" : "two_buffers"; });

TEST(PictureToFrame, WritesOnlyItsFieldsRows) {
    constexpr int w = 16, h = 8;
    const auto input = frameOf(w, h, [](int, int) { return Rgba{10, 20, 30, 255}; });
    const PictureRows bottom{w, h / 2, 1, 2};
    const auto words = wordsOf(input, bottom);
    std::vector<uint8_t> out(input.size(), 0xEE);
    HostImage* rendered = renderedOver(words, w, h / 2, 0, w);  // all title
    ASSERT_TRUE(pictureToFrame(*rendered, words.data(), input.data(), out.data(), bottom, kSd));
    for (int y = 0; y < h; ++y) EXPECT_EQ(out[size_t(y) * w * 4] == 0xEE, y % 2 == 0) << "row " << y;
    // A picture of another size is refused and writes nothing.
    std::vector<uint8_t> untouched(input.size(), 0xEE);
    EXPECT_FALSE(pictureToFrame(*rendered, words.data(), input.data(), untouched.data(), {w, h, 0, 1}, kSd));
    EXPECT_EQ(untouched, std::vector<uint8_t>(input.size(), 0xEE));
    opFreeImage(rendered);
}

}  // namespace
