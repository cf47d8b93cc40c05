// videosource.cpp: video files and the test pattern as fields (see
// videosource.h).
//
// [SECTION] Fields from frames
// [SECTION] Video files
// [SECTION] Test pattern
#include "videosource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "media.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zh {

namespace {

// Every caller writes each plane whole, so the pixels are not cleared first.
HostImage* newField(const VideoFormat& f) {
    HostImage* img = opAllocImageNoFill(f.width, f.fieldHeight(), ZEL_FORMAT_YUV420, 0);
    if (!img) throw RunError("out of memory for a video field");
    return img;
}

uint8_t* planeOf(HostImage* img, int k) {
    return static_cast<uint8_t*>(k == 0 ? img->plane0 : k == 1 ? img->plane1 : img->plane2);
}

// ---- [SECTION] Fields from frames --------------------------------------------

// Turns decoded frames into the plug-in's fields: rows of one parity for an
// interlaced frame, the whole frame for a progressive one. 8-bit 4:2:0 of
// the run's size is copied row by row; anything else goes through swscale,
// one field at a time so that interlaced chroma stays with its field.
class FieldMaker {
  public:
    FieldMaker(const VideoFormat& format, ZelColourConvention convention)
        : format_(format), convention_(convention) {}

    // parity: 0 top rows, 1 bottom rows, -1 the whole (progressive) frame.
    HostImage* make(const AVFrame* frame, int parity) {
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
        if ((fmt == AV_PIX_FMT_YUV420P || fmt == AV_PIX_FMT_YUVJ420P) && frame->width == w &&
            srcHeight == h) {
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

  private:
    struct ScalerKey {
        int width = 0, height = 0;
        AVPixelFormat format = AV_PIX_FMT_NONE;
        bool operator==(const ScalerKey&) const = default;
    };

    VideoFormat format_;
    ZelColourConvention convention_;
    ScalerPtr scaler_;
    ScalerKey scalerKey_;
};

// ---- [SECTION] Video files -------------------------------------------------------

Scan scanOfFieldOrder(AVFieldOrder order) {
    switch (order) {
        case AV_FIELD_TT:
        case AV_FIELD_BT:
            return Scan::TopFieldFirst;  // top field shown first
        case AV_FIELD_BB:
        case AV_FIELD_TB:
            return Scan::BottomFieldFirst;  // bottom field shown first
        case AV_FIELD_PROGRESSIVE:
        case AV_FIELD_UNKNOWN:
            break;
    }
    return Scan::Progressive;
}

InputPtr openInput(const std::string& path) {
    AVFormatContext* raw = nullptr;
    const int r = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (r < 0) throw RunError("cannot open " + path + ": " + errorText(r));
    InputPtr in(raw);
    const int s = avformat_find_stream_info(raw, nullptr);
    if (s < 0) throw RunError("cannot read " + path + ": " + errorText(s));
    return in;
}

CodecPtr openDecoder(const std::string& path, const AVStream* stream, int threads) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        throw RunError("no decoder for the video of " + path + " (" +
                       avcodec_get_name(stream->codecpar->codec_id) + ")");
    }
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) throw RunError("out of memory");
    int r = avcodec_parameters_to_context(ctx.get(), stream->codecpar);
    if (r >= 0) {
        ctx->pkt_timebase = stream->time_base;
        ctx->thread_count = threads;
        ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        r = avcodec_open2(ctx.get(), codec, nullptr);
    }
    if (r < 0) throw RunError("cannot decode the video of " + path + ": " + errorText(r));
    return ctx;
}

