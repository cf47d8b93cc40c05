// zelcolour.cpp: RGB <-> Y'CbCr in the video's convention (zelcolour.h).
#include "zel/zelcolour.h"

#include <algorithm>
#include <cmath>

#include "zel/zelproject.h"

namespace {

struct Coefficients {
    double kr, kb;
    double yScale, yOffset, cScale;  // code = offset + scale * value
};

Coefficients coefficients(ZelColourConvention c) {
    const bool hd = c.matrix == ZEL_MATRIX_BT709;
    const bool full = c.range == ZEL_RANGE_FULL;
    return {hd ? 0.2126 : 0.299, hd ? 0.0722 : 0.114, full ? 255.0 : 219.0, full ? 0.0 : 16.0,
            full ? 255.0 : 224.0};
}

uint8_t clampByte(double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

struct Ycc {
    uint8_t y, cb, cr;
};

Ycc toYcc(double r, double g, double b, const Coefficients& k) {
    r /= 255.0, g /= 255.0, b /= 255.0;
    const double y = k.kr * r + (1.0 - k.kr - k.kb) * g + k.kb * b;
    const double cb = (b - y) / (2.0 * (1.0 - k.kb));
    const double cr = (r - y) / (2.0 * (1.0 - k.kr));
    return {clampByte(k.yOffset + k.yScale * y), clampByte(128.0 + k.cScale * cb),
            clampByte(128.0 + k.cScale * cr)};
}

void toRgb(int yc, int cbc, int crc, const Coefficients& k, uint8_t* out) {
    const double y = (yc - k.yOffset) / k.yScale;
    const double cb = (cbc - 128.0) / k.cScale;
    const double cr = (crc - 128.0) / k.cScale;
    const double r = y + 2.0 * (1.0 - k.kr) * cr;
    const double b = y + 2.0 * (1.0 - k.kb) * cb;
    const double g = (y - k.kr * r - k.kb * b) / (1.0 - k.kr - k.kb);
    out[0] = clampByte(255.0 * r);
    out[1] = clampByte(255.0 * g);
    out[2] = clampByte(255.0 * b);
}

uint32_t word(Ycc p, uint8_t a) {
    return uint32_t(p.y) << 24 | uint32_t(p.cb) << 16 | uint32_t(p.cr) << 8 | a;
}

}  // namespace

extern "C" ZelColourConvention zelProjectColour(void) {
    ZelProject p;
    zelProjectGet(&p);
    return {p.colourMatrix == ZEL_MATRIX_BT709 ? ZEL_MATRIX_BT709 : ZEL_MATRIX_BT601,
            p.colourRange == ZEL_RANGE_FULL ? ZEL_RANGE_FULL : ZEL_RANGE_LIMITED};
}

extern "C" ZelColourConvention zelColourForFrameSize(int32_t frameWidth, int32_t frameHeight) {
    const bool hd = frameWidth >= 1280 || frameHeight >= 720;
    return {hd ? ZEL_MATRIX_BT709 : ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED};
}

extern "C" uint32_t zelRgbaToYuvaWord(uint8_t r, uint8_t g, uint8_t b, uint8_t a, ZelColourConvention c) {
    return word(toYcc(r, g, b, coefficients(c)), a);
}

extern "C" void zelYuvaWordToRgba(uint32_t w, uint8_t rgba[4], ZelColourConvention c) {
    toRgb(int(w >> 24), int((w >> 16) & 255), int((w >> 8) & 255), coefficients(c), rgba);
    rgba[3] = uint8_t(w & 255);
}

extern "C" void zelRgbaRowToYuva(const uint8_t* rgba, uint32_t* yuva, int32_t n, ZelColourConvention c) {
    const Coefficients k = coefficients(c);
    for (int32_t i = 0; i < n; ++i, rgba += 4) yuva[i] = word(toYcc(rgba[0], rgba[1], rgba[2], k), rgba[3]);
}

extern "C" void zelYuvaRowToRgba(const uint32_t* yuva, uint8_t* rgba, int32_t n, ZelColourConvention c) {
    const Coefficients k = coefficients(c);
    for (int32_t i = 0; i < n; ++i, rgba += 4) {
        const uint32_t w = yuva[i];
        toRgb(int(w >> 24), int((w >> 16) & 255), int((w >> 8) & 255), k, rgba);
        rgba[3] = uint8_t(w & 255);
    }
}

extern "C" int32_t zelRgbaToImage(const uint8_t* rgba, int32_t stride, HostImage* image,
                                  ZelColourConvention c) {
    if (!rgba || !image) return -1;
    const int w = image->width, h = image->height;
    if (image->format == ZEL_FORMAT_YUVA) {
        for (int y = 0; y < h; ++y)
            zelRgbaRowToYuva(rgba + size_t(y) * stride, static_cast<uint32_t*>(image->plane0) + size_t(y) * w,
                             w, c);
        return 0;
    }
    if (image->format != ZEL_FORMAT_YUV420) return -1;
    const Coefficients k = coefficients(c);
    auto* yp = static_cast<uint8_t*>(image->plane0);
    auto* up = static_cast<uint8_t*>(image->plane1);
    auto* vp = static_cast<uint8_t*>(image->plane2);
    const int cw = w / 2, ch = h / 2;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = rgba + size_t(y) * stride;
        for (int x = 0; x < w; ++x)
            yp[size_t(y) * w + x] = toYcc(row[4 * x], row[4 * x + 1], row[4 * x + 2], k).y;
    }
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            double sum[3] = {0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const uint8_t* p = rgba + size_t(2 * cy + dy) * stride + 4 * size_t(2 * cx + dx);
                    for (int i = 0; i < 3; ++i) sum[i] += p[i];
                }
            const Ycc m = toYcc(sum[0] / 4.0, sum[1] / 4.0, sum[2] / 4.0, k);
            up[size_t(cy) * cw + cx] = m.cb;
            vp[size_t(cy) * cw + cx] = m.cr;
        }
    }
    return 0;
}

extern "C" int32_t zelImageToRgba(const HostImage* image, uint8_t* rgba, int32_t stride,
                                  ZelColourConvention c) {
    if (!image || !rgba) return -1;
    const int w = image->width, h = image->height;
    if (image->format == ZEL_FORMAT_YUVA) {
        for (int y = 0; y < h; ++y)
            zelYuvaRowToRgba(static_cast<const uint32_t*>(image->plane0) + size_t(y) * w,
                             rgba + size_t(y) * stride, w, c);
        return 0;
    }
    if (image->format != ZEL_FORMAT_YUV420) return -1;
    const Coefficients k = coefficients(c);
    const auto* yp = static_cast<const uint8_t*>(image->plane0);
    const auto* up = static_cast<const uint8_t*>(image->plane1);
    const auto* vp = static_cast<const uint8_t*>(image->plane2);
    const int cw = w / 2, ch = h / 2;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = rgba + size_t(y) * stride;
        const int cy = std::min(y / 2, ch - 1);
        for (int x = 0; x < w; ++x) {
            const int cx = std::min(x / 2, cw - 1);
            const size_t ci = size_t(std::max(cy, 0)) * cw + size_t(std::max(cx, 0));
            toRgb(yp[size_t(y) * w + x], cw > 0 && ch > 0 ? up[ci] : 128, cw > 0 && ch > 0 ? vp[ci] : 128, k,
                  row + 4 * x);
            row[4 * x + 3] = 255;
        }
    }
    return 0;
}
