// zelpng.cpp: PNG output of host images (see zelpng.h).
#include "zel/zelpng.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zel/zelcolour.h"

// Turns a host image into packed 8-bit RGB and writes that as a PNG file. zelWritePng sizes the
// pixel buffer, has zelImageToRgb fill it by way of a temporary RGBA copy, then passes it to
// writeRgb, which drives libpng. Bad arguments and failed conversions or writes come back as -1.
extern "C" int32_t zelImageToRgb(const HostImage* img, uint8_t* rgb) {
    if (!img || !rgb || img->width < 1 || img->height < 1) return -1;
    const size_t n = size_t(img->width) * size_t(img->height);
    std::vector<uint8_t> rgba;
    try {
        rgba.resize(n * 4);
    } catch (...) {
        return -1;
    }
    if (zelImageToRgba(img, rgba.data(), 4 * int32_t{img->width}, zelProjectColour()) != 0) return -1;
    // Drops the fourth byte, alpha: pixel 2 goes from RGBA offset 8 to RGB offset 6.
    for (size_t i = 0; i < n; ++i) std::memcpy(rgb + 3 * i, rgba.data() + 4 * i, 3);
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
    // An error inside the libpng calls below resumes here with a nonzero value, so both structs
    // are freed on this path too.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows follow each other without padding: at w = 5, row 2 starts at byte 30.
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
    // fclose stands first so that the file is closed even after a failed write; its result counts
    // because buffered data may be flushed only then.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path) != 0) {
        std::remove(tmp.c_str());
        return -1;
    }
    return 0;
}