class FileSource final : public VideoSource {
  public:
    FileSource(const std::string& path, std::optional<Scan> scanOverride) : path_(path) {
        in_ = openInput(path);
        const AVCodec* unused = nullptr;
        video_ = av_find_best_stream(in_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &unused, 0);
        if (video_ < 0) throw RunError("no video stream in " + path);
        audio_ = av_find_best_stream(in_.get(), AVMEDIA_TYPE_AUDIO, -1, video_, nullptr, 0);
        if (audio_ < 0) audio_ = -1;
        const AVStream* vs = in_->streams[video_];
        decoder_ = openDecoder(path, vs, 0);

        const AVFrame* first = indexFrames();
        format_.width = first->width;
        format_.height = first->height;
        format_.rate = frameRate(in_->streams[video_]);
        // What the decoder says of a frame beats what the container (or a
        // parser) says of the stream: an H.264 stream of bottom-first frames
        // can carry a top-first stream flag. A frame coded progressively
        // may still hold fields the container names.
        if (first->interlaced_frame) {
            format_.scan = first->top_field_first ? Scan::TopFieldFirst : Scan::BottomFieldFirst;
        } else {
            format_.scan = scanOfFieldOrder(vs->codecpar->field_order);
        }
        if (scanOverride) format_.scan = *scanOverride;
        sampleAspect_ = first->sample_aspect_ratio.num > 0 ? first->sample_aspect_ratio : AVRational{1, 1};
        const auto pixelFormat = static_cast<AVPixelFormat>(first->format);
        colour_.convention =
            conventionOf(first->colorspace, first->color_range, pixelFormat, first->width, first->height);
        colour_.range = colour_.convention.range == ZEL_RANGE_FULL ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        colour_.space = first->colorspace;
        if (colour_.space == AVCOL_SPC_UNSPECIFIED || colour_.space == AVCOL_SPC_RGB ||
            colour_.space == AVCOL_SPC_RESERVED) {
            colour_.space = colourSpaceOf(colour_.convention);
        }
        colour_.primaries = first->color_primaries;
        colour_.transfer = first->color_trc;
        colour_.chromaLocation = first->chroma_location;
        if (format_.width % 2 || format_.fieldHeight() % 2 || format_.width > 16384 ||
            format_.height > 16384) {
            throw RunError("the video of " + path + " is " + std::to_string(format_.width) + "x" +
                           std::to_string(format_.height) + " (" + scanName(format_.scan) +
                           "): the width and the height of each field must be even");
        }
    }

    const AVCodecParameters* audioParameters() const override {
        return audio_ >= 0 ? in_->streams[audio_]->codecpar : nullptr;
    }
    AVRational audioTimeBase() const override {
        return audio_ >= 0 ? in_->streams[audio_]->time_base : AVRational{1, 1};
    }

