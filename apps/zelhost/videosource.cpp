// videosource.cpp: video files and the test pattern as fields (see
// videosource.h).
//
// [SECTION] Fields from frames
// [SECTION] Display orientation
// [SECTION] Video files
// [SECTION] Test pattern
#include "videosource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "interrupt.h"
#include "media.h"

extern "C" {
#include <libavutil/display.h>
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

// ---- [SECTION] Display orientation --------------------------------------------------

// How a frame is turned to be shown: pixel (x, y) of the shown picture is
// pixel (u, v) of the decoded one, where (u, v) is (y, x) with swap and
// (x, y) without, then u is mirrored with flipX and v with flipY. These
// cover turns by 90, 180 and 270 degrees and their mirrored forms.
struct Orientation {
    bool swap = false, flipX = false, flipY = false;
    bool identity() const { return !swap && !flipX && !flipY; }
};

// The orientation a stream's display matrix asks for, read as players read
// it: its rotation angle (clockwise, whole degrees) picks a quarter turn,
// the signs of its entries the mirrored forms. Other angles are not applied.
Orientation orientationOf(const AVStream* stream) {
    size_t size = 0;
    const auto* m =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (!m || size < 9 * sizeof(int32_t)) return {};
    double theta = -std::round(av_display_rotation_get(m));
    if (!std::isfinite(theta)) return {};
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    if (std::fabs(theta - 90) < 1)
        return m[3] > 0 ? Orientation{true, false, false} : Orientation{true, false, true};
    if (std::fabs(theta - 180) < 1) return {false, m[0] < 0, m[4] < 0};
    if (std::fabs(theta - 270) < 1)
        return m[3] < 0 ? Orientation{true, true, true} : Orientation{true, true, false};
    if (std::fabs(theta) < 1) return {false, false, m[4] < 0};
    return {};
}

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

// Frames into the orientation in which they are shown, as 8-bit 4:2:0 (other
// pixel formats are converted first, keeping their levels).
class Turner {
  public:
    Turner(Orientation o, ZelColourConvention convention) : o_(o), convention_(convention) {}

    // f itself when nothing is to be turned; else a frame of this object,
    // valid until the next call. Throws RunError.
    const AVFrame* apply(const AVFrame* f) {
        if (o_.identity()) return f;
        const AVFrame* src = f;
        const auto fmt = static_cast<AVPixelFormat>(f->format);
        if (fmt != AV_PIX_FMT_YUV420P && fmt != AV_PIX_FMT_YUVJ420P) {
            if (!yuv_ || yuv_->width != f->width || yuv_->height != f->height)
                yuv_ = frameOf(f->width, f->height);
            scaler_.reset(sws_getCachedContext(scaler_.release(), f->width, f->height, fmt, f->width,
                                               f->height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr,
                                               nullptr));
            if (!scaler_) throw RunError("cannot convert video frames of pixel format " + formatName(fmt));
            useConvention(scaler_.get(), convention_);
            if (av_frame_make_writable(yuv_.get()) < 0) throw RunError("out of memory for a video frame");
            sws_scale(scaler_.get(), f->data, f->linesize, 0, f->height, yuv_->data, yuv_->linesize);
            src = yuv_.get();
        }
        const int outW = o_.swap ? f->height : f->width, outH = o_.swap ? f->width : f->height;
        if (!out_ || out_->width != outW || out_->height != outH) out_ = frameOf(outW, outH);
        if (av_frame_make_writable(out_.get()) < 0) throw RunError("out of memory for a video frame");
        for (int k = 0; k < 3; ++k) {
            const int shift = k ? 1 : 0;
            turnPlane(src->data[k], src->linesize[k], f->width >> shift, f->height >> shift, out_->data[k],
                      out_->linesize[k], o_);
        }
        av_frame_copy_props(out_.get(), f);
        return out_.get();
    }

  private:
    static FramePtr frameOf(int w, int h) {
        FramePtr frame = newFrame();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = w;
        frame->height = h;
        if (av_frame_get_buffer(frame.get(), 0) < 0) throw RunError("out of memory for a video frame");
        return frame;
    }
    static std::string formatName(AVPixelFormat fmt) {
        const char* name = av_get_pix_fmt_name(fmt);
        return name ? name : "?";
    }

    Orientation o_;
    ZelColourConvention convention_;
    FramePtr yuv_, out_;
    ScalerPtr scaler_;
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

// What --in names: the URL FFmpeg opens, and whether it is a stream that can
// be read only once (a pipe).
struct InputKind {
    std::string url, name;
    bool stream = false;
};

InputKind classifyInput(const std::string& path) {
    struct stat st {};
    if (path == "-") {
        const std::string name = "standard input";
        if (fstat(STDIN_FILENO, &st) != 0)
            throw RunError("cannot read standard input: " + std::string(std::strerror(errno)));
        if (isatty(STDIN_FILENO))
            throw RunError(
                "standard input is a terminal; pipe a video into zelhost, or name a file with --in");
        // A file given with < is a file: it can be opened again to index it.
        if (S_ISREG(st.st_mode)) return {"/dev/stdin", name, false};
        if (S_ISFIFO(st.st_mode)) return {"/dev/stdin", name, true};
        throw RunError("standard input is neither a video file nor a pipe");
    }
    if (::stat(path.c_str(), &st) != 0) return {path, path, false};  // opening it says why
    if (S_ISREG(st.st_mode)) return {path, path, false};
    if (S_ISFIFO(st.st_mode)) return {path, path, true};
    const char* what = S_ISDIR(st.st_mode) ? "a directory" : S_ISSOCK(st.st_mode) ? "a socket" : "a device";
    throw RunError(path + " is " + what + ", not a video file or a named pipe");
}

CodecPtr openDecoder(const std::string& name, const AVStream* stream, int threads) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        throw RunError("no decoder for the video of " + name + " (" +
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
    if (r < 0) throw RunError("cannot decode the video of " + name + ": " + errorText(r));
    return ctx;
}

int64_t frameTime(const AVFrame* f) {
    return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
}

class FileSource final : public VideoSource {
  public:
    FileSource(const std::string& path, const InputOptions& o) : allowPlaylists_(o.allowPlaylists) {
        const InputKind kind = classifyInput(path);
        url_ = kind.url;
        name_ = kind.name;
        stream_ = kind.stream;
        if (o.length && !stream_) {
            throw UsageError("--duration is for the test pattern and for a video read from a pipe; " + name_ +
                             " has a length of its own");
        }
        in_ = openInput(url_, name_, allowPlaylists_);
        const AVCodec* unused = nullptr;
        video_ = av_find_best_stream(in_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &unused, 0);
        if (video_ < 0) throw RunError("no video stream in " + name_);
        audio_ = av_find_best_stream(in_.get(), AVMEDIA_TYPE_AUDIO, -1, video_, nullptr, 0);
        if (audio_ < 0) audio_ = -1;
        const AVStream* vs = in_->streams[video_];
        decoder_ = openDecoder(name_, vs, 0);

        // A stream is read once: its first frame is decoded from the one
        // opening and shown first by run().
        const AVFrame* first = stream_ ? readFirstFrame() : indexFrames();
        orientation_ = orientationOf(vs);
        format_.width = orientation_.swap ? first->height : first->width;
        format_.height = orientation_.swap ? first->width : first->height;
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
        // Shown turned by a quarter, stored rows are columns: no fields. Shown
        // upside down, the stored top field is the bottom one.
        if (orientation_.swap) {
            format_.scan = Scan::Progressive;
        } else if (orientation_.flipY && format_.interlaced()) {
            format_.scan = format_.scan == Scan::TopFieldFirst ? Scan::BottomFieldFirst : Scan::TopFieldFirst;
        }
        if (o.scan) {
            if (orientation_.swap && *o.scan != Scan::Progressive) {
                throw UsageError("--field-order: " + name_ +
                                 " is shown turned by a quarter turn, so its frames have no fields");
            }
            format_.scan = *o.scan;
        }
        sampleAspect_ = first->sample_aspect_ratio.num > 0 ? first->sample_aspect_ratio : AVRational{1, 1};
        if (orientation_.swap) sampleAspect_ = av_inv_q(sampleAspect_);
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
        checkSize();

        if (o.frameRate || stream_) {
            onTicks_ = true;
            format_.rate = o.frameRate.value_or(format_.rate);
            t0_ = stream_ ? frameTime(first) : (indexed_ ? pts_.front() : 0);
            if (t0_ == AV_NOPTS_VALUE) t0_ = 0;
            if (!stream_ && !indexed_) {
                throw RunError("--frame-rate needs the time of every frame, which " + name_ +
                               " does not state");
            }
            frameCount_ = stream_ ? streamFrames(o.length) : filedFrames();
        } else {
            timing_.ownTimes = indexed_ && !constantRate();
            timing_.timeBase = vs->time_base;
            if (timing_.ownTimes) seconds_ = double(endTime_ - pts_.front()) * av_q2d(vs->time_base);
        }
        if (frameCount_ < 1) throw RunError("no video frames in " + name_);
    }

    ~FileSource() override {
        for (AVPacket*& p : earlyAudio_) av_packet_free(&p);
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
        const AVRational vtb = vs->time_base;
        if (first > 0 && !stream_ && indexed_) {
            // Seeking lands on the key frame before; frames up to first are
            // decoded and dropped.
            const int64_t target = onTicks_ ? tickTime(first) : pts_[size_t(first)];
            if (av_seek_frame(in_.get(), video_, target, AVSEEK_FLAG_BACKWARD) >= 0) {
                avcodec_flush_buffers(decoder_.get());
            }
        }
        // The audio of the range, shifted as the video is. From the first
        // frame of the input on, every packet goes, also those before the
        // first picture (an encoder's delay, stamped before zero).
        int64_t audioShift = 0, audioFrom = INT64_MIN, audioEnd = INT64_MAX;
        if (audio_ >= 0) {
            const AVRational atb = in_->streams[audio_]->time_base;
            const int64_t start = onTicks_ ? tickTime(first) : indexed_ ? pts_[size_t(first)] : 0;
            // Timed from frame 0 also in a range, as the range's video is.
            audioShift = av_rescale_q(onTicks_ ? tickTime(0) : indexed_ ? pts_[0] : 0, vtb, atb);
            if (first > 0) audioFrom = av_rescale_q(start, vtb, atb);
            if (end < frameCount_ && (onTicks_ || indexed_)) {
                audioEnd = av_rescale_q(onTicks_ ? tickTime(end) : pts_[size_t(end)], vtb, atb);
            }
        }

        Turner turner(orientation_, colour_.convention);
        FieldMaker maker(format_, colour_.convention);
        FramePtr frame = newFrame(), last = newFrame();
        PacketPtr packet = newPacket();
        int64_t next = first, sequential = 0, lastTime = 0, lastDuration = 0;
        bool haveLast = false;
        bool videoDone = false;       // every frame of the range is out
        bool audioDone = audio_ < 0;  // an audio packet past the range was read
        bool refused = false;         // the consumer stopped taking fields

        auto emitFrame = [&](const AVFrame* f, int64_t index) {
            const AVFrame* shown = turner.apply(f);
            int64_t time = 0, duration = 0;
            if (timing_.ownTimes) {
                time = pts_[size_t(index)] - pts_[0];  // from frame 0 also in a range
                duration =
                    (index + 1 < frameCount_ ? pts_[size_t(index + 1)] : endTime_) - pts_[size_t(index)];
            }
            const int fields = format_.fieldsPerFrame();
            for (int t = 0; t < fields && !refused; ++t) {
                const int parity =
                    !format_.interlaced() ? -1 : (format_.scan == Scan::TopFieldFirst ? t : 1 - t);
                FieldPicture pic{maker.make(shown, parity), uint32_t(index * fields + t), time, duration};
                if (!emitField(pic)) refused = true;
            }
        };
        auto keepLast = [&](AVFrame* f) {
            lastTime = frameTime(f);
            lastDuration = f->pkt_duration;
            av_frame_unref(last.get());
            haveLast = av_frame_ref(last.get(), f) >= 0;
        };
        // By index: frame i of the input is frame i of the run.
        auto onIndexedFrame = [&](AVFrame* f) {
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
            keepLast(f);
            if (next >= end) videoDone = true;
        };
        // On ticks: frame k of the run is the input frame on screen at tick k,
        // taking frames up to half a tick late as on time. A frame ends the
        // ticks before it, which show the frame before it.
        auto onTickFrame = [&](AVFrame* f) {
            int64_t t = frameTime(f);
            if (t == AV_NOPTS_VALUE) t = haveLast ? lastTime + tickTicks() : t0_;
            for (; next < end && !refused && tickLimit(next) <= t; ++next)
                emitFrame(haveLast ? last.get() : f, next);
            if (next >= end) {
                ranOn_ = stream_ && end == frameCount_;
                videoDone = true;
                return;
            }
            keepLast(f);
        };
        auto onFrame = [&](AVFrame* f) { onTicks_ ? onTickFrame(f) : onIndexedFrame(f); };
        // After the input's last frame: a file's ticks all belong to it; a
        // stream's only while it is on screen.
        auto lastTicks = [&]() {
            if (!onTicks_ || !haveLast) return;
            const int64_t until = lastTime + (lastDuration > 0 ? lastDuration : tickTicks());
            for (; next < end && !refused && (!stream_ || tickTime(next) < until); ++next)
                emitFrame(last.get(), next);
        };
        auto drain = [&]() {
            while (!videoDone && !refused) {
                const int r = avcodec_receive_frame(decoder_.get(), frame.get());
                if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
                if (r < 0) throw RunError("cannot decode the video of " + name_ + ": " + errorText(r));
                onFrame(frame.get());
                av_frame_unref(frame.get());
            }
        };
        auto onAudio = [&](const AVPacket* a) {
            const int64_t at = a->pts != AV_NOPTS_VALUE ? a->pts : a->dts;
            if (at == AV_NOPTS_VALUE && (audioFrom != INT64_MIN || audioEnd != INT64_MAX)) return;
            if (at != AV_NOPTS_VALUE && at >= audioEnd) {
                audioDone = true;
                return;
            }
            if (at != AV_NOPTS_VALUE && at < audioFrom) return;
            AVPacket* copy = av_packet_clone(a);
            if (!copy) throw RunError("out of memory");
            if (copy->pts != AV_NOPTS_VALUE) copy->pts -= audioShift;
            if (copy->dts != AV_NOPTS_VALUE) copy->dts -= audioShift;
            if (!emitAudio(copy)) refused = true;
        };

        // What a stream brought before its first picture, and that picture.
        for (AVPacket*& a : earlyAudio_) {
            if (!refused && !audioDone) onAudio(a);
            av_packet_free(&a);
        }
        earlyAudio_.clear();
        if (firstFrame_ && stream_) {
            onFrame(firstFrame_.get());
            firstFrame_.reset();
            drain();
        }

        // After the last frame, reading goes on for the audio of the range,
        // which a file may store a little later than the video.
        while (!refused && !stop && !(videoDone && audioDone)) {
            const int r = av_read_frame(in_.get(), packet.get());
            if (r == AVERROR_EOF) {
                if (!videoDone) {
                    avcodec_send_packet(decoder_.get(), nullptr);
                    drain();
                    lastTicks();
                }
                break;
            }
            if (r < 0) throw RunError("cannot read " + name_ + ": " + errorText(r));
            if (packet->stream_index == video_ && !videoDone) {
                // A damaged packet is refused and skipped; its frame is
                // filled in by the gap rule above.
                avcodec_send_packet(decoder_.get(), packet.get());
                drain();
            } else if (packet->stream_index == video_ && stream_ && end == frameCount_) {
                ranOn_ = true;
            } else if (packet->stream_index == audio_) {
                onAudio(packet.get());
            }
            av_packet_unref(packet.get());
        }
        missingAtEnd_ = (stop || refused) ? 0 : std::max<int64_t>(0, end - next);
    }

  private:
    void checkSize() const {
        const std::string size = std::to_string(format_.width) + "x" + std::to_string(format_.height) + " (" +
                                 scanName(format_.scan) + ")";
        if (format_.width < kMinFieldSide || format_.fieldHeight() < kMinFieldSide) {
            throw RunError("the video of " + name_ + " is " + size +
                           ", too small: each field must be at least " + std::to_string(kMinFieldSide) +
                           " x " + std::to_string(kMinFieldSide) + " pixels");
        }
        if (format_.width > kMaxFrameSide || format_.height > kMaxFrameSide) {
            throw RunError("the video of " + name_ + " is " + size + ", too large: at most " +
                           std::to_string(kMaxFrameSide) + " pixels a side");
        }
        if (format_.width % 2 || format_.fieldHeight() % 2) {
            throw RunError("the video of " + name_ + " is " + size +
                           ": the width and the height of each field must be even");
        }
    }

    // Counts the video frames (every packet of the stream that is shown) and
    // keeps their time stamps in order, so a frame number maps to a time
    // exactly; decodes the first frame for its size and scan. Uses a second
    // opening of the file, leaving the first at its start.
    const AVFrame* indexFrames() {
        InputPtr scan = openInput(url_, name_, allowPlaylists_);
        for (unsigned i = 0; i < scan->nb_streams; ++i) {
            if (int(i) != video_) scan->streams[i]->discard = AVDISCARD_ALL;
        }
        CodecPtr dec = openDecoder(name_, scan->streams[video_], 1);
        firstFrame_ = newFrame();
        PacketPtr packet = newPacket();
        bool haveFirst = false;
        indexed_ = true;
        int64_t latest = INT64_MIN, latestDuration = 0;
        for (;;) {
            throwIfStopped();
            const int r = av_read_frame(scan.get(), packet.get());
            if (r == AVERROR_EOF) break;
            if (r < 0) {
                throwIfStopped();
                throw RunError("cannot read " + name_ + ": " + errorText(r));
            }
            if (packet->stream_index == video_ && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
                if (packet->pts == AV_NOPTS_VALUE) indexed_ = false;
                pts_.push_back(packet->pts);
                if (packet->pts != AV_NOPTS_VALUE && packet->pts >= latest) {
                    latest = packet->pts;
                    latestDuration = packet->duration;
                }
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
        if (pts_.empty() || !haveFirst) throw RunError("no decodable video frames in " + name_);
        frameCount_ = int64_t(pts_.size());
        if (indexed_) {
            std::sort(pts_.begin(), pts_.end());
            indexed_ = std::adjacent_find(pts_.begin(), pts_.end()) == pts_.end();
        }
        if (indexed_) {
            // The last frame lasts as its packet says, else as long as the
            // frames before it on average.
            if (latestDuration <= 0 && pts_.size() > 1)
                latestDuration = (pts_.back() - pts_.front()) / int64_t(pts_.size() - 1);
            endTime_ = pts_.back() + std::max<int64_t>(latestDuration, 1);
        } else {
            pts_.clear();  // only the count is known
        }
        return firstFrame_.get();
    }

    // Reads the one opening of a stream up to its first picture, keeping the
    // audio read on the way for run().
    const AVFrame* readFirstFrame() {
        firstFrame_ = newFrame();
        PacketPtr packet = newPacket();
        for (;;) {
            throwIfStopped();
            const int r = av_read_frame(in_.get(), packet.get());
            if (r == AVERROR_EOF) {
                avcodec_send_packet(decoder_.get(), nullptr);
                if (avcodec_receive_frame(decoder_.get(), firstFrame_.get()) >= 0) return firstFrame_.get();
                throw RunError("no decodable video frames in " + name_);
            }
            if (r < 0) {
                throwIfStopped();
                throw RunError("cannot read " + name_ + ": " + errorText(r));
            }
            if (packet->stream_index == video_) {
                avcodec_send_packet(decoder_.get(), packet.get());
                av_packet_unref(packet.get());
                if (avcodec_receive_frame(decoder_.get(), firstFrame_.get()) >= 0) return firstFrame_.get();
                continue;
            }
            if (packet->stream_index == audio_) {
                if (earlyAudio_.size() >= kMaxAudioBeforeVideo) {
                    throw RunError(name_ + " brings more than " + std::to_string(kMaxAudioBeforeVideo) +
                                   " audio packets before its first picture");
                }
                AVPacket* copy = av_packet_clone(packet.get());
                if (!copy) throw RunError("out of memory");
                earlyAudio_.push_back(copy);
            }
            av_packet_unref(packet.get());
        }
    }

    // True when every frame stands within a quarter frame of its place on the
    // rate: such a file is written at that rate, frame after frame.
    bool constantRate() const {
        const double tick = av_q2d(av_inv_q(format_.rate)) / av_q2d(in_->streams[video_]->time_base);
        for (size_t k = 0; k < pts_.size(); ++k) {
            if (std::fabs(double(pts_[k] - pts_[0]) - double(k) * tick) > tick / 4) return false;
        }
        return true;
    }

    // Ticks of the constant rate in the stream's time base: tick k at
    // tickTime(k); a frame belongs to the ticks up to tickLimit(k), half a
    // tick later.
    int64_t tickTime(int64_t k) const {
        return t0_ + av_rescale_q(k, av_inv_q(format_.rate), in_->streams[video_]->time_base);
    }
    int64_t tickLimit(int64_t k) const {
        return t0_ + av_rescale_q(2 * k + 1, AVRational{format_.rate.den, 2 * format_.rate.num},
                                  in_->streams[video_]->time_base);
    }
    int64_t tickTicks() const { return std::max<int64_t>(1, tickTime(1) - tickTime(0)); }

    // Ticks from the first frame to the end of the last.
    int64_t filedFrames() const {
        return av_rescale_q_rnd(endTime_ - t0_, in_->streams[video_]->time_base, av_inv_q(format_.rate),
                                AV_ROUND_NEAR_INF);
    }

    // Ticks of a stream's length: as given, else as the stream states it.
    int64_t streamFrames(const std::optional<Duration>& length) const {
        if (length) {
            const int64_t fields = durationFields(*length, format_);
            return (fields + format_.fieldsPerFrame() - 1) / format_.fieldsPerFrame();
        }
        const AVStream* vs = in_->streams[video_];
        double seconds = 0;
        if (vs->duration > 0 && vs->duration != AV_NOPTS_VALUE) {
            seconds = double(vs->duration) * av_q2d(vs->time_base);
        } else if (in_->duration > 0 && in_->duration != AV_NOPTS_VALUE) {
            seconds = double(in_->duration) / AV_TIME_BASE;
        } else {
            throw RunError("the length of " + name_ +
                           " is not known (a pipe is read once and states none): give it with --duration");
        }
        return std::llround(seconds * av_q2d(format_.rate));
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

    std::string url_, name_;
    bool stream_ = false, allowPlaylists_ = false;
    InputPtr in_;
    CodecPtr decoder_;
    int video_ = -1, audio_ = -1;
    std::vector<int64_t> pts_;  // presentation time stamps of every frame, in order
    bool indexed_ = false;
    int64_t endTime_ = 0;  // when the last frame ends (indexed)
    FramePtr firstFrame_;
    std::vector<AVPacket*> earlyAudio_;  // a stream's audio before its first picture
    Orientation orientation_;
    bool onTicks_ = false;
    int64_t t0_ = 0;  // time of tick 0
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

std::unique_ptr<VideoSource> openVideoFile(const std::string& path, const InputOptions& options) {
    return std::make_unique<FileSource>(path, options);
}

std::unique_ptr<VideoSource> makeTestPattern(const VideoFormat& format, int64_t frames) {
    return std::make_unique<PatternSource>(format, frames);
}

}  // namespace zh
