// mipchain.cpp: CPU mipmap chains (documented in mipchain.h).
//
// [SECTION] Level layout
// [SECTION] Even by even: 2x2 boxes, SSE2
// [SECTION] Any other size: separable weighted taps
#include "scene/mipchain.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {

// ---------------------------------------------------------------------------
// [SECTION] Level layout
// ---------------------------------------------------------------------------

int MipChain::levelCount(int width, int height) {
    if (width < 1 || height < 1) return 0;
    return std::bit_width(static_cast<unsigned>(std::max(width, height)));
}

const uint8_t* MipChain::level(int k) const {
    return k == 0 ? level0_ : storage_.data() + info_[size_t(k)].offset;
}

size_t MipChain::levelBytes(int k) const {
    return size_t(info_[size_t(k)].width) * size_t(info_[size_t(k)].height) * size_t(channels_);
}

bool MipChain::build(const uint8_t* level0, int width, int height, int channels) {
    levelCount_ = 0;
    level0_ = nullptr;
    if (!level0 || width < 1 || height < 1 || width > kMaxSize || height > kMaxSize || channels < 1 ||
        channels > 4)
        return false;

    const int count = levelCount(width, height);
    size_t total = 0;
    int w = width, h = height;
    info_[0] = {w, h, 0};
    for (int k = 1; k < count; ++k) {
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
        info_[size_t(k)] = {w, h, total};
        total += size_t(w) * size_t(h) * size_t(channels);
    }
    if (storage_.size() < total) storage_.resize(total);

    level0_ = level0;
    channels_ = channels;
    levelCount_ = count;
    for (int k = 1; k < count; ++k) {
        const LevelInfo& s = info_[size_t(k - 1)];
        const LevelInfo& d = info_[size_t(k)];
        halve(level(k - 1), s.width, s.height, storage_.data() + d.offset, d.width, d.height);
    }
    return true;
}

void MipChain::halve(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh) {
    if (sw % 2 != 0 || sh % 2 != 0) {
        halveWeighted(src, sw, sh, dst, dw, dh);
        return;
    }
    // Even by even: each output texel is the rounded mean of a 2x2 block.
    const size_t c = size_t(channels_);
    const size_t srcStride = size_t(sw) * c, dstStride = size_t(dw) * c;
    for (int j = 0; j < dh; ++j) {
        const uint8_t* a = src + size_t(2 * j) * srcStride;
        const uint8_t* b = a + srcStride;
        uint8_t* out = dst + size_t(j) * dstStride;
        size_t x = 0;  // output byte index
#if defined(__SSE2__)
        // ---------------------------------------------------------------
        // [SECTION] Even by even: 2x2 boxes, SSE2
        // ---------------------------------------------------------------
        // Sums in 16-bit words are exact (at most 4 x 255), so the rounded
        // mean is (sum + 2) >> 2 with no averaging shortcut.
        const __m128i two = _mm_set1_epi16(2);
        if (c == 1) {
            // 32 source bytes per row give 16 output bytes; the word sums of
            // horizontal pairs are (x & 0xFF) + (x >> 8).
            const __m128i lowBytes = _mm_set1_epi16(0x00FF);
            auto pairSums = [&](__m128i v) {
                return _mm_add_epi16(_mm_and_si128(v, lowBytes), _mm_srli_epi16(v, 8));
            };
            for (; x + 16 <= dstStride; x += 16) {
                const auto* pa = reinterpret_cast<const __m128i*>(a + 2 * x);
                const auto* pb = reinterpret_cast<const __m128i*>(b + 2 * x);
                const __m128i s0 =
                    _mm_add_epi16(pairSums(_mm_loadu_si128(pa)), pairSums(_mm_loadu_si128(pb)));
                const __m128i s1 =
                    _mm_add_epi16(pairSums(_mm_loadu_si128(pa + 1)), pairSums(_mm_loadu_si128(pb + 1)));
                const __m128i m0 = _mm_srli_epi16(_mm_add_epi16(s0, two), 2);
                const __m128i m1 = _mm_srli_epi16(_mm_add_epi16(s1, two), 2);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(m0, m1));
            }
        } else if (c == 4) {
            // 8 source pixels per row give 4 output pixels. Rows are added as
            // words first; then pixel 2i and 2i + 1 of each pair sit in the
            // low and high halves of one register, and 64-bit unpacks line the
            // halves up for the horizontal add.
            const __m128i zero = _mm_setzero_si128();
            for (; x + 16 <= dstStride; x += 16) {
                const auto* pa = reinterpret_cast<const __m128i*>(a + 2 * x);
                const auto* pb = reinterpret_cast<const __m128i*>(b + 2 * x);
                const __m128i a0 = _mm_loadu_si128(pa), a1 = _mm_loadu_si128(pa + 1);
                const __m128i b0 = _mm_loadu_si128(pb), b1 = _mm_loadu_si128(pb + 1);
                const __m128i v0 = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(b0, zero));
                const __m128i v1 = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(b0, zero));
                const __m128i v2 = _mm_add_epi16(_mm_unpacklo_epi8(a1, zero), _mm_unpacklo_epi8(b1, zero));
                const __m128i v3 = _mm_add_epi16(_mm_unpackhi_epi8(a1, zero), _mm_unpackhi_epi8(b1, zero));
                const __m128i s01 = _mm_add_epi16(_mm_unpacklo_epi64(v0, v1), _mm_unpackhi_epi64(v0, v1));
                const __m128i s23 = _mm_add_epi16(_mm_unpacklo_epi64(v2, v3), _mm_unpackhi_epi64(v2, v3));
                const __m128i m01 = _mm_srli_epi16(_mm_add_epi16(s01, two), 2);
                const __m128i m23 = _mm_srli_epi16(_mm_add_epi16(s23, two), 2);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(m01, m23));
            }
        }
