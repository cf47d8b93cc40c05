// obs_bench.cpp: what the 3D Title source costs OBS (see obs.cmake).
//
// 1. CPU: the process's CPU time per OBS frame over a phase of the scene
//    with the colour source alone and over one with a standing title above
//    it, taking turns (noise on a shared machine hits both alike).
// 2. Moving: a title flying in over the whole phase while spinning; the
//    frames the source handed OBS per second, the frames it skipped to stay
//    on time, and OBS's own lagged (rendering) and skipped (output) frames.
// 3. Memory: titles played in, stood, played out and restarted over and
//    over; the resident set at every sample.
#include <obs/obs.h>
#include <png.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "obshost.h"

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long residentKb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Phase {
    double cpuMsPerFrame = 0;
    double frames = 0;
};

Phase measure(obshost::Host& host, double seconds) {
    const uint64_t f0 = host.framesSeen();
    const double c0 = cpuSeconds();
    obshost::sleepSeconds(seconds);
    const double c1 = cpuSeconds();
    const uint64_t f1 = host.framesSeen();
    Phase p;
    p.frames = double(f1 - f0);
    p.cpuMsPerFrame = p.frames > 0 ? (c1 - c0) * 1000 / p.frames : 0;
    return p;
}

// A canvas-sized picture, transparent but for a box in its middle: what any
// still picture with alpha in the scene costs OBS to draw.
std::string writePicture(int w, int h) {
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4, 0);
    for (int y = h / 2 - 40; y < h / 2 + 40; ++y)
        for (int x = w / 2 - 150; x < w / 2 + 150; ++x)
            for (int c = 0; c < 4; ++c) rgba[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = 255;
    const std::string path = "/tmp/obs_bench_picture_" + std::to_string(getpid()) + ".png";
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(w);
    img.height = png_uint_32(h);
    img.format = PNG_FORMAT_RGBA;
    png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), 0, nullptr);
    return path;
}

