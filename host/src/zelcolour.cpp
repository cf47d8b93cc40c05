// zelcolour.cpp: RGB <-> Y'CbCr in the video's convention (documented in
// zel/zelcolour.h).
//
// [SECTION] Fixed-point coefficients
// [SECTION] Scalar definition
// [SECTION] AVX2 paths
// [SECTION] Dispatch
// [SECTION] Exports
#include "zel/zelcolour.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>

#include "zel/zelproject.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZEL_HAVE_X86 1
#else
#define ZEL_HAVE_X86 0
#endif

namespace {

//-----------------------------------------------------------------------------
// [SECTION] Fixed-point coefficients
//-----------------------------------------------------------------------------
//
// RGB to Y'CbCr, per 8-bit channel (Kg = 1 - Kr - Kb; s = 219/255 and
// t = 224/255 for limited range, 1 for full):
//   Y  = yOffset + s (Kr R + Kg G + Kb B)
//   Cb = 128 + t (B - Y0) / (2 (1 - Kb)),  Cr = 128 + t (R - Y0) / (2 (1 - Kr))
// with Y0 = Kr R + Kg G + Kb B. The factors are rounded to 1/32768, those of
// G last so that each row sums to the rounded total: greys then give Cb =
// Cr = 128 exactly. Every factor lies within -32768..32767, so pairs of them
// meet pairs of 8-bit channels in one pmaddwd.
//
// Y'CbCr to RGB, with y = Y - yOffset, cb = Cb - 128, cr = Cr - 128:
//   R = a y + rv cr,  G = a y + gu cb + gv cr,  B = a y + bu cb
// in 1/8192 (bu reaches 2.11 for BT.709 limited range).

constexpr int kForwardShift = 15;
constexpr int kInverseShift = 13;

struct Coefficients {
    // forward
    int32_t yr, yg, yb, ur, ug, ub, vr, vg, vb;
    int32_t yBias;  // yOffset and the rounding half, in 1/32768
    // inverse
    int32_t a, rv, gu, gv, bu;
    int32_t yOffset;
};

constexpr int32_t kChromaBias = (128 << kForwardShift) + (1 << (kForwardShift - 1));
constexpr int32_t kInverseRound = 1 << (kInverseShift - 1);

int32_t fixedPoint(double v, int shift) {
    return static_cast<int32_t>(std::lround(std::ldexp(v, shift)));
}

Coefficients makeCoefficients(bool bt709, bool full) {
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
    const double s = full ? 1.0 : 219.0 / 255.0, t = full ? 1.0 : 224.0 / 255.0;
    Coefficients k{};
    k.yr = fixedPoint(s * kr, kForwardShift);
    k.yb = fixedPoint(s * kb, kForwardShift);
    k.yg = fixedPoint(s, kForwardShift) - k.yr - k.yb;
    k.ur = fixedPoint(-t * kr / (2.0 * (1.0 - kb)), kForwardShift);
    k.ub = fixedPoint(t * 0.5, kForwardShift);
    k.ug = -k.ur - k.ub;
    k.vr = fixedPoint(t * 0.5, kForwardShift);
    k.vb = fixedPoint(-t * kb / (2.0 * (1.0 - kr)), kForwardShift);
    k.vg = -k.vr - k.vb;
    k.yOffset = full ? 0 : 16;
    k.yBias = (k.yOffset << kForwardShift) + (1 << (kForwardShift - 1));
    k.a = fixedPoint(1.0 / s, kInverseShift);
    k.rv = fixedPoint(2.0 * (1.0 - kr) / t, kInverseShift);
    k.bu = fixedPoint(2.0 * (1.0 - kb) / t, kInverseShift);
    k.gu = fixedPoint(-2.0 * kb * (1.0 - kb) / (kg * t), kInverseShift);
    k.gv = fixedPoint(-2.0 * kr * (1.0 - kr) / (kg * t), kInverseShift);
    return k;
}

const Coefficients& coefficients(ZelColourConvention c) {
    static const std::array<Coefficients, 4> table = {
        makeCoefficients(false, false), makeCoefficients(false, true), makeCoefficients(true, false),
        makeCoefficients(true, true)};
    const int index = (c.matrix == ZEL_MATRIX_BT709 ? 2 : 0) + (c.range == ZEL_RANGE_FULL ? 1 : 0);
    return table[size_t(index)];
}

//-----------------------------------------------------------------------------
// [SECTION] Scalar definition
//-----------------------------------------------------------------------------
//
// These define every result; the vector paths compute the same integers.

inline int32_t clampByte(int32_t v) {
    return std::clamp(v, 0, 255);
}

// The unrounded Cb and Cr sums of one pixel, without their bias.
inline int32_t cbSum(const Coefficients& k, int r, int g, int b) {
    return k.ur * r + k.ug * g + k.ub * b;
}
inline int32_t crSum(const Coefficients& k, int r, int g, int b) {
    return k.vr * r + k.vg * g + k.vb * b;
}
inline int32_t lumaOf(const Coefficients& k, int r, int g, int b) {
    return clampByte((k.yr * r + k.yg * g + k.yb * b + k.yBias) >> kForwardShift);
}

inline uint32_t wordOf(const Coefficients& k, const uint8_t* p) {
    const int r = p[0], g = p[1], b = p[2];
    const int32_t y = lumaOf(k, r, g, b);
    const int32_t cb = clampByte((cbSum(k, r, g, b) + kChromaBias) >> kForwardShift);
    const int32_t cr = clampByte((crSum(k, r, g, b) + kChromaBias) >> kForwardShift);
    return uint32_t(y) << 24 | uint32_t(cb) << 16 | uint32_t(cr) << 8 | p[3];
}

inline void rgbOf(const Coefficients& k, int yc, int cbc, int crc, uint8_t* out) {
    const int32_t y = k.a * (yc - k.yOffset) + kInverseRound, cb = cbc - 128, cr = crc - 128;
    out[0] = uint8_t(clampByte((y + k.rv * cr) >> kInverseShift));
    out[1] = uint8_t(clampByte((y + k.gu * cb + k.gv * cr) >> kInverseShift));
    out[2] = uint8_t(clampByte((y + k.bu * cb) >> kInverseShift));
}

void rgbaToWordsScalar(const Coefficients& k, const uint8_t* rgba, uint32_t* yuva, ptrdiff_t n) {
    for (ptrdiff_t i = 0; i < n; ++i) yuva[i] = wordOf(k, rgba + 4 * i);
}

void wordsToRgbaScalar(const Coefficients& k, const uint32_t* yuva, uint8_t* rgba, ptrdiff_t n) {
    for (ptrdiff_t i = 0; i < n; ++i, rgba += 4) {
        const uint32_t w = yuva[i];
        rgbOf(k, int(w >> 24), int((w >> 16) & 255), int((w >> 8) & 255), rgba);
        rgba[3] = uint8_t(w & 255);
    }
}

// Y of pixels [x0, x1) of one RGBA row.
void lumaRowScalar(const Coefficients& k, const uint8_t* rgba, uint8_t* y, ptrdiff_t x0, ptrdiff_t x1) {
    for (ptrdiff_t x = x0; x < x1; ++x) {
        const uint8_t* p = rgba + 4 * x;
        y[x] = uint8_t(lumaOf(k, p[0], p[1], p[2]));
    }
}

// Chroma samples [c0, c1) of two RGBA rows (each from its 2x2 block).
void chromaRowScalar(const Coefficients& k, const uint8_t* row0, const uint8_t* row1, uint8_t* cb,
                     uint8_t* cr, ptrdiff_t c0, ptrdiff_t c1) {
    constexpr int32_t bias = (128 << (kForwardShift + 2)) + (1 << (kForwardShift + 1));
    for (ptrdiff_t c = c0; c < c1; ++c) {
        int32_t sb = 0, sr = 0;
        for (const uint8_t* p : {row0 + 8 * c, row0 + 8 * c + 4, row1 + 8 * c, row1 + 8 * c + 4}) {
            sb += cbSum(k, p[0], p[1], p[2]);
            sr += crSum(k, p[0], p[1], p[2]);
        }
        cb[c] = uint8_t(clampByte((sb + bias) >> (kForwardShift + 2)));
        cr[c] = uint8_t(clampByte((sr + bias) >> (kForwardShift + 2)));
    }
}

// Pixels [x0, x1) of one row of planes; the chroma rows already picked.
// shift 1 shares each chroma sample by two pixels (the last one of a row
// of cw samples also serves an odd last pixel); cw 0 means no chroma.
void planesRowScalar(const Coefficients& k, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int shift,
                     ptrdiff_t cw, uint8_t* rgba, ptrdiff_t x0, ptrdiff_t x1) {
    for (ptrdiff_t x = x0; x < x1; ++x) {
        const ptrdiff_t cx = std::min(x >> shift, cw - 1);
        const int b = cw > 0 ? cb[cx] : 128, r = cw > 0 ? cr[cx] : 128;
        rgbOf(k, y[x], b, r, rgba + 4 * x);
        rgba[4 * x + 3] = 255;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] AVX2 paths
//-----------------------------------------------------------------------------
//
// Eight pixels per 256-bit register, one per 32-bit lane. RGBA bytes as a
// lane are R | G << 8 | B << 16 | A << 24, so masking gives the 16-bit words
// (R, B) and, after a shift, (G, A); pmaddwd with (yr, yb) and (yg, 0) then
// gives the exact 32-bit sums of the scalar formula. The way back makes the
// words (y, cr) and (y, cb) with one byte shuffle each.

#if ZEL_HAVE_X86

#define ZEL_AVX2 __attribute__((target("avx2")))

bool cpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

ZEL_AVX2 inline __m256i pairOf(int32_t low, int32_t high) {
    return _mm256_set1_epi32(int32_t(uint32_t(low & 0xFFFF) | uint32_t(high) << 16));
}

struct ForwardVec {
    __m256i yRB, yG, uRB, uG, vRB, vG, yBias;
};

ZEL_AVX2 inline ForwardVec forwardVec(const Coefficients& k) {
    return {pairOf(k.yr, k.yb), pairOf(k.yg, 0), pairOf(k.ur, k.ub),        pairOf(k.ug, 0),
            pairOf(k.vr, k.vb), pairOf(k.vg, 0), _mm256_set1_epi32(k.yBias)};
}

// The unbiased sums of eight pixels.
struct Sums {
    __m256i y, cb, cr;
};

ZEL_AVX2 inline Sums sumsOf(const ForwardVec& f, __m256i p) {
    const __m256i mask = _mm256_set1_epi32(0x00FF00FF);
    const __m256i rb = _mm256_and_si256(p, mask);
    const __m256i ga = _mm256_and_si256(_mm256_srli_epi32(p, 8), mask);
    return {_mm256_add_epi32(_mm256_madd_epi16(rb, f.yRB), _mm256_madd_epi16(ga, f.yG)),
            _mm256_add_epi32(_mm256_madd_epi16(rb, f.uRB), _mm256_madd_epi16(ga, f.uG)),
            _mm256_add_epi32(_mm256_madd_epi16(rb, f.vRB), _mm256_madd_epi16(ga, f.vG))};
}

ZEL_AVX2 inline __m256i clampLanes(__m256i v) {
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

ZEL_AVX2 inline __m256i lumaLanes(const ForwardVec& f, const Sums& s) {
    return _mm256_srai_epi32(_mm256_add_epi32(s.y, f.yBias), kForwardShift);
}

ZEL_AVX2 inline __m256i wordsOf(const ForwardVec& f, __m256i p) {
    const Sums s = sumsOf(f, p);
    const __m256i bias = _mm256_set1_epi32(kChromaBias);
    const __m256i y = clampLanes(lumaLanes(f, s));
    const __m256i cb = clampLanes(_mm256_srai_epi32(_mm256_add_epi32(s.cb, bias), kForwardShift));
    const __m256i cr = clampLanes(_mm256_srai_epi32(_mm256_add_epi32(s.cr, bias), kForwardShift));
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(y, 24), _mm256_slli_epi32(cb, 16)),
                           _mm256_or_si256(_mm256_slli_epi32(cr, 8), _mm256_srli_epi32(p, 24)));
}

ZEL_AVX2 void rgbaToWordsAvx2(const Coefficients& k, const uint8_t* rgba, uint32_t* yuva, ptrdiff_t n) {
    const ForwardVec f = forwardVec(k);
    ptrdiff_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba + 4 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(yuva + i), wordsOf(f, p));
    }
    rgbaToWordsScalar(k, rgba + 4 * i, yuva + i, n - i);
}

