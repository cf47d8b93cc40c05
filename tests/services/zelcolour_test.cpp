// zelcolour_test.cpp: the host's RGB <-> Y'CbCr conversions: the matrices
// and ranges against reference colours and the exact formulas, the row and
// picture calls (vector and scalar paths alike) against the word calls, the
// planes of a decoder's frame, and the project's convention reaching the
// colour calls and the image pool.
#include "zel/zelcolour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zel/zelpanel.h"
#include "zel/zelproject.h"
#include "zel/zeltex.h"

namespace {

// The four conventions pair two matrices with two ranges. In limited range Y runs from 16 to 235
// and chroma from 16 to 240; full range spends all 256 codes. Tests that need only some of the
// behaviours pick two of these, while kAll is for the loops that must cover every pairing.
constexpr ZelColourConvention k601{ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED};
constexpr ZelColourConvention k709{ZEL_MATRIX_BT709, ZEL_RANGE_LIMITED};
constexpr ZelColourConvention k601Full{ZEL_MATRIX_BT601, ZEL_RANGE_FULL};
constexpr ZelColourConvention k709Full{ZEL_MATRIX_BT709, ZEL_RANGE_FULL};
constexpr ZelColourConvention kAll[] = {k601, k709, k601Full, k709Full};

std::string nameOf(ZelColourConvention c) {
    return std::string(c.matrix == ZEL_MATRIX_BT709 ? "BT.709" : "BT.601") +
           (c.range == ZEL_RANGE_FULL ? " full" : " limited");
}

// Packs Y in the top byte, then Cb, Cr and alpha, so word(81, 90, 240) is 0x515AF0FF. Nothing is
// masked: an argument outside 0 to 255 would spill into its neighbours, so callers pass byte
// values only.
uint32_t word(int y, int cb, int cr, int a = 255) {
    return uint32_t(y) << 24 | uint32_t(cb) << 16 | uint32_t(cr) << 8 | uint32_t(a);
}

// The defining formulas in double precision, rounded and clamped.
struct Exact {
    // kr and kb are the red and blue weights of luma, and green takes the rest, 1 - kr - kb. ys
    // and cs are the code spans of Y and chroma, and yo is the code of black.
    double kr, kb, ys, cs, yo;
    explicit Exact(ZelColourConvention c)
        : kr(c.matrix == ZEL_MATRIX_BT709 ? 0.2126 : 0.299),
          kb(c.matrix == ZEL_MATRIX_BT709 ? 0.0722 : 0.114),
          ys(c.range == ZEL_RANGE_FULL ? 255 : 219),
          cs(c.range == ZEL_RANGE_FULL ? 255 : 224),
          yo(c.range == ZEL_RANGE_FULL ? 0 : 16) {}
    // Clamping comes after rounding because a full range chroma can pass the top: pure red gives
    // Cr = 128 + 255 * 0.5 = 255.5, which rounds to 256 and must become 255. The bounds are long
    // literals because std::clamp needs one type and lround returns long.
    static int code(double v) { return int(std::clamp(std::lround(v), 0L, 255L)); }
    // Luma is normalised to 0..1 first, and chroma is the scaled distance of blue or red from it.
    // Red in BT.601 limited has y = 0.299, so Y = 16 + 65.5 gives 81, Cb = 128 - 37.8 gives 90,
    // and Cr = 128 + 112 gives 240.
    void ycc(int r, int g, int b, int out[3]) const {
        const double y = (kr * r + (1 - kr - kb) * g + kb * b) / 255.0;
        out[0] = code(yo + ys * y);
        out[1] = code(128 + cs * (b / 255.0 - y) / (2 * (1 - kb)));
        out[2] = code(128 + cs * (r / 255.0 - y) / (2 * (1 - kr)));
    }
    // Inverts ycc. Red and blue follow directly from luma and their chroma, then green is solved
    // from the luma equation. Green must use the unclamped r and b, so clamping waits until the
    // codes are made. Many code triples lie outside RGB and end at 0 or 255 here.
    void rgb(int yc, int cb, int cr, int out[3]) const {
        const double y = (yc - yo) / ys, u = (cb - 128) / cs, v = (cr - 128) / cs;
        const double r = y + 2 * (1 - kr) * v, b = y + 2 * (1 - kb) * u;
        const double g = (y - kr * r - kb * b) / (1 - kr - kb);
        out[0] = code(255 * r), out[1] = code(255 * g), out[2] = code(255 * b);
    }
};

// Runs a test body with the vector paths and again with the scalar ones.
template <typename Body>
void onBothPaths(Body body) {
    for (int vector : {1, 0}) {
        // The call switches the paths and its result tells which are now active, so asking for
        // vector paths and not getting 1 means the CPU lacks them. The scalar pass then still
        // runs.
        const bool active = zelColourUseVectorPaths(vector) == 1;
        if (vector && !active) continue;  // this CPU has no vector paths
        SCOPED_TRACE(vector ? "vector paths" : "scalar paths");
        body();
    }
    // Path selection is shared by the whole process, so it is put back for the tests that follow.
    // A failed ASSERT inside the body returns only from the body's lambda, so this line is still
    // reached.
    zelColourUseVectorPaths(1);
}

// [SECTION] Matrices and ranges

TEST(ZelColour, ReferenceColoursOfEachConvention) {
    const struct {
        ZelColourConvention c;
        uint8_t r, g, b;
        int y, cb, cr;
    } cases[] = {
        {k601, 0, 0, 0, 16, 128, 128},
        {k601, 255, 255, 255, 235, 128, 128},
        {k601, 255, 0, 0, 81, 90, 240},
        {k601, 0, 255, 0, 145, 54, 34},
        {k601, 0, 0, 255, 41, 240, 110},
        {k709, 255, 255, 255, 235, 128, 128},
        {k709, 255, 0, 0, 63, 102, 240},
        {k709, 0, 255, 0, 173, 42, 26},
        {k709, 0, 0, 255, 32, 240, 118},
        {k601Full, 0, 0, 0, 0, 128, 128},
        {k601Full, 255, 255, 255, 255, 128, 128},
        {k601Full, 255, 0, 0, 76, 85, 255},
        {k709Full, 255, 0, 0, 54, 99, 255},
        {k709Full, 128, 128, 128, 128, 128, 128},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(nameOf(t.c) + " RGB " + std::to_string(t.r) + "," + std::to_string(t.g) + "," +
                     std::to_string(t.b));
        // The alpha of 0x5A must come through untouched. A value other than 0 or 255 shows that it
        // is really carried over and not filled in.
        EXPECT_EQ(zelRgbaToYuvaWord(t.r, t.g, t.b, 0x5A, t.c), word(t.y, t.cb, t.cr, 0x5A));
    }
    // Video black and white are the ends of RGB; greys keep their chroma.
    uint8_t p[4];
    for (ZelColourConvention c : {k601, k709}) {
        zelYuvaWordToRgba(word(16, 128, 128, 7), p, c);
        EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{0, 0, 0, 7})) << nameOf(c);
        zelYuvaWordToRgba(word(235, 128, 128), p, c);
        EXPECT_EQ(std::vector<int>(p, p + 3), (std::vector<int>{255, 255, 255})) << nameOf(c);
        for (int v = 0; v < 256; ++v) {
            const uint32_t w = zelRgbaToYuvaWord(uint8_t(v), uint8_t(v), uint8_t(v), 255, c);
            // The mask keeps only Cb and Cr, which must both be exactly 128 (0x80) for a grey of
            // any brightness. An error of one code here would tint greys, so no tolerance is
            // given.
            ASSERT_EQ(w & 0x00FFFF00u, 0x00808000u) << nameOf(c) << " grey " << v;
        }
    }
}

