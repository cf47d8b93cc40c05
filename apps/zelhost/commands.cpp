// commands.cpp: zelhost render, settings and pattern (see commands.h).
//
// A render runs on three threads. The reading thread decodes the input (or
// draws the test pattern) into planar fields; the main thread owns the
// plug-in, which must stay on the thread that made its GL context, and
// calls it once per field; the writing thread weaves what the plug-in
// rendered into frames and encodes them. Bounded queues between them keep a
// few fields in flight, so decoding and encoding overlap the rendering.
// With more than one render worker (workers.h) the plug-in runs in worker
// processes instead: the main thread hands each field to the next worker
// and a collector thread passes the rendered fields, in order, to the
// writing thread, which weaves them straight from the shared slots.
//
// [SECTION] Signals and progress
// [SECTION] Run set-up
// [SECTION] The pipeline
// [SECTION] Commands
#include "commands.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "ffmpeglog.h"
#include "interrupt.h"
#include "media.h"
#include "session.h"
#include "titleoperator.h"
#include "titlesettings.h"
#include "video/matte.h"
#include "video/source.h"
#include "video/writer.h"
#include "workers.h"
#include "workqueue.h"
#include "zel/logger.h"
#include "zel/zelfx.h"
#include "zel/zelproject.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zh {

// documented in commands.h
std::string clockText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) return "--:--";
    const long total = std::lround(seconds);
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

namespace {

// ---- [SECTION] Signals and progress ------------------------------------------------

using Clock = std::chrono::steady_clock;

// The progress line on stderr (rewritten in place on a terminal, every few
// seconds otherwise) and, with --progress, key=value blocks on stdout.
class Progress {
  public:
    // Only stderr is tested for being a terminal, because the rewritten line goes there; the
    // key=value blocks on stdout don't depend on it.
    Progress(const Options& o, uint64_t totalFields, int fieldsPerFrame)
        : line_(!o.quiet),
          blocks_(o.progress),
          total_(totalFields),
          perFrame_(fieldsPerFrame),
          terminal_(isatty(STDERR_FILENO) != 0) {}

    // An exception skips the final update, which would otherwise reset the open-line flag.
    ~Progress() { setOpenProgressLine(false); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Must come before the first update, which measures from these times. Setting last_ as well
    // means that nothing is printed for the first interval.
    void start() { start_ = last_ = Clock::now(); }

    // done counts the fields finished in this run and must not exceed total_, since the
    // subtraction below is unsigned. With 100 of 500 fields done after 4 s, the rate is 25
    // fields/s and the ETA 400 / 25 = 16 s.
    void update(uint64_t done, bool final) {
        const auto now = Clock::now();
        const double sinceLast = std::chrono::duration<double>(now - last_).count();
        // The final call passes whatever the time, so the closing line and the "end" block are
        // printed. Calls held back here also leave rate_ and elapsed_ as they were.
        if (!final && sinceLast < (terminal_ || blocks_ ? 0.5 : 5.0)) return;
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double rate = elapsed > 0 ? double(done) / elapsed : 0;
        // With no rate yet the estimate is -1, which clockText shows as "--:--" and the block
        // prints as -1.00.
        const double eta = rate > 0 ? double(total_ - done) / rate : -1;
        if (blocks_) {
            std::printf(
                "field=%llu\nframe=%llu\ntotal_fields=%llu\nfields_per_second=%.2f\nelapsed_seconds=%.2f\n"
                "eta_seconds=%.2f\nprogress=%s\n",
                static_cast<unsigned long long>(done),
                static_cast<unsigned long long>(done / uint64_t(perFrame_)),
                static_cast<unsigned long long>(total_), rate, elapsed, final ? 0.0 : eta,
                final ? "end" : "continue");
            // stdout is usually fully buffered when it is a pipe; without the flush a program
            // reading the blocks would get them late and in lumps.
            std::fflush(stdout);
        }
        if (line_) {
            // On a terminal, the carriage return goes back over the last line and the three
            // trailing spaces cover what a slightly longer one left behind. The final line ends in
            // a newline instead, so that later messages start on their own line.
            std::fprintf(stderr, "%szelhost: field %llu/%llu  %.1f fields/s  ETA %s%s", terminal_ ? "\r" : "",
                         static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_), rate,
                         clockText(final ? 0 : eta).c_str(), terminal_ && !final ? "   " : "\n");
            setOpenProgressLine(terminal_ && !final);
        }
        rate_ = rate;
        elapsed_ = elapsed;
    }