obs_data_t* standingTitle() {
    obs_data_t* s = obs_data_create();
    obs_data_set_string(s, "text", "Standing title");
    obs_data_set_string(s, "fly_in", "none");
    obs_data_set_double(s, "fly_in_duration", 0);
    obs_data_set_double(s, "fade_out", 0);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
    const double minutes = argc > 2 ? std::atof(argv[2]) : 5;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    obshost::Host host;
    std::string why;
    if (!host.start(1280, 720, 30, why)) {
        std::fprintf(stderr, "obs_bench: %s\n", why.c_str());
        return 1;
    }
    host.setSummarise(false);
    host.setBackdrop(0x203040);
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("obs_bench: 1280x720 at 30 fps, LP_NUM_THREADS=%s, %ld processors online\n",
                threads ? threads : "-", sysconf(_SC_NPROCESSORS_ONLN));

    // 1. Standing title against none, taking turns.
    std::printf("\n1. CPU per OBS frame (%.0f s phases)\n", seconds);
    double sumWithout = 0, sumWith = 0;
    for (int r = 0; r < rounds; ++r) {
        host.removeTitle();
        obshost::sleepSeconds(1);
        const Phase without = measure(host, seconds);
        obs_data_t* s = standingTitle();
        host.addTitle(s);
        obs_data_release(s);
        obshost::sleepSeconds(3);  // built and standing
        if (r == 0) {
            // What the title covers of the canvas, from a composed frame.
            host.setSummarise(true);
            host.waitFor(2, [](const obshost::FrameSummary&) { return true; });
            const obshost::Box b = obshost::boxOf(host.latest(), host.backdrop());
            host.setSummarise(false);
            host.takeSummaries();
            std::printf("   the standing title covers %dx%d of the canvas's 1280x720 (%.1f %%)\n",
                        b.x1 - b.x0, b.y1 - b.y0, 100.0 * (b.x1 - b.x0) * (b.y1 - b.y0) / (1280.0 * 720.0));
        }
        const long long shownBefore = host.counters().framesShown;
        const Phase with = measure(host, seconds);
        const long long rendered = host.counters().framesShown - shownBefore;
        std::printf(
            "   round %d: scene alone %.3f ms, with the standing title %.3f ms (%lld frames rendered "
            "by the source while standing)\n",
            r + 1, without.cpuMsPerFrame, with.cpuMsPerFrame, rendered);
        sumWithout += without.cpuMsPerFrame;
        sumWith += with.cpuMsPerFrame;
    }
    std::printf("   mean: alone %.3f ms, with title %.3f ms: the standing title adds %.3f ms per frame\n",
                sumWithout / rounds, sumWith / rounds, (sumWith - sumWithout) / rounds);
    // The same scene with a still picture of the canvas's size instead: what
    // OBS's drawing of one more full-canvas layer costs here (llvmpipe draws
    // on the CPU).
    {
        host.removeTitle();
        const std::string picture = writePicture(1280, 720);
        obs_data_t* s = obs_data_create();
        obs_data_set_string(s, "file", picture.c_str());
        obs_source_t* image = obs_source_create("image_source", "picture", s, nullptr);
        obs_data_release(s);
        obs_sceneitem_t* item = obs_scene_add(host.scene(), image);
        obshost::sleepSeconds(2);
        const Phase without = measure(host, seconds);
        obs_sceneitem_remove(item);
        obs_source_release(image);
        obshost::sleepSeconds(1);
        const Phase alone = measure(host, seconds);
        std::remove(picture.c_str());
        std::printf(
            "   for comparison: a still 1280x720 picture with alpha instead of the title %.3f ms, the scene "
            "alone %.3f ms: the picture adds %.3f ms per frame\n",
            without.cpuMsPerFrame, alone.cpuMsPerFrame, without.cpuMsPerFrame - alone.cpuMsPerFrame);
    }

    // 2. Moving all along.
    std::printf("\n2. A moving title (flying in over 600 s, spinning about x, y and z)\n");
    {
        obs_data_t* s = obs_data_create();
        obs_data_set_string(s, "text", "Moving title");
        obs_data_set_string(s, "fly_in", "up");
        obs_data_set_double(s, "fly_in_duration", 600);
        obs_data_set_string(s, "spin", "xyz");
        host.addTitle(s);
        obs_data_release(s);
        obshost::sleepSeconds(3);
        const obshost::Counters c0 = host.counters();
        const uint32_t lagged0 = obs_get_lagged_frames(), total0 = obs_get_total_frames();
        const uint32_t skipped0 = video_output_get_skipped_frames(obs_get_video());
        const double w0 = wallSeconds(), cpu0 = cpuSeconds();
        obshost::sleepSeconds(seconds);
        const double w1 = wallSeconds(), cpu1 = cpuSeconds();
        const obshost::Counters c1 = host.counters();
        const uint32_t lagged = obs_get_lagged_frames() - lagged0, total = obs_get_total_frames() - total0;
        const uint32_t skipped = video_output_get_skipped_frames(obs_get_video()) - skipped0;
        const double fps = double(c1.framesShown - c0.framesShown) / (w1 - w0);
        std::printf(
            "   source: %.2f frames/s handed to OBS, %lld skipped to stay on time, longest frame %.1f ms\n",
            fps, c1.framesSkipped - c0.framesSkipped, c1.maxFrameMs);
        std::printf(
            "   OBS: %u frames rendered, %u lagged, %u skipped by the output; process CPU %.0f %% of one "
            "core\n",
            total, lagged, skipped, (cpu1 - cpu0) / (w1 - w0) * 100);
    }

    // 3. Memory over a long run.
    std::printf(
        "\n3. Memory over %.0f minutes of titles played in (1 s), stood (1 s), out (0.5 s) and again\n",
        minutes);
    {
        obs_data_t* s = obs_data_create();
        obs_data_set_string(s, "text", "Again and again");
        obs_data_set_string(s, "fly_in", "up");
        obs_data_set_double(s, "fly_in_duration", 1);
        obs_data_set_string(s, "fly_out", "up");
        obs_data_set_double(s, "fly_out_duration", 0.5);
        host.addTitle(s);
        obs_data_release(s);
        const double end = wallSeconds() + minutes * 60;
        double nextSample = wallSeconds();
        int cycles = 0;
        while (wallSeconds() < end) {
            if (wallSeconds() >= nextSample) {
                std::printf("   %6.1f min: resident %ld kB, %d cycles, %lld frames shown\n",
                            minutes - (end - wallSeconds()) / 60, residentKb(), cycles,
                            host.counters().framesShown);
                std::fflush(stdout);
                nextSample += std::max(30.0, minutes * 6);
            }
            obshost::sleepSeconds(2.0);
            host.pressHotkey("vexel3d_title.play_out");
            obshost::sleepSeconds(0.8);
            host.pressHotkey("vexel3d_title.restart");
            ++cycles;
        }
        std::printf("   end: resident %ld kB after %d cycles, %lld frames shown, %lld commands dropped\n",
                    residentKb(), cycles, host.counters().framesShown, host.counters().commandsDropped);
    }
    host.stop();
    return 0;
}
