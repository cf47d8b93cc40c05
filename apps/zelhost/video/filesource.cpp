// filesource.cpp: a video file, a named pipe or standard input as fields
// (see source.h): probing and indexing the input, decoding, timing frames by
// index or on a constant rate, and the audio of the range. Frames are turned
// as shown (orientation.h) and cut into fields (fields.h).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "interrupt.h"
#include "media.h"
#include "video/fields.h"
#include "video/orientation.h"
#include "video/source.h"

namespace zh {

using video::FieldMaker;
using video::Orientation;
using video::orientationOf;
using video::Turner;

namespace {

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
        // A file's decoder (and its threads) is opened when the file is read
        // (run): a program that forks render workers after opening its input
        // must not fork while the decoder's threads are starting. A stream
        // decodes its first frame here, once.
        if (stream_) decoder_ = openDecoder(name_, vs, 0);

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
        pixelFormat_ = orientation_.identity() ? pixelFormat : AV_PIX_FMT_YUV420P;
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
        if (!decoder_) decoder_ = openDecoder(name_, vs, 0);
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
            if (!sizeChange_ && (shown->width != format_.width || shown->height != format_.height))
                sizeChange_ = SizeChange{index, shown->width, shown->height};
            int64_t time = 0, duration = 0;
            if (timing_.ownTimes) {
                time = pts_[size_t(index)] - pts_[0];  // from frame 0 also in a range
                duration =
                    (index + 1 < frameCount_ ? pts_[size_t(index + 1)] : endTime_) - pts_[size_t(index)];
            }
            const int fields = format_.fieldsPerFrame();
            if (keepFrames_) {
                AVFrame* kept = av_frame_clone(shown);
                if (!kept) throw RunError("out of memory for a video frame");
                for (int t = 0; t < fields && !refused; ++t) {
                    FieldPicture pic{nullptr, uint32_t(index * fields + t), time, duration,
                                     t == 0 ? kept : nullptr};
                    if (!emitField(pic)) refused = true;
                }
                return;
            }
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

}  // namespace

std::unique_ptr<VideoSource> openVideoFile(const std::string& path, const InputOptions& options) {
    return std::make_unique<FileSource>(path, options);
}

}  // namespace zh
