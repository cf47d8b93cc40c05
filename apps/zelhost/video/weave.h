// weave.h: rendered fields woven into frames. The plug-in renders each
// field as a packed YUVA host image (format 1: one 32-bit word per pixel, Y
// in bits 24-31, U in 16-23, V in 8-15, alpha in 0-7). A weave function
// writes such a field into the rows of its parity of a frame of one pixel
// format (parity 0 the top rows, 1 the bottom rows, -1 the whole
// progressive frame). Which weave serves which encoder format is the table
// in outputformat.h.
#pragma once

#include "media.h"
#include "zel/zelcolour.h"
#include "zel/zelimg.h"

namespace zh::video {

// What a weave reads: the field rendered over black (or, without a matte,
// the only one) and the same field rendered over white (null without one),
// the rows of the frame it goes into (0 top, 1 bottom, -1 the whole
// progressive frame) and, for a field rendered once over the input, the
// planar field (format 7) it was rendered over.
struct WeaveInput {
    const HostImage* overBlack = nullptr;
    const HostImage* overWhite = nullptr;
    int parity = -1;
    const HostImage* under = nullptr;
};

struct WeaveOptions {
    bool premultiplied = false;
    ZelColourConvention convention{ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED};
};

// A frame of the pixel format and size, with its buffers. Throws RunError
// when out of memory.
FramePtr allocFrame(AVPixelFormat fmt, int w, int h);

// in.overBlack into 8-bit 4:2:0 (yuv420p): Y as rendered; chroma the mean of each 2 x 2
// block of the field, so that interlaced chroma stays with its field. The
// alpha is not kept.
void weaveYuv420p8(const WeaveInput& in, AVFrame* frame, const WeaveOptions& o);

// in.overBlack, rendered once by the library over the planar field
// in.under, into 8-bit 4:2:0, keeping the field's own samples wherever the
// title is not: a pixel is the title's exactly when its word differs from
// the library's bare background of in.under (barefield.h, the rule the
// frei0r filter uses). Luma as rendered (a bare pixel's is the field's
// sample); the chroma of a 2 x 2 block whose pixels are all bare is the
// field's own sample, any other block's the mean of its rendered pixels as
// weaveYuv420p8 makes it.
void weaveOverField(const WeaveInput& in, AVFrame* frame, const WeaveOptions& o);

}  // namespace zh::video
