// pixelconvert.cpp: BGRA to YUVA conversion, scalar and vector paths
// (documented in pixelconvert.h).
//
// [SECTION] Scalar definition
// [SECTION] Shared vector arithmetic
// [SECTION] SSE2 path
// [SECTION] AVX2 path
// [SECTION] Dispatch
#include "pixels/pixelconvert.h"

#include <algorithm>

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#include <immintrin.h>
#define VX_HAVE_X86 1
#else
#define VX_HAVE_X86 0
#endif

namespace vx {

// ---------------------------------------------------------------------------
// [SECTION] Scalar definition
// ---------------------------------------------------------------------------

namespace {

// whole: the pixel keeps the levels it has (alpha 0), within 0..255 only.
inline uint32_t yuvaWord(int b, int g, int r, bool whole) {
    const int lo = whole ? 0 : 16, yHi = whole ? 255 : 235, cHi = whole ? 255 : 240;
    const int y = std::clamp((7471 * b + 38469 * g + 19595 * r) >> 16, lo, yHi);
    const int u = std::clamp(((58064 * b - 38469 * g - 19595 * r) >> 16) + 128, lo, cHi);
    const int v = std::clamp(((45940 * r - 7471 * b - 38469 * g) >> 16) + 128, lo, cHi);
    return uint32_t(y) << 24 | uint32_t(u) << 16 | uint32_t(v) << 8 | 0xFFu;
}

}  // namespace

namespace {

// kRgba: the pixels' bytes are R, G, B, A instead of B, G, R, A.
template <bool kRgba>
void scalarPath(const uint8_t* src, uint32_t* yuva, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, src += 4)
        yuva[i] = kRgba ? yuvaWord(src[2], src[1], src[0], src[3] == 0)
                        : yuvaWord(src[0], src[1], src[2], src[3] == 0);
}

}  // namespace

void convertBgraToYuvaScalar(const uint8_t* bgra, uint32_t* yuva, size_t pixels) {
    scalarPath<false>(bgra, yuva, pixels);
}

void convertRgbaToYuvaScalar(const uint8_t* rgba, uint32_t* yuva, size_t pixels) {
    scalarPath<true>(rgba, yuva, pixels);
}

// ---------------------------------------------------------------------------
// [SECTION] Shared vector arithmetic
// ---------------------------------------------------------------------------
//
// The vector paths compute the same integers as the scalar formula through
// exact identities, so that every intermediate fits a 32-bit lane and only
// factors below 32768 meet pmaddwd:
//
//   S = 7471 B + 38469 G + 19595 R         (0 <= S <= 65535 * 255)
//   Y = S >> 16
//   58064 B - 38469 G - 19595 R = 65536 B - (S + B)
//   45940 R - 7471 B - 38469 G  = 65536 R - (S + R)
//
// and floor((65536 B - X) / 65536) + 128 = B - ceil(X / 65536) + 128
//                                        = B - ((X + 65535 - 128 * 65536) >> 16)
// with >> arithmetic, which holds for X of any sign. The factor 38469 does
// not fit a signed 16-bit word: 38469 G = 65536 G - 27067 G, and 38469 read
// as a signed word is exactly -27067.
//
// Per 32-bit pixel lane p = B | G << 8 | R << 16 | A << 24:
//   p & 0x00FF00FF      -> 16-bit words (B, R);  madd with (7471, 19595)
//   p >> 8 per word     -> 16-bit words (G, A);  madd with (-27067, 0)
//   (G, A) << 16 per dword -> 65536 G (A is shifted out)

#if VX_HAVE_X86

