// zelimg.cpp: host images in packed YUVA (format 1) and planar 4:2:0 (format 7).
#include "zel/zelimg.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zel/zeldraw.h"
#include "zel/zelproject.h"

namespace {

constexpr int32_t kMaxSide = 16384;
std::atomic<int32_t> liveImages{0};
constexpr size_t kAlign = 64;

size_t roundUp(size_t n) {
    return (n + kAlign - 1) / kAlign * kAlign;
}

uint32_t* words(const HostImage* img) {
    return static_cast<uint32_t*>(img->plane0);
}
uint8_t* plane(const HostImage* img, int k) {
    return static_cast<uint8_t*>(k == 0 ? img->plane0 : k == 1 ? img->plane1 : img->plane2);
}

HostImage* convertToPlanar(const HostImage* src) {
    HostImage* dst = opAllocImage(src->width, src->height, ZEL_FORMAT_YUV420, 0);
    if (!dst) return nullptr;
    const int w = src->width, h = src->height, cw = w / 2, ch = h / 2;
    const uint32_t* in = words(src);
    uint8_t* y = plane(dst, 0);
    for (size_t i = 0, n = size_t(w) * h; i < n; ++i) y[i] = uint8_t(in[i] >> 24);
    uint8_t* u = plane(dst, 1);
    uint8_t* v = plane(dst, 2);
    for (int r = 0; r < ch; ++r) {
        const uint32_t* row0 = in + size_t(2 * r) * w;
        const uint32_t* row1 = row0 + w;
        for (int c = 0; c < cw; ++c) {
            const uint32_t a = row0[2 * c], b = row0[2 * c + 1], d = row1[2 * c], e = row1[2 * c + 1];
            u[size_t(r) * cw + c] = uint8_t(
                (((a >> 16) & 255) + ((b >> 16) & 255) + ((d >> 16) & 255) + ((e >> 16) & 255) + 2) >> 2);
            v[size_t(r) * cw + c] =
                uint8_t((((a >> 8) & 255) + ((b >> 8) & 255) + ((d >> 8) & 255) + ((e >> 8) & 255) + 2) >> 2);
        }
    }
    return dst;
}

HostImage* convertToPacked(const HostImage* src) {
    HostImage* dst = opAllocImage(src->width, src->height, ZEL_FORMAT_YUVA, 0);
    if (!dst) return nullptr;
    const int w = src->width, h = src->height, cw = w / 2, ch = h / 2;
    const uint8_t* y = plane(src, 0);
    const uint8_t* u = plane(src, 1);
    const uint8_t* v = plane(src, 2);
    uint32_t* out = words(dst);
    for (int r = 0; r < h; ++r) {
        // Odd last rows and columns reuse the nearest chroma sample.
        const int cr = std::min(r / 2, std::max(ch - 1, 0));
        for (int c = 0; c < w; ++c) {
            const int cc = std::min(c / 2, std::max(cw - 1, 0));
            const uint32_t uu = (cw > 0 && ch > 0) ? u[size_t(cr) * cw + cc] : 128;
            const uint32_t vv = (cw > 0 && ch > 0) ? v[size_t(cr) * cw + cc] : 128;
            out[size_t(r) * w + c] = uint32_t(y[size_t(r) * w + c]) << 24 | uu << 16 | vv << 8 | 0xFF;
        }
    }
    return dst;
}

}  // namespace

extern "C" HostImage* opAllocImage(int32_t width, int32_t height, int32_t format, int32_t) {
    uint16_t aspect = 1000;
    if (width == -1 && height == -1) {
        ZelProject p;
        zelProjectGet(&p);
        width = p.fieldWidth;
        height = p.fieldHeight;
        aspect = p.pixelAspect;
    }
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
    if (format != ZEL_FORMAT_YUVA && format != ZEL_FORMAT_YUV420) return nullptr;

    const size_t w = size_t(width), h = size_t(height);
    size_t sizes[3] = {0, 0, 0};
    if (format == ZEL_FORMAT_YUVA) {
        sizes[0] = roundUp(w * h * 4);
    } else {
        sizes[0] = roundUp(w * h);
        sizes[1] = sizes[2] = roundUp((w / 2) * (h / 2));
    }
    void* block = std::aligned_alloc(kAlign, std::max<size_t>(sizes[0] + sizes[1] + sizes[2], kAlign));
    auto* img = new (std::nothrow) HostImage{};
    if (!block || !img) {
        std::free(block);
        delete img;
        return nullptr;
    }
    std::memset(block, 0, sizes[0] + sizes[1] + sizes[2]);
    auto* base = static_cast<uint8_t*>(block);
    img->block = block;
    img->plane0 = base;
    if (format == ZEL_FORMAT_YUV420) {
        img->plane1 = base + sizes[0];
        img->plane2 = base + sizes[0] + sizes[1];
    }
    img->width = static_cast<int16_t>(width);
    img->height = static_cast<int16_t>(height);
    img->format = format;
    img->pixelAspect = aspect;
    ++liveImages;
    return img;
}