// Every result within one code value of the exact formula, and nearly all
// equal to it.
TEST(ZelColour, WordsFollowTheExactFormulas) {
    for (ZelColourConvention c : kAll) {
        SCOPED_TRACE(nameOf(c));
        const Exact exact(c);
        long compared = 0, differing = 0;
        int worst = 0;
        // Tallies both directions into the same counters: the largest error seen, and how many of
        // the compared components are not exact.
        auto note = [&](const int* got, const int* want) {
            for (int i = 0; i < 3; ++i) {
                const int d = std::abs(got[i] - want[i]);
                worst = std::max(worst, d);
                differing += d != 0;
                ++compared;
            }
        };
        // Steps of 3, 5 and 7 from different starts give 86 * 51 * 37 = 162282 triples without
        // walking all 16 million. With three components in two directions that is 973692
        // comparisons per convention, so the one percent limit below allows 9736 inexact ones.
        for (int r = 0; r < 256; r += 3)
            for (int g = 1; g < 256; g += 5)
                for (int b = 2; b < 256; b += 7) {
                    int want[3];
                    exact.ycc(r, g, b, want);
                    const uint32_t w = zelRgbaToYuvaWord(uint8_t(r), uint8_t(g), uint8_t(b), 255, c);
                    const int got[3] = {int(w >> 24), int((w >> 16) & 255), int((w >> 8) & 255)};
                    note(got, want);
                    // The other way from the same grid of codes.
                    exact.rgb(r, g, b, want);
                    uint8_t p[4];
                    // The grid values are reused as Y, Cb and Cr. Many such triples are no real
                    // colour, for example 0, 1, 2, whose red is negative, so this also exercises
                    // the clamping of the decoder.
                    zelYuvaWordToRgba(word(r, g, b), p, c);
                    const int back[3] = {p[0], p[1], p[2]};
                    note(back, want);
                }
        EXPECT_LE(worst, 1);
        EXPECT_LT(double(differing) / double(compared), 0.01);
    }
}

