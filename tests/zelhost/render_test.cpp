// render_test.cpp: zelhost render as a host: the operator protocol, fields
// in and out in the right order, the output's format, ranges, audio,
// pictures, and failures that leave nothing behind. The stand-in operator
// marks every field with a bar at a column given by its field number, and
// the input clips show a moving edge per field, so both directions of the
// field handling are read back exactly from a lossless output.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "standin.h"
#include "support/clips.h"

using namespace zhtest;
namespace fs = std::filesystem;

namespace {

const std::string kStandinOps = ZH_STANDIN_OPS_DIR;
// The tests of the operator protocol read the calls of one use of the
// plug-in: the program renders in itself, not in worker processes.
const std::string kOneUse = "--render-workers=1";

// Base of the fixtures here. A run writes to the log only when it is given env(), and calls() then
// returns the log's lines in the order the operator wrote them.
class StandinRender : public ::testing::Test {
  protected:
    ScratchDir dir;
    ScratchDir logs;  // apart, so dir holds only what the test and zelhost write
    std::string log() const { return logs.path("standin.log"); }
    // Tests that need more variables copy this list and append to it, so the log stays switched on
    // for failing and slowed runs too.
    Env env() const { return {{"ZH_STANDIN_LOG", log()}}; }
    std::vector<std::string> calls() const { return lines(readText(log())); }
    // An assertion that fails inside writeClip() leaves only writeClip(), so the path comes back
    // even then. The test is marked as failed, but it runs on.
    std::string clip(const ClipShape& shape, const std::string& name = "clip.mkv") {
        const std::string path = dir.path(name);
        writeClip(path, shape, paintMovingEdge);
        return path;
    }
};

// Rows of frame k that hold field row fieldRow of the field shown t-th.
int frameRow(const ClipShape& shape, int t, int fieldRow) {
    // A negative parity means a progressive clip, whose field rows are the frame rows. Otherwise
    // the rows interleave: with the bottom field first, t = 0 has parity 1, so field row 36 is
    // frame row 73.
    const int parity = rowParity(shape, t);
    return parity < 0 ? fieldRow : 2 * fieldRow + parity;
}

// Output frame k holds, in each field's rows, that field's input edge (upper
// half) and its stand-in bar (lower half), and not the bar of its partner.
void expectFieldsInPlace(const Picture& p, const ClipShape& shape, int k) {
    // The rows probed lie at a quarter and three quarters of the field, well away from its middle,
    // where the bar begins. In a field of 144 rows these are 36 and 108. With the top field first
    // they are frame rows 72 and 216 for t = 0, and 73 and 217 for t = 1.
    const int fields = fieldsPerFrame(shape);
    const int fieldHeight = shape.height / fields;
    for (int t = 0; t < fields; ++t) {
        // Fields are numbered through the whole clip, so k must be the frame's index in the input,
        // not in a cut output. Frame 3 of an interlaced clip holds fields 6 and 7.
        const auto n = uint32_t(k * fields + t);
        const int upper = frameRow(shape, t, fieldHeight / 4),
                  lower = frameRow(shape, t, fieldHeight * 3 / 4);
        // One probe on each side of the edge pins it to this field. Field 9 has its edge at 94, so
        // column 92 must be bright and column 95 dark; the edge of field 8 or 10 is 6 columns away
        // and would fail one of the two.
        EXPECT_EQ(p.lumaAt(edgeX(n) - 2, upper), 180) << "frame " << k << " field " << n;
        EXPECT_EQ(p.lumaAt(edgeX(n) + 1, upper), 40) << "frame " << k << " field " << n;
        EXPECT_EQ(p.lumaAt(standin::barX(n, shape.width) + 1, lower), standin::kBarY)
            << "frame " << k << " field " << n;
        if (fields == 2) {
            // The other field of the same frame: in frame 3 the partner of field 6 is 7, and that
            // of 7 is 6. Their bars start 8 columns apart and are 4 wide, so they can't overlap,
            // and a bar found here means that the fields were swapped or mixed.
            const uint32_t partner = uint32_t(k * 2 + 1 - t);
            EXPECT_NE(p.lumaAt(standin::barX(partner, shape.width) + 1, lower), standin::kBarY)
                << "frame " << k << ": field " << n << " shows the bar of field " << partner;
        }
    }
}

std::vector<std::string> expectedCalls(uint32_t length, uint32_t flags, const std::string& size, int aspect,
                                       uint32_t first, uint32_t end) {
    std::vector<std::string> c{"panel disabled=1", "prepare length=" + std::to_string(length) +
                                                       " flags=" + std::to_string(flags) + " size=" + size +
                                                       " aspect=" + std::to_string(aspect) + " textSize=130"};
    // Over an 8-bit 4:2:0 video each field is rendered once, over the
    // input's own field.
    for (uint32_t n = first; n < end; ++n) c.push_back("render " + std::to_string(n));
    // The render loop may add nothing, but the finish line is expected in any case, as the last
    // call.
    c.emplace_back("finish");
    return c;
}

// One clip shape and the field order that the output stream must declare for it.
struct FormatCase {
    const char* name;
    ClipShape shape;
    AVFieldOrder order;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in its messages.
// Without it, it would dump the bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldOrder : public StandinRender, public ::testing::WithParamInterface<FormatCase> {};

// Checks one format at three levels: what the stream declares, how each frame is flagged and which
// pixels its rows hold. Then it compares the operator's calls. For pal_tff, 5 frames make 10
// fields of 352x144; for progressive, 5 frames make 5 fields of 320x240.
TEST_P(FieldOrder, OutputKeepsFormatCountAndFieldsInTheirPlace) {
    const FormatCase& c = GetParam();
    const std::string in = clip(c.shape);
    const std::string out = dir.path("out.mkv");
    // FFV1 is lossless, which is what allows exact luma values to be compared below.
    const RunResult r = runZelhost(
        {"render", "--in", in, "--out", out, "--codec", "ffv1", "--ops", kStandinOps, "--quiet", kOneUse},
        env());
    ASSERT_EQ(r.status, 0) << r.err;

    const Decoded d = decodeFile(out);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, c.shape.width);
    EXPECT_EQ(d.height, c.shape.height);
    // Compares the rates as fractions, so a rate that the container stores unreduced still counts
    // as equal.
    EXPECT_EQ(av_cmp_q(d.rate, c.shape.rate), 0) << d.rate.num << "/" << d.rate.den;
    EXPECT_EQ(d.fieldOrder, c.order);
    // This has to stop the test when it fails, because the loop below indexes the frames by the
    // clip's own count.
    ASSERT_EQ(int(d.frames.size()), c.shape.frames);
    for (int k = 0; k < c.shape.frames; ++k) {
        EXPECT_EQ(d.frames[size_t(k)].interlaced, c.shape.scan != Scan::Progressive);
        // Which field comes first means something only for interlaced frames, so a progressive one
        // isn't asked.
        if (c.shape.scan != Scan::Progressive) {
            EXPECT_EQ(d.frames[size_t(k)].topFieldFirst, c.shape.scan == Scan::TopFirst);
        }
        expectFieldsInPlace(d.frames[size_t(k)], c.shape, k);
    }