    double rate() const { return rate_; }
    double elapsed() const { return elapsed_; }
    bool lineShown() const { return line_; }

  private:
    bool line_, blocks_;
    uint64_t total_;
    int perFrame_;
    bool terminal_;
    Clock::time_point start_, last_;
    double rate_ = 0, elapsed_ = 0;
};

void warn(const std::string& text) {
    std::fprintf(stderr, "zelhost: warning: %s\n", text.c_str());
}

// ---- [SECTION] Run set-up --------------------------------------------------------------

uint32_t operatorFlags(const VideoFormat& f) {
    return f.interlaced() ? OP_FLAG_FIELD_ASPECT : OP_FLAG_PROGRESSIVE;
}

struct FrameRange {
    int64_t first = 0, end = 0;
};

// An end past the last frame is the last frame, so a farm can cut a clip
// into equal pieces without knowing its length; a start past it is refused.
FrameRange frameRange(const Options& o, int64_t frames) {
    // The end is exclusive. For a clip of 100 frames, 80:120 becomes 80 to 100, and a missing end
    // gives 100 as well; a start of 100 is refused below.
    FrameRange r{o.firstFrame, std::min(o.endFrame.value_or(frames), frames)};
    if (r.first >= frames) {
        throw UsageError("--frames " + std::to_string(o.firstFrame) + ":" +
                         (o.endFrame ? std::to_string(*o.endFrame) : std::string()) + ": the video has " +
                         std::to_string(frames) + " frames (0 to " + std::to_string(frames - 1) + ")");
    }
    return r;
}

// What a render writes: the title over the test pattern (Plain), over the
// input video (OverVideo), or alone (Title).
video::OutputKind outputKind(const Options& o) {
    if (o.alpha) return video::OutputKind::Title;
    return o.input ? video::OutputKind::OverVideo : video::OutputKind::Plain;
}

// Over a video, an 8-bit 4:2:0 output without a key is made from one render
// of each field over the input's own field (OverField: the library composes
// the title, the weave keeps the field's samples around it), unless the
// title has shadows: a frame with shadows is drawn whole through the GL's
// RGB round trip and keeps no sample of the field exactly, so it goes the
// matte's way (OverVideo: two renders, composed by the host).
video::OutputKind renderKind(video::OutputKind kind, const OutputSettings& out, const TitleSettings& title) {
    if (kind != video::OutputKind::OverVideo || title.shadowMode == QUILLON_SHADOW_MODE_ON) return kind;
    return rendersOnceOverVideo(out) ? video::OutputKind::OverField : kind;
}

OutputSettings outputSettings(const Options& o, const VideoSource& source, FrameRange range,
                              video::OutputKind kind = video::OutputKind::Plain) {
    OutputSettings s;
    if (!o.nullOutput) s.path = o.output.value_or(defaultOutputName(o.alpha));
    s.codec = o.codec;
    s.crf = o.crf;
    s.preset = o.preset;
    s.format = source.format();
    s.sampleAspect = source.sampleAspect();
    s.colour = source.colour();
    if (!o.noAudio && source.audioParameters()) {
        s.audio = source.audioParameters();
        s.audioTimeBase = source.audioTimeBase();
    }
    s.timing = source.timing();
    s.kind = kind;
    s.premultiplied = o.premultiplied;
    s.keyPath = o.keyFile;
    s.videoPixelFormat = source.pixelFormat();
    if (o.pixFmt) {
        s.pixFmt = av_get_pix_fmt(o.pixFmt->c_str());
        if (s.pixFmt == AV_PIX_FMT_NONE)
            throw UsageError("bad value '" + *o.pixFmt +
                             "' for --pix-fmt: FFmpeg has no pixel format of that name");
    }
    // The title alone takes only the input's size, rate, scan and length.
    if (kind == video::OutputKind::Title) {
        s.audio = nullptr;
        s.timing = FrameTiming{false, av_inv_q(s.format.rate)};
    }
    s.pngDir = o.pngDir;
    s.contactSheet = o.contactSheet;
    s.firstFrame = range.first;
    s.endFrame = range.end;
    s.inputFrames = source.frameCount();
    if (o.input && *o.input != "-") s.inputPath = std::filesystem::absolute(*o.input).lexically_normal();
    if (o.input && *o.input != "-") {
        std::error_code ec;
        for (const std::string* out :
             {static_cast<const std::string*>(&s.path), o.keyFile ? &*o.keyFile : nullptr}) {
            if (out && !out->empty() && std::filesystem::equivalent(*o.input, *out, ec))
                throw UsageError("the output " + *out + " is the input; name another file");
        }
    }
    return s;
}

// ---- [SECTION] The pipeline ------------------------------------------------------------

struct OutItem {
    HostImage* field = nullptr;
    uint32_t number = 0;
    AVPacket* audio = nullptr;
    int64_t time = 0, duration = 0;  // of the field's frame, with own times
    HostImage* overWhite = nullptr;  // with a matte: the render over white (field: over black)
    AVFrame* video = nullptr;        // over video: the frame, with its first field
    HostImage* under = nullptr;      // rendered once over the input: its field
    // A field a render worker rendered, in its slot (when slot >= 0): the
    // render (over black with a matte), the render over white (plane0 set
    // with a matte) and the input field (plane0 set when rendered once over
    // the input).
    HostImage view{}, whiteView{}, underView{};
    int slot = -1;
};

struct Pipeline {
    RenderWorkers* workers = nullptr;
    WorkQueue<FieldPicture> in{3, [](FieldPicture& p) {
                                   opFreeImage(p.image);
                                   av_frame_free(&p.frame);
                               }};
    WorkQueue<OutItem> out{3, [this](OutItem& i) {
                               opFreeImage(i.field);
                               opFreeImage(i.overWhite);
                               av_packet_free(&i.audio);
                               av_frame_free(&i.video);
                               opFreeImage(i.under);
                               if (i.slot >= 0 && workers) workers->release(i.slot);
                           }};
    std::atomic<bool> stop{false};
    std::mutex errorMutex;
    std::string readError, writeError;
    // The field the main thread is rendering, fetched before the plug-in
    // asks for it.
    std::optional<FieldPicture> pending;
    uint32_t current = 0;
    int64_t currentTime = 0, currentDuration = 0;
    bool askedForOtherField = false;
    // With a matte, each field is rendered twice, over black and over
    // white: the first render waits here for the second; the video frame
    // goes out with the field.
    bool matte = false;
    HostImage* overBlack = nullptr;
    AVFrame* currentVideo = nullptr;
    // Rendered once over the input: the field the plug-in is given, which
    // goes out with the render for the weave (a second owner of the image:
    // neither the plug-in nor the weave writes to it).
    bool keepUnder = false;
    HostImage* currentUnder = nullptr;

