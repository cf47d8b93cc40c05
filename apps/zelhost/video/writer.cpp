// writer.cpp: the writer's state over its stages: the encoder (encoder.h),
// the frames woven as the format table says (outputformat.h), the container
// and the copied audio, the PNG stills (stills.h) and the partial files
// they all go to first (partialfiles.h). See writer.h.
#include "video/writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "interrupt.h"
#include "media.h"
#include "video/encoder.h"
#include "video/outputformat.h"
#include "video/partialfiles.h"
#include "video/piecetags.h"
#include "video/stills.h"

namespace zh {

namespace fs = std::filesystem;

using video::chooseEncoder;
using video::ContactSheet;
using video::makeDirs;
using video::openEncoder;
using video::OutputFrames;
using video::outputPixelFormatOf;
using video::partialName;
using video::PngFrames;
using video::PngMaker;
using video::publish;
using video::syncClosedFile;

std::string defaultOutputName() {
    return avcodec_find_encoder_by_name("libx264") ? "title.mp4" : "title.mkv";
}

struct VideoWriter::State {
    OutputSettings settings;
    // video
    AVFormatContext* mux = nullptr;
    CodecPtr encoder;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    std::string partial;
    bool headerWritten = false, finished = false;
    std::unique_ptr<OutputFrames> frames;  // woven, and converted as the format table says
    PacketPtr packet;
    int64_t framesWritten = 0;
    int fieldsInFrame = 0;
    int64_t currentFrame = -1;
    // own times: the current frame's time and duration, and those of every
    // frame given to the encoder
    bool ownTimes = false;
    int64_t currentTime = 0, currentDuration = 0;
    std::vector<std::pair<int64_t, int64_t>> sentTimes;
    // pictures
    std::unique_ptr<PngMaker> pictures;
    std::unique_ptr<PngFrames> pngFrames;
    std::unique_ptr<ContactSheet> sheet;
    std::vector<fs::path> madeDirs;

    ~State() {
        if (mux) {
            if (mux->pb) avio_closep(&mux->pb);
            avformat_free_context(mux);
        }
        if (finished) return;
        if (!partial.empty()) {
            std::remove(partial.c_str());
            dropLeftover(partial);
        }
        pngFrames.reset();
        sheet.reset();
        // Only directories left empty go; fs::remove refuses any other.
        std::error_code ec;
        for (auto it = madeDirs.rbegin(); it != madeDirs.rend(); ++it) {
            fs::remove(*it, ec);
            dropLeftover(it->string());
        }
    }

    // With own times: the duration of the frame an encoded packet holds,
    // looked up by its time among the frames sent (in rising time).
    int64_t ownDuration(int64_t pts) const {
        const auto it =
            std::lower_bound(sentTimes.begin(), sentTimes.end(), std::pair<int64_t, int64_t>{pts, INT64_MIN});
        return it != sentTimes.end() && it->first == pts ? it->second : 1;
    }

    void writePackets() {
        for (;;) {
            const int r = avcodec_receive_packet(encoder.get(), packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) throw RunError("cannot encode the video: " + errorText(r));
            // One frame in the encoder's time base, or the frame's own time.
            if (packet->duration == 0) packet->duration = ownTimes ? ownDuration(packet->pts) : 1;
            av_packet_rescale_ts(packet.get(), encoder->time_base, videoStream->time_base);
            packet->stream_index = videoStream->index;
            const int w = av_interleaved_write_frame(mux, packet.get());
            if (w < 0) throw RunError("cannot write " + settings.path + ": " + errorText(w));
        }
    }

    void encodeFrame() {
        const int e = avcodec_send_frame(encoder.get(), frames->forEncoder());
        if (e < 0) throw RunError("cannot encode the video: " + errorText(e));
        writePackets();
    }