    const bool interlaced = c.shape.scan != Scan::Progressive;
    const int fields = fieldsPerFrame(c.shape);
    // The operator sees fields, not frames, so its height is half the clip's when the clip is
    // interlaced.
    const std::string size = std::to_string(c.shape.width) + "x" + std::to_string(c.shape.height / fields);
    const auto length = uint32_t(c.shape.frames * fields);
    EXPECT_EQ(calls(),
              expectedCalls(length, interlaced ? 0x1 : 0x100, size, interlaced ? 2000 : 500, 0, length));
}

// The name of each case becomes part of the test's name, where GoogleTest accepts only letters,
// digits and underscores, and each name must be unique.
INSTANTIATE_TEST_SUITE_P(
    Scans, FieldOrder,
    ::testing::Values(FormatCase{"pal_tff", {352, 288, {25, 1}, Scan::TopFirst, 5}, AV_FIELD_TT},
                      FormatCase{"ntsc_bff", {352, 240, {30000, 1001}, Scan::BottomFirst, 5}, AV_FIELD_BB},
                      FormatCase{
                          "progressive", {320, 240, {50, 1}, Scan::Progressive, 5}, AV_FIELD_PROGRESSIVE}),
    [](const auto& p) { return std::string(p.param.name); });

// The default encoder (H.264 in MP4) flags the field order in its stream.
class DefaultEncoder : public StandinRender, public ::testing::WithParamInterface<Scan> {};

// Runs without --codec and compares the stream's parameters and the frame flags, but no pixels.
TEST_P(DefaultEncoder, H264KeepsSizeRateCountAndFieldOrder) {
    // The input clip is made with libx264 as well, so without that encoder the test would already
    // fail in writeClip().
    if (!avcodec_find_encoder_by_name("libx264")) GTEST_SKIP() << "no libx264 in this FFmpeg";
    ClipShape shape{352, 288, {25, 1}, GetParam(), 6, "libx264"};
    const std::string in = clip(shape, "clip.mp4");
    const std::string out = dir.path("out.mp4");
    const RunResult r =
        runZelhost({"render", "--in", in, "--out", out, "--ops", kStandinOps, "--quiet"}, env());
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = decodeFile(out);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.codec, "h264");
    EXPECT_EQ(d.width, 352);
    EXPECT_EQ(d.height, 288);
    EXPECT_EQ(av_cmp_q(d.rate, AVRational{25, 1}), 0);
    ASSERT_EQ(d.frames.size(), 6u);
    for (const Picture& p : d.frames) {
        EXPECT_TRUE(p.interlaced);
        EXPECT_EQ(p.topFieldFirst, GetParam() == Scan::TopFirst);
    }
}

