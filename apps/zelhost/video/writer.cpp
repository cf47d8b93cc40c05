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

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zh {

namespace fs = std::filesystem;

using video::alphaEncodersText;
using video::chooseEncoder;
using video::choosePixelFormat;
using video::ContactSheet;
using video::isPlanarYuv;
using video::makeDirs;
using video::openEncoder;
using video::OutputFrames;
using video::OutputKind;
using video::OutputPixelFormat;
using video::outputPixelFormatOf;
using video::partialName;
using video::PixelFormatRequest;
using video::PngFrames;
using video::PngMaker;
using video::publish;
using video::syncClosedFile;
using video::WeaveInput;
using video::WeaveOptions;

// Takes rendered fields one at a time, weaves them into frames and hands each complete frame to
// the outputs the settings ask for: an encoded video, a second key video, PNG frames and a contact
// sheet. The constructor chooses container, encoder and pixel format and writes the container
// headers; addFieldView() groups fields by frame number, completeFrame() stamps, encodes and draws
// the frame, and finish() drains the encoders and puts the files in place. Copied audio goes into
// the main video's container between those calls. Files are written under partial names, and a
// writer destroyed before finish() has succeeded cleans up what it had begun.
std::string defaultOutputName(bool alpha) {
    if (alpha) return "title.mov";
    return avcodec_find_encoder_by_name("libx264") ? "title.mp4" : "title.mkv";
}

namespace {

// A prefix test, so that FFmpeg's image2pipe counts as an image sequence as well as image2.
bool imageSequence(const AVOutputFormat* container) {
    return std::string(container->name).rfind("image2", 0) == 0;
}

// Goes by the file name alone and touches no file, so a bad name is refused before anything is
// created.
const AVOutputFormat* containerOf(const std::string& path) {
    const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
    if (!container) {
        throw UsageError("cannot tell a container from the output name " + path +
                         " (use an extension such as .mp4, .mkv or .mov)");
    }
    return container;
}

// One encoded video file: its encoder, frames, container and partial file.
struct EncodedVideo {
    // path is the final name, partial the one written to until publishFile(). partial stays empty
    // until start(), which is how the destructor knows whether there can be a file to remove.
    std::string path, partial;
    // Owned here and freed by the destructor; the streams, the audio stream included, belong to it
    // and go with it.
    AVFormatContext* mux = nullptr;
    CodecPtr encoder;
    AVStream* stream = nullptr;
    std::unique_ptr<OutputFrames> frames;
    bool finished = false;

    EncodedVideo() = default;
    EncodedVideo(const EncodedVideo&) = delete;
    EncodedVideo& operator=(const EncodedVideo&) = delete;
    // The file is closed before its context is freed, since pb is reached through mux, and before
    // it is removed. After publishFile() the partial name is left alone.
    ~EncodedVideo() {
        if (mux) {
            if (mux->pb) avio_closep(&mux->pb);
            avformat_free_context(mux);
        }
        if (!finished && !partial.empty()) {
            std::remove(partial.c_str());
            dropLeftover(partial);
        }
    }

    // Opens the encoder with codec and format; the container and its
    // partial file are made by start().
    void open(const OutputSettings& settings, const std::string& file, const AVOutputFormat* container,
              const AVCodec* codec, AVPixelFormat pixelFormat, const OutputPixelFormat& row, bool alpha) {
        path = file;
        OutputSettings s = settings;
        s.path = file;
        encoder = openEncoder(codec, s, container, pixelFormat);
        WeaveOptions options;
        options.premultiplied = settings.premultiplied;
        // Built from the pixel format of the opened encoder, so this has to come after
        // openEncoder().
        frames = std::make_unique<OutputFrames>(row, encoder->pix_fmt, settings.format, settings.sampleAspect,
                                                settings.colour, options);
        if (avformat_alloc_output_context2(&mux, container, nullptr, nullptr) < 0 || !mux)
            throw RunError("out of memory");
        stream = avformat_new_stream(mux, nullptr);
        if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0)
            throw RunError("out of memory");
        // Only a request: avformat_write_header() may choose another time base for the stream,
        // which is why writePackets() rescales every packet.
        stream->time_base = encoder->time_base;
        stream->avg_frame_rate = settings.format.rate;
        stream->sample_aspect_ratio = settings.sampleAspect;
        // Matroska states that the pictures hold alpha.
        if (alpha) av_dict_set(&stream->metadata, "alpha_mode", "1", 0);
    }

    // Kept apart from open() so that the constructor can check and open both videos, and add the
    // audio stream, before the first directory or file is made.
    void start(const OutputSettings& settings, std::vector<fs::path>& madeDirs) {
        makeDirs(fs::path(path).parent_path(), madeDirs);
        partial = partialName(path);
        // The context frees url with FFmpeg's allocator, so the new string has to come from
        // av_strdup().
        av_freep(&mux->url);
        mux->url = av_strdup(partial.c_str());
        if (!mux->url) throw RunError("out of memory");
        // Muxers with AVFMT_NOFILE do their own file handling; pb then stays null, and both
        // close() and the destructor test for that.
        if (!(mux->oformat->flags & AVFMT_NOFILE)) {
            int r = 0;
            // The file is opened inside the callback, whose result tells makeLeftover() whether it
            // worked; r carries FFmpeg's error code out for the message.
            makeLeftover(partial, Leftover::File, [&] {
                r = avio_open(&mux->pb, partial.c_str(), AVIO_FLAG_WRITE);
                return r >= 0;
            });
            if (r < 0) throw RunError("cannot write " + path + ": " + errorText(r));
        }
        video::tagPiece(mux, settings);  // farm pieces: which frames of which input (zelhost join)
        // Writes the stream list and the metadata, so every stream and tag must be in place by
        // now.
        const int r = avformat_write_header(mux, nullptr);
        if (r < 0) throw RunError("cannot write " + path + ": " + errorText(r));
    }

    template <typename DurationOf>
    void writePackets(AVPacket* packet, bool ownTimes, DurationOf&& durationOf) {
        // One frame sent may yield no packet or several, so this drains the encoder until it wants
        // more input (EAGAIN) or, after flush(), has nothing left (EOF). Both are normal ends.
        for (;;) {
            const int r = avcodec_receive_packet(encoder.get(), packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            if (r < 0) throw RunError("cannot encode the video: " + errorText(r));
            // One frame in the encoder's time base, or the frame's own time.
            if (packet->duration == 0) packet->duration = ownTimes ? durationOf(packet->pts) : 1;
            // From the encoder's ticks to the stream's: with 1/25 and 1/12800, time 3 becomes 3 *
            // 512 = 1536. The duration set above is scaled along with the times, so it has to be
            // set first.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, so the same one
            // serves the next round.
            const int w = av_interleaved_write_frame(mux, packet);
            if (w < 0) throw RunError("cannot write " + path + ": " + errorText(w));
        }
    }

    void flush() {
        // A null frame tells the encoder that the input has ended. It accepts no frames after
        // this, and writePackets() must follow to collect those it still holds.
        const int r = avcodec_send_frame(encoder.get(), nullptr);
        if (r < 0) throw RunError("cannot encode the video: " + errorText(r));
    }

    void close() {
        // The trailer goes through pb, so it comes before closing. The result of closing is
        // checked too, because buffered data may fail to reach the disk only then; avio_closep()
        // also clears pb, so the destructor does not close it again.
        const int t = av_write_trailer(mux);
        if (t < 0) throw RunError("cannot write " + path + ": " + errorText(t));
        if (mux->pb && avio_closep(&mux->pb) < 0) throw RunError("cannot write " + path);
    }

    void publishFile() {
        // Needs close() first. finished is set last, so if either step throws, the destructor
        // still removes the partial file.
        syncClosedFile(partial);
        publish(partial, path);
        finished = true;
    }
};

}  // namespace

struct VideoWriter::State {
    OutputSettings settings;
    // Both are null when no video file is asked for; key is only made together with video.
    std::unique_ptr<EncodedVideo> video, key;
    // Belongs to the main video's container; null when no audio is copied, and addAudio() then
    // drops its packets.
    AVStream* audioStream = nullptr;
    bool finished = false;
    std::unique_ptr<OutputFrames> frames;       // the stills' frames without an encoder
    std::unique_ptr<OutputFrames> alphaStills;  // Title: the PNG frames, with alpha
    PacketPtr packet;
    int64_t framesWritten = 0;
    int fieldsInFrame = 0;
    // The number of the frame being woven, -1 between frames; finish() uses it to see whether a
    // frame is still open.
    int64_t currentFrame = -1;
    std::string notice;
    // own times: the current frame's time and duration, and those of every
    // frame given to the encoder
    bool ownTimes = false;
    int64_t currentTime = 0, currentDuration = 0;
    // Pairs of time and duration, which must stay in rising time for the binary search in
    // ownDuration().
    std::vector<std::pair<int64_t, int64_t>> sentTimes;
    // pictures
    std::unique_ptr<PngMaker> pictures;
    std::unique_ptr<PngFrames> pngFrames;
    std::unique_ptr<ContactSheet> sheet;
    std::vector<fs::path> madeDirs;

    // The videos go first, so that their partial files no longer fill the directories to be
    // removed; the stills follow for the same reason. Once finished, the directories stay. They
    // are removed in reverse order of making, so that of a and a/b the inner one goes first.
    ~State() {
        video.reset();
        key.reset();
        if (finished) return;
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
        // INT64_MIN sorts before any duration, so the search lands on the entry with this time
        // whatever its duration. With {0,40}, {40,20}, {60,40} sent, 40 gives 20, while 50 lands
        // on 60, does not match and gives 1. A search is needed because an encoder may return
        // packets in another order than the frames were sent.
        const auto it =
            std::lower_bound(sentTimes.begin(), sentTimes.end(), std::pair<int64_t, int64_t>{pts, INT64_MIN});
        return it != sentTimes.end() && it->first == pts ? it->second : 1;
    }

    // forEncoder() may return a frame other than the woven one; the time, duration and interlacing
    // flags were set on the woven frame, so they are copied across before sending.
    void encodeFrame(EncodedVideo& out, AVFrame* woven) {
        AVFrame* frame = out.frames->forEncoder();
        if (frame != woven) av_frame_copy_props(frame, woven);
        const int e = avcodec_send_frame(out.encoder.get(), frame);
        if (e < 0) throw RunError("cannot encode the video: " + errorText(e));
        out.writePackets(packet.get(), ownTimes, [this](int64_t pts) { return ownDuration(pts); });
    }

    // The frames every field of the current frame is woven into.
    template <typename Fn>
    void forEachFrames(Fn&& fn) {
        if (video) fn(*video->frames);
        if (key) fn(*key->frames);
        if (frames) fn(*frames);
        if (alphaStills) fn(*alphaStills);
    }

    void completeFrame() {
        const int64_t number = currentFrame;
        // Recorded before the frame is encoded, since the encoder may return its packet at once
        // and writePackets() then looks the duration up. A duration below 1 is stored as 1.
        if (ownTimes && video) sentTimes.emplace_back(currentTime, std::max<int64_t>(1, currentDuration));
        forEachFrames([&](OutputFrames& f) {
            AVFrame* woven = f.woven();
            // Farm pieces: frame times count from the input's frame 0 (firstFrame), so pieces join by copy.
            woven->pts = ownTimes ? currentTime : settings.firstFrame + framesWritten;
            woven->pkt_duration = ownTimes ? currentDuration : 1;
            woven->interlaced_frame = settings.format.interlaced() ? 1 : 0;
            woven->top_field_first = settings.format.scan == Scan::TopFieldFirst ? 1 : 0;
        });
        if (video) encodeFrame(*video, video->frames->woven());
        if (key) encodeFrame(*key, key->frames->woven());
        // One of the two exists whenever this runs: without a video, the constructor makes frames
        // if stills are wanted, and addFieldView() returns early if they are not.
        OutputFrames& stills = video ? *video->frames : *frames;
        if (pngFrames) {
            if (alphaStills) {
                pngFrames->addPicture(*pictures, alphaStills->woven(), number);
            } else {
                pngFrames->add(*pictures, stills.forStills(), number);
            }
        }
        if (sheet) sheet->add(*pictures, stills.forStills(), number);
        ++framesWritten;
        // Makes the next field start a new frame; finish() also relies on -1 to not complete this
        // one twice.
        fieldsInFrame = 0;
        currentFrame = -1;
    }
};

// Chooses the encoder from the settings without opening it or making a file. A key always needs
// the matte, and so the second render over white, which rules out a single one. With no output
// path, the decision is made with a null codec.
bool rendersOnceOverVideo(const OutputSettings& settings) {
    if (settings.keyPath) return false;
    PixelFormatRequest request;
    request.kind = OutputKind::OverVideo;
    request.asked = settings.pixFmt;
    request.video = settings.videoPixelFormat;
    const AVCodec* codec = nullptr;
    if (!settings.path.empty()) codec = chooseEncoder(settings, containerOf(settings.path));
    return video::oneRenderOverVideo(codec, request);
}

// Usage errors about the video, key and audio come before start(), so they leave nothing on disk.
// If a later step throws, s_ is already built, so State's destructor removes the partial files and
// the directories made.
VideoWriter::VideoWriter(const OutputSettings& settings) : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.settings = settings;
    const VideoFormat& f = settings.format;
    const OutputKind kind = settings.kind;
    s.packet = newPacket();
    s.ownTimes = settings.timing.ownTimes;
    // These kinds need each field rendered over white as well as over black; addFieldView()
    // repeats the test and refuses a field without its second picture.
    const bool matte = kind != OutputKind::Plain && kind != OutputKind::OverField;
    if (settings.keyPath && !matte)
        throw UsageError("--key needs the title's alpha: give --in FILE or --alpha");
    // The output holds alpha itself unless a key carries it.
    const bool alpha = kind == OutputKind::Title && !settings.keyPath;

    const AVOutputFormat* container = nullptr;
    const AVOutputFormat* keyContainer = nullptr;
    if (!settings.path.empty()) container = containerOf(settings.path);
    if (settings.keyPath) {
        // Past this check a key implies an output path, so container is not null where it is
        // tested next.
        if (settings.path.empty())
            throw UsageError("--key writes a second video beside the output; --null writes none");
        keyContainer = containerOf(*settings.keyPath);
        if (imageSequence(container) || imageSequence(keyContainer)) {
            throw UsageError("--key goes with a video file, not an image sequence (" +
                             std::string(imageSequence(container) ? settings.path : *settings.keyPath) + ")");
        }
    }

    PixelFormatRequest request;
    request.kind = kind;
    request.asked = settings.pixFmt;
    request.video = settings.videoPixelFormat;
    request.alpha = alpha;
    if (container) {
        if (alpha && imageSequence(container)) {
            throw UsageError(
                "--alpha: write PNG frames with alpha with --png DIR; video files that hold "
                "alpha: " +
                std::string(alphaEncodersText()));
        }
        const AVCodec* codec = chooseEncoder(settings, container, kind == OutputKind::Title, alpha);
        const AVPixelFormat pixelFormat = choosePixelFormat(codec, request, &s.notice);
        const OutputPixelFormat* row = outputPixelFormatOf(kind, pixelFormat);
        if (!row)
            throw UsageError(std::string("the ") + codec->name +
                             " encoder takes no format the title can be written in");
        s.video = std::make_unique<EncodedVideo>();
        s.video->open(settings, settings.path, container, codec, pixelFormat, *row, alpha);
        // One entry per frame, to avoid regrowing during the run. The max keeps an end before the
        // start from turning into a huge unsigned size.
        if (s.ownTimes)
            s.sentTimes.reserve(size_t(std::max<int64_t>(0, settings.endFrame - settings.firstFrame)));
        if (settings.audio) {
            // Only a definite no (0) is refused; a muxer that cannot tell returns a negative code,
            // and the copy is then tried.
            if (avformat_query_codec(container, settings.audio->codec_id, FF_COMPLIANCE_NORMAL) == 0) {
                throw UsageError(std::string("the audio of the input (") +
                                 avcodec_get_name(settings.audio->codec_id) + ") cannot be copied into the " +
                                 container->name +
                                 " container; use --no-audio or an output name ending in .mkv");
            }
            // Has to be added before start(), because the header lists the container's streams.
            s.audioStream = avformat_new_stream(s.video->mux, nullptr);
            if (!s.audioStream || avcodec_parameters_copy(s.audioStream->codecpar, settings.audio) < 0) {
                throw RunError("out of memory");
            }
            // The tag belongs to the input's container and may be wrong in this one; 0 lets the
            // muxer pick its own.
            s.audioStream->codecpar->codec_tag = 0;
            s.audioStream->time_base = settings.audioTimeBase;
        }
        if (keyContainer) {
            // The same encoder and settings, in the fill's format without alpha.
            if (avformat_query_codec(keyContainer, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
                throw UsageError("--key: the " + std::string(keyContainer->name) + " container of " +
                                 *settings.keyPath + " cannot hold " + codec->name +
                                 " video like the output");
            }
            PixelFormatRequest keyRequest;
            keyRequest.kind = OutputKind::Key;
            // The key's format is chosen to go with the fill's, so the main video's format must be
            // settled first.
            keyRequest.fill = pixelFormat;
            const AVPixelFormat keyFormat = choosePixelFormat(codec, keyRequest);
            s.key = std::make_unique<EncodedVideo>();
            s.key->open(settings, *settings.keyPath, keyContainer, codec, keyFormat,
                        *outputPixelFormatOf(OutputKind::Key, keyFormat), false);
        }
        // Both headers are written only now, when the audio has been accepted and the key's
        // encoder has opened.
        s.video->start(settings, s.madeDirs);
        if (s.key) s.key->start(settings, s.madeDirs);
    }

    // The stills read the woven frames: without an encoder they are woven
    // as for one that takes 8-bit 4:2:0 (over video: the video's own format).
    if (!s.video && (settings.pngDir || settings.contactSheet)) {
        AVPixelFormat stillsFormat = AV_PIX_FMT_YUV420P;
        if (kind == OutputKind::OverVideo && isPlanarYuv(settings.videoPixelFormat))
            stillsFormat = settings.videoPixelFormat;
        const OutputKind stillsKind = kind == OutputKind::Title ? OutputKind::Title : kind;
        if (kind == OutputKind::Title) stillsFormat = AV_PIX_FMT_YUV444P;
        s.frames = std::make_unique<OutputFrames>(*outputPixelFormatOf(stillsKind, stillsFormat),
                                                  stillsFormat, f, settings.sampleAspect, settings.colour);
    }
    // Made even beside a video, whose woven frames need not be RGBA; forEachFrames() then weaves
    // every field into both.
    if (kind == OutputKind::Title && settings.pngDir) {
        WeaveOptions options;
        options.premultiplied = settings.premultiplied;
        s.alphaStills = std::make_unique<OutputFrames>(
            *outputPixelFormatOf(OutputKind::Title, AV_PIX_FMT_RGBA), AV_PIX_FMT_RGBA, f,
            settings.sampleAspect, settings.colour, options);
    }
    // One converter serves both kinds of stills. It exists whenever pngFrames or sheet does, so
    // completeFrame() uses it unchecked.
    if (settings.pngDir || settings.contactSheet)
        s.pictures = std::make_unique<PngMaker>(f, settings.colour.convention);
    if (settings.pngDir) s.pngFrames = std::make_unique<PngFrames>(*settings.pngDir, f, s.madeDirs);
    if (settings.contactSheet)
        s.sheet = std::make_unique<ContactSheet>(*settings.contactSheet, f, settings.sampleAspect,
                                                 settings.firstFrame, settings.endFrame, s.madeDirs);
}

VideoWriter::~VideoWriter() = default;

// Takes ownership of the pictures and the video frame: Release frees them on return and also when
// addFieldView() throws, so the caller must not use them afterwards.
void VideoWriter::addField(HostImage* field, uint32_t number, int64_t time, int64_t duration,
                           HostImage* overWhite, AVFrame* video, HostImage* under) {
    struct Release {
        HostImage *img, *white, *under;
        AVFrame* frame;
        ~Release() {
            opFreeImage(img);
            opFreeImage(white);
            opFreeImage(under);
            av_frame_free(&frame);
        }
    } release{field, overWhite, under, video};
    addFieldView(*field, number, time, duration, overWhite, video, under);
}

// Only borrows its arguments. The fields of one frame must come one after another, since a field
// of another frame closes the one being woven.
void VideoWriter::addFieldView(const HostImage& picture, uint32_t number, int64_t time, int64_t duration,
                               const HostImage* overWhite, const AVFrame* video, const HostImage* under) {
    State& s = *s_;
    const HostImage* field = &picture;
    const VideoFormat& f = s.settings.format;
    for (const HostImage* img :
         {static_cast<const HostImage*>(field), static_cast<const HostImage*>(overWhite)}) {
        if (!img) continue;
        // The weaves take their loop bounds from the picture while the frame is sized from the
        // format, so a larger picture would be written past the frame's planes.
        if (img->format != ZEL_FORMAT_YUVA || img->width != f.width || img->height != f.fieldHeight()) {
            throw RunError("the plug-in rendered field " + std::to_string(number) + " as a " +
                           std::to_string(img->width) + "x" + std::to_string(img->height) +
                           " picture of format " + std::to_string(img->format) + ", not " +
                           std::to_string(f.width) + "x" + std::to_string(f.fieldHeight()) + " packed YUVA");
        }
    }
    const bool matte = s.settings.kind != OutputKind::Plain && s.settings.kind != OutputKind::OverField;
    if (matte && !overWhite) throw RunError("field " + std::to_string(number) + " came without its matte");
    if (s.settings.kind == OutputKind::OverField &&
        (!under || under->format != ZEL_FORMAT_YUV420 || under->width != f.width ||
         under->height != f.fieldHeight()))
        throw RunError("field " + std::to_string(number) +
                       " came without the input field it was rendered over");
    const int fields = f.fieldsPerFrame();
    if (!s.video && !s.pngFrames && !s.sheet) {  // --null: nothing looks at the frames
        // Counts a frame at its last field: with two fields per frame, field 7 counts and field 6
        // does not.
        if (number % uint32_t(fields) == uint32_t(fields - 1)) ++s.framesWritten;
        return;
    }
    // With two fields per frame, fields 6 and 7 both belong to frame 3.
    const int64_t frame = number / fields;
    if (s.currentFrame >= 0 && frame != s.currentFrame) s.completeFrame();  // a field went missing
    if (s.fieldsInFrame == 0) {
        const AVFrame* frameVideo = s.settings.kind == OutputKind::OverVideo ? video : nullptr;
        if (s.settings.kind == OutputKind::OverVideo && !frameVideo)
            throw RunError("frame " + std::to_string(frame) + " came without its video");
        s.forEachFrames([&](OutputFrames& o) {
            // Runs once per frame, before its first weave. Only rows that draw over the video get
            // it; a key woven beside them gets null.
            o.startFrame(o.row().kind == OutputKind::OverVideo ? frameVideo : nullptr);
        });
        s.currentFrame = frame;
        // The whole frame takes the time and duration of the first of its fields to arrive.
        s.currentTime = time;
        s.currentDuration = duration;
    }
    const int t = int(number % uint32_t(fields));
    // t is the field's place in time, parity its rows. With the top field first, field 7 (t = 1)
    // goes to the bottom rows; with the bottom field first, it goes to the top rows (1 - 1 = 0).
    const int parity = !f.interlaced() ? -1 : (f.scan == Scan::TopFieldFirst ? t : 1 - t);
    const WeaveInput in{field, overWhite, parity, under};
    s.forEachFrames([&](OutputFrames& o) { o.weave(in); });
    if (++s.fieldsInFrame == fields) s.completeFrame();
}

// Takes ownership of the packet and frees it on every path, the early return without an audio
// stream included.
void VideoWriter::addAudio(AVPacket* packet) {
    State& s = *s_;
    struct Release {
        AVPacket* p;
        ~Release() { av_packet_free(&p); }
    } release{packet};
    if (!s.audioStream) return;
    av_packet_rescale_ts(packet, s.settings.audioTimeBase, s.audioStream->time_base);
    packet->stream_index = s.audioStream->index;
    // The byte position refers to the input file and means nothing in the output; -1 marks it
    // unknown.
    packet->pos = -1;
    // Audio goes only into the main video, never the key. The muxer may hold packets back to
    // interleave them with the video by time.
    const int r = av_interleaved_write_frame(s.video->mux, packet);
    if (r < 0) throw RunError("cannot write " + s.settings.path + ": " + errorText(r));
}

void VideoWriter::finish() {
    State& s = *s_;
    // A frame whose last field never came is still open here and is completed with the fields it
    // has.
    if (s.currentFrame >= 0) s.completeFrame();
    auto durationOf = [&s](int64_t pts) { return s.ownDuration(pts); };
    // The order is fixed: flush() ends the input, writePackets() collects the delayed packets, and
    // only then may close() write the trailer. Nothing is put in place until both videos are
    // closed.
    for (EncodedVideo* v : {s.video.get(), s.key.get()}) {
        if (!v) continue;
        v->flush();
        v->writePackets(s.packet.get(), s.ownTimes, durationOf);
        v->close();
    }
    if (s.sheet) s.sheet->finish(*s.pictures);
    if (s.pngFrames) s.pngFrames->finish();
    // The main video is put in place last, so when its final name appears the key and the stills
    // are already there.
    if (s.key) s.key->publishFile();
    if (s.video) s.video->publishFile();
    // Set only when every step has succeeded; after an exception, State's destructor still removes
    // the remaining partial files and the directories left empty.
    s.finished = true;
}

std::string VideoWriter::encoderName() const {
    return s_->video ? s_->video->encoder->codec->name : "none";
}

std::string VideoWriter::pixelFormatName() const {
    // Read from the opened encoder, not from the request; the name is null for a format FFmpeg
    // does not know, and "none" is returned then too.
    const char* n = s_->video ? av_get_pix_fmt_name(s_->video->encoder->pix_fmt) : nullptr;
    return n ? n : "none";
}

// Counts completed frames only, so a frame still missing fields is not included until it is
// closed. It also counts when there is no output at all.
int64_t VideoWriter::framesWritten() const {
    return s_->framesWritten;
}

// Holds what choosePixelFormat() reported for the main video; the key's call passes no place for a
// notice.
std::string VideoWriter::notice() const {
    return s_->notice;
}

}  // namespace zh