// Sixteen lanes of two registers (values within 0..255) as sixteen bytes
// in lane order.
ZEL_AVX2 inline __m128i bytesOf(__m256i a, __m256i b) {
    // packs/packus work per 128-bit half: the bytes come out as groups of
    // four a0-3 b0-3 . . | a4-7 b4-7 . ., which the permutation orders.
    const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_setzero_si256());
    return _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
}

// The chroma samples of sixteen pixels in two rows from their unbiased
// sums (a: pixels 0..7, b: 8..15, of row 0 and row 1), rounded: rows first,
// then each odd lane into the even lane before it. The even lanes of a then
// hold samples 0..3, those of b 4..7; b's move to the odd lanes, giving the
// lanes 0 4 1 5 | 2 6 3 7.
ZEL_AVX2 inline __m256i blockSamples(__m256i a0, __m256i a1, __m256i b0, __m256i b1) {
    const __m256i bias = _mm256_set1_epi32((128 << (kForwardShift + 2)) + (1 << (kForwardShift + 1)));
    const __m256i a = _mm256_add_epi32(a0, a1), b = _mm256_add_epi32(b0, b1);
    const __m256i ea = _mm256_add_epi32(a, _mm256_srli_epi64(a, 32));
    const __m256i eb = _mm256_add_epi32(b, _mm256_srli_epi64(b, 32));
    const __m256i m = _mm256_blend_epi32(ea, _mm256_slli_epi64(eb, 32), 0xAA);
    return _mm256_srai_epi32(_mm256_add_epi32(m, bias), kForwardShift + 2);
}