INSTANTIATE_TEST_SUITE_P(Scans, DefaultEncoder, ::testing::Values(Scan::TopFirst, Scan::BottomFirst),
                         [](const auto& p) { return p.param == Scan::TopFirst ? "tff" : "bff"; });

// A range keeps the field numbers (and so the title's timing) of the whole
// clip, which is what lets a render farm split one effect into pieces.
TEST_F(StandinRender, FrameRangeKeepsTheWholeEffectsFieldNumbers) {
    // Eight interlaced frames make 16 fields. The range 3:6 takes frames 3, 4 and 5, its end being
    // exclusive, which are fields 6 to 11, while the operator is still told a length of 16.
    const ClipShape shape{352, 288, {25, 1}, Scan::TopFirst, 8};
    const std::string in = clip(shape);
    const std::string out = dir.path("part.mkv");
    const RunResult r = runZelhost({"render", "--in", in, "--out", out, "--codec", "ffv1", "--frames", "3:6",
                                    "--ops", kStandinOps, "--quiet", kOneUse},
                                   env());
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = decodeFile(out);
    ASSERT_EQ(d.frames.size(), 3u);
    // Frame i of the output is checked as frame 3 + i of the clip. Numbers that started again at 0
    // would put the bars in the wrong columns.
    for (int i = 0; i < 3; ++i) expectFieldsInPlace(d.frames[size_t(i)], shape, 3 + i);
    EXPECT_EQ(calls(), expectedCalls(16, 0x1, "352x144", 2000, 6, 12));

    // The last piece of a farm may ask for more than is left.
    const std::string tail = dir.path("tail.mkv");
    // Only frames 6 and 7 are left of the 8, so a range up to 100 must give two frames and no
    // error. The run isn't given env(), so it adds nothing to the log compared above.
    const RunResult t = runZelhost({"render", "--in", in, "--out", tail, "--codec", "ffv1", "--frames",
                                    "6:100", "--ops", kStandinOps, "--quiet"});
    ASSERT_EQ(t.status, 0) << t.err;
    const Decoded e = decodeFile(tail);
    ASSERT_EQ(e.frames.size(), 2u);
    for (int i = 0; i < 2; ++i) expectFieldsInPlace(e.frames[size_t(i)], shape, 6 + i);
}

// extra holds the options added to the common ones; seconds is compared only where audio is
// expected.
struct AudioCase {
    const char* name;
    std::vector<std::string> extra;
    bool audio;
    double seconds;
};

void PrintTo(const AudioCase& c, std::ostream* os) {
    *os << c.name;
}

class AudioCopy : public StandinRender, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(AudioCopy, AudioOfTheRenderedStretchIsCopied) {
    ClipShape shape{352, 288, {25, 1}, Scan::TopFirst, 10};
    shape.audio = true;
    const std::string in = clip(shape);
    const std::string out = dir.path("out.mkv");
    std::vector<std::string> args{"render",  "--in", in,      "--out",     out,
                                  "--codec", "ffv1", "--ops", kStandinOps, "--quiet"};
    args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
    const RunResult r = runZelhost(args, env());
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = decodeFile(out);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.hasAudio, GetParam().audio);
    if (GetParam().audio) {
        // The tolerance is just over the 0.04 s of one frame, so the length may be off by a single
        // frame at most.
        EXPECT_NEAR(d.audioSeconds, GetParam().seconds, 0.041);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioCopy,
                         ::testing::Values(AudioCase{"whole", {}, true, 0.4},
                                           AudioCase{"range", {"--frames", "2:7"}, true, 0.2},
                                           AudioCase{"dropped", {"--no-audio"}, false, 0}),
                         [](const auto& p) { return std::string(p.param.name); });

