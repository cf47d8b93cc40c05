// weave.cpp: packed YUVA fields into frames (see weave.h).
#include "video/weave.h"

#include <cstddef>
#include <cstdint>

#include "common.h"

namespace zh::video {

FramePtr allocFrame(AVPixelFormat fmt, int w, int h) {
    FramePtr f = newFrame();
    f->format = fmt;
    f->width = w;
    f->height = h;
    if (av_frame_get_buffer(f.get(), 0) < 0) throw RunError("out of memory for a video frame");
    return f;
}

void weaveYuv420p8(const WeaveInput& in, AVFrame* frame, const WeaveOptions&) {
    const HostImage* field = in.overBlack;
    const int parity = in.parity;
    const int w = field->width, h = field->height;
    const auto* src = static_cast<const uint32_t*>(field->plane0);
    const int step = parity < 0 ? 1 : 2, offset = parity < 0 ? 0 : parity;
    for (int r = 0; r < h; ++r) {
        uint8_t* y = frame->data[0] + ptrdiff_t(offset + r * step) * frame->linesize[0];
        const uint32_t* s = src + size_t(r) * w;
        for (int x = 0; x < w; ++x) y[x] = uint8_t(s[x] >> 24);
    }
    for (int r = 0; r < h / 2; ++r) {
        uint8_t* u = frame->data[1] + ptrdiff_t(offset + r * step) * frame->linesize[1];
        uint8_t* v = frame->data[2] + ptrdiff_t(offset + r * step) * frame->linesize[2];
        const uint32_t* s0 = src + size_t(2 * r) * w;
        const uint32_t* s1 = s0 + w;
        for (int x = 0; x < w / 2; ++x) {
            const uint32_t a = s0[2 * x], b = s0[2 * x + 1], c = s1[2 * x], d = s1[2 * x + 1];
            u[x] = uint8_t(
                (((a >> 16) & 255) + ((b >> 16) & 255) + ((c >> 16) & 255) + ((d >> 16) & 255) + 2) >> 2);
            v[x] =
                uint8_t((((a >> 8) & 255) + ((b >> 8) & 255) + ((c >> 8) & 255) + ((d >> 8) & 255) + 2) >> 2);
        }
    }
}

}  // namespace zh::video