// Two RGBA rows into their Y rows and the chroma row between them, sixteen
// pixels a step; returns the pixels done.
ZEL_AVX2 ptrdiff_t rgbaRowPairToPlanarAvx2(const Coefficients& k, const uint8_t* row0, const uint8_t* row1,
                                           uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr, ptrdiff_t w) {
    const ForwardVec f = forwardVec(k);
    ptrdiff_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m256i p0a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + 4 * x));
        const __m256i p0b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + 4 * x + 32));
        const __m256i p1a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + 4 * x));
        const __m256i p1b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + 4 * x + 32));
        const Sums s0a = sumsOf(f, p0a), s0b = sumsOf(f, p0b), s1a = sumsOf(f, p1a), s1b = sumsOf(f, p1b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), bytesOf(lumaLanes(f, s0a), lumaLanes(f, s0b)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), bytesOf(lumaLanes(f, s1a), lumaLanes(f, s1b)));
        const __m256i u = blockSamples(s0a.cb, s1a.cb, s0b.cb, s1b.cb);
        const __m256i v = blockSamples(s0a.cr, s1a.cr, s0b.cr, s1b.cr);
        // Bytes per half: u(0 4 1 5) v(0 4 1 5) . . | u(2 6 3 7) v(2 6 3 7) . .;
        // the permutation and the shuffle put them in order.
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(u, v), _mm256_setzero_si256());
        const __m128i groups = _mm256_castsi256_si128(
            _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
        const __m128i ordered =
            _mm_shuffle_epi8(groups, _mm_setr_epi8(0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + x / 2), ordered);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + x / 2), _mm_unpackhi_epi64(ordered, ordered));
    }
    return x;
}

