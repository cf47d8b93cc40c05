// matte.h: the title with its own alpha where the host's frame is
// transparent.
//
// A frame's pixel of alpha 0 shows nothing, so the title over it is the
// title alone: its straight colour and its coverage, which the rendered
// word (always opaque) does not carry. The filter learns them by having the
// field rendered twice (the title's pose depends only on the field number,
// and the second render reuses the library's layer): once with every
// transparent pixel's luma set to limited black (16), once to limited white
// (235), each pixel's chroma as the frame gives it. The layered frame
// blends the title over the picture linearly, out = P + t * S (S the bare
// sample under it, t the share of it that shows through), so at a
// transparent pixel
//
//   t = (W_Y - B_Y) / 219,  alpha = 1 - t,
//   over black, about neutral: C = B - t * (S - neutral),  S = (16, Cb, Cr)
//   straight colour: F = neutral + (C - neutral) / alpha
//
// with neutral = (16, 128, 128). Luma is per pixel; chroma is the block's
// straight chroma (its pixels' C summed over their alpha summed) within
// each 2 x 2 block of the picture, as the title's opaque pixels take their
// block's mean chroma (frames.h). A pixel within one code value of its
// bare sample in both renders counts as uncovered, so a render path that
// rounds its flat colours by a step still leaves the frame as it was.
//
// Pixels that are not transparent are the frames.h rule's (pictureToFrame),
// and a frame without transparent pixels is rendered once and written by it
// alone, exactly as before.
#pragma once

#include <cstdint>
#include <vector>

#include "frames.h"
#include "zel/zelcolour.h"
#include "zel/zelimg.h"

namespace f0r {

inline constexpr uint8_t kMatteBlackY = 16, kMatteWhiteY = 235;

// Where a picture's rows of an RGBA frame are transparent: one byte per
// pixel of the picture (rows.width x rows.rows), nonzero where alpha is 0.
struct TransparentMask {
    int width = 0, height = 0;
    std::vector<uint8_t> at;
    bool any = false;

    const uint8_t* row(int r) const { return at.data() + size_t(r) * size_t(width); }
};

// Looks for alpha 0 in the picture's rows of frame. Fills mask.at only when
// some pixel is transparent (mask.any); a frame without one costs a read of
// its alpha. Grows the mask's storage only when the size grows.
void findTransparent(const uint8_t* frame, const PictureRows& rows, TransparentMask& mask);

// Sets the luma of every transparent pixel of a planar picture's luma plane
// (mask-sized, rows packed) to y.
void setTransparentLuma(const TransparentMask& mask, uint8_t* luma, uint8_t y);

// The title's straight colour and alpha at the transparent pixels, from the
// renders over black (input's picture, its transparent luma at 16) and over
// white. In this order, for out possibly the frame the host gave:
//   1. takeMatte works out the title at the transparent pixels it covers
//      (kept per thread) and sets overBlack's word at every transparent
//      pixel to its bare sample, so that pictureToFrame gives each of them
//      back as the host's;
//   2. pictureToFrame(overBlack, ...), as for any frame;
//   3. putMatte writes the covered transparent pixels into out.
// takeMatte returns false (nothing changed) for renders of another size or
// format than input's, or a picture of odd width or height.
bool takeMatte(HostImage& overBlack, const HostImage& overWhite, const PlanarPicture& input,
               const TransparentMask& mask, ZelColourConvention c);
void putMatte(uint8_t* out, const PictureRows& rows);

}  // namespace f0r
