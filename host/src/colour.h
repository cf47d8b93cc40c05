// colour.h: YUV <-> RGB byte conversions shared by the host modules.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zel {

inline uint8_t clampByte(double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

struct Rgb {
    uint8_t r, g, b;
};

// U and V are unscaled colour differences: U = B - Y, V = R - Y.
inline Rgb yuvToRgb(int y, int u, int v) {
    const double r = y + (v - 128.0);
    const double b = y + (u - 128.0);
    const double g = (y - 0.299 * r - 0.114 * b) / 0.587;
    return {clampByte(r), clampByte(g), clampByte(b)};
}

struct Yuv {
    uint8_t y, u, v;
};

inline Yuv rgbToYuv(int r, int g, int b) {
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    return {clampByte(y), clampByte(b - y + 128.0), clampByte(r - y + 128.0)};
}

}  // namespace zel
