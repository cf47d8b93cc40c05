// weave.cpp: packed YUVA fields into frames (see weave.h).
#include "video/weave.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "barefield.h"
#include "common.h"

namespace zh::video {

// Turns packed YUVA fields, one 32-bit word per pixel, into rows of planar 4:2:0 frames. Both
// weave functions put field row r at frame row offset + r * step, so two fields of opposite parity
// fill one frame in two calls without touching each other's rows. Luma is the top byte of each
// word in both. They differ in chroma: one takes the mean of each 2 x 2 block, the other compares
// the field with its bare background rows, kept in a scratch buffer for each thread, and copies
// the input's samples where nothing was drawn.
FramePtr allocFrame(AVPixelFormat fmt, int w, int h) {
    FramePtr f = newFrame();
    f->format = fmt;
    f->width = w;
    f->height = h;
    if (av_frame_get_buffer(f.get(), 0) < 0) throw RunError("out of memory for a video frame");
    return f;
}

void weaveYuv420p8(const WeaveInput& in, AVFrame* frame, const WeaveOptions&) {
    const HostImage* field = in.overBlack;
    const int parity = in.parity;
    const int w = field->width, h = field->height;
    const auto* src = static_cast<const uint32_t*>(field->plane0);
    // With parity 1, field rows 0, 1, 2 go to frame rows 1, 3, 5; with parity -1, step 1 and
    // offset 0 keep row r at r. The chroma planes use the same mapping on their own rows.
    const int step = parity < 0 ? 1 : 2, offset = parity < 0 ? 0 : parity;
    for (int r = 0; r < h; ++r) {
        uint8_t* y = frame->data[0] + ptrdiff_t(offset + r * step) * frame->linesize[0];
        const uint32_t* s = src + size_t(r) * w;
        for (int x = 0; x < w; ++x) y[x] = uint8_t(s[x] >> 24);
    }
    for (int r = 0; r < h / 2; ++r) {
        uint8_t* u = frame->data[1] + ptrdiff_t(offset + r * step) * frame->linesize[1];
        uint8_t* v = frame->data[2] + ptrdiff_t(offset + r * step) * frame->linesize[2];
        const uint32_t* s0 = src + size_t(2 * r) * w;
        const uint32_t* s1 = s0 + w;
        for (int x = 0; x < w / 2; ++x) {
            const uint32_t a = s0[2 * x], b = s0[2 * x + 1], c = s1[2 * x], d = s1[2 * x + 1];
            // The + 2 rounds to nearest: 100, 101, 101, 101 add up to 403, and 405 >> 2 is 101
            // where 403 >> 2 would be 100. The largest sum, 1022, still gives 255, so the byte
            // cannot overflow.
            u[x] = uint8_t(
                (((a >> 16) & 255) + ((b >> 16) & 255) + ((c >> 16) & 255) + ((d >> 16) & 255) + 2) >> 2);
            v[x] =
                uint8_t((((a >> 8) & 255) + ((b >> 8) & 255) + ((c >> 8) & 255) + ((d >> 8) & 255) + 2) >> 2);
        }
    }
}

namespace {

// The writing thread's bare rows (one row pair), grown once.
struct BareScratch {
    BareRows rows;
    std::vector<uint32_t> bare[2];
};
// One for each thread, so fields woven at the same time on several threads do not overwrite each
// other's rows.
thread_local BareScratch bareScratch;

}  // namespace

namespace {

// The luma bytes (bits 24-31) of a row of w packed words.
void lumaOf(const uint32_t* words, int w, uint8_t* y) {
    int x = 0;
#ifdef __SSE2__
    for (; x + 16 <= w; x += 16) {
        auto at = [&](int k) {
            return _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + x + 4 * k)), 24);
        };
        // After the shift every value is 0 to 255, so neither saturating pack changes one, and
        // packing lo before hi keeps the pixels in order.
        const __m128i lo = _mm_packs_epi32(at(0), at(1)), hi = _mm_packs_epi32(at(2), at(3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; x < w; ++x) y[x] = uint8_t(words[x] >> 24);
}

// Whether the eight words of two rows from x on equal the bare words there.
inline bool allBare8(const uint32_t* s0, const uint32_t* s1, const uint32_t* b0, const uint32_t* b1) {
#ifdef __SSE2__
    auto eq = [](const uint32_t* a, const uint32_t* b) {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    };
    const __m128i all = _mm_and_si128(_mm_and_si128(eq(s0, b0), eq(s0 + 4, b0 + 4)),
                                      _mm_and_si128(eq(s1, b1), eq(s1 + 4, b1 + 4)));
    // The mask has one bit per byte, and a single differing word clears four of them, so 0xFFFF
    // means that all sixteen words match.
    return _mm_movemask_epi8(all) == 0xFFFF;
#else
    for (int k = 0; k < 8; ++k)
        if (s0[k] != b0[k] || s1[k] != b1[k]) return false;
    return true;
#endif
}

}  // namespace

