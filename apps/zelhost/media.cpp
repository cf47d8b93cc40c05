// media.cpp: FFmpeg helpers (see media.h).
#include "media.h"

#include "common.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
}

namespace zh {

std::string errorText(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(averror, text, sizeof text);
    return text;
}

FramePtr newFrame() {
    FramePtr f(av_frame_alloc());
    if (!f) throw RunError("out of memory");
    return f;
}

PacketPtr newPacket() {
    PacketPtr p(av_packet_alloc());
    if (!p) throw RunError("out of memory");
    return p;
}

void fieldView(const AVFrame* frame, int parity, uint8_t* data[4], int linesize[4]) {
    for (int k = 0; k < 4; ++k) {
        data[k] = frame->data[k] ? frame->data[k] + ptrdiff_t(parity) * frame->linesize[k] : nullptr;
        linesize[k] = frame->linesize[k] * 2;
    }
}

const AVCodec* findEncoder(const std::string& name) {
    if (const AVCodec* c = avcodec_find_encoder_by_name(name.c_str())) return c;
    if (const AVCodecDescriptor* d = avcodec_descriptor_get_by_name(name.c_str())) {
        return avcodec_find_encoder(d->id);
    }
    return nullptr;
}

}  // namespace zh
