// outputformat.h: the one table of output pixel formats. For each pixel
// format an encoder is given, and each kind of output, a row says which
// frame the rendered fields are woven into, with which weave (weave.h,
// matte.h), and how that frame reaches the encoder. The writer looks its row
// up once, when the encoder is open, and OutputFrames below does what the
// row says for every frame.
//
// The kinds of output:
//   - the test pattern with the title (Plain): the plug-in's fields are the
//     picture, woven into 8-bit 4:2:0; another encoder format gets that
//     frame converted field by field;
//   - the title over an input video in 8-bit 4:2:0 (OverField): each field
//     is rendered once by the library over the input's own field, and woven
//     keeping the field's samples wherever the title is not (weave.h,
//     weaveOverField);
//   - the title over an input video in any other format, or with a key
//     (OverVideo): each frame is the decoded
//     frame in its own format (converted field by field only where the
//     encoder's format differs), and the title is composed over it at that
//     depth from the matte of two renders (matte.h), so every sample it
//     does not cover is the input's;
//   - the title alone (Title) and its key (Key), from the same matte.
// Which format an encoder is given is choosePixelFormat()'s choice, not the
// table's order.
#pragma once

#include <string>

#include "common.h"
#include "media.h"
#include "video/matte.h"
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

enum class OutputKind { Plain, OverField, OverVideo, Title, Key };

using WeaveFunction = void (*)(const WeaveInput& in, AVFrame* frame, const WeaveOptions& o);

struct OutputPixelFormat {
    OutputKind kind;
    AVPixelFormat encoder;  // what the encoder is given; AV_PIX_FMT_NONE: any no row above names
    AVPixelFormat woven;    // what the fields are woven into; NONE: the encoder's own
    WeaveFunction weave;    // writes woven
    ToEncoder toEncoder;
};

inline constexpr OutputPixelFormat kOutputPixelFormats[] = {
    // The test pattern: 8-bit 4:2:0 (libx264, mpeg2video, ffv1 and most
    // others) woven in place; every other format through it.
    {OutputKind::Plain, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, weaveYuv420p8, ToEncoder::Same},
    {OutputKind::Plain, AV_PIX_FMT_NONE, AV_PIX_FMT_YUV420P, weaveYuv420p8, ToEncoder::ScaleByField},
    // Over video, rendered once: 8-bit 4:2:0 only.
    {OutputKind::OverField, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, weaveOverField, ToEncoder::Same},
    // Over video: planar Y'CbCr of 8 to 16 bits, 4:2:0, 4:2:2 or 4:4:4, in
    // the encoder's format itself (isPlanarYuv); any other (RGB, packed)
    // through 4:4:4 of the video's depth up to 16 bits.
    {OutputKind::OverVideo, AV_PIX_FMT_NONE, AV_PIX_FMT_NONE, composeOverVideo, ToEncoder::Same},
    {OutputKind::OverVideo, AV_PIX_FMT_NONE, AV_PIX_FMT_YUV444P, composeOverVideo, ToEncoder::ScaleByField},
    // The title alone: planar Y'CbCr with or without an alpha plane
    // (ProRes 4444 yuva444p10le, VP9 yuva420p, FFV1 yuva444p10le); packed
    // 8-bit RGB with or without alpha (QuickTime Animation argb, PNG rgba).
    {OutputKind::Title, AV_PIX_FMT_NONE, AV_PIX_FMT_NONE, weaveTitleYuv, ToEncoder::Same},
    {OutputKind::Title, AV_PIX_FMT_ARGB, AV_PIX_FMT_ARGB, weaveTitleRgb, ToEncoder::Same},
    {OutputKind::Title, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, weaveTitleRgb, ToEncoder::Same},
    {OutputKind::Title, AV_PIX_FMT_BGRA, AV_PIX_FMT_BGRA, weaveTitleRgb, ToEncoder::Same},
    {OutputKind::Title, AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB24, weaveTitleRgb, ToEncoder::Same},
    // The key: luma in planar Y'CbCr, or grey RGB.
    {OutputKind::Key, AV_PIX_FMT_NONE, AV_PIX_FMT_NONE, weaveKeyYuv, ToEncoder::Same},
    {OutputKind::Key, AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB24, weaveKeyRgb, ToEncoder::Same},
    {OutputKind::Key, AV_PIX_FMT_ARGB, AV_PIX_FMT_ARGB, weaveKeyRgb, ToEncoder::Same},
    {OutputKind::Key, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, weaveKeyRgb, ToEncoder::Same},
};

