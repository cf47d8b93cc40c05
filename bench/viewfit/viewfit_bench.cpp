// viewfit_bench.cpp: the scale fit of the background plane
// (vx3dScale3DModelToFullView) against the former search, which stepped the
// scale in thousandths one at a time, side by side in one run.
//
// For planes as deep as the plug-in sets them behind titles of several
// widths (100 + the title's width) in a 720x288 field (pixel aspect 2) and
// a 1920x1080 picture: the median of RUNS (default 5) fits each way in
// milliseconds, the steps the former search takes, and whether both give
// the same scale to the last bit.
//
//   viewfit_bench          (RUNS from the environment)
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "3dlib.h"
#include "benchutil.h"
#include "scene/model.h"
#include "scene/modeltransform.h"
#include "vexelgl.h"

namespace {

// The former search: from 1, one step of 0.001 at a time while the plane's
// left edge stays inside the window.
float linearFit(const LibraryInstance& inst, float z, int64_t& steps) {
    float v = 1.0f;
    const auto edge = [&](float s) { return vx::projectToWindow(inst, {-s, -s, z}).x; };
    const float e0 = edge(v);
    steps = 0;
    if (!(e0 > 0) && !(e0 < 0)) return v;
    const float dir = e0 > 0 ? 1.0f : -1.0f;
    for (int64_t i = 0; i < 16'000'000; ++i) {
        v += dir * 0.001f;
        ++steps;
        const float e = edge(v);
        if (dir > 0 ? !(e > 0) : !(e < 0)) return v;
    }
    return 1.0f;
}

}  // namespace

int main() {
    const char* r = std::getenv("RUNS");
    const int runs = r && *r ? std::atoi(r) : 5;
    struct Picture {
        int width, height, aspect;
    };
    struct Title {
        const char* what;
        float width;
    };
    const Picture pictures[] = {{720, 288, 2000}, {1920, 1080, 1000}};
    const Title titles[] = {
        {"default title", 7.9f}, {"60 letters", 40.0f}, {"1000 letters at size 500", 3211.0f}};
    std::printf("%-11s %-34s %10s %12s %12s %9s %s\n", "picture", "title (plane depth)", "steps", "linear ms",
                "fit ms", "speed-up", "same");
    for (const Picture& pic : pictures) {
        LibraryInstance* handle = vx3dInit(pic.width, pic.height, pic.aspect, 0);
        if (!handle) {
            std::fprintf(stderr, "viewfit_bench: no library instance\n");
            return 1;
        }
        LibraryInstance& inst = *vx::findInstance(handle);
        const float p[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        const float uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
        const float n[] = {0, 0, 1};
        const int32_t f[] = {1, 1, 1, 2, 2, 1, 3, 3, 1, 3, 3, 1, 4, 4, 1, 1, 1, 1};
        const int32_t id = vx3dAddSimple3DModel(handle, p, sizeof p, uv, sizeof uv, n, sizeof n, f, sizeof f);
        for (const Title& t : titles) {
            const float z = -100.0f - t.width;
            vx3dSet3DModelPos(handle, id, 0, 0, z);
            int64_t steps = 0;
            float linear = 0;
            const double linearMs = vxbench::medianMs(runs, [&] { linear = linearFit(inst, z, steps); });
            const double fitMs = vxbench::medianMs(runs, [&] {
                vx3dSet3DModelScale(handle, id, 1, 1, 1);
                vx3dScale3DModelToFullView(handle, id);
            });
            const float fitted = vx::findModel(inst, id)->fitScale;
            char picName[32], titleName[64];
            std::snprintf(picName, sizeof picName, "%dx%d", pic.width, pic.height);
            std::snprintf(titleName, sizeof titleName, "%s (%.0f)", t.what, double(z));
            std::printf("%-11s %-34s %10lld %12.3f %12.4f %8.0fx %s\n", picName, titleName,
                        static_cast<long long>(steps), linearMs, fitMs, linearMs / fitMs,
                        std::bit_cast<uint32_t>(fitted) == std::bit_cast<uint32_t>(linear) ? "yes" : "NO");
        }
        vx3dExit(handle);
    }
    return 0;
}
