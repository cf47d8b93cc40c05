// compose.cpp: a layered frame's picture (documented in compose.h).
//
// [SECTION] Background picture
// [SECTION] Scalar definitions and the layer
// [SECTION] SSE2 paths
// [SECTION] Frame
#include "pixels/compose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "parallel.h"
#include "pixels/pixelconvert.h"

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#include <immintrin.h>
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

void PreparedLayer::prepare(const PixelRect& r, int32_t sampleCount, const uint16_t* layer) {
    rect = r;
    samples = sampleCount;
    const size_t n = size_t(sampleCount), pixels = r.empty() ? 0 : size_t(r.width) * size_t(r.height);
    kinds.resize(pixels);
    words.resize(pixels);
    blends.clear();
    covered.clear();
    for (size_t i = 0; i < pixels; ++i, layer += 4 * n) {
        size_t shown = 0, opaque = 0;
        for (size_t k = 0; k < n; ++k) {
            shown += layer[4 * k + 3] != 0;
            opaque += layer[4 * k + 3] == 65535;
        }
        kinds[i] = shown == 0 ? kBare : opaque == n ? kOpaque : kBlended;
        if (kinds[i] == kBare) continue;
        // round(Cl / 257) exactly, and the samples' mean rounded half up.
        auto own = [](uint16_t v) { return uint8_t((2 * v + 257) / 514); };
        if (kinds[i] == kOpaque) {
            int sum[3] = {0, 0, 0};
            for (size_t k = 0; k < n; ++k)
                for (int c = 0; c < 3; ++c) sum[c] += own(layer[4 * k + size_t(c)]);
            uint8_t rgba[4] = {0, 0, 0, 255};
            for (int c = 0; c < 3; ++c) rgba[c] = uint8_t((2 * sum[c] + int(n)) / (2 * int(n)));
            convertRgbaToYuvaScalar(rgba, &words[i], 1);
            continue;
        }
        words[i] = uint32_t(blends.size());
        blends.push_back({uint32_t(covered.size()), uint16_t(shown), uint16_t(n - shown)});
        for (size_t k = 0; k < n; ++k) {
            const uint16_t* s = layer + 4 * k;
            if (s[3] != 0) covered.push_back({uint16_t(65535 - s[3]), {own(s[0]), own(s[1]), own(s[2])}});
        }
    }
}

namespace {

// floor(a / b) for b > 0.
inline int floorDiv(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// The read-back conversion of one colour (pixelconvert.h).
inline uint32_t converted(int r, int g, int b) {
    return word(std::clamp((7471 * b + 38469 * g + 19595 * r) >> 16, 16, 235),
                std::clamp(((58064 * b - 38469 * g - 19595 * r) >> 16) + 128, 16, 240),
                std::clamp(((45940 * r - 7471 * b - 38469 * g) >> 16) + 128, 16, 240));
}

}  // namespace

void layerOver(const PreparedLayer& layer, int32_t row, uint32_t* out) {
    const size_t w = size_t(layer.rect.width), n = size_t(layer.samples);
    const uint8_t* kinds = layer.kinds.data() + size_t(row) * w;
    const uint32_t* words = layer.words.data() + size_t(row) * w;
    // The mean rounded half up, (2 sum + n) / 2n: a shift for 1, 2, 4 or 8
    // samples.
    int shift = -1;
    for (int k = 0; k < 4; ++k)
        if (n == size_t(1) << k) shift = k;
    const int half = int(n) / 2;
    auto mean = [&](int sum) {
        return shift >= 0 ? (sum + half) >> shift : (2 * sum + int(n)) / (2 * int(n));
    };
    for (size_t i = 0; i < w; ++i) {
        if (kinds[i] == PreparedLayer::kBare) continue;
        if (kinds[i] == PreparedLayer::kOpaque) {
            out[i] = words[i];
            continue;
        }
        const uint32_t bg = out[i];
        const int yb = int(bg >> 24), ub = int((bg >> 16) & 255), vb = int((bg >> 8) & 255);
        // The plane's colour in its 8-bit target.
        const int plane[3] = {std::clamp(yb + vb - 127, 0, 255),
                              std::clamp(yb + floorDiv(105902 - 598 * vb - 228 * ub, 1174), 0, 255),
                              std::clamp(yb + ub - 127, 0, 255)};
        const PreparedLayer::Blend& b = layer.blends[words[i]];
        // A bare sample is the plane's colour.
        int sum[3] = {b.bare * plane[0], b.bare * plane[1], b.bare * plane[2]};
        const PreparedLayer::Sample* s = layer.covered.data() + b.first;
        for (size_t k = 0; k < b.count; ++k, ++s)
            for (int c = 0; c < 3; ++c) {
                // round(plane x rest / 65535), exactly for a plane of at
                // most 255: y / 65535 rounded down is (y + y / 65536 + 1) / 65536.
                const uint32_t y = uint32_t(plane[c]) * s->rest + 32767u;
                sum[c] += std::min(s->own[c] + int((y + (y >> 16) + 1) >> 16), 255);
            }
        out[i] = converted(mean(sum[0]), mean(sum[1]), mean(sum[2]));
    }
}

// [SECTION] SSE2 paths ---------------------------------------------------------------

namespace {

#if VX_HAVE_SSE2

// Eight chroma samples from c as 16-bit lanes.
inline __m128i eight(const uint8_t* c) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c)), _mm_setzero_si128());
}