namespace {

constexpr int kFactorsBR = (19595 << 16) | 7471;
constexpr int kFactorG = 38469;               // the word -27067, next to a zero word for A
constexpr int kBiasUV = 65535 - (128 << 16);  // ceil, and the +128 offset, in one constant

// ---------------------------------------------------------------------------
// [SECTION] SSE2 path
// ---------------------------------------------------------------------------

struct Yuv4 {
    __m128i y, u, v;  // 32-bit lanes; u and v already offset by 128, not yet clamped
};

inline Yuv4 yuv4(__m128i p) {
    const __m128i br = _mm_and_si128(p, _mm_set1_epi32(0x00FF00FF));
    const __m128i ga = _mm_srli_epi16(p, 8);
    const __m128i s = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(br, _mm_set1_epi32(kFactorsBR)),
                                                  _mm_madd_epi16(ga, _mm_set1_epi32(kFactorG))),
                                    _mm_slli_epi32(ga, 16));
    const __m128i z = _mm_add_epi32(s, _mm_set1_epi32(kBiasUV));
    const __m128i b = _mm_and_si128(br, _mm_set1_epi32(0xFFFF));
    const __m128i r = _mm_srli_epi32(br, 16);
    Yuv4 out;
    out.y = _mm_srli_epi32(s, 16);
    out.u = _mm_sub_epi32(b, _mm_srai_epi32(_mm_add_epi32(z, b), 16));
    out.v = _mm_sub_epi32(r, _mm_srai_epi32(_mm_add_epi32(z, r), 16));
    return out;
}

// Sixteen 32-bit values to sixteen bytes, saturating (every value here is
// within -32768..32767, and the clamps lie inside 0..255).
inline __m128i packBytes(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// Four pixels as B | G << 8 | R << 16 | A << 24 lanes.
template <bool kRgba>
inline __m128i load4(const __m128i* src) {
    const __m128i p = _mm_loadu_si128(src);
    if (!kRgba) return p;
    const __m128i byte = _mm_set1_epi32(0xFF);
    return _mm_or_si128(
        _mm_and_si128(p, _mm_set1_epi32(static_cast<int>(0xFF00FF00u))),
        _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), byte), _mm_slli_epi32(_mm_and_si128(p, byte), 16)));
}

template <bool kRgba>
void sse2Path(const uint8_t* bgra, uint32_t* yuva, size_t pixels) {
    const __m128i alpha = _mm_set1_epi8(static_cast<char>(0xFF));
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const auto* src = reinterpret_cast<const __m128i*>(bgra + 4 * i);
        const __m128i p0 = load4<kRgba>(src + 0), p1 = load4<kRgba>(src + 1);
        const __m128i p2 = load4<kRgba>(src + 2), p3 = load4<kRgba>(src + 3);
        const Yuv4 q0 = yuv4(p0), q1 = yuv4(p1), q2 = yuv4(p2), q3 = yuv4(p3);
        // Per pixel bounds: 16..235 and 16..240, or 0..255 where alpha is 0.
        const __m128i whole = _mm_cmpeq_epi8(packBytes(_mm_srli_epi32(p0, 24), _mm_srli_epi32(p1, 24),
                                                       _mm_srli_epi32(p2, 24), _mm_srli_epi32(p3, 24)),
                                             _mm_setzero_si128());
        const __m128i lo = _mm_andnot_si128(whole, _mm_set1_epi8(16));
        const __m128i yHi = _mm_or_si128(whole, _mm_set1_epi8(static_cast<char>(235)));
        const __m128i cHi = _mm_or_si128(whole, _mm_set1_epi8(static_cast<char>(240)));
        const __m128i y = _mm_min_epu8(_mm_max_epu8(packBytes(q0.y, q1.y, q2.y, q3.y), lo), yHi);
        const __m128i u = _mm_min_epu8(_mm_max_epu8(packBytes(q0.u, q1.u, q2.u, q3.u), lo), cHi);
        const __m128i v = _mm_min_epu8(_mm_max_epu8(packBytes(q0.v, q1.v, q2.v, q3.v), lo), cHi);
        // Bytes of each output word, lowest first: alpha, V, U, Y.
        const __m128i avLo = _mm_unpacklo_epi8(alpha, v), avHi = _mm_unpackhi_epi8(alpha, v);
        const __m128i uyLo = _mm_unpacklo_epi8(u, y), uyHi = _mm_unpackhi_epi8(u, y);
        auto* dst = reinterpret_cast<__m128i*>(yuva + i);
        _mm_storeu_si128(dst + 0, _mm_unpacklo_epi16(avLo, uyLo));
        _mm_storeu_si128(dst + 1, _mm_unpackhi_epi16(avLo, uyLo));
        _mm_storeu_si128(dst + 2, _mm_unpacklo_epi16(avHi, uyHi));
        _mm_storeu_si128(dst + 3, _mm_unpackhi_epi16(avHi, uyHi));
    }
    scalarPath<kRgba>(bgra + 4 * i, yuva + i, pixels - i);
}

}  // namespace