// With --null there is no video output, and the pictures are the only result. They are numbered
// from 0 with six digits, and each holds a whole frame of both fields.
TEST_F(StandinRender, PngFramesAndContactSheet) {
    const ClipShape shape{352, 288, {25, 1}, Scan::TopFirst, 5};
    const std::string in = clip(shape);
    const RunResult r =
        runZelhost({"render", "--in", in, "--null", "--png", dir.path("frames"), "--contact-sheet",
                    dir.path("sheet.png"), "--ops", kStandinOps, "--quiet"},
                   env());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listDir(dir.path("frames")),
              (std::vector<std::string>{"frame_000000.png", "frame_000001.png", "frame_000002.png",
                                        "frame_000003.png", "frame_000004.png"}));
    const Decoded frame = decodeFile(dir.path("frames/frame_000004.png"));
    EXPECT_EQ(frame.width, 352);
    EXPECT_EQ(frame.height, 288);
    // Five tiles of 320 x 262 in rows of four, 8 pixels apart.
    const Decoded sheet = decodeFile(dir.path("sheet.png"));
    // This comes to 1320 pixels. The fifth tile starts a second row, so the height below is two
    // rows, 548 pixels.
    EXPECT_EQ(sheet.width, 8 + 4 * (320 + 8));
    EXPECT_EQ(sheet.height, 8 + 2 * (262 + 8));
}

// A run that fails or is stopped leaves no file behind, not even a
// partial one, and says why in one line.
TEST_F(StandinRender, FailingRunLeavesNoOutput) {
    // The failure is set for field 5, the second field of frame 2, so two whole frames come before
    // it and output may already have been started.
    const ClipShape shape{352, 288, {25, 1}, Scan::TopFirst, 8};
    const std::string in = clip(shape);
    // Taken once the input clip exists. The listing shows top-level names only, which is enough
    // here: a left-over out or frames directory would show up as well.
    const auto before = listDir(dir.dir());
    Env failing = env();
    failing.emplace_back("ZH_STANDIN_FAIL_AT", "5");
    const RunResult r = runZelhost({"render", "--in", in, "--out", dir.path("out/out.mkv"), "--codec", "ffv1",
                                    "--png", dir.path("frames"), "--contact-sheet", dir.path("sheet.png"),
                                    "--ops", kStandinOps, "--quiet", kOneUse},
                                   failing);
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("field 5"), std::string::npos) << r.err;
    EXPECT_EQ(listDir(dir.dir()), before);
    EXPECT_EQ(calls().back(), "finish");  // the plug-in was still finished
}

// The parameter is the number of the signal sent.
class Interrupt : public StandinRender, public ::testing::WithParamInterface<int> {};