TEST(ZelColour, FrameSizeGivesThePlayersGuess) {
    // The sizes rule out a test on one dimension alone. 1280x536 is BT.709 though it is lower than
    // the BT.601 size 720x576, and 960x720 is BT.709 though it is narrower than the BT.601 size
    // 1024x576.
    const struct {
        int w, h, matrix;
    } cases[] = {{720, 576, ZEL_MATRIX_BT601},  {720, 480, ZEL_MATRIX_BT601},   {1024, 576, ZEL_MATRIX_BT601},
                 {1280, 720, ZEL_MATRIX_BT709}, {1920, 1080, ZEL_MATRIX_BT709}, {1280, 536, ZEL_MATRIX_BT709},
                 {960, 720, ZEL_MATRIX_BT709}};
    for (const auto& t : cases) {
        const ZelColourConvention c = zelColourForFrameSize(t.w, t.h);
        EXPECT_EQ(c.matrix, t.matrix) << t.w << "x" << t.h;
        EXPECT_EQ(c.range, ZEL_RANGE_LIMITED) << t.w << "x" << t.h;
    }
}

// [SECTION] Rows and pictures

// Every RGBA value and every YUVA word, in rows whose lengths leave tails
// of every size: the rows give exactly the words of the word calls, on
// either path.
TEST(ZelColour, RowsGiveTheWordsOnEveryValue) {
    constexpr int kChunk = 1 << 16;  // one red (or Y) value, all of the others
    std::vector<uint8_t> rgba(size_t(kChunk) * 4), back(size_t(kChunk) * 4), wantBack(size_t(kChunk) * 4);
    std::vector<uint32_t> words(kChunk), wantWords(kChunk), in(kChunk);
    const bool vector = zelColourUseVectorPaths(1) == 1;
    for (ZelColourConvention c : kAll) {
        SCOPED_TRACE(nameOf(c));
        for (int hi = 0; hi < 256; ++hi) {
            for (int i = 0; i < kChunk; ++i) {
                // The index i supplies green from its high byte and blue from its low byte, while
                // hi holds red for the whole chunk. Alpha is i * 7 cut to a byte, so it differs
                // from blue in most pixels and a swapped channel shows up.
                const uint8_t px[4] = {uint8_t(hi), uint8_t(i >> 8), uint8_t(i), uint8_t(i * 7)};
                std::memcpy(&rgba[size_t(i) * 4], px, 4);
                wantWords[size_t(i)] = zelRgbaToYuvaWord(px[0], px[1], px[2], px[3], c);
                // Here hi is Y and the 16 bits of i land on Cb and Cr. Alpha comes from bits 3 to
                // 10 of i, again so that it does not simply mirror a neighbouring channel.
                in[size_t(i)] = uint32_t(hi) << 24 | uint32_t(i) << 8 | uint32_t((i >> 3) & 255);
                zelYuvaWordToRgba(in[size_t(i)], &wantBack[size_t(i) * 4], c);
            }
            const int n = kChunk - hi % 16;  // tails of 0 to 15 pixels
            for (int path : {0, 1}) {
                if (path && !vector) continue;
                zelColourUseVectorPaths(path);
                // Both outputs are cleared before each path runs. Otherwise the vector pass could
                // succeed on results left by the scalar pass, and the overrun checks below would
                // have no known value to look for.
                std::fill(words.begin(), words.end(), 0u);
                std::fill(back.begin(), back.end(), uint8_t{0});
                zelRgbaRowToYuva(rgba.data(), words.data(), n, c);
                zelYuvaRowToRgba(in.data(), back.data(), n, c);
                const auto bad = std::mismatch(words.begin(), words.begin() + n, wantWords.begin());
                // The message indexes rgba at the first wrong pixel. When the rows agree that
                // index is n, which may be the end of the buffer, but gtest evaluates the streamed
                // part only on failure.
                ASSERT_TRUE(bad.first == words.begin() + n)
                    << (path ? "vector" : "scalar") << " path, RGBA word " << std::hex
                    << *reinterpret_cast<const uint32_t*>(&rgba[size_t(bad.first - words.begin()) * 4]);
                ASSERT_EQ(std::memcmp(back.data(), wantBack.data(), size_t(n) * 4), 0)
                    << (path ? "vector" : "scalar") << " path, Y " << hi;
                if (n < kChunk) {
                    // The pixel after the row must still be zero. With n at least 65521, a stray
                    // RGBA word would come from a pixel with green 255 and so have a non-zero Y,
                    // and a stray RGBA pixel would carry alpha 254 or 255. That is why alpha is
                    // the byte checked on the way back: its colour bytes could be 0 legitimately.
                    ASSERT_EQ(words[size_t(n)], 0u) << "wrote past the row";
                    ASSERT_EQ(back[size_t(n) * 4 + 3], 0) << "wrote past the row";
                }
            }
        }
    }
    zelColourUseVectorPaths(1);
}

