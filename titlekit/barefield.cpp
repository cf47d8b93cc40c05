// barefield.cpp: a layered frame's bare background (see barefield.h).
#include "barefield.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zh {

namespace {

// The plane texture's horizontal step at every column of one chroma row
// (cw samples, wrapping as the texture repeats): even x = 2i takes
// (c[i - 1] + 3 c[i] + 2) >> 2, odd x = 2i + 1 takes (3 c[i] + c[i + 1] + 2) >> 2.
void acrossRow(const uint8_t* c, int cw, uint16_t* out) {
    auto even = [&](int i) { return uint16_t((c[i == 0 ? cw - 1 : i - 1] + 3 * c[i] + 2) >> 2); };
    auto odd = [&](int i) { return uint16_t((3 * c[i] + c[i + 1 == cw ? 0 : i + 1] + 2) >> 2); };
    int i = 0;
#ifdef __SSE2__
    // Eight samples at a time where their neighbours lie inside the row (the
    // ends wrap and go one by one).
    out[0] = even(0), out[1] = odd(0);
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    auto eight = [&](int at) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + at)), zero);
    };
    for (i = 1; i + 9 <= cw; i += 8) {
        const __m128i prev = eight(i - 1), cur = eight(i), next = eight(i + 1);
        const __m128i cur3 = _mm_add_epi16(_mm_add_epi16(cur, cur), cur);
        const __m128i e = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(prev, cur3), two), 2);
        const __m128i o = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(cur3, next), two), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(e, o));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), _mm_unpackhi_epi16(e, o));
    }
#endif
    for (; i < cw; ++i) out[2 * i] = even(i), out[2 * i + 1] = odd(i);
}

}  // namespace

void BareRows::start(const PlanarField& field) {
    field_ = field;
    for (int k = 0; k < 3; ++k) {
        row_[k] = -1;
        u_[k].resize(size_t(field.width));
        v_[k].resize(size_t(field.width));
    }
}

// The steps of chroma row j (wrapped into the field): three rows of U and
// V kept, by chroma row modulo 3.
void BareRows::steps(int j, const uint16_t*& u, const uint16_t*& v) {
    const int ch = field_.height / 2, cw = field_.width / 2;
    j = (j + ch) % ch;
    const int k = j % 3;
    if (row_[k] != j) {
        acrossRow(field_.u + size_t(j) * size_t(cw), cw, u_[k].data());
        acrossRow(field_.v + size_t(j) * size_t(cw), cw, v_[k].data());
        row_[k] = j;
    }
    u = u_[k].data();
    v = v_[k].data();
}

void BareRows::row(int row, uint32_t* out) {
    // The row's centre lies a quarter of a chroma row below row j's (odd
    // rows) or above it (even rows).
    const int j = row >> 1, a = (row & 1) ? j : j - 1, wa = (row & 1) ? 3 : 1, wb = 4 - wa;
    const uint16_t *ua, *va, *ub, *vb;
    steps(a, ua, va);
    steps(a + 1, ub, vb);
    const int width = field_.width;
    const uint8_t* y = field_.y + size_t(row) * size_t(width);
    int x = 0;
#ifdef __SSE2__
    // Eight pixels at a time: the sums stay below 2^11, so 16-bit lanes
    // hold them; bytes interleave into words 0xFF, V, U, Y (little end first).
    const __m128i ka = _mm_set1_epi16(int16_t(wa)), kb = _mm_set1_epi16(int16_t(wb));
    const __m128i two = _mm_set1_epi16(2), ones = _mm_set1_epi8(-1), zero = _mm_setzero_si128();
    auto mix = [&](const uint16_t* pa, const uint16_t* pb) {
        const __m128i a8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pa));
        const __m128i b8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb));
        return _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a8, ka), _mm_mullo_epi16(b8, kb)), two), 2);
    };
    for (; x + 8 <= width; x += 8) {
        const __m128i u = _mm_packus_epi16(mix(ua + x, ub + x), zero);
        const __m128i v = _mm_packus_epi16(mix(va + x, vb + x), zero);
        const __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x));
        const __m128i fv = _mm_unpacklo_epi8(ones, v), uy = _mm_unpacklo_epi8(u, l);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(fv, uy));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(fv, uy));
    }
#endif
    for (; x < width; ++x) {
        const uint32_t u = uint32_t(wa * ua[x] + wb * ub[x] + 2) >> 2;
        const uint32_t v = uint32_t(wa * va[x] + wb * vb[x] + 2) >> 2;
        out[x] = uint32_t(y[x]) << 24 | u << 16 | v << 8 | 0xFFu;
    }
}

}  // namespace zh