// Two rows' horizontal steps, each weighted and rounded: 16 bytes.
inline __m128i between(__m128i a, __m128i b, __m128i weightA, __m128i weightB) {
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    auto half = [&](__m128i x, __m128i y) {
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(x, weightA), _mm_mullo_epi16(y, weightB));
        return _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
    };
    return _mm_packus_epi16(half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                            half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)));
}

#endif

// The horizontal step of a whole chroma row for every output column.
void acrossRow(const uint8_t* c, int cw, uint8_t* out) {
    const int w = 2 * cw;
    int x = 0;
#if VX_HAVE_SSE2
    // Blocks of eight samples whose neighbours lie inside the row; the ends
    // (which wrap) go one by one.
    for (; x < std::min(2, w); ++x) out[x] = uint8_t(across(c, cw, x));
    const __m128i two = _mm_set1_epi16(2);
    for (; (x >> 1) + 9 <= cw; x += 16) {
        const int i0 = x >> 1;
        const __m128i prev = eight(c + i0 - 1), cur = eight(c + i0), next = eight(c + i0 + 1);
        const __m128i cur3 = _mm_add_epi16(_mm_add_epi16(cur, cur), cur);
        const __m128i even = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(prev, cur3), two), 2);
        const __m128i odd = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(cur3, next), two), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                         _mm_packus_epi16(_mm_unpacklo_epi16(even, odd), _mm_unpackhi_epi16(even, odd)));
    }
#endif
    for (; x < w; ++x) out[x] = uint8_t(across(c, cw, x));
}

// The horizontal steps of the chroma rows a block of output rows needs,
// kept per thread: each chroma row serves up to three output rows.
struct AcrossRows {
    static constexpr int kSlots = 3;
    int cached[2][kSlots];
    std::vector<uint8_t> rows;
    int width = 0;

    void reset(int w) {
        width = w;
        rows.resize(size_t(2 * kSlots) * size_t(w));
        for (auto& plane : cached)
            for (int& j : plane) j = -1;
    }
    // Plane 0 (U) or 1 (V), chroma row j; `keep` is a row not to evict.
    const uint8_t* get(const BackgroundPicture& bg, int plane, int j, int keep) {
        uint8_t* base = rows.data() + size_t(plane * kSlots) * size_t(width);
        int free = -1;
        for (int k = 0; k < kSlots; ++k) {
            if (cached[plane][k] == j) return base + size_t(k) * size_t(width);
            if (free < 0 && cached[plane][k] != keep) free = k;
        }
        const int cw = bg.width / 2, ch = bg.height / 2;
        const uint8_t* chroma = bg.pixels.data() + size_t(bg.width) * size_t(bg.height) +
                                size_t(plane) * size_t(cw) * size_t(ch) + size_t(j) * size_t(cw);
        acrossRow(chroma, cw, base + size_t(free) * size_t(width));
        cached[plane][free] = j;
        return base + size_t(free) * size_t(width);
    }
};

