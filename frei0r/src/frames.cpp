// frames.cpp: RGBA frames to and from Y'CbCr pictures (see frames.h).
#include "frames.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace f0r {

namespace {

// Lends out pointers into the picture's own storage, so the result holds only until p.pixels is
// resized or destroyed.
zh::PlanarField fieldOf(const PlanarPicture& p) {
    return {p.width, p.height, p.y(), p.u(), p.v()};
}

// Per-thread working rows (hosts call from several threads; nothing is
// allocated per field once they have grown).
struct Scratch {
    zh::BareRows bareRows;
    std::vector<uint32_t> bare[2];  // the background words of a row pair
    std::vector<uint32_t> title;    // the title's words of one row, block chroma
};
// Shared by bareRow, bareRows and pictureToFrame on one thread, so each calls start with its own
// picture before asking for rows.
thread_local Scratch scratch;

}  // namespace

void frameToPlanar(const uint8_t* frame, const PictureRows& rows, ZelColourConvention c, PlanarPicture& out) {
    out.width = rows.width;
    out.height = rows.rows;
    // One luma byte per pixel plus two quarter-size chroma planes: 720x288 gives 207360 + 2 *
    // 51840 = 311040 bytes. Width and height are set first because u() and v() work out their
    // offsets from them.
    out.pixels.resize(size_t(rows.width) * size_t(rows.rows) * 3 / 2);
    HostImage view{};
    view.width = int16_t(rows.width);
    view.height = int16_t(rows.rows);
    view.format = ZEL_FORMAT_YUV420;
    view.plane0 = out.pixels.data();
    view.plane1 = const_cast<uint8_t*>(out.u());
    view.plane2 = const_cast<uint8_t*>(out.v());
    // The stride skips the rows of the other field: at width 720 and rowStep 2 it is 5760 bytes,
    // two frame rows.
    zelRgbaToImage(frame + rows.frameOffset(0), rows.width * 4 * rows.rowStep, &view, c);
}

HostImage* planarImage(const PlanarPicture& p) {
    HostImage* img =
        opAllocImageNoFill(p.width, p.height, ZEL_FORMAT_YUV420, 0);  // every plane written below
    if (!img) return nullptr;
    // A quarter of the luma equals (width / 2) * (height / 2) only because both sizes are even.
    const size_t luma = size_t(p.width) * size_t(p.height), chroma = luma / 4;
    std::memcpy(img->plane0, p.y(), luma);
    std::memcpy(img->plane1, p.u(), chroma);
    std::memcpy(img->plane2, p.v(), chroma);
    return img;
}

void bareRow(const PlanarPicture& picture, int row, uint32_t* out) {
    scratch.bareRows.start(fieldOf(picture));
    scratch.bareRows.row(row, out);
}

void bareRows(const PlanarPicture& picture, int first, int count, uint32_t* out) {
    scratch.bareRows.start(fieldOf(picture));
    for (int r = 0; r < count; ++r) scratch.bareRows.row(first + r, out + size_t(r) * size_t(picture.width));
}

namespace {

// The columns [lo, hi) outside which the words of a and b agree (lo = w,
// hi = 0 when all w of them do).
void differingSpan(const uint32_t* a, const uint32_t* b, int w, int& lo, int& hi) {
    lo = 0;
    hi = w;
#ifdef __SSE2__
    const auto same4 = [&](int x) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        // The mask has one bit for each of the 16 bytes, so 0xFFFF means all four words are equal.
        return _mm_movemask_epi8(_mm_cmpeq_epi32(p, q)) == 0xFFFF;
    };
    while (lo + 4 <= w && same4(lo)) lo += 4;
#endif
    while (lo < w && a[lo] == b[lo]) ++lo;
    // An equal row yields lo = w and hi = 0, which drop out of the min and max the caller takes
    // over a row pair.
    if (lo == w) {
        hi = 0;
        return;
    }
#ifdef __SSE2__
    while (hi - 4 > lo && same4(hi - 4)) hi -= 4;
#endif
    while (hi > lo && a[hi - 1] == b[hi - 1]) --hi;
}

}  // namespace

