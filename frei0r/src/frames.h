// frames.h: between the host's RGBA frames and the plug-in's Y'CbCr
// pictures.
//
// A picture is a set of frame rows: every row of a progressive frame (or of
// a single field), or every second row of a woven interlaced frame. Colours
// are converted by the host's one conversion (zel/zelcolour.h) with the
// convention a player assumes for the frame's size.
//
// Rendered pictures go back with the frame's own pixels kept where the title
// does not cover them: where the rendered colour is within a hair of the
// input pixel's (what the background plane shows of it), the input pixel is
// written as it was, alpha included; elsewhere the rendered colour with its
// alpha. So a frame keeps its alpha and its exact pixels around the title,
// and passing through the filter twice loses nothing there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zel/zelcolour.h"
#include "zel/zelimg.h"

namespace f0r {

// Rows firstRow, firstRow + rowStep, ... of a frame of width x (any) rows.
struct PictureRows {
    int width = 0;
    int rows = 0;  // rows in the picture
    int firstRow = 0;
    int rowStep = 1;

    size_t frameOffset(int row) const {
        return (size_t(firstRow) + size_t(row) * rowStep) * size_t(width) * 4;
    }
};

// Largest differences, in code values, between a rendered pixel and the
// input pixel for the input to count as uncovered. The background plane
// gives luma back within one code value and chroma interpolated from the
// 4:2:0 texture; a title pixel this close looks the same either way.
constexpr int kKeepLumaTolerance = 2;
constexpr int kKeepChromaTolerance = 8;

// The picture's rows of frame as packed Y'CbCr words (rows.width x
// rows.rows, alpha kept): the one colour conversion of a frame's input. The
// words are what the render is compared with when the picture goes back.
void frameToWords(const uint8_t* frame, const PictureRows& rows, ZelColourConvention c, uint32_t* words);

// A new planar 4:2:0 image of width x height (both even) from such words,
// each chroma sample the rounded mean of its 2 x 2 block; null when no
// memory. The plug-in takes it as its input field.
HostImage* planarFromWords(const uint32_t* words, int width, int height);

// Writes a rendered format 1 picture of rows.width x rows.rows into the
// picture's rows of out: where it matches inputWords the frame's own pixel
// (alpha included) from in, elsewhere the rendered colour with its alpha.
// in and out may be the same frame. Returns false (out untouched) for an
// image of another size or format.
bool pictureToFrame(const HostImage& rendered, const uint32_t* inputWords, const uint8_t* in, uint8_t* out,
                    const PictureRows& rows, ZelColourConvention c);

// The picture's rows of in, unchanged, into out.
void copyPicture(const uint8_t* in, uint8_t* out, const PictureRows& rows);

}  // namespace f0r