    void run(int64_t first, int64_t end, const std::function<bool(FieldPicture)>& emitField,
             const std::function<bool(AVPacket*)>& emitAudio, const std::atomic<bool>& stop) override {
        const AVStream* vs = in_->streams[video_];
        if (first > 0 && indexed_) {
            // Seeking lands on the key frame before; frames up to first are
            // decoded and dropped.
            if (av_seek_frame(in_.get(), video_, pts_[size_t(first)], AVSEEK_FLAG_BACKWARD) >= 0) {
                avcodec_flush_buffers(decoder_.get());
            }
        }
        int64_t audioStart = 0, audioEnd = INT64_MAX;
        if (audio_ >= 0) {
            const AVRational atb = in_->streams[audio_]->time_base;
            const int64_t startPts = indexed_ ? pts_[size_t(first)] : 0;
            audioStart = av_rescale_q(startPts, vs->time_base, atb);
            if (indexed_ && end < int64_t(pts_.size()))
                audioEnd = av_rescale_q(pts_[size_t(end)], vs->time_base, atb);
        }

        FieldMaker maker(format_, colour_.convention);
        FramePtr frame = newFrame(), last = newFrame();
        PacketPtr packet = newPacket();
        int64_t next = first, sequential = 0;
        bool haveLast = false;
        bool videoDone = false;       // every frame of the range is out
        bool audioDone = audio_ < 0;  // an audio packet past the range was read
        bool refused = false;         // the consumer stopped taking fields

        auto emitFrame = [&](const AVFrame* f, int64_t index) {
            const int fields = format_.fieldsPerFrame();
            for (int t = 0; t < fields && !refused; ++t) {
                const int parity =
                    !format_.interlaced() ? -1 : (format_.scan == Scan::TopFieldFirst ? t : 1 - t);
                FieldPicture pic{maker.make(f, parity), uint32_t(index * fields + t)};
                if (!emitField(pic)) refused = true;
            }
        };
        auto onFrame = [&](AVFrame* f) {
            int64_t index = sequential++;
            if (indexed_ && f->best_effort_timestamp != AV_NOPTS_VALUE) {
                const auto it = std::lower_bound(pts_.begin(), pts_.end(), f->best_effort_timestamp);
                index = std::min<int64_t>(it - pts_.begin(), int64_t(pts_.size()) - 1);
            }
            if (index < next) return;
            if (index >= end) {
                videoDone = true;
                return;
            }
            // A frame the decoder could not make is filled with the one
            // before it, so the output keeps its length and its sound in step.
            for (; next < index && !refused; ++next, ++repeated_) emitFrame(haveLast ? last.get() : f, next);
            if (refused) return;
            emitFrame(f, index);
            next = index + 1;
            av_frame_unref(last.get());
            haveLast = av_frame_ref(last.get(), f) >= 0;
            if (next >= end) videoDone = true;
        };
        auto drain = [&]() {
            while (!videoDone && !refused) {
                const int r = avcodec_receive_frame(decoder_.get(), frame.get());
                if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
                if (r < 0) throw RunError("cannot decode the video of " + path_ + ": " + errorText(r));
                onFrame(frame.get());
                av_frame_unref(frame.get());
            }
        };

        // After the last frame, reading goes on for the audio of the range,
        // which a file may store a little later than the video.
        while (!refused && !stop && !(videoDone && audioDone)) {
            const int r = av_read_frame(in_.get(), packet.get());
            if (r == AVERROR_EOF) {
                if (!videoDone) {
                    avcodec_send_packet(decoder_.get(), nullptr);
                    drain();
                }
                break;
            }
            if (r < 0) throw RunError("cannot read " + path_ + ": " + errorText(r));
            if (packet->stream_index == video_ && !videoDone) {
                // A damaged packet is refused and skipped; its frame is
                // filled in by the gap rule above.
                avcodec_send_packet(decoder_.get(), packet.get());
                drain();
            } else if (packet->stream_index == audio_ && packet->pts != AV_NOPTS_VALUE) {
                if (packet->pts >= audioEnd) {
                    audioDone = true;
                } else if (packet->pts >= audioStart) {
                    AVPacket* copy = av_packet_clone(packet.get());
                    if (!copy) throw RunError("out of memory");
                    copy->pts -= audioStart;
                    if (copy->dts != AV_NOPTS_VALUE) copy->dts -= audioStart;
                    if (!emitAudio(copy)) refused = true;
                }
            }
            av_packet_unref(packet.get());
        }
        missingAtEnd_ = (stop || refused) ? 0 : std::max<int64_t>(0, end - next);
    }