void packedRows(const BackgroundPicture& bg, int32_t first, int32_t end, uint32_t* out) {
    const size_t w = size_t(bg.width);
    const auto* words = reinterpret_cast<const uint32_t*>(bg.pixels.data());
    for (int32_t row = first; row < end; ++row, out += w) {
        const uint32_t* in = words + size_t(row) * w;
        size_t x = 0;
#if VX_HAVE_SSE2
        const __m128i alpha = _mm_set1_epi32(0xFF);
        for (; x + 4 <= w; x += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                             _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)), alpha));
#endif
        for (; x < w; ++x) out[x] = in[x] | 0xFFu;
    }
}

}  // namespace

namespace {

#if VX_HAVE_SSE2 && defined(__x86_64__)
#define VX_HAVE_AVX2_ROWS 1
// Two rows' horizontal steps, weighted and rounded, as between() above:
// 32 bytes.
__attribute__((target("avx2"))) inline __m256i between32(__m256i a, __m256i b, __m256i weightA,
                                                         __m256i weightB) {
    const __m256i zero = _mm256_setzero_si256(), two = _mm256_set1_epi16(2);
    const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), weightA),
                                        _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), weightB));
    const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), weightA),
                                        _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), weightB));
    return _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(lo, two), 2),
                               _mm256_srli_epi16(_mm256_add_epi16(hi, two), 2));
}

// One planar row's words from x on in blocks of 32 pixels, as the SSE2 loop
// makes them (the same arithmetic on twice the lanes; unpacking works within
// each 128-bit lane, so the halves are put back in order before the stores).
// Returns the first column it left.
__attribute__((target("avx2"))) int planarRowAvx2(const uint8_t* y, const uint8_t* uA, const uint8_t* uB,
                                                  const uint8_t* vA, const uint8_t* vB, int wa, int wb, int x,
                                                  int w, uint32_t* out) {
    const __m256i weightA = _mm256_set1_epi16(short(wa)), weightB = _mm256_set1_epi16(short(wb));
    const __m256i ones = _mm256_set1_epi8(char(0xFF));
#define VX_LOAD32(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
    for (; x + 32 <= w; x += 32) {
        const __m256i u = between32(VX_LOAD32(uA + x), VX_LOAD32(uB + x), weightA, weightB);
        const __m256i v = between32(VX_LOAD32(vA + x), VX_LOAD32(vB + x), weightA, weightB);
        const __m256i luma = VX_LOAD32(y + x);
        const __m256i alphaV0 = _mm256_unpacklo_epi8(ones, v), uy0 = _mm256_unpacklo_epi8(u, luma);
        const __m256i alphaV1 = _mm256_unpackhi_epi8(ones, v), uy1 = _mm256_unpackhi_epi8(u, luma);
        // Pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
        const __m256i a = _mm256_unpacklo_epi16(alphaV0, uy0), b = _mm256_unpackhi_epi16(alphaV0, uy0);
        const __m256i c = _mm256_unpacklo_epi16(alphaV1, uy1), d = _mm256_unpackhi_epi16(alphaV1, uy1);
        auto* o = reinterpret_cast<__m256i*>(out + x);
        _mm256_storeu_si256(o, _mm256_permute2x128_si256(a, b, 0x20));
        _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(c, d, 0x20));
        _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(a, b, 0x31));
        _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(c, d, 0x31));
    }
#undef VX_LOAD32
    return x;
}
#else
#define VX_HAVE_AVX2_ROWS 0
#endif

}  // namespace