// Lets a unique_ptr own a host image, so that an ASSERT that leaves a test early still releases it
// through opFreeImage. unique_ptr does not call the deleter for null.
struct HostImageDeleter {
    void operator()(HostImage* image) const { opFreeImage(image); }
};
using Image = std::unique_ptr<HostImage, HostImageDeleter>;

// The standard fixes the output of mt19937 for a given seed, so a failure repeats with the same
// bytes on every platform.
std::vector<uint8_t> noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = uint8_t(gen());
    return v;
}

// RGBA pictures into both formats: format 1 is the words row by row; format
// 7 has each pixel's Y and, per 2x2 block, the chroma of the mean of its
// RGB. Sizes take every tail of the vector loops and odd last columns and
// rows.
TEST(ZelColour, PicturesFromRgbaRows) {
    const int sizes[][2] = {{1, 1}, {2, 1}, {1, 2}, {3, 3}, {37, 23}, {64, 32}, {131, 7}, {16, 2}};
    onBothPaths([&] {
        for (ZelColourConvention c : {k601, k709Full}) {
            const Exact exact(c);
            for (const auto& s : sizes) {
                // Twelve spare bytes per row separate the stride from the row width. A converter
                // that assumed tightly packed input would go wrong from the second row on.
                const int w = s[0], h = s[1], stride = 4 * w + 12;
                SCOPED_TRACE(nameOf(c) + " " + std::to_string(w) + "x" + std::to_string(h));
                const std::vector<uint8_t> rgba = noise(size_t(stride) * h, unsigned(w * 131 + h));
                auto px = [&](int x, int y) { return &rgba[size_t(y) * stride + size_t(x) * 4]; };

                Image packed(opAllocImage(w, h, ZEL_FORMAT_YUVA, 0));
                ASSERT_EQ(zelRgbaToImage(rgba.data(), stride, packed.get(), c), 0);
                const auto* words = static_cast<const uint32_t*>(packed->plane0);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const uint8_t* p = px(x, y);
                        // Image rows have no padding, so pixel x,y is word y * w + x although the
                        // source rows are padded.
                        ASSERT_EQ(words[size_t(y) * w + x], zelRgbaToYuvaWord(p[0], p[1], p[2], p[3], c))
                            << x << "," << y;
                    }

                Image planar(opAllocImage(w, h, ZEL_FORMAT_YUV420, 0));
                ASSERT_EQ(zelRgbaToImage(rgba.data(), stride, planar.get(), c), 0);
                const auto* yp = static_cast<const uint8_t*>(planar->plane0);
                const auto* up = static_cast<const uint8_t*>(planar->plane1);
                const auto* vp = static_cast<const uint8_t*>(planar->plane2);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const uint8_t* p = px(x, y);
                        ASSERT_EQ(yp[size_t(y) * w + x], zelRgbaToYuvaWord(p[0], p[1], p[2], 255, c) >> 24)
                            << x << "," << y;
                    }
                // Halving rounds down, so an odd last column or row has Y but no chroma sample of
                // its own: 37x23 has 18x11 samples, and 1x1 has none, which skips these loops.
                for (int cy = 0; cy < h / 2; ++cy)
                    for (int cx = 0; cx < w / 2; ++cx) {
                        double mean[3] = {0, 0, 0};
                        // d walks the 2x2 block, with d % 2 as the column and d / 2 as the row.
                        // Dividing by 4 in double precision keeps the fraction of the mean, which
                        // a byte average would lose.
                        for (int d = 0; d < 4; ++d)
                            for (int i = 0; i < 3; ++i)
                                mean[i] += px(2 * cx + d % 2, 2 * cy + d / 2)[i] / 4.0;
                        // The exact chroma of the mean, with Y taken out.
                        const double y0 =
                            exact.kr * mean[0] + (1 - exact.kr - exact.kb) * mean[1] + exact.kb * mean[2];
                        const double cb = 128 + exact.cs * (mean[2] - y0) / 255.0 / (2 * (1 - exact.kb));
                        const double cr = 128 + exact.cs * (mean[0] - y0) / 255.0 / (2 * (1 - exact.kr));
                        // The expected value is not rounded, so perfect rounding alone may be 0.5
                        // away. The remaining 0.02 is all that is left for the converter's own
                        // arithmetic.
                        ASSERT_NEAR(up[size_t(cy) * (w / 2) + cx], cb, 0.52) << cx << "," << cy;
                        ASSERT_NEAR(vp[size_t(cy) * (w / 2) + cx], cr, 0.52) << cx << "," << cy;
                    }
            }
        }
    });
}

