// panel_bench: the time from a slider's new value to the new preview on the
// screen memory, for the control panel of the default title on a 1280x720
// screen: slides that move the title (position x, rotation y: the model is
// moved and drawn again) and slides that rebuild the scene (size, depth:
// text model, textures and still made again). Driven through quillon.so's
// two exports by the scripted toolkit, as the editor drives the panel; the
// toolkit's drawing of the slider is included.
//
//   panel_bench [MOVES]    (default 40 per slider; LP_NUM_THREADS from the environment)
//
// Prints the median and the 90th percentile per kind, for a PAL project
// (frame time 40 ms) and a 720p50 project (frame time 20 ms).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pluginload.h"
#include "quillon.h"
#include "zel/zelboard.h"
#include "zel/zelclip.h"
#include "zel/zelfx.h"
#include "zel/zelimg.h"
#include "zel/zelpanel.h"
#include "zel/zelproject.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Project {
    const char* name;
    int fieldW, fieldH;
    uint16_t pixelAspect;
    int fps;
    bool progressive;
    double frameMs;
};

HostImage* still = nullptr;
std::vector<double> samples;
Clock::time_point mark;

const HostImage* benchStillSource(void*, int32_t) {
    return still;
}

void benchScriptHook(void*, const char* name) {
    const auto now = Clock::now();
    if (std::strcmp(name, "after") == 0)
        samples.push_back(std::chrono::duration<double, std::milli>(now - mark).count());
    mark = Clock::now();
}

struct Stats {
    double median, p90;
};
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {0, 0};
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 9 / 10)]};
}

}  // namespace

int main(int argc, char** argv) {
    const int moves = argc > 1 ? std::max(4, std::atoi(argv[1])) : 40;
    vxbench::Plugin plugin;
    if (!vxbench::loadPlugin("panel_bench", plugin)) return 1;
    const auto action = plugin.action;
    const size_t workSize = plugin.workSize;
    setenv("ZELOPS", VX_OPS_DIR, 0);
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("panel_bench: screen 1280x720, default title, LP_NUM_THREADS=%s, %d moves per slider\n",
                threads ? threads : "(default)", moves);
    std::printf("%-22s %-28s %10s %10s %12s\n", "project", "slider", "median ms", "p90 ms", "frame time");

    const Project projects[] = {{"PAL 720x576i25", 720, 288, 1000, 25, false, 40.0},
                                {"HD 1280x720p50", 1280, 720, 500, 50, true, 20.0}};
    for (const Project& p : projects) {
        ZelProject project{p.fieldW,         p.fieldH,         p.pixelAspect, p.fps, p.progressive ? 1 : 0,
                           ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED};
        zelProjectSet(&project);
        const int frameH = p.progressive ? p.fieldH : 2 * p.fieldH;
        still = opAllocImage(p.fieldW, frameH, ZEL_FORMAT_YUV420, 0);
        for (int i = 0; i < p.fieldW * frameH; ++i)
            static_cast<uint8_t*>(still->plane0)[i] = uint8_t(16 + i % 200);
        std::memset(still->plane1, 128, size_t(p.fieldW / 2) * (frameH / 2));
        std::memset(still->plane2, 128, size_t(p.fieldW / 2) * (frameH / 2));
        zelclipSetFrameSource(benchStillSource, nullptr);

        const struct {
            const char* name;
            const char* page;  // clicks to reach it
            int id, a, b;      // slider id and two values it alternates between
        } sliders[] = {{"position x (moves)", "click 0xE008\n", 120, -100, 100},
                       {"rotation y (moves)", "click 0xE008\n", 98, -30, 30},
                       {"size (rebuilds)", "", 115, 26, 27},
                       {"depth (rebuilds)", "", 100, 7, 8}};
        for (const auto& s : sliders) {
            static TitleSettings settings{};
            settings = TitleSettings{};
            SettingsDescriptor desc{&settings, QUILLON_SETTINGS_SIZE, 0, 0};
            int handle = 0;
            zelfxSetStartupTag(&handle, OP_TAG_SETTINGS, &desc);
            std::vector<unsigned char> work(workSize);
            zelboardClear();
            const uint32_t length = 500;
            ZelBoardScene scene{0, int32_t(length / 2), 0, &handle, 0, int32_t(length / 2)};
            zelboardAddScene(&scene);
            if (zeluiOpen(1280, 720) != 0) return 1;
            zeluiSetScriptHook(benchScriptHook, nullptr);
            std::string script = s.page;
            for (int i = 0; i < moves; ++i)
                script += "hook before\nset " + std::to_string(s.id) + " " +
                          std::to_string(i % 2 ? s.b : s.a) + "\nhook after\n";
            script += "close\n";
            zeluiRunScript(script.c_str(), "bench");
            OperatorActionRecord r{};
            r.action = OP_ACTION_PANEL;
            r.flags = p.progressive ? OP_FLAG_PROGRESSIVE : OP_FLAG_FIELD_ASPECT;
            r.length = length;
            r.operatorHandle = &handle;
            r.workArea = reinterpret_cast<OperatorWorkArea*>(work.data());
            samples.clear();
            if (action(&r) != 0 || zeluiScriptError()) {
                std::fprintf(stderr, "panel_bench: the panel did not run (%s)\n",
                             zeluiScriptError() ? zeluiScriptError() : "it did not open");
                return 1;
            }
            // The first moves warm the caches and the driver up.
            std::vector<double> kept(samples.begin() + std::min<size_t>(2, samples.size()), samples.end());
            const Stats st = stats(kept);
            std::printf("%-22s %-28s %10.2f %10.2f %9.0f ms\n", p.name, s.name, st.median, st.p90, p.frameMs);
            zeluiClose();
            zelfxClearStartupTags();
        }
        zelclipSetFrameSource(nullptr, nullptr);
        opFreeImage(still);
    }
    zelboardClear();
    return 0;
}