void backgroundRows(const BackgroundPicture& bg, int32_t first, int32_t end, uint32_t* out) {
    if (!bg.planar) return packedRows(bg, first, end, out);
    thread_local AcrossRows rows;
    rows.reset(bg.width);
#if VX_HAVE_AVX2_ROWS
    static const bool avx2 = cpuHasAvx2();
#endif
    const int w = bg.width, ch = bg.height / 2;
    for (int32_t row = first; row < end; ++row, out += w) {
        const int j = row >> 1;
        const int a = (row & 1) ? j : (j + ch - 1) % ch, b = (row & 1) ? (j + 1) % ch : j;
        const int wa = (row & 1) ? 3 : 1, wb = (row & 1) ? 1 : 3;
        const uint8_t* y = bg.pixels.data() + size_t(row) * size_t(w);
        const uint8_t* uA = rows.get(bg, 0, a, b);
        const uint8_t* uB = rows.get(bg, 0, b, a);
        const uint8_t* vA = rows.get(bg, 1, a, b);
        const uint8_t* vB = rows.get(bg, 1, b, a);
        int x = 0;
#if VX_HAVE_AVX2_ROWS
        if (avx2) x = planarRowAvx2(y, uA, uB, vA, vB, wa, wb, x, w, out);
#endif
#if VX_HAVE_SSE2
        const __m128i weightA = _mm_set1_epi16(short(wa)), weightB = _mm_set1_epi16(short(wb));
        const __m128i ones = _mm_set1_epi8(char(0xFF));
        auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        for (; x + 16 <= w; x += 16) {
            const __m128i u = between(load(uA + x), load(uB + x), weightA, weightB);
            const __m128i v = between(load(vA + x), load(vB + x), weightA, weightB);
            const __m128i luma = load(y + x);
            const __m128i alphaV0 = _mm_unpacklo_epi8(ones, v), uy0 = _mm_unpacklo_epi8(u, luma);
            const __m128i alphaV1 = _mm_unpackhi_epi8(ones, v), uy1 = _mm_unpackhi_epi8(u, luma);
            auto* o = reinterpret_cast<__m128i*>(out + x);
            _mm_storeu_si128(o, _mm_unpacklo_epi16(alphaV0, uy0));
            _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(alphaV0, uy0));
            _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(alphaV1, uy1));
            _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(alphaV1, uy1));
        }
#endif
        for (; x < w; ++x)
            out[x] = word(y[x], (wa * uA[x] + wb * uB[x] + 2) >> 2, (wa * vA[x] + wb * vB[x] + 2) >> 2);
    }
}

// [SECTION] Frame ---------------------------------------------------------------------

void composeFrame(const BackgroundPicture& bg, const PreparedLayer& layer, uint32_t* out) {
    const size_t w = size_t(bg.width);
    const PixelRect& rect = layer.rect;
    // Rows are independent; large pictures share them out, each further
    // thread taking at least kPixelsPerThread pixels. Below that (an SD field
    // composes in about a tenth of a millisecond) waking a thread and
    // handing its rows across costs more than it saves.
    constexpr size_t kRowsPerTask = 32, kPixelsPerThread = size_t(512) << 10;
    const size_t tasks = (size_t(bg.height) + kRowsPerTask - 1) / kRowsPerTask;
    const size_t taskPixels = std::max<size_t>(1, kRowsPerTask * w);
    const size_t grain = std::max<size_t>(1, (kPixelsPerThread + taskPixels - 1) / taskPixels);
    parallelFor(tasks, grain, [&](size_t t) {
        const auto first = int32_t(t * kRowsPerTask);
        const auto end = int32_t(std::min(size_t(bg.height), (t + 1) * kRowsPerTask));
        backgroundRows(bg, first, end, out + size_t(first) * w);
        if (rect.empty()) return;
        for (int32_t row = std::max(first, rect.y); row < std::min(end, rect.y + rect.height); ++row)
            layerOver(layer, row - rect.y, out + size_t(row) * w + size_t(rect.x));
    });
}

}  // namespace vx