// Planes with padded rows, in both layouts, and format 7 images, into
// RGBA: each pixel is the word of its Y and its chroma sample.
TEST(ZelColour, PlanesAndImagesIntoRgba) {
    const int sizes[][2] = {{1, 1}, {2, 2}, {3, 5}, {17, 3}, {40, 6}, {33, 33}};
    onBothPaths([&] {
        for (ZelColourConvention c : {k709, k601Full}) {
            for (int shift : {0, 1}) {
                for (const auto& s : sizes) {
                    // shift 0 is chroma at full size and shift 1 is chroma halved both ways,
                    // rounding down. A 3x5 picture with shift 1 has one chroma column and two
                    // chroma rows.
                    const int w = s[0], h = s[1], cw = w >> shift, ch = h >> shift;
                    const int yStride = w + 5, cStride = cw + 3, stride = 4 * w + 8;
                    SCOPED_TRACE(nameOf(c) + " shift " + std::to_string(shift) + " " + std::to_string(w) +
                                 "x" + std::to_string(h));
                    const std::vector<uint8_t> y = noise(size_t(yStride) * h, 1u + unsigned(w));
                    // At least one row is allocated even when ch is 0, because data() of an empty
                    // vector may be null and the planes are meant to be present here.
                    const std::vector<uint8_t> cb =
                        noise(size_t(cStride) * std::max(ch, 1), 2u + unsigned(h));
                    const std::vector<uint8_t> cr =
                        noise(size_t(cStride) * std::max(ch, 1), 3u + unsigned(w * h));
                    const ZelPlanes planes{y.data(), cb.data(), cr.data(), yStride, cStride, w, h, shift};
                    // The 0xEE fill marks bytes the converter must not touch, namely the eight
                    // after each row's pixels.
                    std::vector<uint8_t> rgba(size_t(stride) * h, 0xEE);
                    ASSERT_EQ(zelPlanesToRgba(&planes, rgba.data(), stride, c), 0);
                    // Rebuilds the word a pixel should decode from. Positions past the last chroma
                    // sample reuse it: in a 3x5 picture with shift 1, column 2 maps to sample 1
                    // and is held at 0, and row 4 maps to 2 and is held at 1. With no chroma at
                    // all the pixel is grey at 128, and ci is not used.
                    auto expected = [&](int x, int r) {
                        const bool grey = cw == 0 || ch == 0;
                        const size_t ci = size_t(std::min(r >> shift, ch - 1)) * size_t(cStride) +
                                          size_t(std::min(x >> shift, cw - 1));
                        return word(y[size_t(r) * yStride + size_t(x)], grey ? 128 : cb[ci],
                                    grey ? 128 : cr[ci]);
                    };
                    for (int r = 0; r < h; ++r) {
                        for (int x = 0; x < w; ++x) {
                            uint8_t want[4];
                            zelYuvaWordToRgba(expected(x, r), want, c);
                            ASSERT_EQ(std::memcmp(&rgba[size_t(r) * stride + size_t(x) * 4], want, 4), 0)
                                << x << "," << r;
                        }
                        ASSERT_EQ(rgba[size_t(r) * stride + size_t(4 * w)], 0xEE)
                            << "row " << r << " overran";
                    }
                    if (shift == 0) continue;
                    // The same pixels through a format 7 image.
                    Image image(opAllocImage(w, h, ZEL_FORMAT_YUV420, 0));
                    // Copied row by row because the source planes are padded and the image's
                    // planes are not.
                    for (int r = 0; r < h; ++r)
                        std::memcpy(static_cast<uint8_t*>(image->plane0) + size_t(r) * w,
                                    &y[size_t(r) * yStride], size_t(w));
                    for (int r = 0; r < ch; ++r) {
                        std::memcpy(static_cast<uint8_t*>(image->plane1) + size_t(r) * cw,
                                    &cb[size_t(r) * cStride], size_t(cw));
                        std::memcpy(static_cast<uint8_t*>(image->plane2) + size_t(r) * cw,
                                    &cr[size_t(r) * cStride], size_t(cw));
                    }
                    std::vector<uint8_t> fromImage(rgba.size(), 0xEE);
                    ASSERT_EQ(zelImageToRgba(image.get(), fromImage.data(), stride, c), 0);
                    // Both buffers began with the same 0xEE fill, so comparing them whole also
                    // checks that the row padding was left alone.
                    EXPECT_EQ(fromImage, rgba);
                }
            }
        }
    });
}