void weaveOverField(const WeaveInput& in, AVFrame* frame, const WeaveOptions&) {
    const HostImage* field = in.overBlack;
    const HostImage* under = in.under;
    const int w = field->width, h = field->height, cw = w / 2;
    const auto* src = static_cast<const uint32_t*>(field->plane0);
    const auto* uy = static_cast<const uint8_t*>(under->plane0);
    const auto* uu = static_cast<const uint8_t*>(under->plane1);
    const auto* uv = static_cast<const uint8_t*>(under->plane2);
    const int step = in.parity < 0 ? 1 : 2, offset = in.parity < 0 ? 0 : in.parity;
    BareScratch& s = bareScratch;
    // The scratch still holds the previous call's field, so start() must point it at this one's
    // planes before the first row().
    s.rows.start({w, h, uy, uu, uv});
    for (auto& b : s.bare) b.resize(size_t(w));
    for (int r = 0; r < h / 2; ++r) {
        const uint32_t* s0 = src + size_t(2 * r) * size_t(w);
        const uint32_t* s1 = s0 + w;
        s.rows.row(2 * r, s.bare[0].data());
        s.rows.row(2 * r + 1, s.bare[1].data());
        const uint32_t* b0 = s.bare[0].data();
        const uint32_t* b1 = s.bare[1].data();
        for (int k = 0; k < 2; ++k)
            lumaOf(k ? s1 : s0, w,
                   frame->data[0] + ptrdiff_t(offset + (2 * r + k) * step) * frame->linesize[0]);
        uint8_t* u = frame->data[1] + ptrdiff_t(offset + r * step) * frame->linesize[1];
        uint8_t* v = frame->data[2] + ptrdiff_t(offset + r * step) * frame->linesize[2];
        const uint8_t* fu = uu + size_t(r) * size_t(cw);
        const uint8_t* fv = uv + size_t(r) * size_t(cw);
        // Four blocks at a time: where all eight pixels are bare (most of a
        // field), the blocks' chroma is the field's own.
        int x = 0;
        // x + 4 <= cw keeps p + 8 within the row, so the vector loads never read past its end.
        for (; x + 4 <= cw; x += 4) {
            const int p = 2 * x;
            if (allBare8(s0 + p, s1 + p, b0 + p, b1 + p)) {
                std::memcpy(u + x, fu + x, 4);
                std::memcpy(v + x, fv + x, 4);
                continue;
            }
            for (int k = x; k < x + 4; ++k) {
                const uint32_t c = blockChroma(s0 + 2 * k, s1 + 2 * k, b0 + 2 * k, b1 + 2 * k, fu[k], fv[k]);
                // U comes back in bits 8-15 and V in bits 0-7: 0x8A7C gives U 0x8A and V 0x7C.
                u[k] = uint8_t(c >> 8);
                v[k] = uint8_t(c);
            }
        }
        // The blocks left over when cw is not a multiple of four: at cw = 90 the loop above does
        // 88 and this one 2.
        for (; x < cw; ++x) {
            const uint32_t c = blockChroma(s0 + 2 * x, s1 + 2 * x, b0 + 2 * x, b1 + 2 * x, fu[x], fv[x]);
            u[x] = uint8_t(c >> 8);
            v[x] = uint8_t(c);
        }
    }
}

}  // namespace zh::video
