// batch_bench: what a row of zelhost batch costs against the same render
// without its start-up, side by side in one process.
//
//   render   the job rendered through renderJob (what zelhost render runs)
//            again and again with the plug-in loaded and the library's
//            context kept: the render's own time, start-up paid once
//   batch    runBatchCommand (zelhost batch) over 1 row and over 1 + N rows
//            of the same job; a row costs (T(1 + N) - T(1)) / N, so the
//            start-up in both (plug-in, context, programs) cancels out
//
// Rounds alternate the two (so a drifting machine affects both); the
// figures are the medians over the rounds. Prints the ratio batch row /
// render; the target is at most 1.1.
//
//   batch_bench [ROWS [ROUNDS]]   (default 20 rows, 3 rounds)
// The job: the lower-third template, 1 s at 360x288@25p, H.264 (FFV1
// without libx264), LP_NUM_THREADS as set (stated in the output).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "batch.h"
#include "commands.h"
#include "session.h"
#include "titleoperator.h"
#include "video/writer.h"
#include "zel/zelimg.h"

extern "C" {
#include <libavutil/log.h>
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

zh::Options parse(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return zh::parseCommandLine(int(argv.size()), argv.data());
}

int batch(const std::string& jobs, const std::string& outDir, const std::vector<std::string>& job) {
    std::vector<std::string> args = {"zelhost", "batch", jobs, "--out-dir", outDir, "--force", "--quiet"};
    args.insert(args.end(), job.begin(), job.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return zh::runBatchCommand(int(argv.size()), argv.data());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    av_log_set_level(AV_LOG_ERROR);
    opKeepFreedMemory();
    char templ[] = "/tmp/batch-bench-XXXXXX";
    if (!mkdtemp(templ)) return 1;
    const std::string work = templ;
    const std::string ext = zh::defaultOutputName().substr(zh::defaultOutputName().rfind('.'));
    const std::vector<std::string> job = {"--template",  "lower-third", "--format",
                                          "360x288@25p", "--duration",  "1s"};
    {
        std::ofstream one(work + "/one.csv"), many(work + "/many.csv");
        one << "out,name\nrow0" << ext << ",Ada Quill\n";
        many << "out,name\n";
        for (int i = 0; i <= rows; ++i) many << "row" << i << ext << ",Ada Quill\n";
    }
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf(
        "batch_bench: lower-third, 1 s at 360x288@25p (25 frames), %s, LP_NUM_THREADS=%s, %d rows, "
        "%d rounds\n",
        ext == ".mp4" ? "libx264" : "ffv1", threads ? threads : "(default)", rows, rounds);

    int status = 0;
    std::vector<double> renderTimes, rowTimes;
    try {
        for (int round = 0; round < rounds; ++round) {
            {
                std::vector<std::string> args = {"zelhost", "render", "--out",         work + "/single" + ext,
                                                 "--quiet", "--set",  "name=Ada Quill"};
                args.insert(args.end(), job.begin(), job.end());
                const zh::Options o = parse(args);
                const std::optional<zh::TitleTemplate> tmpl = zh::loadTemplate(o);
                const std::string ops = zh::operatorDirectory("");
                std::unique_ptr<zh::TitleOperator> op = zh::TitleOperator::load(ops);
                zh::LibraryContextKeeper keeper(ops);
                const auto once = [&] {
                    std::unique_ptr<zh::VideoSource> source = zh::openSource(o);
                    keeper.keepFor(source->format());
                    zh::renderJob(*op, o, *source, &*tmpl, nullptr);
                    zh::LeftoverLock().forgetAll();
                };
                once();  // start-up
                const auto t = Clock::now();
                for (int i = 0; i < rows; ++i) once();
                renderTimes.push_back(since(t) / rows);
            }
            auto t = Clock::now();
            status |= batch(work + "/one.csv", work + "/one", job);
            const double one = since(t);
            t = Clock::now();
            status |= batch(work + "/many.csv", work + "/many", job);
            const double many = since(t);
            rowTimes.push_back((many - one) / rows);
            std::printf(
                "  round %d: render %.1f ms, batch row %.1f ms (batch of 1: %.0f ms, of %d: %.0f ms)\n",
                round + 1, renderTimes.back() * 1e3, rowTimes.back() * 1e3, one * 1e3, rows + 1, many * 1e3);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "batch_bench: %s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    if (status != 0 || renderTimes.empty()) return 1;
    const double r = median(renderTimes), b = median(rowTimes);
    std::printf(
        "render (start-up paid once)  %.1f ms\nbatch row                    %.1f ms\nbatch row / render      "
        "     "
        "%.3f (target <= 1.1)\n",
        r * 1e3, b * 1e3, b / r);
    return 0;
}