TEST(ZelColour, UnusableArgumentsAreRefused) {
    // An 8 pixel row takes 32 bytes, so 32 is the smallest stride accepted and the calls with 31
    // and 28 must fail.
    Image packed(opAllocImage(8, 4, ZEL_FORMAT_YUVA, 0));
    std::vector<uint8_t> rgba(8 * 4 * 4, 0);
    EXPECT_EQ(zelRgbaToImage(nullptr, 32, packed.get(), k601), -1);
    EXPECT_EQ(zelRgbaToImage(rgba.data(), 32, nullptr, k601), -1);
    EXPECT_EQ(zelRgbaToImage(rgba.data(), 31, packed.get(), k601), -1) << "a stride shorter than a row";
    EXPECT_EQ(zelImageToRgba(packed.get(), rgba.data(), 28, k601), -1);
    // A plain copy of the struct shares its planes with packed, which remains the only owner. The
    // copy lets the format be altered without affecting what is freed, and it must not go to
    // opFreeImage itself.
    HostImage other = *packed;
    other.format = 3;
    EXPECT_EQ(zelRgbaToImage(rgba.data(), 32, &other, k601), -1);
    EXPECT_EQ(zelImageToRgba(&other, rgba.data(), 32, k601), -1);
    other.format = ZEL_FORMAT_YUV420;  // without chroma planes
    EXPECT_EQ(zelImageToRgba(&other, rgba.data(), 32, k601), -1);

    const uint8_t plane[64] = {};
    // One zeroed array serves as all three planes: Y needs 8 * 4 = 32 bytes and each 4x2 chroma
    // plane needs 8. This accepted set comes first to show that the refusals below come from their
    // altered values.
    const ZelPlanes good{plane, plane, plane, 8, 4, 8, 4, 1};
    EXPECT_EQ(zelPlanesToRgba(&good, rgba.data(), 32, k601), 0);
    EXPECT_EQ(zelPlanesToRgba(nullptr, rgba.data(), 32, k601), -1);
    EXPECT_EQ(zelPlanesToRgba(&good, rgba.data(), 31, k601), -1);
    // In order: no Y plane, no Cr plane, a Y stride below the width, a chroma stride below the
    // halved width, a shift of 2, and a width of 0. The shift case has a chroma stride of 8, so
    // its stride cannot be the cause.
    const ZelPlanes refused[] = {
        {nullptr, plane, plane, 8, 4, 8, 4, 1}, {plane, plane, nullptr, 8, 4, 8, 4, 1},
        {plane, plane, plane, 7, 4, 8, 4, 1},   {plane, plane, plane, 8, 3, 8, 4, 1},
        {plane, plane, plane, 8, 8, 8, 4, 2},   {plane, plane, plane, 8, 4, 0, 4, 1}};
    for (const ZelPlanes& p : refused) EXPECT_EQ(zelPlanesToRgba(&p, rgba.data(), 32, k601), -1);
}

