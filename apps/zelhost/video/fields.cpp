// fields.cpp: decoded frames into planar fields (see fields.h).
#include "video/fields.h"

#include <algorithm>
#include <cmath>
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

// Where a frame of fw x fh pixels goes in a w x h one, keeping its shape:
// as large as fits, centred, on the even rows and columns 4:2:0 needs (rows
// in fours when the frame is cut into fields).
struct Placement {
    int x = 0, y = 0, width = 0, height = 0;
};

Placement fitInside(int fw, int fh, int w, int h, bool fields) {
    const int rowStep = fields ? 4 : 2;
    const double scale = std::min(double(w) / fw, double(h) / fh);
    Placement p;
    p.width = std::clamp(2 * int(std::lround(fw * scale / 2)), 2, w);
    p.height = std::clamp(rowStep * int(std::lround(fh * scale / rowStep)), rowStep, h);
    p.x = (w - p.width) / 4 * 2;
    p.y = (h - p.height) / (2 * rowStep) * rowStep;
    return p;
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
    // A frame of another size (the stream changed its size) is scaled to
    // fit, keeping its shape, on black.
    const bool sameSize = frame->width == w && srcHeight == h;
    Placement at{0, 0, w, h};
    if (!sameSize) {
        const bool fields = parity >= 0;
        const Placement whole = fitInside(frame->width, frame->height, w, fields ? 2 * h : h, fields);
        at = fields ? Placement{whole.x, whole.y / 2, whole.width, whole.height / 2} : whole;
        const int black = convention_.range == ZEL_RANGE_FULL ? 0 : 16;
        std::memset(img->plane0, black, size_t(w) * size_t(h));
        std::memset(img->plane1, 128, size_t(w / 2) * size_t(h / 2));
        std::memset(img->plane2, 128, size_t(w / 2) * size_t(h / 2));
    }
    scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, srcHeight, fmt, at.width, at.height,
                                       AV_PIX_FMT_YUV420P, sameSize ? SWS_POINT : SWS_BICUBIC, nullptr,
                                       nullptr, nullptr));
    if (!scaler_) {
        opFreeImage(img);
        throw RunError(std::string("cannot convert video frames of pixel format ") +
                       (av_get_pix_fmt_name(fmt) ? av_get_pix_fmt_name(fmt) : "?"));
    }
    // Levels stay as the stream has them (a full-range stream is not
    // squeezed), and RGB frames become the convention's Y'CbCr.
    const ScalerKey key{frame->width, srcHeight, fmt, at.width, at.height};
    if (!(key == scalerKey_)) {
        useConvention(scaler_.get(), convention_);
        scalerKey_ = key;
    }
    const size_t lumaAt = size_t(at.y) * size_t(w) + size_t(at.x);
    const size_t chromaAt = size_t(at.y / 2) * size_t(w / 2) + size_t(at.x / 2);
    uint8_t* dst[4] = {planeOf(img, 0) + lumaAt, planeOf(img, 1) + chromaAt, planeOf(img, 2) + chromaAt,
                       nullptr};
    int dstStride[4] = {w, w / 2, w / 2, 0};
    sws_scale(scaler_.get(), src, srcStride, 0, srcHeight, dst, dstStride);
    return img;
}

}  // namespace zh::video