void convertBgraToYuvaSse2(const uint8_t* bgra, uint32_t* yuva, size_t pixels) {
    sse2Path<false>(bgra, yuva, pixels);
}

void convertRgbaToYuvaSse2(const uint8_t* rgba, uint32_t* yuva, size_t pixels) {
    sse2Path<true>(rgba, yuva, pixels);
}

// ---------------------------------------------------------------------------
// [SECTION] AVX2 path
// ---------------------------------------------------------------------------
//
// Eight pixels per step; every operation stays inside its 128-bit half, and
// each half holds four whole pixels, so nothing crosses halves. Two shortcuts
// over the SSE2 path: one byte shuffle makes the words (G, G), and 38469 G is
// then one pmaddwd with (19234, 19235); and Y (S < 2^24, so S >> 16 is just
// the high word of S) is blended straight into the high words next to U.
// Packing (U, Y) and (V, sign) words to bytes gives per half
//   U0 Y0 U1 Y1 U2 Y2 U3 Y3 V0 x V1 x V2 x V3 x
// which is clamped per byte (each x forced to 255: the alpha) and shuffled
// into A V U Y order.

namespace {

__attribute__((target("avx2"))) inline __m256i yuva8(__m256i p) {
    const __m256i br = _mm256_and_si256(p, _mm256_set1_epi32(0x00FF00FF));
    const __m256i gg = _mm256_shuffle_epi8(p, _mm256_broadcastsi128_si256(_mm_setr_epi8(
                                                  1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1)));
    const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(br, _mm256_set1_epi32(kFactorsBR)),
                                       _mm256_madd_epi16(gg, _mm256_set1_epi32((19235 << 16) | 19234)));
    const __m256i z = _mm256_add_epi32(s, _mm256_set1_epi32(kBiasUV));
    const __m256i b = _mm256_and_si256(p, _mm256_set1_epi32(0xFF));
    const __m256i r = _mm256_srli_epi32(br, 16);
    const __m256i u = _mm256_sub_epi32(b, _mm256_srai_epi32(_mm256_add_epi32(z, b), 16));
    const __m256i v = _mm256_sub_epi32(r, _mm256_srai_epi32(_mm256_add_epi32(z, r), 16));
    __m256i bytes = _mm256_packus_epi16(_mm256_blend_epi16(u, s, 0xAA), v);
    constexpr char y1 = static_cast<char>(235), c1 = static_cast<char>(240), a = static_cast<char>(255);
    const __m256i lo = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(16, 16, 16, 16, 16, 16, 16, 16, 16, a, 16, a, 16, a, 16, a));
    const __m256i hi = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(c1, y1, c1, y1, c1, y1, c1, y1, c1, a, c1, a, c1, a, c1, a));
    // Where alpha is 0 the pixel keeps its levels: bounds 0..255 for its U,
    // Y and V bytes (the alpha bytes stay forced to 255). A pixel's mask
    // word packs to the byte pairs (U, Y) and (V, alpha) of that pixel.
    const __m256i whole32 = _mm256_cmpeq_epi32(_mm256_srli_epi32(p, 24), _mm256_setzero_si256());
    const __m256i whole = _mm256_and_si256(_mm256_packs_epi32(whole32, whole32),
                                           _mm256_broadcastsi128_si256(_mm_setr_epi8(
                                               -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 0, -1, 0, -1, 0)));
    bytes =
        _mm256_min_epu8(_mm256_max_epu8(bytes, _mm256_andnot_si256(whole, lo)), _mm256_or_si256(whole, hi));
    return _mm256_shuffle_epi8(bytes, _mm256_broadcastsi128_si256(_mm_setr_epi8(9, 8, 0, 1, 11, 10, 2, 3, 13,
                                                                                12, 4, 5, 15, 14, 6, 7)));
}

