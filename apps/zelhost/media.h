// media.h: small owners and helpers around FFmpeg's C objects.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "zel/zelcolour.h"

namespace zh {

// Closes an input and the I/O context it was opened on.
struct InputCloser {
    void operator()(AVFormatContext* c) const;
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

// Demuxers that read further files named inside their input: playlists,
// manifests and lists of files. An input of one of these kinds could show
// any file the user can read, so it is opened only when asked for.
inline constexpr const char* kFileFollowingDemuxers[] = {"hls", "concat", "dash", "imf"};

// Opens url for reading through FFmpeg's file protocol only (also for what
// the demuxer opens itself) and reads its stream information. The demuxer is
// chosen from the first bytes and the name, as FFmpeg would, but one of
// kFileFollowingDemuxers is refused unless allowPlaylists. name is the input
// as the user gave it, for messages. FFmpeg's blocking reads give up on a
// signal (stopCallback). Throws RunError, or Interrupted.
InputPtr openInput(const std::string& url, const std::string& name, bool allowPlaylists);

// av_err2str for C++.
std::string errorText(int averror);

FramePtr newFrame();    // throws RunError when out of memory
PacketPtr newPacket();  // throws RunError when out of memory

// A view of one field of a frame: every other row from row parity (0 the top
// field) with doubled line sizes; height halves. For 4:2:0 the chroma rows
// of the field are every other chroma row, as interlaced 4:2:0 stores them.
void fieldView(const AVFrame* frame, int parity, uint8_t* data[4], int linesize[4]);

// The Y'CbCr convention of a stream: its matrix from the colour space it
// states (BT.601 for BT.470 BG, SMPTE 170M and FCC, BT.709 for BT.709,
// SMPTE 240M and BT.2020), else from the frame size as players guess it;
// full range only where the stream says so. Frames in an RGB pixel format
// become limited-range Y'CbCr of the frame size's matrix.
ZelColourConvention conventionOf(AVColorSpace space, AVColorRange range, AVPixelFormat format, int width,
                                 int height);
// The colour space tag of a convention's matrix (BT.709, or BT.470 BG for
// BT.601).
AVColorSpace colourSpaceOf(ZelColourConvention convention);
// Makes swscale convert with the convention on both sides: Y'CbCr keeps its
// levels, RGB on either side meets the convention's matrix and range.
void useConvention(SwsContext* scaler, ZelColourConvention convention);

// The encoder a name means: an encoder name (libx264) or a codec name (h264).
const AVCodec* findEncoder(const std::string& name);

}  // namespace zh
