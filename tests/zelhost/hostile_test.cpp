// hostile_test.cpp: zelhost with inputs from the real world and inputs made
// to break it: AAC audio with its encoder delay, phone clips shown turned,
// variable frame rates, damaged files, pipes and standard input, playlists
// named .mp4, clips too small for fields, and signals at any moment. The
// clips come from hostile/make_inputs.sh (made with the ffmpeg program) or
// from the helpers in support/clips.h; the stand-in operator marks every
// field, so what reached the output is read back exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "standin.h"
#include "support/clips.h"

using namespace zhtest;
namespace fs = std::filesystem;

namespace {

const std::string kStandinOps = ZH_STANDIN_OPS_DIR;
const std::string kHostile = ZH_HOSTILE_DIR;

std::string hostile(const std::string& name) {
    return kHostile + "/" + name;
}

class Hostile : public ::testing::Test {
  protected:
    // A pipe that zelhost has stopped reading must not end the test.
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }

    ScratchDir dir;
    ScratchDir logs;  // apart, so dir holds only what the test and zelhost write
    std::string log() const { return logs.path("standin.log"); }
    Env env() const { return {{"ZH_STANDIN_LOG", log()}}; }
    std::vector<std::string> calls() const { return lines(readText(log())); }
    std::vector<std::string> render(const std::string& in, const std::string& out,
                                    std::vector<std::string> extra = {}) const {
        std::vector<std::string> args{"render",  "--in", in,      "--out",     out,
                                      "--codec", "ffv1", "--ops", kStandinOps, "--quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
};

// ---- Packets and frame times of a file ------------------------------------------

struct Packet {
    double pts = 0, duration = 0;  // seconds
    std::vector<uint8_t> data;
};

struct Streams {
    std::vector<Packet> audio;
    std::vector<double> videoTimes;  // every video packet's time, in order of time
    bool displayMatrix = false;
};

Streams readStreams(const std::string& path) {
    Streams s;
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return s;
    std::unique_ptr<AVFormatContext*, void (*)(AVFormatContext**)> closer(&in, avformat_close_input);
    if (avformat_find_stream_info(in, nullptr) < 0) return s;
    const int v = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int a = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (v >= 0) s.displayMatrix = av_stream_get_side_data(in->streams[v], AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(in, p) >= 0) {
        const double tb = av_q2d(in->streams[p->stream_index]->time_base);
        if (p->stream_index == a) {
            s.audio.push_back({double(p->pts) * tb, double(p->duration) * tb, {p->data, p->data + p->size}});
        } else if (p->stream_index == v) {
            s.videoTimes.push_back(double(p->pts) * tb);
        }
        av_packet_unref(p);
    }
    av_packet_free(&p);
    std::sort(s.videoTimes.begin(), s.videoTimes.end());
    return s;
}

// ---- Audio copied unchanged ----------------------------------------------------

class AudioPackets : public Hostile, public ::testing::WithParamInterface<const char*> {};

// ffmpeg's AAC encoder starts with a packet stamped before zero (its delay);
// that packet and every other reaches the output as it was, at the same
// place relative to the pictures.
TEST_P(AudioPackets, EveryPacketArrivesUnchanged) {
    const std::string in = hostile("aac.mp4"), out = dir.path(std::string("out.") + GetParam());
    const RunResult r =
        runZelhost({"render", "--in", in, "--out", out, "--ops", kStandinOps, "--quiet"}, env());
    ASSERT_EQ(r.status, 0) << r.err;
    const Streams a = readStreams(in), b = readStreams(out);
    ASSERT_FALSE(a.audio.empty());
    ASSERT_LT(a.audio.front().pts, 0) << "the clip should start with the encoder's delay";
    ASSERT_EQ(b.audio.size(), a.audio.size());
    ASSERT_FALSE(b.videoTimes.empty());
    for (size_t i = 0; i < a.audio.size(); ++i) {
        EXPECT_EQ(b.audio[i].data, a.audio[i].data) << "packet " << i;
        // Matroska keeps no shorter duration for the last packet (ffmpeg's
        // own copy reads back the same).
        if (i + 1 < a.audio.size() || std::string(GetParam()) != "mkv") {
            EXPECT_NEAR(b.audio[i].duration, a.audio[i].duration, 1e-3) << "packet " << i;
        }
        EXPECT_NEAR(b.audio[i].pts - b.videoTimes.front(), a.audio[i].pts - a.videoTimes.front(), 1e-3)
            << "packet " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, AudioPackets, ::testing::Values("mkv", "mp4"),
                         [](const auto& p) { return std::string(p.param); });

// ---- Phone clips ----------------------------------------------------------------

class Rotated : public Hostile, public ::testing::WithParamInterface<int> {};

// A clip tagged to be shown turned is rendered as ffmpeg shows it, and
// written upright without the tag.
TEST_P(Rotated, RendersInTheDisplayOrientationAndWritesItUpright) {
    const int degrees = GetParam();
    const std::string name = "rot" + std::to_string(degrees);
    const std::string out = dir.path("out.mkv");
    const RunResult r = runZelhost(render(hostile(name + ".mp4"), out), env());
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = decodeFile(out);
    ASSERT_TRUE(d.ok);
    const bool quarter = degrees != 180;
    const int w = quarter ? 240 : 320, h = quarter ? 320 : 240;
    ASSERT_EQ(d.width, w);
    ASSERT_EQ(d.height, h);
    EXPECT_FALSE(readStreams(out).displayMatrix);
    // The probe tells the size the render writes.
    const RunResult probe = runZelhost({"probe", "--in", hostile(name + ".mp4")});
    EXPECT_NE(probe.out.find("width=" + std::to_string(w) + "\nheight=" + std::to_string(h) + "\n"),
              std::string::npos)
        << probe.out;
    const std::string shown = readText(hostile(name + ".shown.yuv"));
    const size_t frameBytes = size_t(w) * h * 3 / 2;
    ASSERT_EQ(shown.size(), frameBytes * d.frames.size());
    // The upper half of every picture is the input's (the stand-in draws
    // into the lower half only).
    for (size_t k = 0; k < d.frames.size(); ++k) {
        const auto* ref = reinterpret_cast<const uint8_t*>(shown.data() + k * frameBytes);
        const auto* refU = ref + size_t(w) * h;
        size_t wrong = 0;
        for (int y = 0; y < h / 2; ++y) {
            for (int x = 0; x < w; ++x) wrong += d.frames[k].lumaAt(x, y) != ref[y * w + x];
        }
        for (int i = 0; i < (w / 2) * (h / 4); ++i) wrong += d.frames[k].u[size_t(i)] != refU[i];
        EXPECT_EQ(wrong, 0u) << "frame " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Turns, Rotated, ::testing::Values(90, 180, 270),
                         [](const auto& p) { return "deg" + std::to_string(p.param); });

// sizes.ts: 25 frames of 320x240, then 25 of 480x270, flat grey. The later
// frames are scaled to 320x240 keeping their shape (320x180 between black
// bands of 30 rows), with one warning that names frame 25.
TEST_F(Hostile, SizeChangeKeepsTheShapeAndSaysWhere) {
    const std::string out = dir.path("out.mkv");
    const RunResult r = runZelhost(render(hostile("sizes.ts"), out), env());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("warning: the input's frames change size at frame 25 (from 320x240 to 480x270)"),
              std::string::npos)
        << r.err;
    const Decoded d = decodeFile(out);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.width, 320);
    ASSERT_EQ(d.height, 240);
    ASSERT_EQ(d.frames.size(), 50u);
    const int grey = d.frames[0].lumaAt(160, 60);
    EXPECT_GT(grey, 100);
    // The stand-in draws into the lower half only: rows 0..119 are the input's.
    for (size_t k = 0; k < d.frames.size(); ++k) {
        SCOPED_TRACE(k);
        const Picture& p = d.frames[k];
        const bool scaled = k >= 25;
        for (const int x : {0, 160, 319}) {
            EXPECT_NEAR(p.lumaAt(x, 10), scaled ? 16 : grey, 2);
            EXPECT_NEAR(p.lumaAt(x, 28), scaled ? 16 : grey, 2);
            EXPECT_NEAR(p.lumaAt(x, 32), grey, 2);
            EXPECT_NEAR(p.lumaAt(x, 100), grey, 2);
        }
    }
}

// vfr.mp4: 10 frames a second for a second, then 30; frame n of its 30 fps
// source shows an edge at x = 8 + 5 n.
int sourceFrameOf(const Picture& p) {
    for (int x = 0; x < p.width; ++x) {
        if (p.lumaAt(x, 10) < 115) return int(std::lround((x - 8) / 5.0));
    }
    return -1;
}

TEST_F(Hostile, VariableFrameRateKeepsEveryFramesTime) {
    const std::string in = hostile("vfr.mp4"), out = dir.path("out.mkv");
    const RunResult r = runZelhost(render(in, out), env());
    ASSERT_EQ(r.status, 0) << r.err;
    const Streams a = readStreams(in), b = readStreams(out);
    ASSERT_EQ(a.videoTimes.size(), 40u);
    ASSERT_EQ(b.videoTimes.size(), a.videoTimes.size());
    for (size_t i = 0; i < a.videoTimes.size(); ++i) {
        EXPECT_NEAR(b.videoTimes[i] - b.videoTimes.front(), a.videoTimes[i] - a.videoTimes.front(), 1.5e-3)
            << "frame " << i;
    }
    // The sound still ends with the pictures.
    ASSERT_FALSE(b.audio.empty());
    const double soundEnd = b.audio.back().pts + b.audio.back().duration - b.videoTimes.front();
    const double pictureEnd = b.videoTimes.back() - b.videoTimes.front() + 1.0 / 30;
    EXPECT_NEAR(soundEnd, pictureEnd, 0.05);
    EXPECT_NE(runZelhost({"probe", "--in", in}).out.find("variable_frame_rate=yes"), std::string::npos);
}

TEST_F(Hostile, FrameRateOptionRepeatsAndDropsFrames) {
    const std::string out = dir.path("out.mkv");
    const RunResult r = runZelhost(render(hostile("vfr.mp4"), out, {"--frame-rate", "30"}), env());
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = decodeFile(out);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(av_cmp_q(d.rate, AVRational{30, 1}), 0);
    ASSERT_EQ(d.frames.size(), 60u);
    for (int k = 0; k < 60; ++k) {
        EXPECT_EQ(sourceFrameOf(d.frames[size_t(k)]), k < 30 ? k / 3 * 3 : k) << "output frame " << k;
    }
    const Streams b = readStreams(out);
    for (size_t k = 0; k < b.videoTimes.size(); ++k) {
        EXPECT_NEAR(b.videoTimes[k] - b.videoTimes.front(), double(k) / 30, 1.5e-3);
    }
}

// ---- One line per failure ---------------------------------------------------------

struct LogCase {
    const char* name;
    Env env;
    std::vector<std::string> extra;
    bool showsFfmpeg;
};

void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

class FfmpegMessages : public Hostile, public ::testing::WithParamInterface<LogCase> {};

TEST_P(FfmpegMessages, AppearOnlyAsLogRecordsWhenAskedFor) {
    std::vector<std::string> args{"render", "--in", hostile("truncated.mp4"), "--null", "--ops", kStandinOps};
    args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
    const RunResult r = runZelhost(args, GetParam().env);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> said = lines(r.err);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back().rfind("zelhost: cannot open", 0), 0u) << r.err;
    const bool shown = r.err.find("moov atom not found") != std::string::npos;
    EXPECT_EQ(shown, GetParam().showsFfmpeg) << r.err;
    if (!GetParam().showsFfmpeg) {
        EXPECT_EQ(said.size(), 1u) << r.err;
    } else {
        EXPECT_NE(r.err.find("[log 4] ffmpeg\\mov"), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FfmpegMessages,
                         ::testing::Values(LogCase{"quiet", {}, {}, false},
                                           LogCase{"errors_only", {{"ZEL_LOG_LEVEL", "5"}}, {}, false},
                                           LogCase{"log_level", {{"ZEL_LOG_LEVEL", "4"}}, {}, true},
                                           LogCase{"verbose", {}, {"--verbose"}, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Signals at any time ------------------------------------------------------------

struct SignalCase {
    const char* name;
    std::vector<std::string> args;  // @/name is a path in the scratch directory
    Env env;
    const char* waitFor;  // a line of the stand-in's log, or null for 300 ms
    int signals;
    bool stallPipe = false;  // a writer sends half of a clip into @/fifo and stalls
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class Signals : public Hostile, public ::testing::WithParamInterface<SignalCase> {};

// Every phase, first or second signal: the run ends within the grace, with
// one line, the signal's status and nothing left behind: no outputs, no
// directories made for them, no hidden partial files or directories. (A
// first signal while rendering, which the run answers between two fields,
// is render_test's Interrupt.)
TEST_P(Signals, EndTheRunAndLeaveNothing) {
    const SignalCase& c = GetParam();
    ClipShape shape{352, 288, {25, 1}, Scan::TopFirst, 40};
    writeClip(dir.path("clip.mkv"), shape, paintMovingEdge);
    ASSERT_EQ(mkfifo(dir.path("fifo").c_str(), 0600), 0);
    const auto before = listDir(dir.dir());
    // A writer that opens the pipe and sends half of a clip, then stalls.
    // It waits for a reader without blocking in open(), so that it also ends
    // when the run is stopped before it opened the pipe.
    std::thread stalledWriter;
    std::atomic<int> fifoWriter{-1};
    std::atomic<bool> stopWriter{false};
    if (c.stallPipe) {
        stalledWriter = std::thread([&] {
            int fd = -1;
            while (fd < 0 && !stopWriter) {
                fd = ::open(dir.path("fifo").c_str(), O_WRONLY | O_NONBLOCK);  // ENXIO: no reader yet
                if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (fd < 0) return;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            fifoWriter = fd;
            const std::string bytes = readText(dir.path("clip.mkv"));
            (void)!::write(fd, bytes.data(), bytes.size() / 2);
        });
    }
    std::vector<std::string> args{"render",          "--ops",
                                  kStandinOps,       "--quiet",
                                  "--out",           dir.path("made/out.mkv"),
                                  "--png",           dir.path("frames"),
                                  "--contact-sheet", dir.path("more/sheet.png")};
    for (const std::string& a : c.args) args.push_back(a.rfind("@/", 0) == 0 ? dir.path(a.substr(2)) : a);
    Env e = env();
    e.insert(e.end(), c.env.begin(), c.env.end());
    const pid_t pid = startZelhost(args, e, logs.path("out"), logs.path("err"));
    ASSERT_GT(pid, 0);
    if (c.waitFor) {
        for (int i = 0; i < 1000 && readText(log()).find(c.waitFor) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_NE(readText(log()).find(c.waitFor), std::string::npos) << readText(logs.path("err"));
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const auto sent = std::chrono::steady_clock::now() + std::chrono::milliseconds(100 * (c.signals - 1));
    // Signals sent at once would merge into one.
    for (int i = 0; i < c.signals; ++i) {
        if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, SIGTERM);
    }
    // A hang shows as -2; the grace is half a second.
    const int status = waitStatusWithin(pid, 5.0);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    stopWriter = true;
    if (stalledWriter.joinable()) stalledWriter.join();
    if (fifoWriter >= 0) ::close(fifoWriter);
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_LT(took, 2.0);
    const std::string err = readText(logs.path("err"));
    EXPECT_EQ(lines(err), std::vector<std::string>{"zelhost: interrupted; nothing was written"}) << err;
    EXPECT_EQ(listDir(dir.dir()), before);
    std::cout << "[ " << c.name << " ] ended " << took << " s after the signal\n";
}

INSTANTIATE_TEST_SUITE_P(
    Phases, Signals,
    ::testing::Values(
        // No writer ever opens the pipe the settings are read from.
        SignalCase{"settings_read", {"--in", "@/clip.mkv", "--settings", "@/fifo"}, {}, nullptr, 1},
        SignalCase{"stalled_pipe", {"--in", "@/fifo", "--duration", "40f"}, {}, nullptr, 1, true},
        SignalCase{"prepare", {"--in", "@/clip.mkv"}, {{"ZH_STANDIN_PREPARE_MS", "20000"}}, "prepare", 1},
        // The second signal comes while the first waits for the stalled reader.
        SignalCase{"stalled_pipe_second", {"--in", "@/fifo", "--duration", "40f"}, {}, nullptr, 2, true}),
    [](const auto& p) { return std::string(p.param.name); });

// Each completed output is synced before the rename that names it, and its
// directory after the rename.
TEST_F(Hostile, OutputsReachTheDiskBeforeTheyAreNamed) {
    ClipShape shape{352, 288, {25, 1}, Scan::TopFirst, 4};
    writeClip(dir.path("clip.mkv"), shape, paintMovingEdge);
    Env e = env();
    e.emplace_back("LD_PRELOAD", ZH_FILELOG_LIB);
    e.emplace_back("ZH_FILELOG", logs.path("files.log"));
#if defined(__SANITIZE_ADDRESS__)
    e.emplace_back("ASAN_OPTIONS", "detect_leaks=0:verify_asan_link_order=0");
#endif
    const std::string root = fs::canonical(dir.dir()).string();
    const RunResult r =
        runZelhost(render(dir.path("clip.mkv"), dir.path("video/out.mkv"),
                          {"--png", dir.path("frames"), "--contact-sheet", dir.path("sheet.png"),
                           "--save-settings-json", dir.path("title.json")}),
                   e);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> calls = lines(readText(logs.path("files.log")));
    for (const std::string& target : {root + "/video/out.mkv", root + "/sheet.png", root + "/title.json",
                                      root + "/frames/frame_000000.png", root + "/frames/frame_000003.png"}) {
        const auto renamed = std::find_if(calls.begin(), calls.end(), [&](const std::string& l) {
            return l.rfind("rename ", 0) == 0 && l.size() > target.size() &&
                   l.compare(l.size() - target.size() - 1, std::string::npos, " " + target) == 0;
        });
        ASSERT_NE(renamed, calls.end()) << target;
        const std::string partial = renamed->substr(7, renamed->size() - 7 - target.size() - 1);
        EXPECT_NE(std::find(calls.begin(), renamed, "fsync " + partial), renamed)
            << target << " from " << partial;
        const std::string folder = fs::path(target).parent_path().string();
        EXPECT_NE(std::find(renamed, calls.end(), "fsync " + folder), calls.end()) << target;
    }
}

// ---- Inputs that are not regular files --------------------------------------------------

// Frame k of an output from a clip of paintMovingEdge: each field's edge.
void expectEdges(const Decoded& d, const ClipShape& shape, int frames) {
    ASSERT_EQ(int(d.frames.size()), frames);
    for (int k = 0; k < frames; ++k) {
        for (int t = 0; t < fieldsPerFrame(shape); ++t) {
            const auto n = uint32_t(k * fieldsPerFrame(shape) + t);
            const int parity = rowParity(shape, t);
            const int row = parity < 0 ? 4 : 4 + parity;
            EXPECT_EQ(d.frames[size_t(k)].lumaAt(edgeX(n) - 2, row), 180) << "frame " << k << " field " << n;
            EXPECT_EQ(d.frames[size_t(k)].lumaAt(edgeX(n) + 1, row), 40) << "frame " << k << " field " << n;
        }
    }
}

// A clip pushed into a pipe by another thread, as a shell pipeline would.
class Feeder {
  public:
    Feeder(const std::string& file, int fd) : fd_(fd) {
        thread_ = std::thread([this, bytes = readText(file)] {
            for (size_t at = 0; at < bytes.size();) {
                const ssize_t n = ::write(fd_, bytes.data() + at, std::min<size_t>(65536, bytes.size() - at));
                if (n <= 0) break;
                at += size_t(n);
            }
            ::close(fd_);
        });
    }
    ~Feeder() { thread_.join(); }

  private:
    int fd_;
    std::thread thread_;
};

// A pipe is read once, all of it: every frame of the clip reaches the
// output in its place, with the length the clip states or the one given.
TEST_F(Hostile, NamedPipeIsReadOnceWhole) {
    ClipShape shape{352, 288, {25, 1}, Scan::TopFirst, 8};
    shape.audio = true;
    writeClip(dir.path("clip.mkv"), shape, paintMovingEdge);
    ASSERT_EQ(mkfifo(logs.path("fifo").c_str(), 0600), 0);
    std::thread feeder([&] {
        const int fd = ::open(logs.path("fifo").c_str(), O_WRONLY);
        if (fd >= 0) Feeder(dir.path("clip.mkv"), fd);
    });
    // One use of the plug-in, rendering in the program, so its calls count the fields.
    const RunResult r =
        runZelhost(render(logs.path("fifo"), dir.path("out.mkv"), {"--render-workers=1"}), env());
    feeder.join();
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = decodeFile(dir.path("out.mkv"));
    expectEdges(d, shape, 8);
    EXPECT_NEAR(d.audioSeconds, 8 / 25.0, 0.021);
    EXPECT_EQ(calls().size(), 2u + 16u + 1u);  // defaults, prepare, 16 fields, finish
}

struct StdinCase {
    const char* name;
    const char* input;  // in the hostile directory
    std::vector<std::string> extra;
    int status;
    int frames;  // or the message's words
    const char* says;
};

void PrintTo(const StdinCase& c, std::ostream* os) {
    *os << c.name;
}

class StandardInput : public Hostile, public ::testing::WithParamInterface<StdinCase> {};

TEST_P(StandardInput, PipeNeedsALength) {
    const StdinCase& c = GetParam();
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = startZelhost(render("-", dir.path("out.mkv"), c.extra), env(), logs.path("out"),
                                   logs.path("err"), fds[0]);
    ::close(fds[0]);
    { Feeder feed(hostile(c.input), fds[1]); }
    const int status = waitStatus(pid);
    const std::string err = readText(logs.path("err"));
    EXPECT_EQ(status, c.status) << err;
    if (c.status == 0) {
        const Decoded d = decodeFile(dir.path("out.mkv"));
        EXPECT_EQ(int(d.frames.size()), c.frames);
    } else {
        EXPECT_EQ(lines(err).size(), 1u) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(dir.path("out.mkv")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardInput,
    ::testing::Values(StdinCase{"stated_length", "secret.mkv", {}, 0, 10, ""},
                      StdinCase{"given_length", "unsized.mkv", {"--duration", "1s"}, 0, 25, ""},
                      StdinCase{"cut_short", "unsized.mkv", {"--duration", "10f"}, 0, 10, ""},
                      StdinCase{"unknown_length", "unsized.mkv", {}, 1, 0, "--duration"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Hostile, StandardInputFromAFileIsAFile) {
    ClipShape shape{352, 288, {25, 1}, Scan::BottomFirst, 6};
    writeClip(dir.path("clip.mkv"), shape, paintMovingEdge);
    const int fd = ::open(dir.path("clip.mkv").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const pid_t pid =
        startZelhost(render("-", dir.path("out.mkv")), env(), logs.path("out"), logs.path("err"), fd);
    ::close(fd);
    ASSERT_EQ(waitStatus(pid), 0) << readText(logs.path("err"));
    expectEdges(decodeFile(dir.path("out.mkv")), shape, 6);
}

// ---- Refused inputs -----------------------------------------------------------------

struct RefusedInput {
    const char* name;
    std::string input;
    std::vector<std::string> extra;
    int status;
    const char* says;
};

void PrintTo(const RefusedInput& c, std::ostream* os) {
    *os << c.name;
}

class Refused : public Hostile, public ::testing::WithParamInterface<RefusedInput> {};

TEST_P(Refused, OneLineAndNothingWritten) {
    const RefusedInput& c = GetParam();
    const auto before = listDir(dir.dir());
    std::vector<std::string> args{"render", "--in",     c.input, "--out", dir.path("sub/out.mkv"),
                                  "--ops",  kStandinOps};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = runZelhost(args, env());
    EXPECT_EQ(r.status, c.status) << r.err;
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(listDir(dir.dir()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        RefusedInput{"playlist", hostile("playlist.mp4"), {}, 1, "(hls), which shows other files"},
        RefusedInput{"file_list", hostile("concat.mp4"), {}, 1, "only with --allow-playlists"},
        RefusedInput{"device", "/dev/zero", {}, 1, "/dev/zero is a device, not a video file or a named pipe"},
        RefusedInput{"directory", "/tmp", {}, 1, "is a directory"},
        RefusedInput{"too_small", hostile("tiny.mkv"), {}, 1, "2x1 (interlaced, top field first), too small"},
        RefusedInput{
            "length_of_a_file", hostile("aac.mp4"), {"--duration", "1s"}, 2, "has a length of its own"},
        RefusedInput{"quarter_turn_fields", hostile("rot90.mp4"), {"--field-order", "tff"}, 2, "no fields"}),
    [](const auto& p) { return std::string(p.param.name); });

// Asked for, a list of files is followed (through the file protocol only).
TEST_F(Hostile, ListOfFilesWhenAllowed) {
    const RunResult r =
        runZelhost(render(hostile("concat.mp4"), dir.path("out.mkv"), {"--allow-playlists"}), env());
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = decodeFile(dir.path("out.mkv"));
    ASSERT_EQ(d.frames.size(), 10u);
    EXPECT_GT(d.frames[0].v[0], 200);  // the red of secret.mkv
}

}  // namespace
