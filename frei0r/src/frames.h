// frames.h: between the host's RGBA frames and the plug-in's Y'CbCr
// pictures.
//
// A picture is a set of frame rows: every row of a progressive frame (or of
// a single field), or every second row of a woven interlaced frame. Colours
// are converted by the host's one conversion (zel/zelcolour.h) with the
// convention a player assumes for the frame's size.
//
// Going in, a picture becomes the planar 4:2:0 field the plug-in takes; the
// filter keeps it. Coming back, a pixel is the title's exactly when the
// rendered word differs from the background word the library's layered
// frame gives a pixel no model covers (barefield.h, the rule zelhost's
// weave uses too). Every other pixel is
// written back as the host gave it, alpha included, byte for byte. The
// title's pixels are written as zelhost's output shows them: luma per
// pixel, chroma the 4:2:0 sample of its 2 x 2 block of the picture that
// zelhost's weave makes (barefield.h, blockChroma) shared by the block,
// opaque.
//
// A frame drawn whole (a title with shadows: the plane itself is lit and
// drawn) gives the background back through the GL's RGB round trip, so its
// pixels count as the title's and the whole picture is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "barefield.h"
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

// A planar 4:2:0 picture of even width x height: Y, then U and V of
// (width / 2) x (height / 2), each plane's rows packed.
struct PlanarPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;

    const uint8_t* y() const { return pixels.data(); }
    const uint8_t* u() const { return pixels.data() + size_t(width) * size_t(height); }
    const uint8_t* v() const { return u() + size_t(width / 2) * size_t(height / 2); }
};

// The picture's rows of frame as planar 4:2:0 (chroma of each 2 x 2 block
// from the mean of its RGB): the one colour conversion of a frame's input.
// Grows out's storage only when the size grows.
void frameToPlanar(const uint8_t* frame, const PictureRows& rows, ZelColourConvention c, PlanarPicture& out);

// A new format 7 image holding a copy of picture (the plug-in takes it as
// its input field and frees it); null when no memory.
HostImage* planarImage(const PlanarPicture& picture);

// Row `row` of the background a layered frame shows where no model covers
// it (alpha 255), one word per pixel into out (barefield.h).
void bareRow(const PlanarPicture& picture, int row, uint32_t* out);
// The same for rows first .. first + count - 1, into out's rows of
// picture.width words (each chroma row's horizontal step worked out once).
void bareRows(const PlanarPicture& picture, int first, int count, uint32_t* out);

// Writes a rendered format 1 picture of rows.width x rows.rows into the
// picture's rows of out: the frame's own pixels from in wherever the render
// shows input's background, the title's pixels as described above. in and
// out may be the same frame. Returns false (out untouched) for an image of
// another size or format than input's.
bool pictureToFrame(const HostImage& rendered, const PlanarPicture& input, const uint8_t* in, uint8_t* out,
                    const PictureRows& rows, ZelColourConvention c);

// The picture's rows of in, unchanged, into out.
void copyPicture(const uint8_t* in, uint8_t* out, const PictureRows& rows);

}  // namespace f0r
