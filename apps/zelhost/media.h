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

namespace zh {

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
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

// av_err2str for C++.
std::string errorText(int averror);

FramePtr newFrame();    // throws RunError when out of memory
PacketPtr newPacket();  // throws RunError when out of memory

// A view of one field of a frame: every other row from row parity (0 the top
// field) with doubled line sizes; height halves. For 4:2:0 the chroma rows
// of the field are every other chroma row, as interlaced 4:2:0 stores them.
void fieldView(const AVFrame* frame, int parity, uint8_t* data[4], int linesize[4]);

// The encoder a name means: an encoder name (libx264) or a codec name (h264).
const AVCodec* findEncoder(const std::string& name);

}  // namespace zh
