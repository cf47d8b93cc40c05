// zelpanel.cpp: the toolkit's colour conversions (see zelpanel.h).
#include "zel/zelpanel.h"

#include "colour.h"

extern "C" uint32_t uiYUV2RGB(uint32_t c) {
    const zel::Rgb p = zel::yuvToRgb(c >> 24, (c >> 16) & 0xFF, (c >> 8) & 0xFF);
    return uint32_t{p.r} << 24 | uint32_t{p.g} << 16 | uint32_t{p.b} << 8 | (c & 0xFF);
}

extern "C" uint32_t uiRGB2YUV(uint32_t c) {
    const zel::Yuv p = zel::rgbToYuv(c >> 24, (c >> 16) & 0xFF, (c >> 8) & 0xFF);
    return uint32_t{p.y} << 24 | uint32_t{p.u} << 16 | uint32_t{p.v} << 8 | (c & 0xFF);
}