    void completeFrame() {
        const int64_t number = currentFrame;
        AVFrame* woven = frames->woven();
        // Farm pieces: frame times count from the input's frame 0 (firstFrame), so pieces join by copy.
        woven->pts = ownTimes ? currentTime : settings.firstFrame + framesWritten;
        woven->pkt_duration = ownTimes ? currentDuration : 1;
        if (ownTimes && encoder) sentTimes.emplace_back(currentTime, std::max<int64_t>(1, currentDuration));
        woven->interlaced_frame = settings.format.interlaced() ? 1 : 0;
        woven->top_field_first = settings.format.scan == Scan::TopFieldFirst ? 1 : 0;
        if (encoder) encodeFrame();
        if (pngFrames) pngFrames->add(*pictures, woven, number);
        if (sheet) sheet->add(*pictures, woven, number);
        ++framesWritten;
        fieldsInFrame = 0;
        currentFrame = -1;
    }
};

VideoWriter::VideoWriter(const OutputSettings& settings) : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.settings = settings;
    const VideoFormat& f = settings.format;
    s.packet = newPacket();

    if (!settings.path.empty()) {
        const AVOutputFormat* container = av_guess_format(nullptr, settings.path.c_str(), nullptr);
        if (!container) {
            throw UsageError("cannot tell a container from the output name " + settings.path +
                             " (use an extension such as .mp4, .mkv or .mov)");
        }
        const AVCodec* codec = chooseEncoder(settings, container);
        s.encoder = openEncoder(codec, settings, container);
        AVCodecContext* e = s.encoder.get();
        s.ownTimes = settings.timing.ownTimes;
        if (s.ownTimes)
            s.sentTimes.reserve(size_t(std::max<int64_t>(0, settings.endFrame - settings.firstFrame)));
        s.frames = std::make_unique<OutputFrames>(outputPixelFormatOf(e->pix_fmt), e->pix_fmt, f,
                                                  settings.sampleAspect, settings.colour);

        makeDirs(fs::path(settings.path).parent_path(), s.madeDirs);
        s.partial = partialName(settings.path);
        if (avformat_alloc_output_context2(&s.mux, container, nullptr, s.partial.c_str()) < 0 || !s.mux) {
            throw RunError("out of memory");
        }
        s.videoStream = avformat_new_stream(s.mux, nullptr);
        if (!s.videoStream || avcodec_parameters_from_context(s.videoStream->codecpar, e) < 0) {
            throw RunError("out of memory");
        }
        s.videoStream->time_base = e->time_base;
        s.videoStream->avg_frame_rate = f.rate;
        s.videoStream->sample_aspect_ratio = settings.sampleAspect;
        if (settings.audio) {
            if (avformat_query_codec(container, settings.audio->codec_id, FF_COMPLIANCE_NORMAL) == 0) {
                throw UsageError(std::string("the audio of the input (") +
                                 avcodec_get_name(settings.audio->codec_id) + ") cannot be copied into the " +
                                 container->name +
                                 " container; use --no-audio or an output name ending in .mkv");
            }
            s.audioStream = avformat_new_stream(s.mux, nullptr);
            if (!s.audioStream || avcodec_parameters_copy(s.audioStream->codecpar, settings.audio) < 0) {
                throw RunError("out of memory");
            }
            s.audioStream->codecpar->codec_tag = 0;
            s.audioStream->time_base = settings.audioTimeBase;
        }
        if (!(container->flags & AVFMT_NOFILE)) {
            int r = 0;
            makeLeftover(s.partial, Leftover::File, [&] {
                r = avio_open(&s.mux->pb, s.partial.c_str(), AVIO_FLAG_WRITE);
                return r >= 0;
            });
            if (r < 0) throw RunError("cannot write " + settings.path + ": " + errorText(r));
        }
        video::tagPiece(s.mux, settings);  // farm pieces: which frames of which input (zelhost join)
        const int r = avformat_write_header(s.mux, nullptr);
        if (r < 0) throw RunError("cannot write " + settings.path + ": " + errorText(r));
        s.headerWritten = true;
    }