// One RGBA row into Y only; returns the pixels done.
ZEL_AVX2 ptrdiff_t lumaRowAvx2(const Coefficients& k, const uint8_t* rgba, uint8_t* y, ptrdiff_t w) {
    const ForwardVec f = forwardVec(k);
    ptrdiff_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba + 4 * x));
        const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rgba + 4 * x + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x),
                         bytesOf(lumaLanes(f, sumsOf(f, pa)), lumaLanes(f, sumsOf(f, pb))));
    }
    return x;
}

struct InverseVec {
    __m256i yR, yG, yB, gU, offsets, round;
};

ZEL_AVX2 inline InverseVec inverseVec(const Coefficients& k) {
    return {pairOf(k.a, k.rv), pairOf(k.a, k.gv),      pairOf(k.a, k.bu),
            pairOf(0, k.gu),   pairOf(k.yOffset, 128), _mm256_set1_epi32(kInverseRound)};
}

// Eight YUVA words into eight RGBA pixels.
ZEL_AVX2 inline __m256i rgbaOf(const InverseVec& v, __m256i w) {
    // Words (Y, Cr) and (Y, Cb) of each lane, less their offsets.
    const __m256i yCr = _mm256_sub_epi16(
        _mm256_shuffle_epi8(w, _mm256_setr_epi8(3, -1, 1, -1, 7, -1, 5, -1, 11, -1, 9, -1, 15, -1, 13, -1, 3,
                                                -1, 1, -1, 7, -1, 5, -1, 11, -1, 9, -1, 15, -1, 13, -1)),
        v.offsets);
    const __m256i yCb = _mm256_sub_epi16(
        _mm256_shuffle_epi8(w, _mm256_setr_epi8(3, -1, 2, -1, 7, -1, 6, -1, 11, -1, 10, -1, 15, -1, 14, -1, 3,
                                                -1, 2, -1, 7, -1, 6, -1, 11, -1, 10, -1, 15, -1, 14, -1)),
        v.offsets);
    const __m256i r = _mm256_add_epi32(_mm256_madd_epi16(yCr, v.yR), v.round);
    const __m256i g = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(yCr, v.yG), _mm256_madd_epi16(yCb, v.gU)), v.round);
    const __m256i b = _mm256_add_epi32(_mm256_madd_epi16(yCb, v.yB), v.round);
    const __m256i rc = clampLanes(_mm256_srai_epi32(r, kInverseShift));
    const __m256i gc = clampLanes(_mm256_srai_epi32(g, kInverseShift));
    const __m256i bc = clampLanes(_mm256_srai_epi32(b, kInverseShift));
    return _mm256_or_si256(_mm256_or_si256(rc, _mm256_slli_epi32(gc, 8)),
                           _mm256_or_si256(_mm256_slli_epi32(bc, 16), _mm256_slli_epi32(w, 24)));
}

