// clips.cpp: clips, decoding and running zelhost for the host's tests (see
// clips.h).
#include "support/clips.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

// Makes the input clips for the host's tests, runs zelhost as a child process and decodes what it
// wrote. writeClip() lets a painter fill each frame before encoding and muxing it, and
// decodeFile() turns a file back into planes of pixels. The field helpers are shared by the
// painter and by the tests, so both sides agree on which rows and columns belong to a field.
// runZelhost() joins startZelhost(), waitStatus() and readText() into one blocking call; a test
// that must act during a run uses the first two itself. Errors show up as failed assertions in
// writeClip(), as ok left unset in decodeFile() and as negative values from the process helpers.
extern char** environ;

namespace zhtest {

namespace fs = std::filesystem;

// Field t of frame k has the number k * fieldsPerFrame + t, a count used by the painter and by the
// checks alike.
int fieldsPerFrame(const ClipShape& shape) {
    return shape.scan == Scan::Progressive ? 1 : 2;
}

// Tells which frame rows the field shown t-th occupies: 0 for the even rows, 1 for the odd ones,
// -1 for all rows of a progressive frame. With the bottom field first, t = 0 gives 1 and t = 1
// gives 0.
int rowParity(const ClipShape& shape, int t) {
    switch (shape.scan) {
        case Scan::Progressive:
            return -1;
        case Scan::TopFirst:
            return t;
        case Scan::BottomFirst:
            return 1 - t;
    }
    return -1;
}

// Each field moves the edge 6 columns to the right: field 0 has it at 40, field 9 at 94. So the
// column alone tells which field a row came from.
int edgeX(uint32_t n) {
    return 40 + 6 * int(n);
}

namespace {

// Works row by row because linesize may be larger than the width. The two chroma planes have half
// the width and half the height, as 4:2:0 has it.
void fill(AVFrame* f, int y, int u, int v) {
    for (int r = 0; r < f->height; ++r) std::memset(f->data[0] + r * f->linesize[0], y, size_t(f->width));
    for (int r = 0; r < f->height / 2; ++r) {
        std::memset(f->data[1] + r * f->linesize[1], u, size_t(f->width / 2));
        std::memset(f->data[2] + r * f->linesize[2], v, size_t(f->width / 2));
    }
}

// One deleter for both kinds of context. A muxer has oformat set, while a context opened for
// reading has not, and the two must be released by different calls.
struct Closer {
    void operator()(AVFormatContext* c) const {
        if (c && c->oformat) {
            // avformat_free_context() doesn't close the file, so that is done first. pb is still
            // null when writeClip() gave up before opening it.
            if (c->pb) avio_closep(&c->pb);
            avformat_free_context(c);
        } else {
            avformat_close_input(&c);
        }
    }
};

}  // namespace

// Black in limited range is luma 16, with neutral chroma at 128; writeClip() marks its streams
// with that range.
void paintBlack(AVFrame* frame, int, const ClipShape&) {
    fill(frame, 16, 128, 128);
}

// Paints luma 180 to the left of the edge over a background of 40, for each field in its own rows.
// In frame 3 with the top field first, the even rows end at edgeX(6) = 76 and the odd rows at
// edgeX(7) = 82.
void paintMovingEdge(AVFrame* frame, int k, const ClipShape& shape) {
    fill(frame, 40, 128, 128);
    const int fields = fieldsPerFrame(shape);
    for (int t = 0; t < fields; ++t) {
        const int parity = rowParity(shape, t);
        const int edge = edgeX(uint32_t(k * fields + t));
        for (int r = 0; r < frame->height; ++r) {
            // A parity of -1 skips no row, so a progressive frame gets a single edge over its full
            // height.
            if (parity >= 0 && r % 2 != parity) continue;
            std::memset(frame->data[0] + r * frame->linesize[0], 180, size_t(edge));
        }
    }
}

// Encodes shape.frames painted frames, with a tone beside them if audio is asked for. The order
// matters: encoders are opened before their parameters are copied to the streams, the header
// follows once all streams exist, and the trailer comes after both encoders are emptied. A failed
// assertion returns from here only, so the caller carries on.
void writeClip(const std::string& path, const ClipShape& shape, const Painter& paint) {
    AVFormatContext* raw = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&raw, nullptr, nullptr, path.c_str()), 0) << path;
    // Takes ownership at once, so that an assertion returning early still frees the context. The
    // encoders below are held in the same way.
    std::unique_ptr<AVFormatContext, Closer> mux(raw);

    const AVCodec* codec = avcodec_find_encoder_by_name(shape.codec.c_str());
    ASSERT_NE(codec, nullptr) << shape.codec;
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> encOwner(
        enc, [](AVCodecContext* c) { avcodec_free_context(&c); });
    enc->width = shape.width;
    enc->height = shape.height;
    // One tick is one frame, so the frame index can serve directly as the timestamp.
    enc->time_base = av_inv_q(shape.rate);
    enc->framerate = shape.rate;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->color_range = AVCOL_RANGE_MPEG;
    if (shape.scan != Scan::Progressive) {
        // The flags ask the encoder for interlaced coding, and field_order states which field
        // comes first in the stream's parameters.
        enc->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        enc->field_order = shape.scan == Scan::TopFirst ? AV_FIELD_TT : AV_FIELD_BB;
    } else {
        enc->field_order = AV_FIELD_PROGRESSIVE;
    }
    // Such containers keep the codec's headers in the stream parameters instead of in the packets.
    // The flag must be set before the encoder is opened, because that is when the headers are
    // made.
    if (mux->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    // Version 3 of FFV1 stores the picture structure in its slices, so a decoder can tell
    // interlaced frames and their first field.
    if (shape.codec == "ffv1") av_dict_set(&opts, "level", "3", 0);
    if (shape.codec == "libx264") av_dict_set(&opts, "preset", "ultrafast", 0);
    ASSERT_GE(avcodec_open2(enc, codec, &opts), 0);
    av_dict_free(&opts);
    AVStream* vs = avformat_new_stream(mux.get(), nullptr);
    // Copied only after opening, since the encoder has its extra data ready by then.
    ASSERT_GE(avcodec_parameters_from_context(vs->codecpar, enc), 0);
    vs->time_base = enc->time_base;
    vs->avg_frame_rate = shape.rate;

    AVCodecContext* aenc = nullptr;
    // Starts empty and is filled only for clips with audio. A unique_ptr that holds null doesn't
    // call its deleter.
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> aencOwner(
        nullptr, [](AVCodecContext* c) { avcodec_free_context(&c); });
    AVStream* as = nullptr;
    if (shape.audio) {
        const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        aenc = avcodec_alloc_context3(pcm);
        aencOwner.reset(aenc);
        aenc->sample_rate = 48000;
        aenc->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&aenc->ch_layout, 1);
        aenc->time_base = {1, 48000};
        ASSERT_GE(avcodec_open2(aenc, pcm, nullptr), 0);
        as = avformat_new_stream(mux.get(), nullptr);
        ASSERT_GE(avcodec_parameters_from_context(as->codecpar, aenc), 0);
        as->time_base = aenc->time_base;
    }

    ASSERT_GE(avio_open(&mux->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    // The muxer may replace the streams' time bases here, which is why drain() rescales each
    // packet to st->time_base instead of relying on the values set above.
    ASSERT_GE(avformat_write_header(mux.get(), nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    // Writes out the packets the encoder has ready and stops when it wants more input or has
    // ended. The one packet is used again and again: av_interleaved_write_frame() takes over its
    // contents and leaves it blank.
    auto drain = [&](AVCodecContext* c, AVStream* st) {
        while (avcodec_receive_packet(c, pkt) >= 0) {
            // Without durations MP4 cuts the last frame off by its edit list.
            if (pkt->duration == 0 && c->codec_type == AVMEDIA_TYPE_VIDEO) pkt->duration = 1;
            // Matroska, for example, counts in milliseconds, so at 25 frames a second timestamp 3
            // becomes 120.
            av_packet_rescale_ts(pkt, c->time_base, st->time_base);
            pkt->stream_index = st->index;
            av_interleaved_write_frame(mux.get(), pkt);
        }
    };
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = shape.width;
    frame->height = shape.height;
    ASSERT_GE(av_frame_get_buffer(frame, 0), 0);
    // Samples that go with one video frame, rounded to the nearest: 1920 at 25 frames a second,
    // and 1602 at 30000/1001, where the exact value is 1601.6.
    const int64_t samplesPerFrame = av_rescale(48000, shape.rate.den, shape.rate.num);
    for (int k = 0; k < shape.frames; ++k) {
        // The encoder may still hold a reference to the last picture. This gives the frame a
        // buffer of its own before the painter overwrites it.
        ASSERT_GE(av_frame_make_writable(frame), 0);
        paint(frame, k, shape);
        frame->pts = k;
        // The interlacing is flagged on each frame too, besides the stream's field order.
        frame->interlaced_frame = shape.scan != Scan::Progressive;
        frame->top_field_first = shape.scan == Scan::TopFirst;
        ASSERT_GE(avcodec_send_frame(enc, frame), 0);
        drain(enc, vs);
        // One block of sound follows each picture, which keeps the two streams close together in
        // the file.
        if (aenc) {
            AVFrame* a = av_frame_alloc();
            a->format = AV_SAMPLE_FMT_S16;
            a->nb_samples = int(samplesPerFrame);
            a->sample_rate = 48000;
            av_channel_layout_default(&a->ch_layout, 1);
            ASSERT_GE(av_frame_get_buffer(a, 0), 0);
            auto* s = reinterpret_cast<int16_t*>(a->data[0]);
            for (int i = 0; i < a->nb_samples; ++i) {
                // A 1 kHz tone. The phase is counted from the start of the clip, so the wave runs
                // on without a jump from one block to the next.
                s[i] = int16_t(8000 * std::sin(2 * M_PI * 1000 * double(k * samplesPerFrame + i) / 48000));
            }
            a->pts = k * samplesPerFrame;
            ASSERT_GE(avcodec_send_frame(aenc, a), 0);
            av_frame_free(&a);
            drain(aenc, as);
        }
    }
    // A null frame tells the encoder that the input has ended. Frames it has held back come out
    // only now, and without this step the clip would be too short.
    avcodec_send_frame(enc, nullptr);
    drain(enc, vs);
    if (aenc) {
        avcodec_send_frame(aenc, nullptr);
        drain(aenc, as);
    }
    // Must follow the last packet, since formats such as MP4 write their index here.
    ASSERT_GE(av_write_trailer(mux.get()), 0);
    av_frame_free(&frame);
    av_packet_free(&pkt);
}

// Reads the stream's properties, then all video frames as 4:2:0 planes without padding. On an
// early return ok isn't set, though fields filled before that point keep their values. It serves
// for single PNG pictures as well as for clips.
Decoded decodeFile(const std::string& path) {
    Decoded d;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return d;
    std::unique_ptr<AVFormatContext, Closer> in(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) return d;
    const int vi = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int ai = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A file without video can't be decoded here, whereas missing audio only leaves hasAudio
    // false.
    if (vi < 0) return d;
    const AVStream* vs = raw->streams[vi];
    d.width = vs->codecpar->width;
    d.height = vs->codecpar->height;
    d.rate = vs->avg_frame_rate;
    d.fieldOrder = vs->codecpar->field_order;
    d.codec = avcodec_get_name(vs->codecpar->codec_id);
    d.hasAudio = ai >= 0;
    const AVCodec* codec = avcodec_find_decoder(vs->codecpar->codec_id);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> decOwner(
        dec, [](AVCodecContext* c) { avcodec_free_context(&c); });
    avcodec_parameters_to_context(dec, vs->codecpar);
    dec->thread_count = 1;
    if (avcodec_open2(dec, codec, nullptr) < 0) return d;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    int64_t audioTicks = 0;
    // Collects the frames the decoder has ready. It runs after each packet and once more after the
    // flush, as one packet need not give exactly one frame.
    auto take = [&]() {
        while (avcodec_receive_frame(dec, frame) >= 0) {
            Picture p;
            p.width = frame->width;
            p.height = frame->height;
            p.interlaced = frame->interlaced_frame != 0;
            p.topFieldFirst = frame->top_field_first != 0;
            p.y.resize(size_t(p.width) * p.height);
            p.u.resize(size_t(p.width / 2) * (p.height / 2));
            p.v.resize(p.u.size());
            uint8_t* dst[4] = {p.y.data(), p.u.data(), p.v.data(), nullptr};
            int stride[4] = {p.width, p.width / 2, p.width / 2, 0};
            // Frames already in this format are copied unchanged, so lossless output compares
            // exactly. Rows are copied one at a time to drop the padding of linesize.
            if (frame->format == AV_PIX_FMT_YUV420P) {
                for (int k = 0; k < 3; ++k) {
                    const int w = k ? p.width / 2 : p.width, h = k ? p.height / 2 : p.height;
                    for (int r = 0; r < h; ++r)
                        std::memcpy(dst[k] + r * w, frame->data[k] + r * frame->linesize[k], size_t(w));
                }
            } else {
                // Other formats, such as the RGB of a PNG picture, are converted. The context is
                // reused while size and format stay the same, and freed once after the loop.
                sws =
                    sws_getCachedContext(sws, p.width, p.height, AVPixelFormat(frame->format), p.width,
                                         p.height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
                sws_scale(sws, frame->data, frame->linesize, 0, p.height, dst, stride);
            }
            d.frames.push_back(std::move(p));
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(raw, pkt) >= 0) {
        if (pkt->stream_index == vi) {
            avcodec_send_packet(dec, pkt);
            take();
        } else if (pkt->stream_index == ai) {
            // Audio isn't decoded. The packet durations are added up in the stream's own ticks and
            // turned into seconds at the end: 400 ticks of 1/1000 s give 0.4.
            audioTicks += pkt->duration;
        }
        av_packet_unref(pkt);
    }
    // The null packet makes the decoder hand out the frames it still holds; without it the last
    // ones could be missing.
    avcodec_send_packet(dec, nullptr);
    take();
    if (ai >= 0) d.audioSeconds = double(audioTicks) * av_q2d(raw->streams[ai]->time_base);
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    d.ok = true;
    return d;
}

namespace {

// Builds the child's environment from the test's own, with the entries of extra taking the place
// of variables of the same name.
std::vector<std::string> environment(const Env& extra) {
    std::vector<std::string> env;
    auto overridden = [&](const std::string& entry) {
        for (const auto& [k, v] : extra) {
            // The comparison includes the equals sign, so a name that is only the beginning of
            // another one doesn't remove it.
            if (entry.compare(0, k.size() + 1, k + "=") == 0) return true;
        }
        // These two are not inherited, so the shell that starts the tests can't change a result
        // through them. A test can still set them through extra.
        return entry.rfind("LP_NUM_THREADS=", 0) == 0 || entry.rfind("ZELOPS=", 0) == 0;
    };
    for (char** e = environ; *e; ++e) {
        if (!overridden(*e)) env.emplace_back(*e);
    }
    bool threads = false;
    for (const auto& [k, v] : extra) {
        env.push_back(k + "=" + v);
        threads = threads || k == "LP_NUM_THREADS";
    }
    if (!threads) env.emplace_back("LP_NUM_THREADS=2");
#if defined(__SANITIZE_ADDRESS__)
    // The command-line host is checked for memory errors, not for leaks:
    // LeakSanitizer's thread tracer itself crashes now and then ("Tracer
    // caught signal 11") at the exit of this many-threaded program under a
    // parallel test load. The library and the plug-in are leak-checked by
    // their in-process suites.
    for (std::string& e : env)
        if (e.rfind("ASAN_OPTIONS=", 0) == 0) {
            // Appended after a colon, so options already set for the tests stay in force.
            e += ":detect_leaks=0";
            return env;
        }
    env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
#endif
    return env;
}

}  // namespace

// Starts the program without waiting for it and returns its process id, or -1 if it could not be
// spawned. The caller has to collect the process with waitStatus() or waitStatusWithin().
pid_t startZelhost(const std::vector<std::string>& args, const Env& env, const std::string& outFile,
                   const std::string& errFile, int stdinFd) {
    std::vector<std::string> argv{ZH_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    // These are pointers into the strings of argv, which must therefore stay alive and unchanged
    // until the spawn. The same holds for cenv and envs.
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    // Both arrays have to end with a null pointer, which is how posix_spawn() finds their length.
    cargv.push_back(nullptr);
    std::vector<std::string> envs = environment(env);
    std::vector<char*> cenv;
    for (auto& e : envs) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // Without a descriptor from the caller the child reads from /dev/null, so it meets the end of
    // input at once and can't wait on the terminal of the test run.
    if (stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    pid_t pid = -1;
    // posix_spawn() returns an error number instead of setting errno, so 0 is the only success.
    const int r = posix_spawn(&pid, ZH_PROGRAM, &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? pid : -1;
}

// Blocks until the process ends. An exit gives its own code and a death by signal gives 128 plus
// the signal, as shells report it: SIGKILL gives 137. If waiting fails the result is -1 and
// maxRssKb stays untouched.
int waitStatus(pid_t pid, long* maxRssKb) {
    int status = 0;
    rusage usage{};
    // The check for a negative id comes first, because wait4() with -1 would collect any child at
    // all.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
    if (maxRssKb) *maxRssKb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Asks every 5 ms whether the process has ended. After the time limit it kills the process and
// returns -2, which can't be mistaken for an exit code or for the -1 of a failed wait.
int waitStatusWithin(pid_t pid, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    // Collects the killed process, so that no zombie is left behind. Its status is dropped.
    waitStatus(pid);
    return -2;
}

RunResult runZelhost(const std::vector<std::string>& args, const Env& env) {
    // mkdtemp() writes the chosen name over the X's, so this must be an array and not a pointer to
    // a literal.
    char templ[] = "/tmp/zelhost-run-XXXXXX";
    const std::string dir = mkdtemp(templ) ? templ : "/tmp";
    const std::string out = dir + "/out", err = dir + "/err";
    RunResult result;
    // The output goes to files, so a child that prints a lot can't block on a full pipe while the
    // test waits for it to end.
    result.status = waitStatus(startZelhost(args, env, out, err), &result.maxRssKb);
    result.out = readText(out);
    result.err = readText(err);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return result;
}

// A file that doesn't exist reads as empty text, so a test can poll a log before its first line is
// written.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sorted, because directory iteration has no fixed order and tests compare whole listings. A
// missing directory gives an empty list, and subdirectories appear by name only.
std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string line; std::getline(in, line);) {
        // Empty lines are left out, so a count of lines is a count of messages.
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// is closed, escaped and opened again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command and returns its stdout as raw bytes. A command that can't be started or
// that ends with an error fails the test without stopping it, and the bytes read so far are still
// returned.
std::vector<uint8_t> capture(const std::string& command) {
    std::vector<uint8_t> out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.insert(out.end(), buffer, buffer + n);
    // pclose() waits for the command and gives its status, so it has to come after the pipe is
    // read to its end.
    EXPECT_EQ(pclose(p), 0) << command;
    return out;
}

// Built from the range of bytes, so zero bytes inside the output are kept, and so is a newline at
// its end.
std::string captureText(const std::string& command) {
    const std::vector<uint8_t> bytes = capture(command);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace zhtest