#endif
        // The rest of the row, and every row of other channel counts.
        for (; x < dstStride; ++x) {
            const size_t ch = x % c, sx = (x - ch) * 2 + ch;
            out[x] = static_cast<uint8_t>((a[sx] + a[sx + c] + b[sx] + b[sx + c] + 2) >> 2);
        }
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Any other size: separable weighted taps
// ---------------------------------------------------------------------------
//
// Output texel i of an axis always reads source texels 2i, 2i + 1 and 2i + 2
// with weights in 1/4096 steps (see axisWeights); unused taps weigh 0. A row
// is made in two passes:
//   vertical    columns_[x] = (w0 r0[x] + w1 r1[x] + w2 r2[x] + 16) >> 5, the
//               filtered value times 128 (at most 32640, a signed 16-bit word);
//   horizontal  out = (w0 c[2i] + w1 c[2i + 1] + w2 c[2i + 2] + 2^18) >> 19.
// For weights 2048 / 2048 (an even axis) and 4096 (an axis of one texel) both
// steps are exact, so such axes give the exact rounded mean; only an odd axis
// rounds its weights and its columns. Columns past the end of a row are
// padding that only weight-0 taps read.
//
// The vector paths use pmaddwd: the words c[2i], c[2i + 1] of one output are
// adjacent (one channel) or interleave with one unpack (four channels), and
// meet the weight pair w0 | w1 << 16; c[2i + 2] meets w2 | 0 << 16.

namespace {

constexpr size_t kColumnPad = 16;  // words; at least one pixel plus one load's overrun

struct Weights {
    uint32_t w0, w1, w2;
};

Weights axisWeights(int s, int d, int i) {
    if (s == 1) return {4096, 0, 0};
    if (s % 2 == 0) return {2048, 2048, 0};
    // s = 2d + 1: round the outer weights, the middle one takes the rest, so
    // mirrored outputs get mirrored weights and every set sums to 4096.
    const auto outer = [s](int parts) { return uint32_t((parts * 8192 + s) / (2 * s)); };
    const uint32_t w0 = outer(d - i), w2 = outer(i + 1);
    return {w0, 4096 - w0 - w2, w2};
}

void verticalPass(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, Weights w, int16_t* col,
                  size_t n) {
    size_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    if (w.w0 == 2048 && w.w1 == 2048) {
        // Even axis: (2048 a + 2048 b + 16) >> 5 = (a + b) << 6.
        for (; x + 16 <= n; x += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x));
            const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
            const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(col + x), _mm_slli_epi16(lo, 6));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(col + x + 8), _mm_slli_epi16(hi, 6));
        }
    } else {
        const __m128i pair = _mm_set1_epi32(int(w.w0 | w.w1 << 16)), third = _mm_set1_epi32(int(w.w2));
        const __m128i round = _mm_set1_epi32(16);
        // Eight bytes of each row as words: (r0, r1) pairs and (r2, 0) pairs.
        auto eight = [&](__m128i a, __m128i b, __m128i c) {
            const __m128i s0 = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), pair),
                                             _mm_madd_epi16(_mm_unpacklo_epi16(c, zero), third));
            const __m128i s1 = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), pair),
                                             _mm_madd_epi16(_mm_unpackhi_epi16(c, zero), third));
            return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(s0, round), 5),
                                   _mm_srai_epi32(_mm_add_epi32(s1, round), 5));
        };
        for (; x + 16 <= n; x += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + x));
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(col + x),
                eight(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero)));
            _mm_storeu_si128(
                reinterpret_cast<__m128i*>(col + x + 8),
                eight(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero)));
        }
    }