ZEL_AVX2 void wordsToRgbaAvx2(const Coefficients& k, const uint32_t* yuva, uint8_t* rgba, ptrdiff_t n) {
    const InverseVec v = inverseVec(k);
    ptrdiff_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(yuva + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + 4 * i), rgbaOf(v, w));
    }
    wordsToRgbaScalar(k, yuva + i, rgba + 4 * i, n - i);
}

// Sixteen pixels of planes as YUVA words (alpha 255): Y bytes y16 and the
// chroma bytes of each pixel.
ZEL_AVX2 inline void wordsOfPlanes(__m128i y16, __m128i cb16, __m128i cr16, __m256i& lo, __m256i& hi) {
    const __m128i alpha = _mm_set1_epi8(-1);
    const __m128i acLo = _mm_unpacklo_epi8(alpha, cr16), acHi = _mm_unpackhi_epi8(alpha, cr16);
    const __m128i cyLo = _mm_unpacklo_epi8(cb16, y16), cyHi = _mm_unpackhi_epi8(cb16, y16);
    lo = _mm256_set_m128i(_mm_unpackhi_epi16(acLo, cyLo), _mm_unpacklo_epi16(acLo, cyLo));
    hi = _mm256_set_m128i(_mm_unpackhi_epi16(acHi, cyHi), _mm_unpacklo_epi16(acHi, cyHi));
}

// One row of planes into RGBA, sixteen pixels a step, as far as every
// pixel has a chroma sample of its own; returns the pixels done.
ZEL_AVX2 ptrdiff_t planesRowAvx2(const Coefficients& k, const uint8_t* y, const uint8_t* cb,
                                 const uint8_t* cr, int shift, ptrdiff_t cw, uint8_t* rgba, ptrdiff_t w) {
    const InverseVec v = inverseVec(k);
    const ptrdiff_t end = std::min(w, cw << shift);
    ptrdiff_t x = 0;
    for (; x + 16 <= end; x += 16) {
        const __m128i y16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        __m128i cb16, cr16;
        if (shift) {
            const __m128i b8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + x / 2));
            const __m128i r8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x / 2));
            cb16 = _mm_unpacklo_epi8(b8, b8);
            cr16 = _mm_unpacklo_epi8(r8, r8);
        } else {
            cb16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x));
            cr16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x));
        }
        __m256i lo, hi;
        wordsOfPlanes(y16, cb16, cr16, lo, hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + 4 * x), rgbaOf(v, lo));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + 4 * x + 32), rgbaOf(v, hi));
    }
    return x;
}

#else  // no x86 vector unit: every path is the scalar one

