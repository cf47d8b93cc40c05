// matte.h: a title with alpha from two renders of it, over black and over
// white.
//
// The rendering library composes the title over a background picture and
// keeps no alpha. Over black (Y' 0, Cb = Cr = 128, full range) a pixel is
// the title's premultiplied colour; over white (Y' 255) it is that plus
// (1 - a) of white. So the difference of the two lumas is what the title
// lets through, a = 1 - (Yw - Yb) / 255, and the colour is the black
// render's divided by a. A pixel equal to the bare backgrounds in both
// renders is transparent; one equal in both renders is opaque.
//
// The colours are full-range Y'CbCr in the given convention; the result is
// RGBA bytes with straight (not premultiplied) alpha.
//
// The source hands OBS only the rectangle the title covers (a patch):
// coveredRect finds it, patchRect widens it to steps of kPatchStep pixels
// so that its size, and with it OBS's texture, changes seldom while the
// title moves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zel/zelcolour.h"

namespace vxobs {

// The background words the two renders are made over (format 1 layout).
inline constexpr uint32_t kBlackWord = 0x008080FFu;
inline constexpr uint32_t kWhiteWord = 0xFF8080FFu;

// A rectangle of a frame, [x0, x1) x [y0, y1); empty when x1 <= x0.
struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool operator==(const Rect&) const = default;
};

inline constexpr int kPatchStep = 32;

// The box of the pixels of two width x height renders (rows of width
// words) that are not both bare backgrounds; empty when the title covers
// nothing.
Rect coveredRect(const uint32_t* overBlack, const uint32_t* overWhite, int width, int height);

// covered (not empty) widened to a multiple of kPatchStep on each side, or
// to the frame's side where that is less, and moved back into the frame:
// it holds covered and lies in width x height.
Rect patchRect(Rect covered, int width, int height);

// Pixels n of the two renders into RGBA; scratch holds n words. Returns
// whether any pixel is not transparent.
bool matteRow(const uint32_t* overBlack, const uint32_t* overWhite, uint8_t* rgba, uint32_t* scratch,
              int32_t n, ZelColourConvention convention);

}  // namespace vxobs
