// fields.cpp: decoded frames into planar fields (see fields.h).
#include "video/fields.h"

#include <cstring>
#include <string>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zh::video {

namespace {

uint8_t* planeOf(HostImage* img, int k) {
    return static_cast<uint8_t*>(k == 0 ? img->plane0 : k == 1 ? img->plane1 : img->plane2);
}

}  // namespace

HostImage* newField(const VideoFormat& f) {
    HostImage* img = opAllocImageNoFill(f.width, f.fieldHeight(), ZEL_FORMAT_YUV420, 0);
    if (!img) throw RunError("out of memory for a video field");
    return img;
}

HostImage* FieldMaker::make(const AVFrame* frame, int parity) {
    HostImage* img = newField(format_);
    uint8_t* src[4];
    int srcStride[4];
    int srcHeight = frame->height;
    if (parity >= 0) {
        fieldView(frame, parity, src, srcStride);
        srcHeight = frame->height / 2;
    } else {
        for (int k = 0; k < 4; ++k) src[k] = frame->data[k], srcStride[k] = frame->linesize[k];
    }
    const int w = format_.width, h = format_.fieldHeight();
    const auto fmt = static_cast<AVPixelFormat>(frame->format);
    if ((fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P) && frame->width == w && srcHeight == h) {
        for (int k = 0; k < 3; ++k) {
            const int pw = k ? w / 2 : w, ph = k ? h / 2 : h;
            uint8_t* dst = planeOf(img, k);
            for (int r = 0; r < ph; ++r)
                std::memcpy(dst + size_t(r) * pw, src[k] + ptrdiff_t(r) * srcStride[k], size_t(pw));
        }
        return img;
    }
    const int flags = (frame->width == w && srcHeight == h) ? SWS_POINT : SWS_BICUBIC;
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, srcHeight, fmt, w, h,
                                       AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr));
    if (!scaler_) {
        opFreeImage(img);
        throw RunError(std::string("cannot convert video frames of pixel format ") +
                       (av_get_pix_fmt_name(fmt) ? av_get_pix_fmt_name(fmt) : "?"));
    }
    // Levels stay as the stream has them (a full-range stream is not
    // squeezed), and RGB frames become the convention's Y'CbCr.
    const ScalerKey key{frame->width, srcHeight, fmt};
    if (!(key == scalerKey_)) {
        useConvention(scaler_.get(), convention_);
        scalerKey_ = key;
    }
    uint8_t* dst[4] = {planeOf(img, 0), planeOf(img, 1), planeOf(img, 2), nullptr};
    int dstStride[4] = {w, w / 2, w / 2, 0};
    sws_scale(scaler_.get(), src, srcStride, 0, srcHeight, dst, dstStride);
    return img;
}

}  // namespace zh::video