extern "C" HostImage* opConvertImage(HostImage* image, int32_t format, int32_t) {
    if (!image || (format != ZEL_FORMAT_YUVA && format != ZEL_FORMAT_YUV420)) return nullptr;
    if (image->format == format) return image;
    HostImage* out = format == ZEL_FORMAT_YUV420 ? convertToPlanar(image) : convertToPacked(image);
    if (!out) return nullptr;
    std::memcpy(out->header, image->header, sizeof out->header);
    out->pixelAspect = image->pixelAspect;
    opFreeImage(image);
    return out;
}

extern "C" void opFreeImage(HostImage* image) {
    if (!image) return;
    std::free(image->block);
    delete image;
    --liveImages;
}

extern "C" int32_t opLiveImageCount(void) {
    return liveImages.load();
}

namespace {

// Bilinear resampling of one 8-bit plane or of one byte lane of packed words.
template <class Get, class Put>
void resample(int sw, int sh, int dw, int dh, Get get, Put put) {
    for (int y = 0; y < dh; ++y) {
        const double fy = std::clamp((y + 0.5) * sh / dh - 0.5, 0.0, double(sh - 1));
        const int y0 = int(fy), y1 = std::min(y0 + 1, sh - 1);
        const double ty = fy - y0;
        for (int x = 0; x < dw; ++x) {
            const double fx = std::clamp((x + 0.5) * sw / dw - 0.5, 0.0, double(sw - 1));
            const int x0 = int(fx), x1 = std::min(x0 + 1, sw - 1);
            const double tx = fx - x0;
            put(x, y, [&](int lane) {
                const double top = get(x0, y0, lane) * (1 - tx) + get(x1, y0, lane) * tx;
                const double bottom = get(x0, y1, lane) * (1 - tx) + get(x1, y1, lane) * tx;
                return uint8_t(std::lround(top * (1 - ty) + bottom * ty));
            });
        }
    }
}

}  // namespace

extern "C" int32_t opScaleImage(const HostImage* src, HostImage* dst, int32_t) {
    if (!src || !dst || src->format != dst->format) return -1;
    const int sw = src->width, sh = src->height, dw = dst->width, dh = dst->height;
    if (src->format == ZEL_FORMAT_YUVA) {
        const uint32_t* in = words(src);
        uint32_t* out = words(dst);
        resample(
            sw, sh, dw, dh,
            [&](int x, int y, int lane) { return (in[size_t(y) * sw + x] >> (8 * lane)) & 255; },
            [&](int x, int y, auto sample) {
                out[size_t(y) * dw + x] = uint32_t(sample(3)) << 24 | uint32_t(sample(2)) << 16 |
                                          uint32_t(sample(1)) << 8 | sample(0);
            });
        return 0;
    }
    for (int k = 0; k < 3; ++k) {
        const int f = k == 0 ? 1 : 2;
        const int psw = sw / f, psh = sh / f, pdw = dw / f, pdh = dh / f;
        if (psw < 1 || psh < 1 || pdw < 1 || pdh < 1) continue;
        const uint8_t* in = plane(src, k);
        uint8_t* out = plane(dst, k);
        resample(
            psw, psh, pdw, pdh, [&](int x, int y, int) { return in[size_t(y) * psw + x]; },
            [&](int x, int y, auto sample) { out[size_t(y) * pdw + x] = sample(0); });
    }
    return 0;
}

extern "C" int32_t gxSetImage(HostImage* image, uint32_t colour, int32_t) {
    if (!image || image->format != ZEL_FORMAT_YUVA) return -1;
    std::fill_n(words(image), size_t(image->width) * size_t(image->height), colour);
    return 0;
}
