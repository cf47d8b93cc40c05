// compose.cpp: a layered frame's picture (documented in compose.h).
//
// [SECTION] Background picture
// [SECTION] Scalar definitions and the layer
// [SECTION] SSE2 paths
// [SECTION] Frame
#include "compose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "parallel.h"
#include "pixelconvert.h"

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#include <emmintrin.h>
#define VX_HAVE_SSE2 1
#else
#define VX_HAVE_SSE2 0
#endif

namespace vx {

// [SECTION] Background picture ---------------------------------------------------

void BackgroundPicture::capture(const HostImage& image, bool isPlanar) {
    planar = isPlanar;
    width = image.width;
    height = image.height;
    const size_t w = size_t(width), h = size_t(height);
    if (planar) {
        const size_t luma = w * h, chroma = (w / 2) * (h / 2);
        pixels.resize(luma + 2 * chroma);
        std::memcpy(pixels.data(), image.plane0, luma);
        std::memcpy(pixels.data() + luma, image.plane1, chroma);
        std::memcpy(pixels.data() + luma + chroma, image.plane2, chroma);
    } else {
        pixels.resize(w * h * 4);
        std::memcpy(pixels.data(), image.plane0, pixels.size());
    }
}

namespace {

// The planes of one output row of a planar picture: its luma row, the two
// chroma rows it lies between and their weights (quarters).
struct ChromaRows {
    const uint8_t* y;
    const uint8_t *uA, *uB, *vA, *vB;
    int weightA, weightB;
    int width;  // of a chroma row
};

ChromaRows chromaRows(const BackgroundPicture& bg, int32_t row) {
    const int w = bg.width, h = bg.height, cw = w / 2, ch = h / 2;
    const uint8_t* u = bg.pixels.data() + size_t(w) * size_t(h);
    const uint8_t* v = u + size_t(cw) * size_t(ch);
    const int j = row >> 1;
    // The row's centre lies a quarter of a chroma row below row j's centre
    // (odd rows) or above it (even rows); rows wrap as the texture repeats.
    const int a = (row & 1) ? j : (j + ch - 1) % ch;
    const int b = (row & 1) ? (j + 1) % ch : j;
    return {bg.pixels.data() + size_t(row) * size_t(w),
            u + size_t(a) * size_t(cw),
            u + size_t(b) * size_t(cw),
            v + size_t(a) * size_t(cw),
            v + size_t(b) * size_t(cw),
            (row & 1) ? 3 : 1,
            (row & 1) ? 1 : 3,
            cw};
}

inline uint32_t word(int y, int u, int v) {
    return uint32_t(y) << 24 | uint32_t(u) << 16 | uint32_t(v) << 8 | 0xFFu;
}

// The horizontal step at output column x of one chroma row.
inline int across(const uint8_t* c, int cw, int x) {
    const int i = x >> 1;
    if (x & 1) return (3 * c[i] + c[i + 1 == cw ? 0 : i + 1] + 2) >> 2;
    return (c[i == 0 ? cw - 1 : i - 1] + 3 * c[i] + 2) >> 2;
}

inline uint32_t planarPixel(const ChromaRows& r, int x) {
    const int u = (r.weightA * across(r.uA, r.width, x) + r.weightB * across(r.uB, r.width, x) + 2) >> 2;
    const int v = (r.weightA * across(r.vA, r.width, x) + r.weightB * across(r.vB, r.width, x) + 2) >> 2;
    return word(r.y[x], u, v);
}

}  // namespace

// [SECTION] Scalar definitions and the layer -----------------------------------------------------

void backgroundRowScalar(const BackgroundPicture& bg, int32_t row, uint32_t* out) {
    if (!bg.planar) {
        const auto* words =
            reinterpret_cast<const uint32_t*>(bg.pixels.data()) + size_t(row) * size_t(bg.width);
        for (int x = 0; x < bg.width; ++x) out[x] = words[x] | 0xFFu;
        return;
    }
    const ChromaRows r = chromaRows(bg, row);
    for (int x = 0; x < bg.width; ++x) out[x] = planarPixel(r, x);
}

void layerOver(const uint16_t* layer, int32_t samples, uint32_t* out, size_t count) {
    const size_t n = size_t(samples);
    for (size_t i = 0; i < count; ++i, layer += 4 * n) {
        bool covered = false;
        for (size_t k = 0; k < n; ++k) covered |= layer[4 * k + 3] != 0;
        if (!covered) continue;
        const uint32_t bg = out[i];
        const int yb = int(bg >> 24), ub = int((bg >> 16) & 255), vb = int((bg >> 8) & 255);
        // The plane's colour in its 8-bit target.
        const float gf =
            (float(yb) - 0.299f * (float(yb + vb) - 127.5f) - 0.114f * (float(yb + ub) - 127.5f)) / 0.587f;
        const int plane[3] = {std::clamp(yb + vb - 127, 0, 255),
                              int(std::clamp(std::floor(gf + 0.5f), 0.0f, 255.0f)),
                              std::clamp(yb + ub - 127, 0, 255)};
        int sum[3] = {0, 0, 0};
        for (size_t k = 0; k < n; ++k) {
            const uint16_t* s = layer + 4 * k;
            const int rest = 65535 - s[3];
            for (int c = 0; c < 3; ++c) {
                if (rest == 65535) {
                    sum[c] += plane[c];
                    continue;
                }
                // round(Cl / 257) + round(plane x rest / 65535), exactly
                const int own = (2 * s[c] + 257) / 514, under = (2 * plane[c] * rest + 65535) / 131070;
                sum[c] += std::min(own + under, 255);
            }
        }
        uint8_t rgba[4];
        for (int c = 0; c < 3; ++c) rgba[c] = uint8_t((2 * sum[c] + samples) / (2 * samples));
        rgba[3] = 255;
        convertRgbaToYuvaScalar(rgba, out + i, 1);
    }
}

// [SECTION] SSE2 paths ---------------------------------------------------------------

#if VX_HAVE_SSE2

namespace {

// Eight chroma samples from c as 16-bit lanes.
inline __m128i eight(const uint8_t* c) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c)), _mm_setzero_si128());
}

