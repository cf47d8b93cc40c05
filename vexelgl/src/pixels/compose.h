// compose.h: a layered frame's picture: the models' layer composed over the
// background picture in Y'CbCr.
//
// When the background plane shows a texture of the output's size one to one
// (see render.cpp for when that holds), the renderer draws only the other
// models, into a multisampled layer with coverage: each sample of each
// pixel of the layer rectangle holds premultiplied R, G, B and alpha A, 16
// bits each (65535 is 1). The picture is then the background picture as
// the plane's texture sampling gives it, with the layer over it:
//
// Background, per pixel (x, row) of a planar picture (Y w x h, U and V
// (w / 2) x (h / 2)): Y is the luma sample itself; U and V are what the
// texture's bilinear filter returns at the pixel's centre, which lies a
// quarter of a chroma sample from the nearest one: horizontally first,
//   even x = 2i:  h = (c[i - 1] + 3 c[i] + 2) >> 2
//   odd  x = 2i + 1: h = (3 c[i] + c[i + 1] + 2) >> 2
// (indices wrap around the row, as the texture repeats), then vertically
// the same between the rows j - 1 and j (even row = 2j) or j and j + 1 (odd
// row = 2j + 1) of those h. That is the sampler's own arithmetic (8-bit
// weights 64 and 192, each step rounded). A packed picture gives its words
// with alpha 255. Alpha is always 255.
//
// Over it, where any sample has A > 0: what the models blended over the
// plane in the full frame's 8-bit target would give. The plane's colour
// there is the shaders' colour of the sample (they take chroma as a
// difference from 0.5, that is 127.5), rounded:
//   R8 = clamp(Yb + Vb - 127),  B8 = clamp(Yb + Ub - 127)         (R, B end in .5: up)
//   G8 = clamp(round((Yb - 0.299 (Yb + Vb - 127.5) - 0.114 (Yb + Ub - 127.5)) / 0.587))
//      = clamp(Yb + floor((105902 - 598 Vb - 228 Ub) / 1174))     (halves up, exactly)
// Each sample blends over it as that target blends (each of the two
// products rounded, the sum saturated; a sample with A = 0 is the plane's):
//   s = min(255, round(Cl / 257) + round(R8 (65535 - A) / 65535))  for R, G, B
// the samples resolve to their mean, rounded half up, and the pixel
// converts as the read-back converts (pixelconvert.h). An opaque layer
// pixel is then exactly the read-back of its colour. Where no sample has
// A > 0 the background stays as it is.
//
// Does not: allocate once the vectors have grown, read outside the
// picture, the rectangle or the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zel/zelimg.h"

namespace vx {

// A rectangle of the output picture, rows counted from the top.
struct PixelRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const PixelRect&) const = default;
};

// A copy of the picture a background texture showed, kept so that the
// frame can be composed after the caller has let its image go.
struct BackgroundPicture {
    bool planar = true;
    int32_t width = 0, height = 0;
    // planar: Y (width x height), then U and V ((width / 2) x (height / 2));
    // packed: the YuvaColor words.
    std::vector<uint8_t> pixels;

    // Copies an image of format 7 (planar) or 1 of width x height; planar
    // pictures have an even width and height.
    void capture(const HostImage& image, bool isPlanar);
};

// A layer ready to go over any background: each pixel of its rectangle is
// bare (nothing over the background), opaque (its word whatever lies
// under it) or blended (samples whose own rounded colour and the weight
// they leave the plane are kept).
struct PreparedLayer {
    enum Kind : uint8_t { kBare, kOpaque, kBlended };
    // A covered sample of a blended pixel (its bare ones are the plane's).
    struct Sample {
        uint16_t rest;   // 65535 - A
        uint8_t own[3];  // round(Cl / 257) of R, G, B
    };
    struct Blend {
        uint32_t first;  // of its covered samples in `covered`
        uint16_t count;  // covered samples
        uint16_t bare;   // samples showing the plane alone
    };
    PixelRect rect;
    int32_t samples = 1;
    std::vector<uint8_t> kinds;   // per pixel, rows from the top
    std::vector<uint32_t> words;  // per pixel: the word (opaque), its Blend (blended)
    std::vector<Blend> blends;
    std::vector<Sample> covered;

    // From the layer's samples: rect.width x rect.height pixels of
    // `samples` samples of R, G, B, A, a pixel's samples side by side, rows
    // from the top. Allocates nothing once its vectors have grown.
    void prepare(const PixelRect& r, int32_t sampleCount, const uint16_t* layer);
};

// What the shared render targets hold since the last frame, beyond the
// multisampled picture itself. A layered frame's picture is `background`
// with `layer` over it; the layer also stays to be reused by a later frame
// of the same scene (`scene` describes what it shows, `sceneValid` that it
// is whole).
struct FrameContents {
    bool layered = false;
    uint64_t frame = 0;  // the render call that made it
    BackgroundPicture background;
    PreparedLayer layer;
    std::vector<uint16_t> samples;  // read back: R, G, B, A of each sample of each pixel
    std::vector<uint32_t> scene;
    bool sceneValid = false;
};

// Writes the whole width x height picture into out (one YuvaColor word per
// pixel): the background, with the layer (its rectangle inside the
// picture) over it.
void composeFrame(const BackgroundPicture& background, const PreparedLayer& layer, uint32_t* out);

// The background of one row as the definition (scalar), and of the rows
// first..end - 1 (out: their words, row after row) as the composition makes
// them: the same words, with SSE2 where the processor is x86-64, each
// chroma row's horizontal step worked out once for the rows that share it.
void backgroundRowScalar(const BackgroundPicture& background, int32_t row, uint32_t* out);
void backgroundRows(const BackgroundPicture& background, int32_t first, int32_t end, uint32_t* out);
// One row of the layer over the background words of that row of the
// rectangle (out), in place.
void layerOver(const PreparedLayer& layer, int32_t row, uint32_t* out);

}  // namespace vx
