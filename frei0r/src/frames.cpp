// frames.cpp: RGBA frames to and from Y'CbCr pictures (see frames.h).
#include "frames.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace f0r {

namespace {

// The plane texture's horizontal step at every column of one chroma row
// (cw samples, wrapping as the texture repeats): even x = 2i takes
// (c[i - 1] + 3 c[i] + 2) >> 2, odd x = 2i + 1 takes (3 c[i] + c[i + 1] + 2) >> 2.
void acrossRow(const uint8_t* c, int cw, uint16_t* out) {
    out[0] = uint16_t((c[cw - 1] + 3 * c[0] + 2) >> 2);
    for (int i = 1; i < cw; ++i) out[2 * i] = uint16_t((c[i - 1] + 3 * c[i] + 2) >> 2);
    for (int i = 0; i + 1 < cw; ++i) out[2 * i + 1] = uint16_t((3 * c[i] + c[i + 1] + 2) >> 2);
    out[2 * cw - 1] = uint16_t((3 * c[cw - 1] + c[0] + 2) >> 2);
}

// The horizontal steps of the chroma rows a picture's rows lie between,
// each worked out once for the (up to four) rows that use it: three rows
// of U and V kept, by chroma row modulo 3.
class ChromaSteps {
  public:
    void start(const PlanarPicture& p) {
        picture_ = &p;
        for (int k = 0; k < 3; ++k) {
            row_[k] = -1;
            u_[k].resize(size_t(p.width));
            v_[k].resize(size_t(p.width));
        }
    }
    // The steps of chroma row j (wrapped into the picture).
    void of(int j, const uint16_t*& u, const uint16_t*& v) {
        const PlanarPicture& p = *picture_;
        const int ch = p.height / 2, cw = p.width / 2;
        j = (j + ch) % ch;
        const int k = j % 3;
        if (row_[k] != j) {
            acrossRow(p.u() + size_t(j) * size_t(cw), cw, u_[k].data());
            acrossRow(p.v() + size_t(j) * size_t(cw), cw, v_[k].data());
            row_[k] = j;
        }
        u = u_[k].data();
        v = v_[k].data();
    }

  private:
    const PlanarPicture* picture_ = nullptr;
    int row_[3] = {-1, -1, -1};
    std::vector<uint16_t> u_[3], v_[3];
};

// Per-thread working rows (hosts call from several threads; nothing is
// allocated per field once they have grown).
struct Scratch {
    ChromaSteps steps;
    std::vector<uint32_t> bare[2];  // the background words of a row pair
    std::vector<uint32_t> title;    // the title's words of one row, block chroma
};
thread_local Scratch scratch;

void bareRowInto(const PlanarPicture& p, int row, ChromaSteps& steps, uint32_t* out) {
    // The row's centre lies a quarter of a chroma row below row j's (odd
    // rows) or above it (even rows).
    const int j = row >> 1, a = (row & 1) ? j : j - 1, wa = (row & 1) ? 3 : 1, wb = 4 - wa;
    const uint16_t *ua, *va, *ub, *vb;
    steps.of(a, ua, va);
    steps.of(a + 1, ub, vb);
    const uint8_t* y = p.y() + size_t(row) * size_t(p.width);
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
    for (; x + 8 <= p.width; x += 8) {
        const __m128i u = _mm_packus_epi16(mix(ua + x, ub + x), zero);
        const __m128i v = _mm_packus_epi16(mix(va + x, vb + x), zero);
        const __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x));
        const __m128i fv = _mm_unpacklo_epi8(ones, v), uy = _mm_unpacklo_epi8(u, l);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(fv, uy));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(fv, uy));
    }
#endif
    for (; x < p.width; ++x) {
        const uint32_t u = uint32_t(wa * ua[x] + wb * ub[x] + 2) >> 2;
        const uint32_t v = uint32_t(wa * va[x] + wb * vb[x] + 2) >> 2;
        out[x] = uint32_t(y[x]) << 24 | u << 16 | v << 8 | 0xFFu;
    }
}

}  // namespace

void frameToPlanar(const uint8_t* frame, const PictureRows& rows, ZelColourConvention c, PlanarPicture& out) {
    out.width = rows.width;
    out.height = rows.rows;
    out.pixels.resize(size_t(rows.width) * size_t(rows.rows) * 3 / 2);
    HostImage view{};
    view.width = int16_t(rows.width);
    view.height = int16_t(rows.rows);
    view.format = ZEL_FORMAT_YUV420;
    view.plane0 = out.pixels.data();
    view.plane1 = const_cast<uint8_t*>(out.u());
    view.plane2 = const_cast<uint8_t*>(out.v());
    zelRgbaToImage(frame + rows.frameOffset(0), rows.width * 4 * rows.rowStep, &view, c);
}

