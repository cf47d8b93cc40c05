// workers_test.cpp: zelhost render with fields rendered side by side in
// worker processes. The output of any number of workers is the output of
// one, frame for frame, with the real plug-in and a title that moves every
// field; a worker that dies or fails ends the run with one line, nothing
// written and no worker left running.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/clips.h"

using namespace zhtest;
namespace fs = std::filesystem;

namespace {

const std::string kOps = VX_OPS_DIR;
const std::string kStandinOps = ZH_STANDIN_OPS_DIR;

// The processes whose parent is pid (from /proc/PID/task/*/children).
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "children");
        for (pid_t child; in >> child;) out.push_back(child);
    }
    return out;
}

bool alive(pid_t pid) {
    return kill(pid, 0) == 0;
}

struct ScanCase {
    const char* name;
    ClipShape shape;
    // More options: a run whose fields are rendered over black and over
    // white (matte.h) in its workers and composed by the host.
    std::vector<std::string> more = {};
};

void PrintTo(const ScanCase& c, std::ostream* os) {
    *os << c.name;
}

class SameAsOneWorker : public ::testing::TestWithParam<ScanCase> {
  protected:
    ScratchDir dir;
};

// A title flying in over the whole clip while it spins: every field is a
// new picture, and a field rendered by the wrong worker, out of order or
// from another field's input shows.
TEST_P(SameAsOneWorker, MovingTitleFrameForFrame) {
    ASSERT_TRUE(fs::exists(kOps + "/quillon.so")) << "the title plug-in is missing from " << kOps;
    const ClipShape& shape = GetParam().shape;
    const std::string in = dir.path("clip.mkv");
    writeClip(in, shape, paintMovingEdge);
    const int fields = shape.frames * fieldsPerFrame(shape);
    std::vector<Decoded> outputs;
    for (const int workers : {1, 2, 4}) {
        const std::string out = dir.path("out" + std::to_string(workers) + ".mkv");
        std::vector<std::string> args{"render",
                                      "--in",
                                      in,
                                      "--out",
                                      out,
                                      "--codec",
                                      "ffv1",
                                      "--ops",
                                      kOps,
                                      "--quiet",
                                      "--render-workers",
                                      std::to_string(workers),
                                      "--fly-in",
                                      "from-left",
                                      "--fly-in-duration",
                                      std::to_string(fields) + "fields",
                                      "--spin",
                                      "y"};
        args.insert(args.end(), GetParam().more.begin(), GetParam().more.end());
        const RunResult r = runZelhost(args);
        ASSERT_EQ(r.status, 0) << workers << " workers: " << r.err;
        outputs.push_back(decodeFile(out));
        ASSERT_EQ(int(outputs.back().frames.size()), shape.frames) << workers << " workers";
    }
    const Decoded& one = outputs[0];
    for (size_t k = 1; k < one.frames.size(); ++k)
        ASSERT_NE(one.frames[k].y, one.frames[k - 1].y) << "the title stood still at frame " << k;
    for (size_t i = 1; i < outputs.size(); ++i) {
        for (size_t k = 0; k < one.frames.size(); ++k) {
            const Picture& a = one.frames[k];
            const Picture& b = outputs[i].frames[k];
            EXPECT_TRUE(a.y == b.y && a.u == b.u && a.v == b.v)
                << (i == 1 ? 2 : 4) << " workers differ from one at frame " << k;
            EXPECT_EQ(a.interlaced, b.interlaced);
            EXPECT_EQ(a.topFieldFirst, b.topFieldFirst);
        }
    }
}

// A clip of the given shape (the rest as ClipShape has it). Built one member
// at a time: GCC 12 at -O3 takes the brace-initialised string member of a
// table of these for uninitialised (a false -Wmaybe-uninitialized).
ClipShape shapeOf(int width, int height, Scan scan, int frames) {
    ClipShape c;
    c.width = width;
    c.height = height;
    c.scan = scan;
    c.frames = frames;
    return c;
}

std::vector<ScanCase> scanCases() {
    return {
        {"tff", shapeOf(352, 288, Scan::TopFirst, 7)},
        {"bff", shapeOf(352, 288, Scan::BottomFirst, 5)},
        {"progressive", shapeOf(320, 240, Scan::Progressive, 9)},
        {"tff_composed_444", shapeOf(352, 288, Scan::TopFirst, 5), {"--pix-fmt", "yuv444p"}},
        {"progressive_alpha", shapeOf(320, 240, Scan::Progressive, 5), {"--alpha"}},
    };
}

INSTANTIATE_TEST_SUITE_P(Scans, SameAsOneWorker, ::testing::ValuesIn(scanCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// How a run with workers is ended, and what the one line must say.
struct EndCase {
    const char* name;
    int signal;          // sent to a worker (a death) or to zelhost (a stop); 0 none
    bool toWorker;       // the signal goes to one of the workers
    const char* failAt;  // ZH_STANDIN_FAIL_AT, or null
    int status;
    const char* says;  // in the one line on stderr
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class WorkerEnd : public ::testing::TestWithParam<EndCase> {
  protected:
    ScratchDir dir;
    ScratchDir logs;
};

TEST_P(WorkerEnd, OneLineNothingWrittenNoWorkerLeft) {
    const EndCase& c = GetParam();
    const ClipShape shape{352, 288, {25, 1}, Scan::TopFirst, 40};
    const std::string in = logs.path("clip.mkv");
    writeClip(in, shape, paintMovingEdge);
    const auto before = listDir(dir.dir());
    Env env{{"ZH_STANDIN_LOG", logs.path("standin.log")}, {"ZH_STANDIN_DELAY_MS", "30"}};
    if (c.failAt) env.emplace_back("ZH_STANDIN_FAIL_AT", c.failAt);
    const pid_t pid =
        startZelhost({"render", "--in", in, "--out", dir.path("out/out.mkv"), "--codec", "ffv1", "--png",
                      dir.path("frames"), "--ops", kStandinOps, "--quiet", "--render-workers", "3"},
                     env, logs.path("out"), logs.path("err"));
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 1000 && readText(logs.path("standin.log")).find("render 6\n") == std::string::npos;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<pid_t> workers = childrenOf(pid);
    if (c.signal) {
        ASSERT_EQ(workers.size(), 3u);
        ASSERT_EQ(kill(c.toWorker ? workers[1] : pid, c.signal), 0);
    }
    const int status = waitStatusWithin(pid, 30);
    ASSERT_NE(status, -2) << "zelhost hung";
    EXPECT_EQ(status, c.status);
    const std::string err = readText(logs.path("err"));
    EXPECT_EQ(lines(err).size(), 1u) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(listDir(dir.dir()), before);
    for (const pid_t w : workers) {
        for (int i = 0; i < 200 && alive(w); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(alive(w)) << "worker " << w << " outlived the run";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WorkerEnd,
    ::testing::Values(EndCase{"worker_killed", SIGKILL, true, nullptr, 1, "killed by signal 9"},
                      EndCase{"worker_terminated", SIGTERM, true, nullptr, 1, "killed by signal 15"},
                      EndCase{"field_fails_in_worker", 0, false, "9", 1, "failed on field 9"},
                      EndCase{"program_interrupted", SIGINT, false, nullptr, 128 + SIGINT, "interrupted"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