  private:
    // Counts the video frames (every packet of the stream that is shown) and
    // keeps their time stamps in order, so a frame number maps to a time
    // exactly; decodes the first frame for its size and scan. Uses a second
    // opening of the file, leaving the first at its start.
    const AVFrame* indexFrames() {
        InputPtr scan = openInput(path_);
        for (unsigned i = 0; i < scan->nb_streams; ++i) {
            if (int(i) != video_) scan->streams[i]->discard = AVDISCARD_ALL;
        }
        CodecPtr dec = openDecoder(path_, scan->streams[video_], 1);
        firstFrame_ = newFrame();
        PacketPtr packet = newPacket();
        bool haveFirst = false;
        indexed_ = true;
        for (;;) {
            const int r = av_read_frame(scan.get(), packet.get());
            if (r == AVERROR_EOF) break;
            if (r < 0) throw RunError("cannot read " + path_ + ": " + errorText(r));
            if (packet->stream_index == video_ && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
                if (packet->pts == AV_NOPTS_VALUE) indexed_ = false;
                pts_.push_back(packet->pts);
                if (!haveFirst && avcodec_send_packet(dec.get(), packet.get()) >= 0) {
                    haveFirst = avcodec_receive_frame(dec.get(), firstFrame_.get()) >= 0;
                }
            }
            av_packet_unref(packet.get());
        }
        if (!haveFirst) {
            avcodec_send_packet(dec.get(), nullptr);
            haveFirst = avcodec_receive_frame(dec.get(), firstFrame_.get()) >= 0;
        }
        if (pts_.empty() || !haveFirst) throw RunError("no decodable video frames in " + path_);
        frameCount_ = int64_t(pts_.size());
        if (indexed_) {
            std::sort(pts_.begin(), pts_.end());
            indexed_ = std::adjacent_find(pts_.begin(), pts_.end()) == pts_.end();
        }
        if (!indexed_) pts_.clear();
        return firstFrame_.get();
    }

    // The container's average rate can be thrown off by an edit list or
    // coarse time stamps, FFmpeg's guess by a stream that counts fields;
    // the guess wins unless it is the average's double.
    AVRational frameRate(AVStream* vs) const {
        const AVRational guess = av_guess_frame_rate(in_.get(), vs, nullptr);
        const AVRational avg = vs->avg_frame_rate;
        const bool guessOk = guess.num > 0 && guess.den > 0, avgOk = avg.num > 0 && avg.den > 0;
        if (avgOk && (!guessOk || std::fabs(av_q2d(avg) / av_q2d(guess) - 0.5) < 0.01)) return avg;
        if (guessOk) return guess;
        return {25, 1};
    }

    std::string path_;
    InputPtr in_;
    CodecPtr decoder_;
    int video_ = -1, audio_ = -1;
    std::vector<int64_t> pts_;  // presentation time stamps of every frame, in order
    bool indexed_ = false;
    FramePtr firstFrame_;
};

// ---- [SECTION] Test pattern --------------------------------------------------------

struct YCbCr {
    uint8_t y, cb, cr;
};

