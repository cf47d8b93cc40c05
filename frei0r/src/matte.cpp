// matte.cpp: the title's colour and alpha over transparent pixels (see
// matte.h).
#include "matte.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace f0r {

namespace {

// Luma gap between the two renders where the title hides nothing; a pixel's own gap divided by it
// is the share of the picture showing through.
constexpr int kSpan = kMatteWhiteY - kMatteBlackY;  // 219
constexpr int kNeutral = 128;

// A word carries luma in its top byte, then U, then V, with alpha lowest; takeMatte packs its
// results the same way.
inline int yOf(uint32_t w) {
    return int(w >> 24);
}
inline int uOf(uint32_t w) {
    return int((w >> 16) & 255);
}
inline int vOf(uint32_t w) {
    return int((w >> 8) & 255);
}

// Alpha is left out of the comparison: only luma and chroma decide whether a pixel counts as
// untouched.
inline bool near(uint32_t a, uint32_t b) {
    const auto close = [](int p, int q) { return p - q <= 1 && q - p <= 1; };
    return close(yOf(a), yOf(b)) && close(uOf(a), uOf(b)) && close(vOf(a), vOf(b));
}

// The cast truncates toward zero, so this rounds to nearest only for x >= 0; negative values end
// at lo, which is never below 0 here.
inline int roundClamp(float x, int lo, int hi) {
    const int r = int(x + 0.5f);
    return r < lo ? lo : r > hi ? hi : r;
}

// A covered transparent pixel: its colour over black about neutral and its
// alpha (1 - t).
struct Covered {
    // u and v still carry their 128 offset, and none of the colours is divided by alpha yet:
    // chroma must first be summed over its block.
    float y, u, v, alpha;
};

// Per thread (hosts call from several threads): the covered pixels of the
// last takeMatte, as picture indexes and RGBA, and working rows.
struct Matte {
    int width = 0;
    std::vector<uint32_t> where;  // row * width + x
    std::vector<uint32_t> words;  // straight Y'CbCr and alpha
    std::vector<uint32_t> rgba;   // the same as RGBA
    std::vector<uint32_t> bare;   // the picture's bare samples, rows packed
    // One entry per row of the current row pair; an entry means something only where covered holds
    // 1, otherwise it is left from earlier rows.
    std::vector<Covered> pair[2];
    std::vector<uint8_t> covered[2];
};
// putMatte must run on the thread that ran takeMatte, before that thread's next takeMatte, which
// clears these results.
thread_local Matte matte;

bool anyZeroAlpha(const uint8_t* rgba, int n) {
    int x = 0;
#ifdef __SSE2__
    const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u)), zero = _mm_setzero_si128();
    // Whole groups of four pixels only, so the load never passes the row's end; the plain loop
    // takes the remaining 0 to 3.
    for (; x + 4 <= n; x += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgba + 4 * x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(p, alpha), zero))) return true;
    }
#endif
    for (; x < n; ++x)
        if (rgba[4 * x + 3] == 0) return true;
    return false;
}

}  // namespace

void findTransparent(const uint8_t* frame, const PictureRows& rows, TransparentMask& mask) {
    mask.width = rows.width;
    mask.height = rows.rows;
    mask.any = false;
    int first = 0;
    while (first < rows.rows && !anyZeroAlpha(frame + rows.frameOffset(first), rows.width)) ++first;
    if (first == rows.rows) return;
    mask.any = true;
    mask.at.resize(size_t(rows.width) * size_t(rows.rows));
    // resize keeps old bytes, so the rows the scan found opaque need clearing; later rows are
    // overwritten in full.
    std::memset(mask.at.data(), 0, size_t(rows.width) * size_t(first));
    for (int r = first; r < rows.rows; ++r) {
        const uint8_t* p = frame + rows.frameOffset(r);
        uint8_t* m = mask.at.data() + size_t(r) * size_t(rows.width);
        // Stores exactly 1, the value takeMatte's memchr looks for to skip rows.
        for (int x = 0; x < rows.width; ++x) m[x] = p[4 * x + 3] == 0;
    }
}

// Call only when mask.any is set: otherwise at may be empty or describe an earlier picture.
void setTransparentLuma(const TransparentMask& mask, uint8_t* luma, uint8_t y) {
    const size_t n = size_t(mask.width) * size_t(mask.height);
    for (size_t i = 0; i < n; ++i)
        if (mask.at[i]) luma[i] = y;
}