// [SECTION] The project's convention

class ProjectColour : public ::testing::Test {
  protected:
    // The project is global state, so each test saves it and puts it back, whatever conventions
    // were set in between.
    void SetUp() override { zelProjectGet(&saved_); }
    void TearDown() override { zelProjectSet(&saved_); }
    void use(ZelColourConvention c) {
        // Starts from the saved project and not the current one, so successive calls change
        // nothing but the two colour fields.
        ZelProject p = saved_;
        p.colourMatrix = c.matrix;
        p.colourRange = c.range;
        zelProjectSet(&p);
    }
    ZelProject saved_{};
};

TEST_F(ProjectColour, ColourCallsFollowTheProject) {
    // Must be read before the first use(), since it checks the project as the fixture found it.
    const ZelColourConvention fresh = zelProjectColour();
    EXPECT_EQ(fresh.matrix, ZEL_MATRIX_BT601) << "a PAL project";
    EXPECT_EQ(fresh.range, ZEL_RANGE_LIMITED);
    for (ZelColourConvention c : kAll) {
        SCOPED_TRACE(nameOf(c));
        use(c);
        const ZelColourConvention got = zelProjectColour();
        EXPECT_EQ(got.matrix, c.matrix);
        EXPECT_EQ(got.range, c.range);
        const uint32_t orange = 0xC8643280;  // RGB (200, 100, 50), alpha 0x80
        EXPECT_EQ(uiRGB2YUV(orange), zelRgbaToYuvaWord(200, 100, 50, 0x80, c));
        uint8_t p[4];
        zelYuvaWordToRgba(uiRGB2YUV(orange), p, c);
        EXPECT_EQ(uiYUV2RGB(uiRGB2YUV(orange)),
                  uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | 0x80u);
        // The shift picks red, green and blue from the top byte down: 200, 100, 50. One code of
        // slack covers the rounding to 8 bits in each direction.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], (orange >> (24 - 8 * i)) & 255, 1) << "channel " << i;
    }
    use({7, 9});  // not a matrix or range: BT.601 limited
    // Opaque red tells the conventions apart: BT.709 limited would give 63, 102, 240 and BT.601
    // full 76, 85, 255, so only the fallback matches.
    EXPECT_EQ(uiRGB2YUV(0xFF0000FF), word(81, 90, 240));
}

