// fields.h: decoded frames cut into the plug-in's fields. A field is one
// planar 8-bit 4:2:0 host image (format 7) of the run's field size: the rows
// of one parity of an interlaced frame, or a whole progressive frame. The
// file source and the test pattern both make their fields here.
#pragma once

#include "common.h"
#include "media.h"
#include "zel/zelcolour.h"
#include "zel/zelimg.h"

namespace zh::video {

// A field of the run's size, its planes not cleared (every caller writes
// each plane whole). Throws RunError when out of memory.
HostImage* newField(const VideoFormat& f);

// Turns decoded frames into the plug-in's fields: rows of one parity for an
// interlaced frame, the whole frame for a progressive one. 8-bit 4:2:0 of
// the run's size is copied row by row; anything else goes through swscale,
// one field at a time so that interlaced chroma stays with its field. A
// frame of another size than the run's (a stream that changes its size on
// the way) is scaled to fit it keeping its shape (its pixels taken as of
// the run's pixel aspect), centred on black.
class FieldMaker {
  public:
    FieldMaker(const VideoFormat& format, ZelColourConvention convention)
        : format_(format), convention_(convention) {}

    // parity: 0 top rows, 1 bottom rows, -1 the whole (progressive) frame.
    // Throws RunError for a pixel format swscale cannot convert.
    HostImage* make(const AVFrame* frame, int parity);

  private:
    struct ScalerKey {
        int width = 0, height = 0;
        AVPixelFormat format = AV_PIX_FMT_NONE;
        int toWidth = 0, toHeight = 0;
        bool operator==(const ScalerKey&) const = default;
    };

    VideoFormat format_;
    ZelColourConvention convention_;
    ScalerPtr scaler_;
    ScalerKey scalerKey_;
};

}  // namespace zh::video
