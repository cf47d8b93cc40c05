// weave.cpp: packed YUVA fields into frames (see weave.h).
#include "video/weave.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "barefield.h"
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

namespace {

// The writing thread's bare rows (one row pair), grown once.
struct BareScratch {
    BareRows rows;
    std::vector<uint32_t> bare[2];
};
thread_local BareScratch bareScratch;

}  // namespace

void weaveOverField(const WeaveInput& in, AVFrame* frame, const WeaveOptions&) {
    const HostImage* field = in.overBlack;
    const HostImage* under = in.under;
    const int w = field->width, h = field->height, cw = w / 2;
    const auto* src = static_cast<const uint32_t*>(field->plane0);
    const auto* uy = static_cast<const uint8_t*>(under->plane0);
    const auto* uu = static_cast<const uint8_t*>(under->plane1);
    const auto* uv = static_cast<const uint8_t*>(under->plane2);
    const int step = in.parity < 0 ? 1 : 2, offset = in.parity < 0 ? 0 : in.parity;
    BareScratch& s = bareScratch;
    s.rows.start({w, h, uy, uu, uv});
    for (auto& b : s.bare) b.resize(size_t(w));
    for (int r = 0; r < h / 2; ++r) {
        const uint32_t* s0 = src + size_t(2 * r) * size_t(w);
        const uint32_t* s1 = s0 + w;
        s.rows.row(2 * r, s.bare[0].data());
        s.rows.row(2 * r + 1, s.bare[1].data());
        const uint32_t* b0 = s.bare[0].data();
        const uint32_t* b1 = s.bare[1].data();
        for (int k = 0; k < 2; ++k) {
            uint8_t* y = frame->data[0] + ptrdiff_t(offset + (2 * r + k) * step) * frame->linesize[0];
            const uint32_t* row = k ? s1 : s0;
            for (int x = 0; x < w; ++x) y[x] = uint8_t(row[x] >> 24);
        }
        uint8_t* u = frame->data[1] + ptrdiff_t(offset + r * step) * frame->linesize[1];
        uint8_t* v = frame->data[2] + ptrdiff_t(offset + r * step) * frame->linesize[2];
        const uint8_t* fu = uu + size_t(r) * size_t(cw);
        const uint8_t* fv = uv + size_t(r) * size_t(cw);
        for (int x = 0; x < cw; ++x) {
            const uint32_t c = blockChroma(s0 + 2 * x, s1 + 2 * x, b0 + 2 * x, b1 + 2 * x, fu[x], fv[x]);
            u[x] = uint8_t(c >> 8);
            v[x] = uint8_t(c);
        }
    }
}

}  // namespace zh::video