bool takeMatte(HostImage& overBlack, const HostImage& overWhite, const PlanarPicture& input,
               const TransparentMask& mask, ZelColourConvention c) {
    Matte& m = matte;
    // Cleared ahead of the size checks, so a refused call leaves no pixels of the previous picture
    // behind.
    m.where.clear();
    m.words.clear();
    m.rgba.clear();
    const int w = input.width, h = input.height;
    for (const HostImage* img : {static_cast<const HostImage*>(&overBlack), &overWhite})
        if (img->format != ZEL_FORMAT_YUVA || img->width != w || img->height != h) return false;
    if (mask.width != w || mask.height != h || w % 2 || h % 2) return false;
    m.width = w;
    if (!mask.any) return true;
    m.bare.resize(size_t(w) * size_t(h));
    // Needs input's transparent luma still at 16: these samples are compared with the black render
    // directly, and the white render's are derived from them by replacing the luma byte.
    bareRows(input, 0, h, m.bare.data());
    for (int k = 0; k < 2; ++k) {
        m.pair[k].resize(size_t(w));
        m.covered[k].resize(size_t(w));
    }
    auto* black = static_cast<uint32_t*>(overBlack.plane0);
    const auto* white = static_cast<const uint32_t*>(overWhite.plane0);
    // Rows go in pairs because chroma is settled per 2 x 2 block, which is also why odd sizes are
    // refused.
    for (int r0 = 0; r0 < h; r0 += 2) {
        bool anyCovered = false;
        for (int k = 0; k < 2; ++k) {
            const int r = r0 + k;
            const uint8_t* t = mask.row(r);
            uint8_t* cov = m.covered[k].data();
            // Cleared before the row can be skipped, or flags from the previous pair would reach
            // the block loop.
            std::memset(cov, 0, size_t(w));
            if (!std::memchr(t, 1, size_t(w))) continue;
            uint32_t* b = black + size_t(r) * size_t(w);
            const uint32_t* wh = white + size_t(r) * size_t(w);
            const uint32_t* bare = m.bare.data() + size_t(r) * size_t(w);
            for (int x = 0; x < w; ++x) {
                if (!t[x]) continue;
                const uint32_t overBlackBare = bare[x];
                const uint32_t overWhiteBare = (overBlackBare & 0x00FFFFFFu) | uint32_t(kMatteWhiteY) << 24;
                const uint32_t got = b[x];
                if (got == overBlackBare && wh[x] == overWhiteBare) continue;
                // Done before the near test, so a render that is off by one rounding step still
                // hands pictureToFrame the exact bare sample.
                b[x] = overBlackBare;
                if (near(got, overBlackBare) && near(wh[x], overWhiteBare)) continue;
                // Rounding in the renders can push the gap slightly outside 0 to 219. Luma 126
                // over black and 199 over white gives 73, a share of 1/3 and alpha 2/3.
                const int d = std::clamp(yOf(wh[x]) - yOf(got), 0, kSpan);
                const float share = float(d) / kSpan;  // of the picture under the title
                // Luma needs no subtraction, as black's 16 is already neutral. With share 1/3, a
                // rendered U of 148 over a bare U of 158 loses 10 and becomes 138.
                m.pair[k][size_t(x)] = {
                    float(yOf(got)), float(uOf(got)) - share * float(uOf(bare[x]) - kNeutral),
                    float(vOf(got)) - share * float(vOf(bare[x]) - kNeutral), 1.0f - share};
                cov[x] = 1;
                anyCovered = true;
            }
        }
        if (!anyCovered) continue;
        for (int x = 0; x < w; x += 2) {
            float su = 0, sv = 0, sa = 0;
            for (int k = 0; k < 2; ++k)
                for (int i = x; i < x + 2; ++i) {
                    if (!m.covered[k][size_t(i)]) continue;
                    const Covered& p = m.pair[k][size_t(i)];
                    su += p.u - kNeutral * 1.0f;
                    sv += p.v - kNeutral * 1.0f;
                    sa += p.alpha;
                }
            if (sa <= 0) {
                // Only pixels of no alpha: their colour shows nothing.
                sa = 1;
                su = sv = 0;
            }
            // Dividing the sums weights each pixel by its alpha: U offsets 40 at alpha 1 and 10 at
            // alpha 0.25 give 50 / 1.25 = 40, so U is 168.
            const int u = roundClamp(kNeutral + su / sa, 16, 240),
                      v = roundClamp(kNeutral + sv / sa, 16, 240);
            for (int k = 0; k < 2; ++k)
                for (int i = x; i < x + 2; ++i) {
                    if (!m.covered[k][size_t(i)]) continue;
                    const Covered& p = m.pair[k][size_t(i)];
                    // Undoes the blend with black for each pixel: luma 126 at alpha 2/3 gives 16 +
                    // 110 / (2/3) = 181. Alpha 0 would divide by zero, so it takes black.
                    const int y = p.alpha > 0 ? roundClamp(kMatteBlackY + (p.y - kMatteBlackY) / p.alpha,
                                                           kMatteBlackY, kMatteWhiteY)
                                              : kMatteBlackY;
                    const int a = roundClamp(p.alpha * 255.0f, 0, 255);
                    // Counts rows of the picture, not of the frame; putMatte converts them through
                    // rows.frameOffset.
                    m.where.push_back(uint32_t(r0 + k) * uint32_t(w) + uint32_t(i));
                    m.words.push_back(uint32_t(y) << 24 | uint32_t(u) << 16 | uint32_t(v) << 8 | uint32_t(a));
                }
        }
    }
    m.rgba.resize(m.words.size());
    zelYuvaRowToRgba(m.words.data(), reinterpret_cast<uint8_t*>(m.rgba.data()), int32_t(m.words.size()), c);
    return true;
}

// Has to follow pictureToFrame, which gives these pixels back as the host's and would overwrite
// the title. Pixels not listed in where stay untouched.
void putMatte(uint8_t* out, const PictureRows& rows) {
    const Matte& m = matte;
    if (m.width != rows.width || m.rgba.size() != m.where.size()) return;
    for (size_t i = 0; i < m.where.size(); ++i) {
        const uint32_t at = m.where[i];
        const int r = int(at / uint32_t(m.width)), x = int(at % uint32_t(m.width));
        std::memcpy(out + rows.frameOffset(r) + size_t(x) * 4, &m.rgba[i], 4);
    }
}

}  // namespace f0r