    // The stills read the woven frames: without an encoder they are woven
    // as for one that takes 8-bit 4:2:0.
    if (!s.frames) {
        s.frames = std::make_unique<OutputFrames>(outputPixelFormatOf(AV_PIX_FMT_YUV420P), AV_PIX_FMT_YUV420P,
                                                  f, settings.sampleAspect, settings.colour);
    }
    if (settings.pngDir || settings.contactSheet)
        s.pictures = std::make_unique<PngMaker>(f, settings.colour.convention);
    if (settings.pngDir) s.pngFrames = std::make_unique<PngFrames>(*settings.pngDir, f, s.madeDirs);
    if (settings.contactSheet)
        s.sheet = std::make_unique<ContactSheet>(*settings.contactSheet, f, settings.sampleAspect,
                                                 settings.firstFrame, settings.endFrame, s.madeDirs);
}

VideoWriter::~VideoWriter() = default;

void VideoWriter::addField(HostImage* field, uint32_t number, int64_t time, int64_t duration) {
    struct Release {
        HostImage* img;
        ~Release() { opFreeImage(img); }
    } release{field};
    addFieldView(*field, number, time, duration);
}

void VideoWriter::addFieldView(const HostImage& picture, uint32_t number, int64_t time, int64_t duration) {
    State& s = *s_;
    const HostImage* field = &picture;
    const VideoFormat& f = s.settings.format;
    if (field->format != ZEL_FORMAT_YUVA || field->width != f.width || field->height != f.fieldHeight()) {
        throw RunError("the plug-in rendered field " + std::to_string(number) + " as a " +
                       std::to_string(field->width) + "x" + std::to_string(field->height) +
                       " picture of format " + std::to_string(field->format) + ", not " +
                       std::to_string(f.width) + "x" + std::to_string(f.fieldHeight()) + " packed YUVA");
    }
    const int fields = f.fieldsPerFrame();
    if (!s.encoder && !s.pngFrames && !s.sheet) {  // --null: nothing looks at the frames
        if (number % uint32_t(fields) == uint32_t(fields - 1)) ++s.framesWritten;
        return;
    }
    const int64_t frame = number / fields;
    if (s.currentFrame >= 0 && frame != s.currentFrame) s.completeFrame();  // a field went missing
    if (s.fieldsInFrame == 0) {
        s.frames->startFrame();
        s.currentFrame = frame;
        s.currentTime = time;
        s.currentDuration = duration;
    }
    const int t = int(number % uint32_t(fields));
    const int parity = !f.interlaced() ? -1 : (f.scan == Scan::TopFieldFirst ? t : 1 - t);
    s.frames->weave(field, parity);
    if (++s.fieldsInFrame == fields) s.completeFrame();
}

void VideoWriter::addAudio(AVPacket* packet) {
    State& s = *s_;
    struct Release {
        AVPacket* p;
        ~Release() { av_packet_free(&p); }
    } release{packet};
    if (!s.audioStream) return;
    av_packet_rescale_ts(packet, s.settings.audioTimeBase, s.audioStream->time_base);
    packet->stream_index = s.audioStream->index;
    packet->pos = -1;
    const int r = av_interleaved_write_frame(s.mux, packet);
    if (r < 0) throw RunError("cannot write " + s.settings.path + ": " + errorText(r));
}

void VideoWriter::finish() {
    State& s = *s_;
    if (s.currentFrame >= 0) s.completeFrame();
    if (s.encoder) {
        const int r = avcodec_send_frame(s.encoder.get(), nullptr);
        if (r < 0) throw RunError("cannot encode the video: " + errorText(r));
        s.writePackets();
        const int t = av_write_trailer(s.mux);
        if (t < 0) throw RunError("cannot write " + s.settings.path + ": " + errorText(t));
        if (s.mux->pb && avio_closep(&s.mux->pb) < 0) throw RunError("cannot write " + s.settings.path);
    }
    if (s.sheet) s.sheet->finish(*s.pictures);
    if (s.pngFrames) s.pngFrames->finish();
    if (s.encoder) {
        syncClosedFile(s.partial);
        publish(s.partial, s.settings.path);
    }
    s.finished = true;
}

std::string VideoWriter::encoderName() const {
    return s_->encoder ? s_->encoder->codec->name : "none";
}

int64_t VideoWriter::framesWritten() const {
    return s_->framesWritten;
}

}  // namespace zh