// Each of the 80 fields takes at least 40 ms, so the run would last over 3 seconds and the signal
// arrives in the middle of it.
TEST_P(Interrupt, StoppedRunLeavesNoOutput) {
    const ClipShape shape{352, 288, {25, 1}, Scan::TopFirst, 40};
    const std::string in = clip(shape);
    const auto before = listDir(dir.dir());
    // Holds the program's stdout and stderr, which would otherwise show up as new files in the
    // listing of dir.
    ScratchDir runDir;
    Env slow = env();
    slow.emplace_back("ZH_STANDIN_DELAY_MS", "40");
    const pid_t pid = startZelhost({"render", "--in", in, "--out", dir.path("out.mp4"), "--png",
                                    dir.path("frames"), "--ops", kStandinOps, "--quiet", kOneUse},
                                   slow, runDir.path("out"), runDir.path("err"));
    // A failed start gives -1, and kill() with -1 would signal every process the user may signal,
    // so the test must stop here.
    ASSERT_GT(pid, 0);
    // Waits up to 5 s (500 times 10 ms) until field 4 is logged, so that rendering is under way.
    // The newline in the searched text keeps "render 40" from matching.
    for (int i = 0; i < 500 && readText(log()).find("render 4\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, GetParam());
    // SIGINT is 2 and SIGTERM is 15, so 130 or 143 is expected. The finish line checked below
    // shows that the program still closed the plug-in in order instead of dying at once.
    EXPECT_EQ(waitStatus(pid), 128 + GetParam());
    EXPECT_EQ(listDir(dir.dir()), before);
    EXPECT_EQ(calls().back(), "finish");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& p) { return p.param == SIGINT ? "sigint" : "sigterm"; });

// args are the options under test, status the exit code they must lead to, and says a piece of
// text that the single message must contain.
struct BadCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadValues : public StandinRender, public ::testing::WithParamInterface<BadCase> {};

// Places the files the cases refer to, fills in whatever options a case leaves open, and expects
// one message, the given exit code and an unchanged directory.
TEST_P(BadValues, OneMessageAndNoOutput) {
    const BadCase& c = GetParam();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program starts.
    std::ofstream(dir.path("short.bin")) << "too short";
    fs::create_directory(dir.path("empty"));
    const auto before = listDir(dir.dir());
    // A tiny test pattern unless the case names an input, the stand-in
    // unless it names operators; the case's own options come last.
    auto given = [&](const char* option) {
        // Looks for an exact argument, so an option counts as given only when it is written out in
        // full.
        return std::find(c.args.begin(), c.args.end(), option) != c.args.end();
    };
    // A case may name --out again further on, as codec_container does with an MP4 file. Its
    // message can only come if the later value wins, so the defaults have to stand before the
    // case's options.
    std::vector<std::string> args{"render", "--out", dir.path("out.mkv")};
    if (!given("--ops")) args.insert(args.end(), {"--ops", kStandinOps});
    if (!given("--in") && !given("--duration") && !given("--format")) {
        // Two frames long, which is the number that range_beyond expects in its message. It is
        // also far shorter than the 20 s fly-in of too_long.
        args.insert(args.end(), {"--duration", "2f", "--format", "64x48@25i"});
    }
    // The table is built before the scratch directory exists, so a leading "@/" stands for it:
    // "@/out.mp4" becomes the path of out.mp4 in dir.
    for (std::string a : c.args) args.push_back(a.rfind("@/", 0) == 0 ? dir.path(a.substr(2)) : a);
    const RunResult r = runZelhost(args, env());
    EXPECT_EQ(r.status, c.status) << r.err;
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(listDir(dir.dir()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadValues,
    ::testing::Values(
        BadCase{"size", {"--size", "5"}, 2, "--size"},
        BadCase{"direction", {"--fly-in", "sideways"}, 2, "--fly-in"},
        BadCase{"spin", {"--spin", "xx"}, 2, "--spin"}, BadCase{"align", {"--align", "middle"}, 2, "--align"},
        BadCase{"position", {"--position", "0,0"}, 2, "--position"},
        BadCase{"range_order", {"--frames", "5:2"}, 2, "--frames"},
        BadCase{"range_beyond", {"--frames", "5:9"}, 2, "2 frames"},
        BadCase{"format", {"--format", "720x577@25i"}, 2, "--format"},
        BadCase{"duration", {"--duration", "soon"}, 2, "--duration"},
        BadCase{"too_long", {"--fly-in-duration", "20s"}, 2, "longer than the effect"},
        BadCase{"codec", {"--codec", "nosuch"}, 2, "--codec"},
        BadCase{"codec_container", {"--codec", "ffv1", "--out", "@/out.mp4"}, 2, "cannot hold"},
        BadCase{"container", {"--out", "@/out.unknown"}, 2, "container"},
        BadCase{"crf", {"--crf", "fast"}, 2, "--crf"}, BadCase{"unknown", {"--bogus"}, 2, "unknown option"},
        BadCase{"missing_value", {"--title"}, 2, "needs a value"},
        BadCase{"no_input", {"--in", "@/missing.mkv"}, 1, "cannot open"},
        BadCase{"font", {"--font", "No Such Family Anywhere"}, 1, "not installed"},
        BadCase{"font_file", {"--font", "/no/such/font.ttf"}, 1, "font file"},
        BadCase{"texture_file", {"--face-texture", "@/missing.png"}, 2, "no picture file"},
        BadCase{"texture_pool", {"--side-texture", "/imagepool/none/missing.jpg"}, 1, "side texture"},
        BadCase{"texture_unreadable", {"--face-texture", "@/short.bin"}, 1, "face texture"},
        BadCase{"settings", {"--settings", "@/short.bin"}, 1, "bytes"},
        BadCase{"settings_json", {"--settings-json", "@/short.bin"}, 1, "JSON"},
        BadCase{"ops", {"--ops", "@/empty"}, 1, "no title plug-in"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
