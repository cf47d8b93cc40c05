// outputformat.h: the one table of output pixel formats. For each pixel
// format an encoder is given, a row says which frame the rendered fields are
// woven into, with which weave (weave.h), and how that frame reaches the
// encoder. The writer looks its row up once, when the encoder is open, and
// OutputFrames below does what the row says for every frame.
//
// Today every output is woven into 8-bit 4:2:0: an encoder that takes
// yuv420p gets the woven frame itself; any other (prores_ks takes
// yuv422p10le, some take only 4:4:4 or RGB) gets it converted field by
// field, so it holds no more chroma or depth than 8-bit 4:2:0. A format
// woven at its own depth and subsampling (4:2:2 10-bit, 4:4:4, formats with
// alpha) is a row with its own weave; the PNG stills read the woven frame
// and take 8-bit 4:2:0 only, so such a row also needs them to read it.
// Which format an encoder is given is choosePixelFormat()'s choice, not the
// table's order.
#pragma once

#include "common.h"
#include "media.h"
#include "video/source.h"
#include "video/weave.h"
#include "zel/zelimg.h"

namespace zh::video {

// How the woven frame reaches the encoder.
enum class ToEncoder {
    Same,          // the woven frame is the encoder's frame
    ScaleByField,  // swscale (SWS_POINT, the video's Y'CbCr convention on both
                   // sides) into the encoder's format, one field at a time so
                   // that interlaced chroma stays with its field
};

struct OutputPixelFormat {
    AVPixelFormat encoder;  // what the encoder is given; AV_PIX_FMT_NONE: any no row above names
    AVPixelFormat woven;    // what the fields are woven into (and the PNG stills read)
    void (*weave)(const HostImage* field, AVFrame* frame, int parity);  // writes woven
    ToEncoder toEncoder;
};

inline constexpr OutputPixelFormat kOutputPixelFormats[] = {
    // 8-bit 4:2:0 (libx264, mpeg2video, ffv1 and most others): woven in place.
    {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, weaveYuv420p8, ToEncoder::Same},
    // Every other format: through 8-bit 4:2:0.
    {AV_PIX_FMT_NONE, AV_PIX_FMT_YUV420P, weaveYuv420p8, ToEncoder::ScaleByField},
};

// The row of an encoder's pixel format: the first that names it, else the
// last (the one for any format).
const OutputPixelFormat& outputPixelFormatOf(AVPixelFormat encoder);

// The pixel format an encoder is given: 8-bit 4:2:0 when it takes it, else
// the one FFmpeg finds nearest to it among those it takes.
AVPixelFormat choosePixelFormat(const AVCodec* codec);

// The frames of one output, as its row says: the woven frame, and the
// encoder's frame when the row converts.
class OutputFrames {
  public:
    // encoderFormat: the format the encoder was opened with (the row's, or
    // any for the last row). The sample aspect and the colour description go
    // onto the woven frame; the encoder's frame takes them over with the
    // other properties. Throws RunError when out of memory.
    OutputFrames(const OutputPixelFormat& row, AVPixelFormat encoderFormat, const VideoFormat& format,
                 AVRational sampleAspect, const ColourInfo& colour);

    // Before the first field of a frame: the woven frame is made writable
    // (the encoder may still hold the one before). Throws RunError.
    void startFrame();
    void weave(const HostImage* field, int parity) { row_.weave(field, woven_.get(), parity); }
    // The woven frame; its times and scan are set on it before forEncoder().
    AVFrame* woven() { return woven_.get(); }
    // The frame to give the encoder: the woven one, or its conversion.
    // Throws RunError.
    AVFrame* forEncoder();

  private:
    const OutputPixelFormat& row_;
    VideoFormat format_;
    ZelColourConvention convention_;
    FramePtr woven_, encoded_;
    ScalerPtr toEncoder_;
    bool scalerReady_ = false;  // its one set of parameters has the convention
};

}  // namespace zh::video