// The row of an encoder's pixel format for a kind of output: the row that
// names it; for a planar Y'CbCr format, the kind's row for any format
// (OverVideo: any format at all). Null when the kind has none (an encoder
// format the title alone or the key cannot be written in).
const OutputPixelFormat* outputPixelFormatOf(OutputKind kind, AVPixelFormat encoder);

// What the encoder's format is chosen for.
struct PixelFormatRequest {
    OutputKind kind = OutputKind::Plain;
    AVPixelFormat asked = AV_PIX_FMT_NONE;  // --pix-fmt
    AVPixelFormat video = AV_PIX_FMT_NONE;  // OverVideo: the input's frames (as shown)
    bool alpha = false;                     // Title: the output must hold alpha
    AVPixelFormat fill = AV_PIX_FMT_NONE;   // Key: the format of the output it goes with
};

// The pixel format an encoder is given:
//   - asked: that one (UsageError when the encoder does not take it or the
//     kind has no row for it);
//   - Plain: 8-bit 4:2:0 when the encoder takes it, else the nearest;
//   - OverField: 8-bit 4:2:0 (chosen so by oneRenderOverVideo);
//   - OverVideo: the video's own format (its full-range JPEG twin as the
//     plain one) when the encoder takes it, else the one FFmpeg finds
//     nearest among those it takes;
//   - Title: with alpha, the first of yuva444p10le, yuva444p12le,
//     yuva444p, yuva422p10le, yuva420p, argb, rgba the encoder takes
//     (UsageError naming the encoders that hold alpha when none); without,
//     4:4:4 of 10 or 8 bits, else the nearest;
//   - Key: the fill's format without its alpha, else the nearest.
// lossNotice receives a line when the output holds less chroma or depth
// than the video (OverVideo), else stays empty.
AVPixelFormat choosePixelFormat(const AVCodec* codec, const PixelFormatRequest& request,
                                std::string* lossNotice = nullptr);

// Whether a title over a video of the request's format (kind OverVideo)
// goes into 8-bit 4:2:0 and can be made from one render over the input's
// fields (OverField): the format chooseEncoder gives a codec (null: no
// encoder, the stills' frames in the video's own format) is yuv420p.
bool oneRenderOverVideo(const AVCodec* codec, const PixelFormatRequest& request);

// The encoders that hold alpha, for messages: "prores_ks (.mov), ...".
const char* alphaEncodersText();

// The frames of one output, as its row says: the woven frame, and the
// encoder's frame when the row converts.
class OutputFrames {
  public:
    // encoderFormat: the format the encoder was opened with (the row's, or
    // any for the last row). The sample aspect and the colour description go
    // onto the woven frame; the encoder's frame takes them over with the
    // other properties. Throws RunError when out of memory.
    OutputFrames(const OutputPixelFormat& row, AVPixelFormat encoderFormat, const VideoFormat& format,
                 AVRational sampleAspect, const ColourInfo& colour, const WeaveOptions& options = {});

    // Before the first field of a frame: the woven frame is made writable
    // (the encoder may still hold the one before); over video, the video's
    // frame (any format and size) is copied into it, converted and scaled
    // field by field where it differs. Throws RunError.
    void startFrame(const AVFrame* video = nullptr);
    void weave(const WeaveInput& in) { row_.weave(in, woven_.get(), options_); }
    // The woven frame; its times and scan are set on it before forEncoder().
    AVFrame* woven() { return woven_.get(); }
    const OutputPixelFormat& row() const { return row_; }
    // The frame to give the encoder: the woven one, or its conversion.
    // Throws RunError.
    AVFrame* forEncoder();

    // The woven frame as 8-bit 4:2:0 for the stills (stills.h): itself, or
    // converted field by field. Throws RunError.
    const AVFrame* forStills();

  private:
    // Converts src into dst (its own size and format) field by field with
    // the scaler, which keeps the convention. Throws RunError.
    void convertByField(const AVFrame* src, AVFrame* dst, ScalerPtr& scaler, bool& ready);

    const OutputPixelFormat& row_;
    VideoFormat format_;
    ZelColourConvention convention_;
    WeaveOptions options_;
    FramePtr woven_, encoded_, stills_;
    ScalerPtr toEncoder_, fromVideo_, toStills_;
    bool scalerReady_ = false, videoScalerReady_ = false, stillsScalerReady_ = false;
};

}  // namespace zh::video
