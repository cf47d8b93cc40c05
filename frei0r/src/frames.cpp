// frames.cpp: RGBA frames to and from Y'CbCr pictures (see frames.h).
#include "frames.h"

#include <cstring>

namespace f0r {

namespace {

// The plane texture's horizontal step at every column of one chroma row
// (cw samples, wrapping as the texture repeats): even x = 2i takes
// (c[i - 1] + 3 c[i] + 2) >> 2, odd x = 2i + 1 takes (3 c[i] + c[i + 1] + 2) >> 2.
void acrossRow(const uint8_t* c, int cw, uint16_t* out) {
    for (int i = 0; i < cw; ++i) {
        const int left = c[i == 0 ? cw - 1 : i - 1], here = c[i], right = c[i + 1 == cw ? 0 : i + 1];
        out[2 * i] = uint16_t((left + 3 * here + 2) >> 2);
        out[2 * i + 1] = uint16_t((3 * here + right + 2) >> 2);
    }
}

// Per-thread working rows (hosts call from several threads; nothing is
// allocated per field once they have grown).
struct Scratch {
    std::vector<uint16_t> across[4];  // U above, U below, V above, V below
    std::vector<uint32_t> bare[2];    // the background words of a row pair
    std::vector<uint32_t> title;      // the title's words of one row, block chroma
};
thread_local Scratch scratch;

void bareRowInto(const PlanarPicture& p, int row, Scratch& s, uint32_t* out) {
    const int w = p.width, cw = w / 2, ch = p.height / 2, j = row >> 1;
    // The row's centre lies a quarter of a chroma row below row j's (odd
    // rows) or above it (even rows).
    const int a = (row & 1) ? j : (j + ch - 1) % ch;
    const int b = (row & 1) ? (j + 1) % ch : j;
    const int wa = (row & 1) ? 3 : 1, wb = 4 - wa;
    for (auto& v : s.across) v.resize(size_t(w));
    acrossRow(p.u() + size_t(a) * size_t(cw), cw, s.across[0].data());
    acrossRow(p.u() + size_t(b) * size_t(cw), cw, s.across[1].data());
    acrossRow(p.v() + size_t(a) * size_t(cw), cw, s.across[2].data());
    acrossRow(p.v() + size_t(b) * size_t(cw), cw, s.across[3].data());
    const uint8_t* y = p.y() + size_t(row) * size_t(w);
    const uint16_t *ua = s.across[0].data(), *ub = s.across[1].data();
    const uint16_t *va = s.across[2].data(), *vb = s.across[3].data();
    for (int x = 0; x < w; ++x) {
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
    bareRowInto(picture, row, scratch, out);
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
    for (int r0 = 0; r0 < rows.rows; r0 += 2) {
        const uint32_t* pair[2] = {words + size_t(r0) * size_t(w), words + size_t(r0 + 1) * size_t(w)};
        bareRowInto(input, r0, s, s.bare[0].data());
        bareRowInto(input, r0 + 1, s, s.bare[1].data());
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