bool pictureToFrame(const HostImage& rendered, const PlanarPicture& input, const uint8_t* in, uint8_t* out,
                    const PictureRows& rows, ZelColourConvention c) {
    // Checked before anything is written. Even sizes are needed because rows are taken in pairs
    // and chroma in 2 x 2 blocks.
    if (rendered.format != ZEL_FORMAT_YUVA || rendered.width != rows.width || rendered.height != rows.rows ||
        input.width != rows.width || input.height != rows.rows || rows.width % 2 || rows.rows % 2)
        return false;
    const auto* words = static_cast<const uint32_t*>(rendered.plane0);
    const int w = rows.width;
    Scratch& s = scratch;
    for (auto& b : s.bare) b.resize(size_t(w));
    s.title.resize(size_t(w));
    s.bareRows.start(fieldOf(input));
    for (int r0 = 0; r0 < rows.rows; r0 += 2) {
        const uint32_t* pair[2] = {words + size_t(r0) * size_t(w), words + size_t(r0 + 1) * size_t(w)};
        s.bareRows.row(r0, s.bare[0].data());
        s.bareRows.row(r0 + 1, s.bare[1].data());
        // Title pixels lie in the columns where either row differs from
        // its background; both rows are copied straight outside them.
        int lo[2], hi[2];
        for (int k = 0; k < 2; ++k) differingSpan(pair[k], s.bare[k].data(), w, lo[k], hi[k]);
        // Both rows share one span. With w = 720, an equal row (720, 0) and one differing in
        // columns 301 to 400 (301, 401) give first = 300 and end = 401. Two equal rows give 720
        // and 0, so first >= end marks a pair without title.
        const int first = std::min(lo[0], lo[1]) & ~1, end = std::max(hi[0], hi[1]);
        for (int k = 0; k < 2; ++k) {
            const uint32_t* got = pair[k];
            const uint32_t* bare = s.bare[k].data();
            const size_t offset = rows.frameOffset(r0 + k);
            const uint8_t* inRow = in + offset;
            uint8_t* outRow = out + offset;
            if (first >= end) {
                // When in and out are the same frame the pixels are already in place, and memcpy
                // must not be given overlapping ranges.
                if (inRow != outRow) std::memcpy(outRow, inRow, size_t(w) * 4);
                continue;
            }
            if (inRow != outRow) {
                std::memcpy(outRow, inRow, size_t(first) * 4);
                std::memcpy(outRow + 4 * end, inRow + 4 * end, size_t(w - end) * 4);
            }
            // Runs of background are copied, runs of title converted.
            for (int x = first; x < end;) {
                // Background can still occur inside the span: between title pixels, or where only
                // the other row of the pair differs.
                const bool keep = got[x] == bare[x];
                int stop = x + 1;
                while (stop < end && (got[stop] == bare[stop]) == keep) ++stop;
                if (keep) {
                    if (inRow != outRow) std::memcpy(outRow + 4 * x, inRow + 4 * x, size_t(stop - x) * 4);
                } else {
                    uint32_t* t = s.title.data();
                    const size_t chromaRow = size_t(r0 / 2) * size_t(w / 2);
                    for (int i = x; i < stop; ++i) {
                        // Left column of the pixel's block: i = 301 gives b = 300 and chroma
                        // sample 150. Both rows of the pair pass the same block, so they get the
                        // same chroma.
                        const int b = i & ~1;
                        const uint32_t uv = zh::blockChroma(
                            pair[0] + b, pair[1] + b, s.bare[0].data() + b, s.bare[1].data() + b,
                            input.u()[chromaRow + b / 2], input.v()[chromaRow + b / 2]);
                        // Luma stays in the top byte, the two chroma bytes fill the middle and the
                        // low byte is alpha, forced to 255. The index counts from the start of the
                        // run, which never exceeds the w words reserved.
                        t[i - x] = (got[i] & 0xFF000000u) | uv << 8 | 0xFFu;
                    }
                    zelYuvaRowToRgba(t, outRow + 4 * x, stop - x, c);
                }
                x = stop;
            }
        }
    }
    return true;
}

void copyPicture(const uint8_t* in, uint8_t* out, const PictureRows& rows) {
    if (in == out) return;
    const size_t rowBytes = size_t(rows.width) * 4;
    // Adjacent rows form one block, so a single copy does.
    if (rows.rowStep == 1) {
        std::memcpy(out + rows.frameOffset(0), in + rows.frameOffset(0), rowBytes * size_t(rows.rows));
        return;
    }
    // Row by row, so that the frame rows in between, which belong to the other field, stay
    // untouched in out.
    for (int r = 0; r < rows.rows; ++r)
        std::memcpy(out + rows.frameOffset(r), in + rows.frameOffset(r), rowBytes);
}

}  // namespace f0r