bool cpuHasAvx2() {
    return false;
}

#endif

//-----------------------------------------------------------------------------
// [SECTION] Dispatch
//-----------------------------------------------------------------------------

std::atomic<bool> vectorWanted{true};

bool useVector() {
    return ZEL_HAVE_X86 && cpuHasAvx2() && vectorWanted.load(std::memory_order_relaxed);
}

void rgbaToWords(const Coefficients& k, const uint8_t* rgba, uint32_t* yuva, ptrdiff_t n) {
#if ZEL_HAVE_X86
    if (useVector()) return rgbaToWordsAvx2(k, rgba, yuva, n);
#endif
    rgbaToWordsScalar(k, rgba, yuva, n);
}

void wordsToRgba(const Coefficients& k, const uint32_t* yuva, uint8_t* rgba, ptrdiff_t n) {
#if ZEL_HAVE_X86
    if (useVector()) return wordsToRgbaAvx2(k, yuva, rgba, n);
#endif
    wordsToRgbaScalar(k, yuva, rgba, n);
}

void rgbaRowPairToPlanar(const Coefficients& k, const uint8_t* row0, const uint8_t* row1, uint8_t* y0,
                         uint8_t* y1, uint8_t* cb, uint8_t* cr, ptrdiff_t w) {
    ptrdiff_t x = 0;
#if ZEL_HAVE_X86
    if (useVector()) x = rgbaRowPairToPlanarAvx2(k, row0, row1, y0, y1, cb, cr, w);
#endif
    lumaRowScalar(k, row0, y0, x, w);
    lumaRowScalar(k, row1, y1, x, w);
    chromaRowScalar(k, row0, row1, cb, cr, x / 2, w / 2);
}

void lumaRow(const Coefficients& k, const uint8_t* rgba, uint8_t* y, ptrdiff_t w) {
    ptrdiff_t x = 0;
#if ZEL_HAVE_X86
    if (useVector()) x = lumaRowAvx2(k, rgba, y, w);
#endif
    lumaRowScalar(k, rgba, y, x, w);
}

void planesRow(const Coefficients& k, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int shift,
               ptrdiff_t cw, uint8_t* rgba, ptrdiff_t w) {
    ptrdiff_t x = 0;
#if ZEL_HAVE_X86
    if (useVector() && cw > 0) x = planesRowAvx2(k, y, cb, cr, shift, cw, rgba, w);
#endif
    planesRowScalar(k, y, cb, cr, shift, cw, rgba, x, w);
}

int32_t planesToRgba(const ZelPlanes& p, uint8_t* rgba, ptrdiff_t stride, const Coefficients& k) {
    const ptrdiff_t w = p.width, h = p.height;
    const ptrdiff_t cw = w >> p.chromaShift, ch = h >> p.chromaShift;
    for (ptrdiff_t r = 0; r < h; ++r) {
        const ptrdiff_t cr = std::max<ptrdiff_t>(std::min(r >> p.chromaShift, ch - 1), 0);
        planesRow(k, p.y + r * p.yStride, p.cb + cr * p.cStride, p.cr + cr * p.cStride, p.chromaShift,
                  ch > 0 ? cw : 0, rgba + r * stride, w);
    }
    return 0;
}

bool planesUsable(const ZelPlanes& p) {
    if (!p.y || !p.cb || !p.cr || p.width < 1 || p.height < 1) return false;
    if (p.chromaShift != 0 && p.chromaShift != 1) return false;
    return p.yStride >= p.width && p.cStride >= (p.width >> p.chromaShift);
}

// Format 1 or 7 with its planes, and RGBA rows that hold a row of it.
bool imageUsable(const HostImage* image, const uint8_t* rgba, int32_t stride) {
    if (!image || !rgba || !image->plane0 || image->width < 1 || image->height < 1) return false;
    if (stride < 4 * int32_t(image->width)) return false;
    if (image->format == ZEL_FORMAT_YUVA) return true;
    return image->format == ZEL_FORMAT_YUV420 && image->plane1 && image->plane2;
}

}  // namespace

//-----------------------------------------------------------------------------
// [SECTION] Exports
//-----------------------------------------------------------------------------

