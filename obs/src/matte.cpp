// matte.cpp: alpha from a black and a white render (see matte.h).
#include "matte.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace vxobs {

namespace {

// 255 / a in 1/65536, for a = 1..255.
const std::array<uint32_t, 256>& inverses() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t a = 1; a < 256; ++a) t[a] = (255u * 65536u + a / 2) / a;
        return t;
    }();
    return table;
}

uint32_t unpremultiplied(uint32_t black, uint32_t a) {
    const uint32_t inv = inverses()[a];
    const auto scale = [&](int32_t v) {  // v premultiplied, relative to the background's
        const int64_t s = (int64_t(v) * inv + (v >= 0 ? 32768 : -32768)) / 65536;
        return s;
    };
    const int32_t y = int32_t(black >> 24);
    const int32_t cb = int32_t((black >> 16) & 0xFF) - 128;
    const int32_t cr = int32_t((black >> 8) & 0xFF) - 128;
    const auto clampByte = [](int64_t v) { return uint32_t(std::clamp<int64_t>(v, 0, 255)); };
    return clampByte(scale(y)) << 24 | clampByte(128 + scale(cb)) << 16 | clampByte(128 + scale(cr)) << 8 | a;
}

bool bare(const uint32_t* overBlack, const uint32_t* overWhite, size_t i) {
    return overBlack[i] == kBlackWord && overWhite[i] == kWhiteWord;
}

// One side of a patch: [lo, hi) widened and kept in [0, n).
std::pair<int, int> patchSide(int lo, int hi, int n) {
    const int len = std::min((hi - lo + kPatchStep - 1) / kPatchStep * kPatchStep, n);
    const int start = std::min(lo, n - len);
    return {start, start + len};
}

}  // namespace

Rect coveredRect(const uint32_t* overBlack, const uint32_t* overWhite, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    const size_t w = size_t(width), n = w * size_t(height);
    // The first and the last covered pixel give the top and bottom rows;
    // between them only what lies outside the box so far is looked at.
    size_t first = 0;
    while (first < n && bare(overBlack, overWhite, first)) ++first;
    if (first == n) return {};
    size_t last = n - 1;
    while (bare(overBlack, overWhite, last)) --last;
    Rect r;
    r.y0 = int(first / w);
    r.y1 = int(last / w) + 1;
    r.x0 = std::min(int(first % w), int(last % w));
    r.x1 = std::max(int(first % w), int(last % w)) + 1;
    for (int y = r.y0; y < r.y1; ++y) {
        const size_t row = size_t(y) * w;
        for (int x = 0; x < r.x0; ++x) {
            if (!bare(overBlack, overWhite, row + size_t(x))) {
                r.x0 = x;
                break;
            }
        }
        for (int x = width - 1; x >= r.x1; --x) {
            if (!bare(overBlack, overWhite, row + size_t(x))) {
                r.x1 = x + 1;
                break;
            }
        }
    }
    return r;
}

Rect patchRect(Rect covered, int width, int height) {
    if (covered.empty()) return {};
    const auto [x0, x1] = patchSide(covered.x0, covered.x1, width);
    const auto [y0, y1] = patchSide(covered.y0, covered.y1, height);
    return {x0, y0, x1, y1};
}

bool matteRow(const uint32_t* overBlack, const uint32_t* overWhite, uint8_t* rgba, uint32_t* scratch,
              int32_t n, ZelColourConvention convention) {
    bool any = false;
    int32_t i = 0;
    while (i < n) {
        // A run of transparent pixels: the bare backgrounds in both renders.
        if (overBlack[i] == kBlackWord && overWhite[i] == kWhiteWord) {
            int32_t j = i + 1;
            while (j < n && overBlack[j] == kBlackWord && overWhite[j] == kWhiteWord) ++j;
            std::memset(rgba + size_t(i) * 4, 0, size_t(j - i) * 4);
            i = j;
            continue;
        }
        // A run of covered pixels, converted together.
        int32_t j = i;
        while (j < n && !(overBlack[j] == kBlackWord && overWhite[j] == kWhiteWord)) {
            const uint32_t b = overBlack[j], w = overWhite[j];
            if (b == w) {
                scratch[j - i] = b | 0xFF;  // opaque
            } else {
                const int32_t through = int32_t(w >> 24) - int32_t(b >> 24);
                const uint32_t a = uint32_t(std::clamp(255 - through, 0, 255));
                scratch[j - i] = a == 0 ? 0 : unpremultiplied(b, a);
            }
            ++j;
        }
        zelYuvaRowToRgba(scratch, rgba + size_t(i) * 4, j - i, convention);
        any = true;
        i = j;
    }
    return any;
}

}  // namespace vxobs