    ~Pipeline() {
        opFreeImage(overBlack);
        av_frame_free(&currentVideo);
        opFreeImage(currentUnder);
    }

    // Keeps the first text in a slot, since later failures are often just results of the first.
    // The lock is needed because the reading, writing and main threads may all come here.
    void fail(std::string& slot, const std::string& text) {
        std::lock_guard lock(errorMutex);
        if (slot.empty()) slot = text;
    }
    std::string firstError() {
        std::lock_guard lock(errorMutex);
        return !readError.empty() ? readError : writeError;
    }
};

// The host's field services, installed for the run.
HostImage* fieldSource(void* user, int32_t source, uint32_t number) {
    auto* p = static_cast<Pipeline*>(user);
    // Just the one field that runRender has fetched can be served, and once: a second request for
    // the same number finds pending empty and is refused too.
    if (source != 0 || !p->pending || p->pending->field != number) {
        p->askedForOtherField = true;
        return nullptr;
    }
    // The picture passes to the caller. Clearing pending without freeing keeps runRender and
    // stop() from freeing it a second time.
    HostImage* img = p->pending->image;
    p->pending.reset();
    return img;
}

int32_t fieldSink(void* user, HostImage* image) {
    auto* p = static_cast<Pipeline*>(user);
    if (p->matte && !p->overBlack) {
        p->overBlack = image;
        return 0;
    }
    HostImage* black = p->matte ? std::exchange(p->overBlack, nullptr) : image;
    HostImage* white = p->matte ? image : nullptr;
    AVFrame* video = std::exchange(p->currentVideo, nullptr);
    HostImage* under = std::exchange(p->currentUnder, nullptr);
    return p->out.push({black, p->current, nullptr, p->currentTime, p->currentDuration, white, video, under})
               ? 0
               : -1;
}

// Decoded pictures go to the main thread through the in queue, while audio skips it and goes
// straight to the writer. A push that returns false is passed on to source.run.
std::thread startReader(Pipeline& p, VideoSource& source, FrameRange range) {
    return std::thread([&p, &source, range] {
        try {
            source.run(
                range.first, range.end, [&](FieldPicture f) { return p.in.push(f); },
                [&](AVPacket* a) {
                    return p.out.push({nullptr, 0, a, 0, 0});
                },
                p.stop);
        } catch (const std::exception& e) {
            // An exception that left the thread function would end the whole process, so it is
            // kept as text for the main thread to throw.
            p.fail(p.readError, e.what());
        }
        // Reached after an error as well; without it the main thread would wait in pop() for a
        // field that isn't coming.
        p.in.close();
    });
}

std::thread startWriter(Pipeline& p, VideoWriter& writer) {
    return std::thread([&p, &writer] {
        try {
            while (auto item = p.out.pop()) {
                if (item->audio) {
                    writer.addAudio(item->audio);
                } else if (item->slot >= 0) {
                    struct Release {
                        Pipeline& p;
                        int slot;
                        AVFrame* video;
                        ~Release() {
                            av_frame_free(&video);
                            p.workers->release(slot);
                        }
                    } release{p, item->slot, std::exchange(item->video, nullptr)};
                    writer.addFieldView(item->view, item->number, item->time, item->duration,
                                        item->whiteView.plane0 ? &item->whiteView : nullptr, release.video,
                                        item->underView.plane0 ? &item->underView : nullptr);
                } else {
                    writer.addField(item->field, item->number, item->time, item->duration, item->overWhite,
                                    item->video, item->under);
                }
            }
        } catch (const std::exception& e) {
            p.fail(p.writeError, e.what());
            p.stop = true;
            p.out.cancel();
            p.in.cancel();
            if (p.workers) p.workers->fail(e.what());
        }
    });
}

// The two threads of a pipeline and, for a render, the host's field
// services pointing at it. stop() ends them (a clean end lets the writer
// drain what is queued); leaving the scope any other way cancels both.
class PipelineThreads {
  public:
    PipelineThreads(Pipeline& p, VideoSource& source, FrameRange range, VideoWriter& writer,
                    bool fieldServices, bool read = true)
        : p_(p), fieldServices_(fieldServices) {
        if (read) reader_ = startReader(p, source, range);
        writer_ = startWriter(p, writer);
        if (fieldServices_) {
            zelfxSetFieldSource(fieldSource, &p);
            zelfxSetFieldSink(fieldSink, &p);
        }
    }
    ~PipelineThreads() { stop(false); }
    PipelineThreads(const PipelineThreads&) = delete;
    PipelineThreads& operator=(const PipelineThreads&) = delete;