// 75% colour bars, white to black, in BT.601 and in BT.709 (limited range).
constexpr YCbCr kBars601[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                               {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
constexpr YCbCr kBars709[8] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {133, 63, 52},
                               {63, 193, 204},  {51, 109, 212}, {28, 212, 120}, {16, 128, 128}};
constexpr YCbCr kWhite{235, 128, 128};

class PatternSource final : public VideoSource {
  public:
    PatternSource(const VideoFormat& format, int64_t frames) {
        format_ = format;
        frameCount_ = frames;
        // SD in BT.601, HD in BT.709, both limited range.
        colour_.convention = zelColourForFrameSize(format.width, format.height);
        const bool hd = colour_.convention.matrix == ZEL_MATRIX_BT709;
        bars_ = hd ? kBars709 : kBars601;
        colour_.range = AVCOL_RANGE_MPEG;
        colour_.space = colourSpaceOf(colour_.convention);
        colour_.primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_BT470BG;
        colour_.transfer = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_GAMMA28;
        colour_.chromaLocation = AVCHROMA_LOC_LEFT;
        const int parities = format.interlaced() ? 2 : 1;
        for (int p = 0; p < parities; ++p) base_[p] = drawBase(format.interlaced() ? p : -1);
        boxWidth_ = std::max(8, format.width / 10) & ~1;
        // One crossing of the picture per second, an even step per field.
        const int travel = format.width - boxWidth_;
        const double fieldsPerSecond = format.framesPerSecond() * format.fieldsPerFrame();
        step_ = std::max(2, int(travel / fieldsPerSecond) & ~1);
        // Rows of the block in frame rows, multiples of 4 so that every field
        // and its chroma hold whole rows of it.
        boxTop_ = (format.height / 4) & ~3;
        boxBottom_ = (format.height * 9 / 20) & ~3;
    }

    void run(int64_t first, int64_t end, const std::function<bool(FieldPicture)>& emitField,
             const std::function<bool(AVPacket*)>&, const std::atomic<bool>& stop) override {
        const int fields = format_.fieldsPerFrame();
        for (int64_t frame = first; frame < end && !stop; ++frame) {
            for (int t = 0; t < fields; ++t) {
                const int parity =
                    !format_.interlaced() ? 0 : (format_.scan == Scan::TopFieldFirst ? t : 1 - t);
                const uint32_t n = uint32_t(frame * fields + t);
                HostImage* img = newField(format_);
                const Planes& base = base_[parity];
                std::memcpy(img->plane0, base.y.data(), base.y.size());
                std::memcpy(img->plane1, base.u.data(), base.u.size());
                std::memcpy(img->plane2, base.v.data(), base.v.size());
                drawBlock(img, n);
                if (!emitField({img, n})) return;
            }
        }
    }

  private:
    struct Planes {
        std::vector<uint8_t> y, u, v;
    };

    YCbCr colourAt(int x, int frameRow) const {
        const int w = format_.width, h = format_.height;
        if (frameRow < h * 2 / 3) return bars_[std::min(7, x * 8 / w)];
        const int level = 16 + (235 - 16) * x / std::max(1, w - 1);
        return {uint8_t(level), 128, 128};
    }

    // parity -1: a progressive frame.
    Planes drawBase(int parity) const {
        const int w = format_.width, h = format_.fieldHeight();
        Planes p;
        p.y.resize(size_t(w) * h);
        p.u.resize(size_t(w / 2) * (h / 2));
        p.v.resize(p.u.size());
        auto frameRowOf = [&](int r) { return parity < 0 ? r : 2 * r + parity; };
        for (int r = 0; r < h; ++r) {
            for (int x = 0; x < w; ++x) p.y[size_t(r) * w + x] = colourAt(x, frameRowOf(r)).y;
        }
        for (int r = 0; r < h / 2; ++r) {
            for (int x = 0; x < w / 2; ++x) {
                const YCbCr c = colourAt(2 * x, frameRowOf(2 * r));
                p.u[size_t(r) * (w / 2) + x] = c.cb;
                p.v[size_t(r) * (w / 2) + x] = c.cr;
            }
        }
        return p;
    }

    void drawBlock(HostImage* img, uint32_t n) const {
        const int travel = format_.width - boxWidth_;
        const int64_t pos = (int64_t(n) * step_) % (2 * int64_t(travel));
        const int x0 = int(pos < travel ? pos : 2 * travel - pos) & ~1;
        const int div = format_.interlaced() ? 2 : 1;
        const int top = boxTop_ / div, bottom = boxBottom_ / div, w = format_.width;
        auto* y = static_cast<uint8_t*>(img->plane0);
        auto* u = static_cast<uint8_t*>(img->plane1);
        auto* v = static_cast<uint8_t*>(img->plane2);
        for (int r = top; r < bottom; ++r) std::memset(y + size_t(r) * w + x0, kWhite.y, size_t(boxWidth_));
        for (int r = top / 2; r < bottom / 2; ++r) {
            std::memset(u + size_t(r) * (w / 2) + x0 / 2, kWhite.cb, size_t(boxWidth_ / 2));
            std::memset(v + size_t(r) * (w / 2) + x0 / 2, kWhite.cr, size_t(boxWidth_ / 2));
        }
    }

    const YCbCr* bars_ = kBars601;
    Planes base_[2];
    int boxWidth_ = 0, step_ = 2, boxTop_ = 0, boxBottom_ = 0;
};

}  // namespace

std::unique_ptr<VideoSource> openVideoFile(const std::string& path, std::optional<Scan> scan) {
    return std::make_unique<FileSource>(path, scan);
}

std::unique_ptr<VideoSource> makeTestPattern(const VideoFormat& format, int64_t frames) {
    return std::make_unique<PatternSource>(format, frames);
}

}  // namespace zh