#endif
    for (; x < n; ++x) col[x] = int16_t((w.w0 * r0[x] + w.w1 * r1[x] + w.w2 * r2[x] + 16) >> 5);
}

void horizontalPass(const int16_t* col, const uint32_t* pairs, const uint32_t* thirds, uint8_t* out, int dw,
                    size_t c) {
    size_t i = 0;
    const size_t n = size_t(dw);
#if defined(__SSE2__)
    const __m128i round = _mm_set1_epi32(1 << 18), zero = _mm_setzero_si128();
    auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    if (c == 1) {
        // Four outputs per register: words 2i .. 2i + 7 are their (w0, w1)
        // pairs, words 2i + 2 .. 2i + 9 hold their third taps at even places.
        auto four = [&](size_t k) {
            const __m128i s = _mm_add_epi32(_mm_madd_epi16(load(col + 2 * k), load(pairs + k)),
                                            _mm_madd_epi16(load(col + 2 * k + 2), load(thirds + k)));
            return _mm_srai_epi32(_mm_add_epi32(s, round), 19);
        };
        for (; i + 8 <= n; i += 8) {
            const __m128i words = _mm_packs_epi32(four(i), four(i + 4));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, zero));
        }
    } else if (c == 4) {
        // One output pixel per register: pixels 2i and 2i + 1 interleaved by
        // channel meet the weight pair, pixel 2i + 2 widened meets w2.
        auto one = [&](size_t k) {
            const __m128i x = load(col + 8 * k);
            const __m128i third =
                _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(col + 8 * k + 8)), zero);
            const __m128i s = _mm_add_epi32(
                _mm_madd_epi16(_mm_unpacklo_epi16(x, _mm_srli_si128(x, 8)), _mm_set1_epi32(int(pairs[k]))),
                _mm_madd_epi16(third, _mm_set1_epi32(int(thirds[k]))));
            return _mm_srai_epi32(_mm_add_epi32(s, round), 19);
        };
        for (; i + 2 <= n; i += 2) {
            const __m128i words = _mm_packs_epi32(one(i), one(i + 1));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packus_epi16(words, zero));
        }
    }
#endif
    for (; i < n; ++i) {
        const uint32_t w0 = pairs[i] & 0xFFFF, w1 = pairs[i] >> 16, w2 = thirds[i];
        const int16_t* p = col + 2 * i * c;
        for (size_t ch = 0; ch < c; ++ch) {
            const int32_t v = int32_t(w0) * p[ch] + int32_t(w1) * p[c + ch] + int32_t(w2) * p[2 * c + ch];
            out[i * c + ch] = static_cast<uint8_t>((v + (1 << 18)) >> 19);
        }
    }
}

}  // namespace

void MipChain::halveWeighted(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh) {
    const size_t c = size_t(channels_);
    const size_t srcStride = size_t(sw) * c;
    if (columns_.size() < srcStride + kColumnPad) columns_.resize(srcStride + kColumnPad);
    std::fill(columns_.begin() + ptrdiff_t(srcStride), columns_.begin() + ptrdiff_t(srcStride + kColumnPad),
              0);
    pairWeights_.resize(size_t(dw));
    thirdWeights_.resize(size_t(dw));
    for (int i = 0; i < dw; ++i) {
        const Weights w = axisWeights(sw, dw, i);
        pairWeights_[size_t(i)] = w.w0 | w.w1 << 16;
        thirdWeights_[size_t(i)] = w.w2;
    }

    for (int j = 0; j < dh; ++j) {
        // Rows past the end only ever carry weight 0; point them at a real row.
        const auto row = [&](int y) { return src + size_t(std::min(y, sh - 1)) * srcStride; };
        verticalPass(row(2 * j), row(2 * j + 1), row(2 * j + 2), axisWeights(sh, dh, j), columns_.data(),
                     srcStride);
        horizontalPass(columns_.data(), pairWeights_.data(), thirdWeights_.data(),
                       dst + size_t(j) * size_t(dw) * c, dw, c);
    }
}

}  // namespace vx
