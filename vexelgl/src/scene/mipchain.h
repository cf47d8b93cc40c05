// mipchain.h: box-filtered mipmap chains built on the CPU.
//
// A texture upload sends level 0 and every smaller level, so the GL driver
// never has to build the chain itself (on a software rasteriser that is far
// slower than doing it here). Level k + 1 is max(1, floor(w / 2)) x
// max(1, floor(h / 2)) of level k; a w x h image has floor(log2(max(w, h))) + 1
// levels, down to 1 x 1. Every level is tightly packed (rows of width x
// channels bytes), so upload with GL_UNPACK_ALIGNMENT 1.
//
// Filter, per axis, for a level of size s halved to d:
//   s even   each texel averages source texels 2i and 2i + 1;
//            even by even is exactly (a + b + c + d + 2) >> 2;
//   s odd    (s = 2d + 1) each texel averages the s / d source texels it
//            covers: texels 2i, 2i + 1, 2i + 2 weighted d - i, d, i + 1, so
//            the last row or column counts as much as any other;
//   s == 1   the texel is kept.
// Even axes are exact; an odd axis uses 12-bit weights and keeps 7 fraction
// bits between its two passes, so it may differ from the exact weighted mean
// by one step of rounding. Results round half up.
//
// Use: one MipChain per stream of uploads; build() each time, then read the
// levels. The storage is kept and reused, so once it has grown to the largest
// size seen, build() allocates nothing.
//
// Does not: copy level 0 (level(0) is the caller's pointer), filter in linear
// light, treat alpha specially (every channel is averaged the same way).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx {

class MipChain {
  public:
    static constexpr int kMaxSize = 32768;  // largest width or height accepted
    static constexpr int kMaxLevels = 16;   // levels of a kMaxSize image

    // Number of levels of a width x height image: floor(log2(max(w, h))) + 1;
    // 0 for a size below 1.
    static int levelCount(int width, int height);

    // In: level0, width x height x channels bytes, rows tightly packed;
    //     width and height 1..kMaxSize; channels 1..4 (1 and 4 are the fast ones).
    // Out: levels 1.. built; level0 must stay alive while level(0) is used.
    // Returns false, and holds no levels, for a null pointer or a size or
    // channel count out of range.
    bool build(const uint8_t* level0, int width, int height, int channels);

    int levels() const { return levelCount_; }
    int channels() const { return channels_; }
    // k in 0..levels() - 1.
    const uint8_t* level(int k) const;
    int levelWidth(int k) const { return info_[size_t(k)].width; }
    int levelHeight(int k) const { return info_[size_t(k)].height; }
    size_t levelBytes(int k) const;

  private:
    struct LevelInfo {
        int width = 0, height = 0;
        size_t offset = 0;  // into storage_, levels 1..
    };
    void halve(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh);
    void halveWeighted(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh);

    const uint8_t* level0_ = nullptr;
    int channels_ = 0;
    int levelCount_ = 0;
    std::array<LevelInfo, kMaxLevels> info_{};
    std::vector<uint8_t> storage_;
    // Odd sizes: one row after the vertical pass (values x 128, plus padding),
    // and the horizontal weights of every output column.
    std::vector<int16_t> columns_;
    std::vector<uint32_t> pairWeights_, thirdWeights_;
};

}  // namespace vx
