// frames.cpp: RGBA frames to and from Y'CbCr pictures (see frames.h).
#include "frames.h"

#include <cstdlib>
#include <cstring>

namespace f0r {

namespace {

bool uncovered(uint32_t rendered, uint32_t input) {
    const int dy = int(rendered >> 24) - int(input >> 24);
    const int du = int((rendered >> 16) & 255) - int((input >> 16) & 255);
    const int dv = int((rendered >> 8) & 255) - int((input >> 8) & 255);
    return std::abs(dy) <= kKeepLumaTolerance && std::abs(du) <= kKeepChromaTolerance &&
           std::abs(dv) <= kKeepChromaTolerance;
}

}  // namespace

void RowScratch::fit(int width) {
    inputWords.resize(size_t(width));
    renderedRgba.resize(size_t(width) * 4);
}

HostImage* pictureFromFrame(const uint8_t* frame, const PictureRows& rows, ZelColourConvention c) {
    HostImage* img = opAllocImage(rows.width, rows.rows, ZEL_FORMAT_YUV420, 0);
    if (!img) return nullptr;
    const int32_t stride = rows.rowStep * rows.width * 4;
    if (zelRgbaToImage(frame + rows.frameOffset(0), stride, img, c) != 0) {
        opFreeImage(img);
        return nullptr;
    }
    return img;
}

bool pictureToFrame(const HostImage& rendered, const uint8_t* in, uint8_t* out, const PictureRows& rows,
                    ZelColourConvention c, RowScratch& scratch) {
    if (rendered.format != ZEL_FORMAT_YUVA || rendered.width != rows.width || rendered.height != rows.rows)
        return false;
    scratch.fit(rows.width);
    const auto* words = static_cast<const uint32_t*>(rendered.plane0);
    uint32_t* inWords = scratch.inputWords.data();
    uint8_t* rgba = scratch.renderedRgba.data();
    for (int r = 0; r < rows.rows; ++r) {
        const size_t offset = rows.frameOffset(r);
        const uint8_t* inRow = in + offset;
        uint8_t* outRow = out + offset;
        const uint32_t* renderedRow = words + size_t(r) * size_t(rows.width);
        // The input row as the render saw it, before out (maybe the same
        // memory) is written.
        zelRgbaRowToYuva(inRow, inWords, rows.width, c);
        zelYuvaRowToRgba(renderedRow, rgba, rows.width, c);
        for (int x = 0; x < rows.width; ++x) {
            const uint8_t* from = uncovered(renderedRow[x], inWords[x]) ? inRow + 4 * x : rgba + 4 * x;
            if (from != outRow + 4 * x) std::memcpy(outRow + 4 * x, from, 4);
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
