// zelpng.cpp: PNG output of host images (see zelpng.h).
#include "zel/zelpng.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "zel/zelpanel.h"

extern "C" int32_t zelImageToRgb(const HostImage* img, uint8_t* rgb) {
    if (!img || !rgb || !img->plane0) return -1;
    const int w = img->width, h = img->height;
    if (img->format == ZEL_FORMAT_YUVA) {
        const auto* words = static_cast<const uint32_t*>(img->plane0);
        for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i) {
            const uint32_t c = uiYUV2RGB(words[i]);
            rgb[3 * i] = uint8_t(c >> 24);
            rgb[3 * i + 1] = uint8_t(c >> 16);
            rgb[3 * i + 2] = uint8_t(c >> 8);
        }
        return 0;
    }
    if (img->format != ZEL_FORMAT_YUV420) return -1;
    const auto* y = static_cast<const uint8_t*>(img->plane0);
    const auto* u = static_cast<const uint8_t*>(img->plane1);
    const auto* v = static_cast<const uint8_t*>(img->plane2);
    const int cw = w / 2, ch = h / 2;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int cc = c / 2;
            uint32_t uu = 128, vv = 128;
            if (cw > 0 && ch > 0) {
                const size_t ci = size_t(std::min(r / 2, ch - 1)) * cw + size_t(std::min(cc, cw - 1));
                uu = u[ci];
                vv = v[ci];
            }
            const uint32_t col = uiYUV2RGB(uint32_t(y[size_t(r) * w + c]) << 24 | uu << 16 | vv << 8 | 0xFF);
            uint8_t* p = rgb + 3 * (size_t(r) * w + c);
            p[0] = uint8_t(col >> 24);
            p[1] = uint8_t(col >> 16);
            p[2] = uint8_t(col >> 8);
        }
    return 0;
}

namespace {

// libpng reports errors by longjmp; nothing here changes after setjmp.
bool writeRgb(FILE* f, int w, int h, const uint8_t* rgb) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int r = 0; r < h; ++r) png_write_row(png, rgb + size_t(r) * size_t(w) * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

extern "C" int32_t zelWritePng(const HostImage* img, const char* path) {
    if (!img || !path || img->width < 1 || img->height < 1) return -1;
    const int w = img->width, h = img->height;
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    if (zelImageToRgb(img, rgb.data()) != 0) return -1;
    // Written beside the target and renamed when complete: no partial file.
    const std::string tmp = std::string(path) + ".part";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return -1;
    bool ok = writeRgb(f, w, h, rgb.data());
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return -1;
    }
    return 0;
}
