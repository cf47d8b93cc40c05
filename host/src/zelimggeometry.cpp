// zelimggeometry.cpp: display sizes of pictures and de-interlacing
// (documented at the end of zel/zelimg.h).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "zel/zelimg.h"

extern "C" int32_t opCalcDims(int32_t* width, int32_t* height, int32_t pixelAspect, int32_t availableWidth,
                              int32_t availableHeight, int32_t areaAspect, int32_t mode) {
    if (!width || !height || *width < 1 || *height < 1 || pixelAspect < 1 || areaAspect < 1) return -1;
    if (mode != ZEL_DIMS_NATURAL && mode != ZEL_DIMS_FIT) return -1;
    // The picture's shape in the area's pixels.
    const double w = *width;
    const double h = double(*height) * pixelAspect / areaAspect;
    double k = 1.0;
    if (mode == ZEL_DIMS_FIT) {
        if (availableWidth < 1 || availableHeight < 1) return -1;
        k = std::min(availableWidth / w, availableHeight / h);
    }
    const double outW = std::max(1.0, std::round(w * k)), outH = std::max(1.0, std::round(h * k));
    if (outW > INT32_MAX || outH > INT32_MAX) return -1;
    *width = int32_t(outW);
    *height = int32_t(outH);
    if (mode == ZEL_DIMS_FIT) {
        *width = std::min(*width, availableWidth);
        *height = std::min(*height, availableHeight);
    }
    return 0;
}

namespace {

// Rows of the second field (odd rows) become the mean of their neighbours.
void blendOddRows(uint8_t* plane, size_t rowBytes, int rows) {
    for (int r = 1; r < rows; r += 2) {
        uint8_t* row = plane + size_t(r) * rowBytes;
        const uint8_t* above = row - rowBytes;
        if (r + 1 >= rows) {
            std::memcpy(row, above, rowBytes);
            continue;
        }
        const uint8_t* below = row + rowBytes;
        for (size_t i = 0; i < rowBytes; ++i) row[i] = uint8_t((above[i] + below[i] + 1) >> 1);
    }
}

}  // namespace

extern "C" int32_t opDeInterlace(HostImage* image, int32_t, int32_t) {
    if (!image || image->width < 1 || image->height < 1) return -1;
    const int w = image->width, h = image->height;
    if (image->format == ZEL_FORMAT_YUVA) {
        // Bytes of packed words blend lane by lane, as the mean of each byte.
        blendOddRows(static_cast<uint8_t*>(image->plane0), size_t(w) * 4, h);
        return 0;
    }
    if (image->format != ZEL_FORMAT_YUV420) return -1;
    blendOddRows(static_cast<uint8_t*>(image->plane0), size_t(w), h);
    if (w / 2 > 0) {
        blendOddRows(static_cast<uint8_t*>(image->plane1), size_t(w / 2), h / 2);
        blendOddRows(static_cast<uint8_t*>(image->plane2), size_t(w / 2), h / 2);
    }
    return 0;
}
