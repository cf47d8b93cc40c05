// orientation.h: frames turned and mirrored as a stream's display matrix
// asks, so that they come out as players show them (a phone clip filmed
// upright comes out upright). The file source applies it to each decoded
// frame before cutting it into fields.
#pragma once

#include "media.h"
#include "zel/zelcolour.h"

namespace zh::video {

// How a frame is turned to be shown: pixel (x, y) of the shown picture is
// pixel (u, v) of the decoded one, where (u, v) is (y, x) with swap and
// (x, y) without, then u is mirrored with flipX and v with flipY. These
// cover turns by 90, 180 and 270 degrees and their mirrored forms.
struct Orientation {
    bool swap = false, flipX = false, flipY = false;
    bool identity() const { return !swap && !flipX && !flipY; }
};

// The orientation a stream's display matrix asks for, read as players read
// it: its rotation angle (clockwise, whole degrees) picks a quarter turn,
// the signs of its entries the mirrored forms. Other angles are not applied.
Orientation orientationOf(const AVStream* stream);

// Frames into the orientation in which they are shown, as 8-bit 4:2:0 (other
// pixel formats are converted first, keeping their levels).
class Turner {
  public:
    Turner(Orientation o, ZelColourConvention convention) : o_(o), convention_(convention) {}

    // f itself when nothing is to be turned; else a frame of this object,
    // valid until the next call. Throws RunError.
    const AVFrame* apply(const AVFrame* f);

  private:
    Orientation o_;
    ZelColourConvention convention_;
    FramePtr yuv_, out_;
    ScalerPtr scaler_;
};

}  // namespace zh::video