    // The reader is stopped and joined before the out queue is closed, because it still pushes
    // audio there; the writer keeps emptying that queue meanwhile, so a waiting reader gets room.
    // The destructor calls this again after an explicit stop, which is harmless: by then the
    // services are off, pending is empty and neither thread is joinable.
    void stop(bool clean) {
        if (fieldServices_) {
            zelfxSetFieldSource(nullptr, nullptr);
            zelfxSetFieldSink(nullptr, nullptr);
            fieldServices_ = false;
        }
        p_.stop = true;
        p_.in.cancel();
        if (p_.pending) {
            opFreeImage(p_.pending->image);
            p_.pending.reset();
        }
        if (reader_.joinable()) reader_.join();
        if (clean) {
            p_.out.close();
        } else {
            p_.out.cancel();
        }
        if (writer_.joinable()) writer_.join();
    }

  private:
    Pipeline& p_;
    bool fieldServices_;
    std::thread reader_, writer_;
};

void reportSourceWarnings(const VideoSource& source) {
    if (const auto& change = source.sizeChange()) {
        const VideoFormat& f = source.format();
        warn("the input's frames change size at frame " + std::to_string(change->frame) + " (from " +
             std::to_string(f.width) + "x" + std::to_string(f.height) + " to " +
             std::to_string(change->width) + "x" + std::to_string(change->height) +
             "); frames of another size are scaled to " + std::to_string(f.width) + "x" +
             std::to_string(f.height) + " keeping their shape");
    }
    if (source.repeatedFrames() > 0) {
        warn(std::to_string(source.repeatedFrames()) +
             " input frames could not be decoded; each shows the frame before it");
    }
    if (source.missingAtEnd() > 0) {
        warn("the input ended " + std::to_string(source.missingAtEnd()) +
             " frames before the end of the effect");
    }
    if (source.ranOn())
        warn("the input went on past the length of the effect; the rest is not in the output");
}

void summary(const Progress& progress, const OutputSettings& out, const VideoWriter& writer,
             const VideoFormat& f) {
    if (!progress.lineShown()) return;
    const std::string what = out.path.empty() ? std::string("rendered") : "wrote " + out.path;
    const std::string encoder =
        out.path.empty() ? std::string() : writer.encoderName() + " " + writer.pixelFormatName() + ", ";
    std::fprintf(stderr, "zelhost: %s (%s%s, %lld frames) in %.1f s, %.1f fields/s\n", what.c_str(),
                 encoder.c_str(), describe(f).c_str(), static_cast<long long>(writer.framesWritten()),
                 progress.elapsed(), progress.rate());
    if (out.contactSheet) std::fprintf(stderr, "zelhost: contact sheet %s\n", out.contactSheet->c_str());
    if (out.pngDir) std::fprintf(stderr, "zelhost: frames as PNG in %s\n", out.pngDir->c_str());
    if (out.keyPath) std::fprintf(stderr, "zelhost: key %s\n", out.keyPath->c_str());
}

// Sets LP_NUM_THREADS for llvmpipe (in the program and in the workers it
// forks) to the CPUs shared out over the workers, unless it is set.
void shareRasterThreads(int cpus, int workers) {
    if (const char* env = std::getenv("LP_NUM_THREADS"); env && *env) return;
    setenv("LP_NUM_THREADS", std::to_string(workerRasterThreads(cpus, workers)).c_str(), 1);
}

// Field n of the input, or of nothing when the run reads no pictures of it
// (the title alone); none once the input has ended.
std::optional<FieldPicture> nextField(Pipeline& p, bool readInput, uint32_t n) {
    if (!readInput) return FieldPicture{nullptr, n, 0, 0, nullptr};
    return p.in.pop();
}

// The fields [firstField, endField) through the render workers, the
// progress line counting those handed on. The run's failure, or empty.
// Without readInput (the title alone) the fields are only numbers.
std::string renderInWorkers(Pipeline& p, RenderWorkers& workers, Progress& progress, uint32_t firstField,
                            uint32_t endField, bool readInput, bool& inputEnded) {
    std::string failure = workers.waitReady();
    if (failure.empty()) {
        workers.start([&p](WorkerField& f) {
            OutItem item;
            item.number = f.number;
            item.time = f.time;
            item.duration = f.duration;
            item.view = f.image;
            item.whiteView = f.overWhite;
            item.underView = f.under;
            item.video = std::exchange(f.video, nullptr);
            item.slot = f.slot;
            return p.out.push(item);
        });
    }
    progress.start();
    for (uint32_t n = firstField; failure.empty() && n < endField && !stopSignal(); ++n) {
        deliverFfmpegLog();
        std::optional<FieldPicture> next = nextField(p, readInput, n);
        if (!next) {
            inputEnded = true;
            break;
        }
        if (next->field != n) {
            opFreeImage(next->image);
            av_frame_free(&next->frame);
            failure = "the input gave field " + std::to_string(next->field) + " where field " +
                      std::to_string(n) + " was due";
            break;
        }
        if (!workers.submit(*next)) break;
        progress.update(n + 1 - firstField, false);
    }
    workers.endInput();
    const std::string why = workers.finish();
    if (!p.firstError().empty()) return p.firstError();
    return failure.empty() ? why : failure;
}

// Loads <ops>/longterm/vexelgl.so on a thread of its own (the file the
// plug-in opens from the same operator directory; dlopen of one file gives
// one module). A library that does not load is left to the plug-in, which
// reports it. The module stays loaded, as the plug-in keeps it.
class LibraryPreload {
  public:
    explicit LibraryPreload(const std::string& opsDir)
        : thread_([path = opsDir + "/longterm/vexelgl.so"] { dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }) {
    }
    ~LibraryPreload() { wait(); }
    LibraryPreload(const LibraryPreload&) = delete;
    LibraryPreload& operator=(const LibraryPreload&) = delete;
    void wait() {
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::thread thread_;
};

}  // namespace

// ---- [SECTION] Commands ----------------------------------------------------------------

// Everything a job holds from its settings to its last field, in the order
// renderJob always made it (and so taken down in the reverse order).
struct RenderedJob::State {
    explicit State(const Options& options, VideoSource& input) : o(options), source(input) {}
    Options o;
    VideoSource& source;
    VideoFormat f;
    uint32_t firstField = 0, endField = 0;
    TextureFiles files;
    std::optional<TitleSettings> given;
    std::optional<RunImagePool> pool;
    OutputSettings out;
    Pipeline p;
    std::unique_ptr<RenderWorkers> workers;
    std::optional<VideoWriter> writer;
    std::optional<Progress> progress;
    std::optional<PipelineThreads> threads;
    bool finished = false;
};

RenderedJob::RenderedJob(std::unique_ptr<State> s) : s_(std::move(s)) {}
RenderedJob::~RenderedJob() = default;

std::unique_ptr<RenderedJob> renderFields(TitleOperator& op, const Options& o, VideoSource& source,
                                          const TitleTemplate* tmpl) {
    auto state = std::make_unique<RenderedJob::State>(o, source);
    RenderedJob::State& s = *state;
    const VideoFormat f = source.format();
    s.f = f;
    const int64_t totalFields = source.frameCount() * f.fieldsPerFrame();
    if (totalFields > int64_t(INT32_MAX)) throw RunError("the input is too long for one effect");
    const auto length = uint32_t(totalFields);
    const FrameRange range = frameRange(o, source.frameCount());

    setProject(f, source.colour().convention);
    TextureFiles& files = s.files;
    buildSettings(op, o, f, length, files, tmpl);
    refuseFilesInRecord(o, files);
    checkFont(op.settings());
    // Saved once the run has succeeded, as given to the plug-in (before it
    // clamps anything and before file textures move into the run's pool).
    s.given.emplace(op.settings());
    s.pool.emplace(files, op.settings());
    checkTextures(op.settings(), files);

    OutputSettings& out = s.out;
    out = outputSettings(o, source, range, outputKind(o));
    out.kind = renderKind(out.kind, out, op.settings());
    const video::OutputKind kind = out.kind;
    // The host composes the title over the decoded frames themselves.
    source.keepFrames(kind == video::OutputKind::OverVideo);
    // The title alone reads nothing of the input past its format.
    const bool readInput = kind != video::OutputKind::Title;
    const uint32_t flags = operatorFlags(f);
    const uint32_t firstField = s.firstField = uint32_t(range.first * f.fieldsPerFrame());
    const uint32_t endField = s.endField = uint32_t(range.end * f.fieldsPerFrame());

    // The workers are forked before the writer opens its files and before
    // the pipeline's threads start. With a matte a worker renders each of
    // its fields over black and over white; rendered once over the input,
    // its slot keeps the input field for the weave.
    Pipeline& p = s.p;
    p.matte = kind != video::OutputKind::Plain && kind != video::OutputKind::OverField;
    p.keepUnder = kind == video::OutputKind::OverField;
    const int cpus = availableCpus();
    const int workerCount = renderWorkerCount(o.renderWorkers.value_or(0), cpus, endField - firstField);
    shareRasterThreads(cpus, workerCount);
    std::unique_ptr<RenderWorkers>& workers = s.workers;
    if (workerCount > 1) {
        workers = std::make_unique<RenderWorkers>(op, f, workerCount, length, flags, p.matte);
        p.workers = workers.get();
    }
    VideoWriter& writer = s.writer.emplace(out);
    if (!writer.notice().empty()) std::fprintf(stderr, "zelhost: notice: %s\n", writer.notice().c_str());

    Progress& progress = s.progress.emplace(o, endField - firstField, f.fieldsPerFrame());
    PipelineThreads& threads = s.threads.emplace(p, source, range, writer, !workers, readInput);
    loggerClear();

    std::string failure;
    bool inputEnded = false;
    if (workers) {
        failure = renderInWorkers(p, *workers, progress, firstField, endField, readInput, inputEnded);
    } else if (op.prepare(length, flags) != 0) {
        failure = "the title plug-in could not build the title" + takePluginReports();
    }
    if (!workers) progress.start();
    for (uint32_t n = firstField; !workers && failure.empty() && n < endField && !stopSignal(); ++n) {
        deliverFfmpegLog();
        std::optional<FieldPicture> next = nextField(p, readInput, n);
        if (!next) {
            inputEnded = true;
            break;
        }
        if (p.pending) opFreeImage(p.pending->image);  // a field the plug-in never fetched
        av_frame_free(&p.currentVideo);
        opFreeImage(p.currentUnder);
        p.currentUnder = nullptr;
        if (p.keepUnder && next->image) p.currentUnder = opRetainImage(next->image);
        p.currentVideo = next->frame;
        next->frame = nullptr;
        p.pending = next;
        p.current = n;
        p.currentTime = next->time;
        p.currentDuration = next->duration;
        if (next->field != n) {
            failure = "the input gave field " + std::to_string(next->field) + " where field " +
                      std::to_string(n) + " was due";
            break;
        }
        int rendered = 0;
        if (p.matte) {
            // Over black, then the same field over white (matte.h).
            p.pending->image = video::newFlatField(f, false);
            rendered = op.render(n, length, flags);
            if (rendered == 0) {
                if (p.pending) opFreeImage(p.pending->image);
                p.pending =
                    FieldPicture{video::newFlatField(f, true), n, next->time, next->duration, nullptr};
                rendered = op.render(n, length, flags);
            }
            if (rendered == 0 && p.overBlack) rendered = -1;  // the plug-in put only one field
        } else {
            rendered = op.render(n, length, flags);
        }
        if (rendered != 0) {
            const std::string why = p.firstError();
            failure = !why.empty() ? why
                      : p.askedForOtherField
                          ? "the title plug-in asked for a field other than " + std::to_string(n)
                          : "the title plug-in failed on field " + std::to_string(n) + takePluginReports();
        }
        progress.update(n + 1 - firstField, false);
    }
    if (!workers) op.finish(length, flags);
    threads.stop(failure.empty() && !stopSignal());
    deliverFfmpegLog();
    throwIfStopped();
    if (!failure.empty()) throw RunError(failure);
    if (const std::string why = p.firstError(); !why.empty()) throw RunError(why);
    if (inputEnded && source.missingAtEnd() == 0) throw RunError("the input ended early");
    return std::unique_ptr<RenderedJob>(new RenderedJob(std::move(state)));
}

void RenderedJob::finishOutputs() {
    s_->writer->finish();
    saveSettings(s_->o, *s_->given, s_->files);
    s_->finished = true;
}

JobReport RenderedJob::report() {
    State& s = *s_;
    if (!s.finished) throw RunError("the job's outputs are not in place");
    s.progress->update(s.endField - s.firstField - uint32_t(s.source.missingAtEnd() * s.f.fieldsPerFrame()),
                       true);
    reportSourceWarnings(s.source);
    summary(*s.progress, s.out, *s.writer, s.f);
    return {s.writer->framesWritten(), s.progress->elapsed()};
}

JobReport renderJob(TitleOperator& op, const Options& o, VideoSource& source, const TitleTemplate* tmpl,
                    const std::function<void()>& outputsPlaced) {
    std::unique_ptr<RenderedJob> job = renderFields(op, o, source, tmpl);
    job->finishOutputs();
    if (outputsPlaced) outputsPlaced();
    return job->report();
}

int runRender(const Options& o) {
    StopWatch signals;
    FfmpegLogRoute ffmpegLog(o.verbose);
    const std::string opsDir = operatorDirectory(o.opsDir.value_or(""));
    // The rendering library the plug-in opens when it prepares (and the GL
    // libraries it links) is loaded on a thread of its own while the input
    // is opened and indexed; the plug-in's own opening then finds it loaded.
    // The thread ends before anything can fork render workers.
    LibraryPreload preload(opsDir);
    std::unique_ptr<VideoSource> source = openSource(o);
    const std::optional<TitleTemplate> tmpl = loadTemplate(o);
    std::unique_ptr<TitleOperator> op = TitleOperator::load(opsDir, kOperatorDirectoryHint);
    preload.wait();
    renderJob(*op, o, *source, tmpl ? &*tmpl : nullptr, finishRun);
    return 0;
}

int runProbe(const Options& o) {
    StopWatch signals;
    FfmpegLogRoute ffmpegLog(o.verbose);
    std::unique_ptr<VideoSource> source = openSource(o);
    const VideoFormat& f = source->format();
    const char* scan = f.scan == Scan::Progressive     ? "progressive"
                       : f.scan == Scan::TopFieldFirst ? "tff"
                                                       : "bff";
    const AVCodecParameters* audio = source->audioParameters();
    std::printf(
        "width=%d\nheight=%d\nframe_rate=%d/%d\nscan=%s\nframes=%lld\nfields=%lld\nseconds=%.3f\naudio=%s\n"
        "variable_frame_rate=%s\n",
        f.width, f.height, f.rate.num, f.rate.den, scan, static_cast<long long>(source->frameCount()),
        static_cast<long long>(source->frameCount() * f.fieldsPerFrame()), source->seconds(),
        audio ? avcodec_get_name(audio->codec_id) : "none", source->timing().ownTimes ? "yes" : "no");
    finishRun();
    return 0;
}

int runSettings(const Options& o) {
    StopWatch signals;
    FfmpegLogRoute ffmpegLog(o.verbose);
    const VideoFormat f = patternFormat(o);
    const uint32_t length = o.duration ? uint32_t(patternFrames(o, f) * f.fieldsPerFrame()) : 0;
    setProject(f, zelColourForFrameSize(f.width, f.height));
    std::unique_ptr<TitleOperator> op =
        TitleOperator::load(operatorDirectory(o.opsDir.value_or("")), kOperatorDirectoryHint);
    const std::optional<TitleTemplate> tmpl = loadTemplate(o);
    TextureFiles files;
    buildSettings(*op, o, f, length, files, tmpl ? &*tmpl : nullptr);
    refuseFilesInRecord(o, files);
    saveSettings(o, op->settings(), files);
    if (!o.saveSettings && !o.saveSettingsJson) saveJsonSettings("-", op->settings(), files);
    finishRun();
    return 0;
}

int runPattern(const Options& o) {
    StopWatch signals;
    FfmpegLogRoute ffmpegLog(o.verbose);
    std::unique_ptr<VideoSource> source = openSource(o);
    const VideoFormat f = source->format();
    const FrameRange range = frameRange(o, source->frameCount());
    const OutputSettings out = outputSettings(o, *source, range);
    VideoWriter writer(out);

    Pipeline p;
    Progress progress(o, uint64_t((range.end - range.first) * f.fieldsPerFrame()), f.fieldsPerFrame());
    // No plug-in takes part, so no field services are installed; the loop below pushes the
    // pictures to the writer itself.
    PipelineThreads threads(p, *source, range, writer, false);
    progress.start();
    uint64_t done = 0;
    while (!stopSignal()) {
        deliverFfmpegLog();
        std::optional<FieldPicture> next = p.in.pop();
        if (!next) break;
        // Does the format change in place of a render. The source picture is freed here only if
        // the conversion fails; otherwise the loop goes on with the returned one.
        HostImage* packed = opConvertImage(next->image, ZEL_FORMAT_YUVA, 0);
        if (!packed) {
            opFreeImage(next->image);
            // Recorded in the pipeline, so that the stop below counts as unclean and the text is
            // thrown after the threads have ended.
            p.fail(p.writeError, "out of memory");
            break;
        }
        if (!p.out.push({packed, next->field, nullptr, next->time, next->duration})) break;
        progress.update(++done, false);
    }
    threads.stop(!stopSignal() && p.firstError().empty());
    deliverFfmpegLog();
    throwIfStopped();
    if (const std::string why = p.firstError(); !why.empty()) throw RunError(why);
    writer.finish();
    finishRun();
    progress.update(done, true);
    summary(progress, out, writer, f);
    return 0;
}

}  // namespace zh