// Pool pictures are made in the project's convention: the words differ
// between conventions, the colours they decode to do not.
TEST_F(ProjectColour, PoolPicturesFollowTheProject) {
    ASSERT_EQ(zeltexSetPoolRoot(nullptr), 0);
    ZelTextureReference ref{};
    const char path[] = "/imagepool/grey/sys/gold_smooth.jpg";
    // sizeof path counts the terminating NUL, so the copied path is a complete string.
    std::memcpy(ref.path, path, sizeof path);
    struct Mean {
        double rgb[3] = {0, 0, 0};
        double cr = 0;
    };
    auto load = [&](ZelColourConvention c, int32_t format) {
        // The project is set before the picture is requested, as the picture is made in the
        // convention then in force, and c is used again to decode it.
        use(c);
        Image image(txGetOpImage(&ref, format, 0));
        Mean m;
        // Without a picture the means stay 0, which the check for more than 1.0 below turns into a
        // failure.
        if (!image) return m;
        const size_t n = size_t(image->width) * size_t(image->height);
        std::vector<uint8_t> rgba(n * 4);
        EXPECT_EQ(zelImageToRgba(image.get(), rgba.data(), 4 * image->width, c), 0);
        for (size_t i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) m.rgb[k] += rgba[4 * i + size_t(k)] / double(n);
        // Cr is read from bits 8 to 15 of the packed words. For the planar format it is not
        // gathered and stays 0, which is why the comparison of Cr below is limited to
        // ZEL_FORMAT_YUVA.
        if (format == ZEL_FORMAT_YUVA)
            for (size_t i = 0; i < n; ++i)
                m.cr += ((static_cast<const uint32_t*>(image->plane0)[i] >> 8) & 255) / double(n);
        return m;
    };
    for (int32_t format : {ZEL_FORMAT_YUVA, ZEL_FORMAT_YUV420}) {
        SCOPED_TRACE(format);
        const Mean sd = load(k601, format), hd = load(k709, format), full = load(k709Full, format);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GT(sd.rgb[k], 1.0);
            EXPECT_NEAR(hd.rgb[k], sd.rgb[k], 0.75) << "channel " << k;
            EXPECT_NEAR(full.rgb[k], sd.rgb[k], 0.75) << "channel " << k;
        }
        if (format == ZEL_FORMAT_YUVA) {
            // Matching colours alone do not show directly that the stored words changed, so the
            // mean Cr of the two matrices must also differ by more than 2 codes.
            EXPECT_GT(std::abs(hd.cr - sd.cr), 2.0) << "the same words in both conventions";
        }
    }
}

}  // namespace