HostImage* planarImage(const PlanarPicture& p) {
    HostImage* img =
        opAllocImageNoFill(p.width, p.height, ZEL_FORMAT_YUV420, 0);  // every plane written below
    if (!img) return nullptr;
    const size_t luma = size_t(p.width) * size_t(p.height), chroma = luma / 4;
    std::memcpy(img->plane0, p.y(), luma);
    std::memcpy(img->plane1, p.u(), chroma);
    std::memcpy(img->plane2, p.v(), chroma);
    return img;
}

void bareRow(const PlanarPicture& picture, int row, uint32_t* out) {
    scratch.steps.start(picture);
    bareRowInto(picture, row, scratch.steps, out);
}

void bareRows(const PlanarPicture& picture, int first, int count, uint32_t* out) {
    scratch.steps.start(picture);
    for (int r = 0; r < count; ++r)
        bareRowInto(picture, first + r, scratch.steps, out + size_t(r) * size_t(picture.width));
}

bool pictureToFrame(const HostImage& rendered, const PlanarPicture& input, const uint8_t* in, uint8_t* out,
                    const PictureRows& rows, ZelColourConvention c) {
    if (rendered.format != ZEL_FORMAT_YUVA || rendered.width != rows.width || rendered.height != rows.rows ||
        input.width != rows.width || input.height != rows.rows || rows.width % 2 || rows.rows % 2)
        return false;
    const auto* words = static_cast<const uint32_t*>(rendered.plane0);
    const int w = rows.width;
    Scratch& s = scratch;
    for (auto& b : s.bare) b.resize(size_t(w));
    s.title.resize(size_t(w));
    s.steps.start(input);
    for (int r0 = 0; r0 < rows.rows; r0 += 2) {
        const uint32_t* pair[2] = {words + size_t(r0) * size_t(w), words + size_t(r0 + 1) * size_t(w)};
        bareRowInto(input, r0, s.steps, s.bare[0].data());
        bareRowInto(input, r0 + 1, s.steps, s.bare[1].data());
        for (int k = 0; k < 2; ++k) {
            const uint32_t* got = pair[k];
            const uint32_t* bare = s.bare[k].data();
            const size_t offset = rows.frameOffset(r0 + k);
            const uint8_t* inRow = in + offset;
            uint8_t* outRow = out + offset;
            // Runs of background are copied, runs of title converted.
            for (int x = 0; x < w;) {
                const bool keep = got[x] == bare[x];
                int end = x + 1;
                while (end < w && (got[end] == bare[end]) == keep) ++end;
                if (keep) {
                    if (inRow != outRow) std::memcpy(outRow + 4 * x, inRow + 4 * x, size_t(end - x) * 4);
                } else {
                    uint32_t* t = s.title.data();
                    for (int i = x; i < end; ++i) {
                        const int b = i & ~1;
                        const uint32_t p = pair[0][b], q = pair[0][b + 1], m = pair[1][b], n = pair[1][b + 1];
                        const uint32_t u = (((p >> 16) & 255) + ((q >> 16) & 255) + ((m >> 16) & 255) +
                                            ((n >> 16) & 255) + 2) >>
                                           2;
                        const uint32_t v =
                            (((p >> 8) & 255) + ((q >> 8) & 255) + ((m >> 8) & 255) + ((n >> 8) & 255) + 2) >>
                            2;
                        t[i - x] = (got[i] & 0xFF000000u) | u << 16 | v << 8 | 0xFFu;
                    }
                    zelYuvaRowToRgba(t, outRow + 4 * x, end - x, c);
                }
                x = end;
            }
        }
    }
    return true;
}

void copyPicture(const uint8_t* in, uint8_t* out, const PictureRows& rows) {
    if (in == out) return;
    const size_t rowBytes = size_t(rows.width) * 4;
    if (rows.rowStep == 1) {
        std::memcpy(out + rows.frameOffset(0), in + rows.frameOffset(0), rowBytes * size_t(rows.rows));
        return;
    }
    for (int r = 0; r < rows.rows; ++r)
        std::memcpy(out + rows.frameOffset(r), in + rows.frameOffset(r), rowBytes);
}

}  // namespace f0r