extern "C" ZelColourConvention zelProjectColour(void) {
    ZelProject p;
    zelProjectGet(&p);
    return {p.colourMatrix == ZEL_MATRIX_BT709 ? ZEL_MATRIX_BT709 : ZEL_MATRIX_BT601,
            p.colourRange == ZEL_RANGE_FULL ? ZEL_RANGE_FULL : ZEL_RANGE_LIMITED};
}

extern "C" ZelColourConvention zelColourForFrameSize(int32_t frameWidth, int32_t frameHeight) {
    const bool hd = frameWidth >= 1280 || frameHeight >= 720;
    return {hd ? ZEL_MATRIX_BT709 : ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED};
}

extern "C" uint32_t zelRgbaToYuvaWord(uint8_t r, uint8_t g, uint8_t b, uint8_t a, ZelColourConvention c) {
    const uint8_t p[4] = {r, g, b, a};
    return wordOf(coefficients(c), p);
}

extern "C" void zelYuvaWordToRgba(uint32_t w, uint8_t rgba[4], ZelColourConvention c) {
    if (!rgba) return;
    rgbOf(coefficients(c), int(w >> 24), int((w >> 16) & 255), int((w >> 8) & 255), rgba);
    rgba[3] = uint8_t(w & 255);
}

extern "C" void zelRgbaRowToYuva(const uint8_t* rgba, uint32_t* yuva, int32_t n, ZelColourConvention c) {
    if (rgba && yuva && n > 0) rgbaToWords(coefficients(c), rgba, yuva, n);
}

extern "C" void zelYuvaRowToRgba(const uint32_t* yuva, uint8_t* rgba, int32_t n, ZelColourConvention c) {
    if (rgba && yuva && n > 0) wordsToRgba(coefficients(c), yuva, rgba, n);
}

extern "C" int32_t zelRgbaToImage(const uint8_t* rgba, int32_t stride, HostImage* image,
                                  ZelColourConvention c) {
    if (!imageUsable(image, rgba, stride)) return -1;
    const Coefficients& k = coefficients(c);
    const ptrdiff_t w = image->width, h = image->height;
    if (image->format == ZEL_FORMAT_YUVA) {
        auto* words = static_cast<uint32_t*>(image->plane0);
        for (ptrdiff_t r = 0; r < h; ++r) rgbaToWords(k, rgba + r * stride, words + r * w, w);
        return 0;
    }
    auto* y = static_cast<uint8_t*>(image->plane0);
    auto* cb = static_cast<uint8_t*>(image->plane1);
    auto* cr = static_cast<uint8_t*>(image->plane2);
    const ptrdiff_t cw = w / 2;
    ptrdiff_t r = 0;
    for (; r + 1 < h; r += 2) {
        rgbaRowPairToPlanar(k, rgba + r * stride, rgba + (r + 1) * stride, y + r * w, y + (r + 1) * w,
                            cb + (r / 2) * cw, cr + (r / 2) * cw, w);
    }
    if (r < h) lumaRow(k, rgba + r * stride, y + r * w, w);
    return 0;
}

extern "C" int32_t zelImageToRgba(const HostImage* image, uint8_t* rgba, int32_t stride,
                                  ZelColourConvention c) {
    if (!imageUsable(image, rgba, stride)) return -1;
    const Coefficients& k = coefficients(c);
    const int32_t w = image->width, h = image->height;
    if (image->format == ZEL_FORMAT_YUVA) {
        const auto* words = static_cast<const uint32_t*>(image->plane0);
        for (ptrdiff_t r = 0; r < h; ++r) wordsToRgba(k, words + r * w, rgba + r * stride, w);
        return 0;
    }
    const ZelPlanes planes{static_cast<const uint8_t*>(image->plane0),
                           static_cast<const uint8_t*>(image->plane1),
                           static_cast<const uint8_t*>(image->plane2),
                           w,
                           w / 2,
                           w,
                           h,
                           1};
    return planesToRgba(planes, rgba, stride, k);
}

extern "C" int32_t zelPlanesToRgba(const ZelPlanes* planes, uint8_t* rgba, int32_t stride,
                                   ZelColourConvention c) {
    if (!planes || !rgba || !planesUsable(*planes) || stride < 4 * planes->width) return -1;
    return planesToRgba(*planes, rgba, stride, coefficients(c));
}

extern "C" int32_t zelColourUseVectorPaths(int32_t on) {
    vectorWanted = on != 0;
    return useVector() ? 1 : 0;
}