// Eight pixels as B | G << 8 | R << 16 | A << 24 lanes.
template <bool kRgba>
__attribute__((target("avx2"))) inline __m256i load8(const uint8_t* src) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    if (!kRgba) return p;
    return _mm256_shuffle_epi8(
        p, _mm256_broadcastsi128_si256(_mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)));
}

template <bool kRgba>
__attribute__((target("avx2"))) void avx2Path(const uint8_t* bgra, uint32_t* yuva, size_t pixels) {
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        auto* dst = reinterpret_cast<__m256i*>(yuva + i);
        const __m256i w0 = yuva8(load8<kRgba>(bgra + 4 * i));
        const __m256i w1 = yuva8(load8<kRgba>(bgra + 4 * i + 32));
        _mm256_storeu_si256(dst + 0, w0);
        _mm256_storeu_si256(dst + 1, w1);
    }
    if (i + 8 <= pixels) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(yuva + i), yuva8(load8<kRgba>(bgra + 4 * i)));
        i += 8;
    }
    scalarPath<kRgba>(bgra + 4 * i, yuva + i, pixels - i);
}

}  // namespace

__attribute__((target("avx2"))) void convertBgraToYuvaAvx2(const uint8_t* bgra, uint32_t* yuva,
                                                           size_t pixels) {
    avx2Path<false>(bgra, yuva, pixels);
}

__attribute__((target("avx2"))) void convertRgbaToYuvaAvx2(const uint8_t* rgba, uint32_t* yuva,
                                                           size_t pixels) {
    avx2Path<true>(rgba, yuva, pixels);
}

bool cpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#else  // no x86 vector unit: every path is the scalar one

void convertBgraToYuvaSse2(const uint8_t* bgra, uint32_t* yuva, size_t pixels) {
    convertBgraToYuvaScalar(bgra, yuva, pixels);
}
void convertBgraToYuvaAvx2(const uint8_t* bgra, uint32_t* yuva, size_t pixels) {
    convertBgraToYuvaScalar(bgra, yuva, pixels);
}
void convertRgbaToYuvaSse2(const uint8_t* rgba, uint32_t* yuva, size_t pixels) {
    convertRgbaToYuvaScalar(rgba, yuva, pixels);
}
void convertRgbaToYuvaAvx2(const uint8_t* rgba, uint32_t* yuva, size_t pixels) {
    convertRgbaToYuvaScalar(rgba, yuva, pixels);
}
bool cpuHasAvx2() {
    return false;
}

#endif

// ---------------------------------------------------------------------------
// [SECTION] Dispatch
// ---------------------------------------------------------------------------

void convertBgraToYuva(const uint8_t* bgra, uint32_t* yuva, size_t pixels) {
    if (cpuHasAvx2())
        convertBgraToYuvaAvx2(bgra, yuva, pixels);
    else
        convertBgraToYuvaSse2(bgra, yuva, pixels);
}

void convertRgbaToYuva(const uint8_t* rgba, uint32_t* yuva, size_t pixels) {
    if (cpuHasAvx2())
        convertRgbaToYuvaAvx2(rgba, yuva, pixels);
    else
        convertRgbaToYuvaSse2(rgba, yuva, pixels);
}

}  // namespace vx
