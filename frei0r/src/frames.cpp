// frames.cpp: RGBA frames to and from Y'CbCr pictures (see frames.h).
#include "frames.h"

#include <cstdlib>
#include <cstring>

namespace f0r {

namespace {

// Converts chosen rows of an RGBA frame to packed words, averages those words into a planar 4:2:0
// image, and writes a rendered picture back over the frame. The words serve twice, as the source
// of the planar image and as the reference pictureToFrame compares with, so they must stay
// unchanged until the picture has gone back. A word holds Y in its top byte, then U and V; the low
// byte takes no part in the comparison. Frame rows are reached through PictureRows::frameOffset,
// while the words lie row after row without gaps.
bool uncovered(uint32_t rendered, uint32_t input) {
    const int dy = int(rendered >> 24) - int(input >> 24);
    const int du = int((rendered >> 16) & 255) - int((input >> 16) & 255);
    const int dv = int((rendered >> 8) & 255) - int((input >> 8) & 255);
    return std::abs(dy) <= kKeepLumaTolerance && std::abs(du) <= kKeepChromaTolerance &&
           std::abs(dv) <= kKeepChromaTolerance;
}

}  // namespace

void frameToWords(const uint8_t* frame, const PictureRows& rows, ZelColourConvention c, uint32_t* words) {
    for (int r = 0; r < rows.rows; ++r)
        zelRgbaRowToYuva(frame + rows.frameOffset(r), words + size_t(r) * size_t(rows.width), rows.width, c);
}

HostImage* planarFromWords(const uint32_t* words, int width, int height) {
    HostImage* img = opAllocImageNoFill(width, height, ZEL_FORMAT_YUV420, 0);  // every plane written below
    if (!img) return nullptr;
    auto* y = static_cast<uint8_t*>(img->plane0);
    auto* u = static_cast<uint8_t*>(img->plane1);
    auto* v = static_cast<uint8_t*>(img->plane2);
    const size_t w = size_t(width);
    for (size_t i = 0, n = w * size_t(height); i < n; ++i) y[i] = uint8_t(words[i] >> 24);
    const size_t cw = w / 2;
    for (size_t r = 0; r < size_t(height) / 2; ++r) {
        const uint32_t* row0 = words + 2 * r * w;
        const uint32_t* row1 = row0 + w;
        for (size_t x = 0; x < cw; ++x) {
            const uint32_t a = row0[2 * x], b = row0[2 * x + 1], d = row1[2 * x], e = row1[2 * x + 1];
            // Adding 2 before the shift rounds to nearest: samples 100, 101, 101, 101 sum to 403,
            // and 405 >> 2 gives 101 where 403 >> 2 would give 100.
            u[r * cw + x] = uint8_t(
                (((a >> 16) & 255) + ((b >> 16) & 255) + ((d >> 16) & 255) + ((e >> 16) & 255) + 2) >> 2);
            v[r * cw + x] =
                uint8_t((((a >> 8) & 255) + ((b >> 8) & 255) + ((d >> 8) & 255) + ((e >> 8) & 255) + 2) >> 2);
        }
    }
    return img;
}

bool pictureToFrame(const HostImage& rendered, const uint32_t* inputWords, const uint8_t* in, uint8_t* out,
                    const PictureRows& rows, ZelColourConvention c) {
    if (rendered.format != ZEL_FORMAT_YUVA || rendered.width != rows.width || rendered.height != rows.rows)
        return false;
    const auto* words = static_cast<const uint32_t*>(rendered.plane0);
    const int w = rows.width;
    for (int r = 0; r < rows.rows; ++r) {
        const size_t offset = rows.frameOffset(r);
        const uint8_t* inRow = in + offset;
        uint8_t* outRow = out + offset;
        const uint32_t* renderedRow = words + size_t(r) * size_t(w);
        const uint32_t* inputRow = inputWords + size_t(r) * size_t(w);
        // Runs of uncovered pixels are copied, runs of title converted.
        for (int x = 0; x < w;) {
            const bool keep = uncovered(renderedRow[x], inputRow[x]);
            // Starting one past x gives each run at least one pixel, so the loop advances. With w
            // = 6 and keep flags 1 1 0 0 0 1 the runs are 0 to 2, 2 to 5 and 5 to 6.
            int end = x + 1;
            while (end < w && uncovered(renderedRow[end], inputRow[end]) == keep) ++end;
            if (keep) {
                // In place the kept pixels are already there, and memcpy must not be given
                // overlapping ranges.
                if (inRow != outRow) std::memcpy(outRow + 4 * x, inRow + 4 * x, size_t(end - x) * 4);
            } else {
                zelYuvaRowToRgba(renderedRow + x, outRow + 4 * x, end - x, c);
            }
            x = end;
        }
    }
    return true;
}

void copyPicture(const uint8_t* in, uint8_t* out, const PictureRows& rows) {
    if (in == out) return;
    const size_t rowBytes = size_t(rows.width) * 4;
    // With a step of 1 the rows are adjacent and one copy takes them all; otherwise the rows
    // between belong to the other field and must be left alone.
    if (rows.rowStep == 1) {
        std::memcpy(out + rows.frameOffset(0), in + rows.frameOffset(0), rowBytes * size_t(rows.rows));
        return;
    }
    for (int r = 0; r < rows.rows; ++r)
        std::memcpy(out + rows.frameOffset(r), in + rows.frameOffset(r), rowBytes);
}

}  // namespace f0r
