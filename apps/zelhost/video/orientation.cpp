// orientation.cpp: display matrices and turned frames (see orientation.h).
#include "video/orientation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "common.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
}

namespace zh::video {

namespace {

// Walks the shown picture and fetches each pixel from the decoded plane; w and h are the decoded
// size, so after a quarter turn dst takes w rows of h pixels. With swap and flipY, shown (0, 0)
// reads decoded (0, h - 1) and the pixel to its right the row above, a clockwise quarter turn. A
// sample is one byte here, so deeper planes cannot pass through.
void turnPlane(const uint8_t* src, int srcStride, int w, int h, uint8_t* dst, int dstStride, Orientation o) {
    const int outW = o.swap ? h : w, outH = o.swap ? w : h;
    // Along a shown row the decoded pixel moves by a fixed step (a row of
    // it after a quarter turn, a pixel otherwise); each shown row starts
    // at rowStart(y).
    const ptrdiff_t along = o.swap ? (o.flipY ? -srcStride : srcStride) : (o.flipX ? -1 : 1);
    auto rowStart = [&](int y) {
        const int u0 = o.swap ? (o.flipX ? w - 1 - y : y) : (o.flipX ? w - 1 : 0);
        const int v0 = o.swap ? (o.flipY ? h - 1 : 0) : (o.flipY ? h - 1 - y : y);
        return src + ptrdiff_t(v0) * srcStride + u0;
    };
    // Strips of shown columns, so that a quarter turn reads each cache line
    // of the decoded rows for many shown rows in a row.
    constexpr int kStrip = 64;
    for (int x0 = 0; x0 < outW; x0 += kStrip) {
        const int xEnd = std::min(x0 + kStrip, outW);
        for (int y = 0; y < outH; ++y) {
            const uint8_t* in = rowStart(y) + ptrdiff_t(x0) * along;
            uint8_t* out = dst + ptrdiff_t(y) * dstStride;
            for (int x = x0; x < xEnd; ++x, in += along) out[x] = *in;
        }
    }
}

FramePtr frameOf(int w, int h) {
    FramePtr frame = newFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = w;
    frame->height = h;
    if (av_frame_get_buffer(frame.get(), 0) < 0) throw RunError("out of memory for a video frame");
    return frame;
}

std::string formatName(AVPixelFormat fmt) {
    const char* name = av_get_pix_fmt_name(fmt);
    return name ? name : "?";
}

}  // namespace

Orientation orientationOf(const AVStream* stream) {
    size_t size = 0;
    const auto* m =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    // The matrix is nine 32-bit entries and size counts bytes; a missing or short one means the
    // frames stay as decoded.
    if (!m || size < 9 * sizeof(int32_t)) return {};
    // FFmpeg gives the angle counterclockwise, hence the sign; a singular matrix gives NaN, caught
    // next.
    double theta = -std::round(av_display_rotation_get(m));
    if (!std::isfinite(theta)) return {};
    // Brings the angle into 0 to 359: -90 becomes 270. The 0.9 keeps a value a hair below 0 from
    // wrapping to 360.
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    // At 90 degrees a negative m[3] makes shown x fall as decoded y grows, which is flipY; a
    // positive one leaves a plain transpose, the mirrored form.
    if (std::fabs(theta - 90) < 1)
        return m[3] > 0 ? Orientation{true, false, false} : Orientation{true, false, true};
    if (std::fabs(theta - 180) < 1) return {false, m[0] < 0, m[4] < 0};
    if (std::fabs(theta - 270) < 1)
        return m[3] < 0 ? Orientation{true, true, true} : Orientation{true, true, false};
    if (std::fabs(theta) < 1) return {false, false, m[4] < 0};
    return {};
}

const AVFrame* Turner::apply(const AVFrame* f) {
    if (o_.identity()) return f;
    const AVFrame* src = f;
    const auto fmt = static_cast<AVPixelFormat>(f->format);
    // 4:2:0 halves chroma both ways, so it is still 4:2:0 after a quarter turn; 4:2:2 would not
    // keep its layout.
    if (fmt != AV_PIX_FMT_YUV420P && fmt != AV_PIX_FMT_YUVJ420P) {
        if (!yuv_ || yuv_->width != f->width || yuv_->height != f->height)
            yuv_ = frameOf(f->width, f->height);
        scaler_.reset(sws_getCachedContext(scaler_.release(), f->width, f->height, fmt, f->width, f->height,
                                           AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr));
        if (!scaler_) throw RunError("cannot convert video frames of pixel format " + formatName(fmt));
        useConvention(scaler_.get(), convention_);
        if (av_frame_make_writable(yuv_.get()) < 0) throw RunError("out of memory for a video frame");
        sws_scale(scaler_.get(), f->data, f->linesize, 0, f->height, yuv_->data, yuv_->linesize);
        src = yuv_.get();
    }
    const int outW = o_.swap ? f->height : f->width, outH = o_.swap ? f->width : f->height;
    if (!out_ || out_->width != outW || out_->height != outH) out_ = frameOf(outW, outH);
    // A caller may still hold a reference to the last result; this gives the frame its own buffer
    // before it is overwritten.
    if (av_frame_make_writable(out_.get()) < 0) throw RunError("out of memory for a video frame");
    for (int k = 0; k < 3; ++k) {
        const int shift = k ? 1 : 0;
        turnPlane(src->data[k], src->linesize[k], f->width >> shift, f->height >> shift, out_->data[k],
                  out_->linesize[k], o_);
    }
    // Taken from f, since the converted frame src may point to carries no properties.
    av_frame_copy_props(out_.get(), f);
    return out_.get();
}

}  // namespace zh::video
