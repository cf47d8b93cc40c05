// outputformat.cpp: finding a row of the output pixel formats, the encoder's
// format, and the frames of an output (see outputformat.h).
#include "video/outputformat.h"

#include <iterator>

namespace zh::video {

const OutputPixelFormat& outputPixelFormatOf(AVPixelFormat encoder) {
    for (const OutputPixelFormat& row : kOutputPixelFormats) {
        if (row.encoder == encoder) return row;
    }
    return *std::prev(std::end(kOutputPixelFormats));
}

AVPixelFormat choosePixelFormat(const AVCodec* codec) {
    if (!codec->pix_fmts) return AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
        if (*p == AV_PIX_FMT_YUV420P) return *p;
    }
    return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_YUV420P, 0, nullptr);
}

OutputFrames::OutputFrames(const OutputPixelFormat& row, AVPixelFormat encoderFormat,
                           const VideoFormat& format, AVRational sampleAspect, const ColourInfo& colour)
    : row_(row), format_(format), convention_(colour.convention) {
    woven_ = allocFrame(row.woven, format.width, format.height);
    woven_->sample_aspect_ratio = sampleAspect;
    woven_->color_range = colour.range;
    woven_->colorspace = colour.space;
    woven_->color_primaries = colour.primaries;
    woven_->color_trc = colour.transfer;
    woven_->chroma_location = colour.chromaLocation;
    if (row.toEncoder == ToEncoder::ScaleByField)
        encoded_ = allocFrame(encoderFormat, format.width, format.height);
}

void OutputFrames::startFrame() {
    if (av_frame_make_writable(woven_.get()) < 0) throw RunError("out of memory for a video frame");
}

AVFrame* OutputFrames::forEncoder() {
    if (row_.toEncoder == ToEncoder::Same) return woven_.get();
    if (av_frame_make_writable(encoded_.get()) < 0) throw RunError("out of memory for a video frame");
    const VideoFormat& f = format_;
    toEncoder_.reset(sws_getCachedContext(toEncoder_.release(), f.width, f.fieldHeight(), row_.woven, f.width,
                                          f.fieldHeight(), AVPixelFormat(encoded_->format), SWS_POINT,
                                          nullptr, nullptr, nullptr));
    if (!toEncoder_) throw RunError("cannot convert frames for the encoder");
    if (!scalerReady_) {
        useConvention(toEncoder_.get(), convention_);
        scalerReady_ = true;
    }
    for (int parity = 0; parity < f.fieldsPerFrame(); ++parity) {
        uint8_t *src[4], *dst[4];
        int srcStride[4], dstStride[4];
        if (f.interlaced()) {
            fieldView(woven_.get(), parity, src, srcStride);
            fieldView(encoded_.get(), parity, dst, dstStride);
        } else {
            for (int k = 0; k < 4; ++k) {
                src[k] = woven_->data[k], srcStride[k] = woven_->linesize[k];
                dst[k] = encoded_->data[k], dstStride[k] = encoded_->linesize[k];
            }
        }
        sws_scale(toEncoder_.get(), src, srcStride, 0, f.fieldHeight(), dst, dstStride);
    }
    av_frame_copy_props(encoded_.get(), woven_.get());
    return encoded_.get();
}

}  // namespace zh::video