// The horizontal steps of outputs 2i (even) and 2i + 1 (odd) for the eight
// chroma samples from c (which reads c[-1] to c[8]).
inline void acrossEight(const uint8_t* c, __m128i& even, __m128i& odd) {
    const __m128i prev = eight(c - 1), cur = eight(c), next = eight(c + 1);
    const __m128i two = _mm_set1_epi16(2), cur3 = _mm_add_epi16(_mm_add_epi16(cur, cur), cur);
    even = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(prev, cur3), two), 2);
    odd = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(cur3, next), two), 2);
}

inline __m128i between(__m128i a, __m128i b, __m128i weightA, __m128i weightB) {
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, weightA), _mm_mullo_epi16(b, weightB));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2);
}

// Sixteen chroma values of outputs x0..x0 + 15 (x0 = 2 i0) as bytes.
inline __m128i chromaSixteen(const uint8_t* a, const uint8_t* b, int i0, __m128i wa, __m128i wb) {
    __m128i evenA, oddA, evenB, oddB;
    acrossEight(a + i0, evenA, oddA);
    acrossEight(b + i0, evenB, oddB);
    const __m128i even = between(evenA, evenB, wa, wb), odd = between(oddA, oddB, wa, wb);
    return _mm_packus_epi16(_mm_unpacklo_epi16(even, odd), _mm_unpackhi_epi16(even, odd));
}

}  // namespace

void backgroundRowSse2(const BackgroundPicture& bg, int32_t row, uint32_t* out) {
    if (!bg.planar) {
        const auto* words =
            reinterpret_cast<const uint32_t*>(bg.pixels.data()) + size_t(row) * size_t(bg.width);
        const __m128i alpha = _mm_set1_epi32(0xFF);
        int x = 0;
        for (; x + 4 <= bg.width; x += 4)
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(out + x),
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + x)), alpha));
        for (; x < bg.width; ++x) out[x] = words[x] | 0xFFu;
        return;
    }
    const ChromaRows r = chromaRows(bg, row);
    const __m128i wa = _mm_set1_epi16(short(r.weightA)), wb = _mm_set1_epi16(short(r.weightB));
    const __m128i ones = _mm_set1_epi8(char(0xFF));
    // Blocks of 16 outputs whose chroma neighbours lie inside the row; the
    // first block and the rest (wrapping at the ends) go one by one.
    int x = 0;
    for (; x < std::min(16, bg.width); ++x) out[x] = planarPixel(r, x);
    for (; x + 16 <= bg.width && (x >> 1) + 9 <= r.width; x += 16) {
        const int i0 = x >> 1;
        const __m128i u = chromaSixteen(r.uA, r.uB, i0, wa, wb);
        const __m128i v = chromaSixteen(r.vA, r.vB, i0, wa, wb);
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.y + x));
        const __m128i alphaV0 = _mm_unpacklo_epi8(ones, v), uy0 = _mm_unpacklo_epi8(u, y);
        const __m128i alphaV1 = _mm_unpackhi_epi8(ones, v), uy1 = _mm_unpackhi_epi8(u, y);
        auto* o = reinterpret_cast<__m128i*>(out + x);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(alphaV0, uy0));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(alphaV0, uy0));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(alphaV1, uy1));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(alphaV1, uy1));
    }
    for (; x < bg.width; ++x) out[x] = planarPixel(r, x);
}

#else

void backgroundRowSse2(const BackgroundPicture& bg, int32_t row, uint32_t* out) {
    backgroundRowScalar(bg, row, out);
}

#endif

// [SECTION] Frame ---------------------------------------------------------------------

void composeFrame(const BackgroundPicture& bg, const PixelRect& rect, int32_t samples, const uint16_t* layer,
                  uint32_t* out) {
    const size_t w = size_t(bg.width);
    // Rows are independent; large pictures share them out.
    constexpr size_t kRowsPerTask = 32;
    const size_t tasks = (size_t(bg.height) + kRowsPerTask - 1) / kRowsPerTask;
    parallelFor(tasks, 4, [&](size_t t) {
        const int32_t end = int32_t(std::min(size_t(bg.height), (t + 1) * kRowsPerTask));
        for (int32_t row = int32_t(t * kRowsPerTask); row < end; ++row) {
            uint32_t* o = out + size_t(row) * w;
            backgroundRowSse2(bg, row, o);
            if (row >= rect.y && row < rect.y + rect.height)
                layerOver(layer + size_t(row - rect.y) * size_t(rect.width) * size_t(samples) * 4, samples,
                          o + rect.x, size_t(rect.width));
        }
    });
}

}  // namespace vx
