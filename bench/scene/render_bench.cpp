// render_bench: milliseconds per frame, measured in one run, for
//   (a) our floor: the textured background plane only, a new planar picture
//       every frame, render, read back, free the image;
//   (b) a title-like scene: the same plus the 14-character two-line title
//       (14 sub-models of 2 parts) drawing two packed 512x512 textures with
//       global alpha, as the title plug-in does;
//   (b2) the same with 14 two-part rectangles (1x1 tiles) in place of the
//       title: the draws and textures of a title without its glyph geometry;
//   (c) the naive reference pipeline at the same size (run as a program);
// and the read-back conversion of a 1920x1080 frame against a memcpy.
//
//   render_bench [WxH]      (RUNS, FRAMES and LP_NUM_THREADS from the environment;
//                            WxH: only that size, 720x288 or 1920x540)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pixelconvert.h"
#include "vexelgl.h"
#include "zel/zeldraw.h"
#include "zel/zelimg.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int envInt(const char* name, int fallback) {
    const char* s = std::getenv(name);
    return (s && *s) ? std::atoi(s) : fallback;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Distinct planar pictures, more than a texture set keeps resident, so
// every frame uploads as with live video.
std::vector<HostImage*> videoPictures(int w, int h, int count) {
    std::vector<HostImage*> out;
    for (int k = 0; k < count; ++k) {
        HostImage* img = opAllocImage(w, h, ZEL_FORMAT_YUV420, 0);
        auto* y = static_cast<uint8_t*>(img->plane0);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) y[size_t(r) * w + c] = uint8_t(16 + ((c + 3 * r + 17 * k) % 200));
        std::memset(img->plane1, 100 + k, size_t(w / 2) * (h / 2));
        std::memset(img->plane2, 150 - k, size_t(w / 2) * (h / 2));
        out.push_back(img);
    }
    return out;
}

HostImage* packedPicture(int size, uint32_t seed) {
    HostImage* img = opAllocImage(size, size, ZEL_FORMAT_YUVA, 0);
    auto* px = static_cast<uint32_t*>(img->plane0);
    for (int i = 0; i < size * size; ++i) {
        const uint32_t y = 40 + (uint32_t(i) * seed / 7) % 180, u = 60 + (uint32_t(i) / 512) % 130;
        px[i] = y << 24 | u << 16 | (200 - u / 2) << 8 | 0xFF;
    }
    return img;
}

struct Scene {
    LibraryInstance* inst = nullptr;
    int32_t videoTexture = 0;
    std::vector<HostImage*> pictures;
    HostImage* cap = nullptr;
    HostImage* side = nullptr;
};

enum class Kind { Floor, Title, Rectangles };

Scene makeScene(int w, int h, Kind kind) {
    Scene s;
    s.inst = vx3dInit(w, h, 2000, 0);
    if (!s.inst) {
        std::fprintf(stderr, "render_bench: no library instance\n");
        std::exit(1);
    }
    s.pictures = videoPictures(w, h, 8);
    s.videoTexture = vx3dAddTexture(s.inst, w, h, 1, 0);
    vx3dSetBackground(s.inst, 2, 0xFFFFFFFF, s.videoTexture);
    if (kind == Kind::Floor) return s;
    s.cap = packedPicture(512, 3);
    s.side = packedPicture(512, 11);
    const int32_t capTex = vx3dAddTexture(s.inst, 512, 512, 2, 4);
    const int32_t sideTex = vx3dAddTexture(s.inst, 512, 512, 2, 4);
    vx3dUpdateTexture(s.inst, capTex, s.cap);
    vx3dUpdateTexture(s.inst, sideTex, s.side);
    if (kind == Kind::Rectangles) {
        for (int i = 0; i < 14; ++i) {
            const int32_t r = vx3dAdd3DModelVideoRectangleTiles(s.inst, 1, 1, 3);
            vx3dSet3DModelTexture(s.inst, r, 1, capTex, 1);
            vx3dSet3DModelTexture(s.inst, r, 1, sideTex, 2);
            vx3dSet3DModelScale(s.inst, r, 0.12f, 0.12f, 1);
            vx3dSet3DModelPos(s.inst, r, -1.4f + 0.2f * float(i % 7), i < 7 ? 0.2f : -0.2f, -4);
            vx3dSet3DModelLocalRot(s.inst, r, 0, 20, 0);
        }
        vx3dSetTextureGlobalAlpha(s.inst, capTex, 0.9f);
        vx3dSetTextureGlobalAlpha(s.inst, sideTex, 0.9f);
        vx3dSetBackgroundZPos(s.inst, -105);
        return s;
    }
    const int32_t model =
        vx3dAdd3DModelExtrudedFont2(s.inst, u"Standard", 0.65f, 0.2275f, u"Solvane\xE00EQuillon", 1, 1, 80);
    const int32_t n = vx3DGet3DModelSubModelCount(s.inst, model);
    if (model == 0 || n != 14) {
        std::fprintf(stderr, "render_bench: the title model did not build (%d sub-models)\n", n);
        std::exit(1);
    }
    for (int32_t i = 1; i <= n; ++i) {
        vx3dSet3DModelTexture(s.inst, model, i, capTex, 1);
        vx3dSet3DModelTexture(s.inst, model, i, sideTex, 2);
    }
    vx3dSet3DModelPos(s.inst, model, 0, 0, -15);
    vx3dSet3DModelLocalRot(s.inst, model, 0, 20, 0);
    vx3dSetTextureGlobalAlpha(s.inst, capTex, 0.9f);
    vx3dSetTextureGlobalAlpha(s.inst, sideTex, 0.9f);
    vx3dSetBackgroundZPos(s.inst, -105);
    return s;
}

void freeScene(Scene& s) {
    vx3dExit(s.inst);
    for (HostImage* p : s.pictures) opFreeImage(p);
    opFreeImage(s.cap);
    opFreeImage(s.side);
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// One scene's frames: a new video picture, render, read back, free. Adds
// the calling thread's CPU time inside vx3dRenderFrame to *renderCpuMs: on
// llvmpipe that is where vertices are shaded and triangles set up and
// binned, before the driver's threads rasterise them during the read-back.
void renderFrames(Scene& s, int frames, size_t& k, double* renderCpuMs) {
    for (int i = 0; i < frames; ++i) {
        vx3dUpdateTexture(s.inst, s.videoTexture, s.pictures[k++ % s.pictures.size()]);
        const double c0 = threadCpuMs();
        vx3dRenderFrame(s.inst);
        if (renderCpuMs) *renderCpuMs += threadCpuMs() - c0;
        opFreeImage(vx3dGetRenderFrame(s.inst));
    }
}

struct SceneTimes {
    double frameMs;      // median over runs of the mean frame time
    double renderCpuMs;  // mean calling-thread CPU time in vx3dRenderFrame
};

// The scenes take turns run by run, so that a machine whose speed drifts
// affects them alike.
std::vector<SceneTimes> timeScenes(std::vector<Scene*> scenes, int frames, int runs) {
    std::vector<size_t> next(scenes.size(), 0);
    for (size_t i = 0; i < scenes.size(); ++i) renderFrames(*scenes[i], 5, next[i], nullptr);
    std::vector<std::vector<double>> perRun(scenes.size());
    std::vector<double> cpu(scenes.size(), 0);
    for (int r = 0; r < runs; ++r)
        for (size_t i = 0; i < scenes.size(); ++i) {
            const auto t0 = Clock::now();
            renderFrames(*scenes[i], frames, next[i], &cpu[i]);
            perRun[i].push_back(msSince(t0) / frames);
        }
    std::vector<SceneTimes> out;
    for (size_t i = 0; i < scenes.size(); ++i)
        out.push_back({median(perRun[i]), cpu[i] / double(runs * frames)});
    return out;
}

// The naive pipeline's frame_ms for a size, from its own output.
double naiveFrameMs(int w, int h) {
    static std::string output;
    if (output.empty()) {
        FILE* p = popen(VX_NAIVE_FLOOR " 2>/dev/null", "r");
        if (!p) return -1;
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) output += buf;
        pclose(p);
    }
    char key[32];
    std::snprintf(key, sizeof key, "%dx%d ", w, h);
    const size_t at = output.find(key);
    if (at == std::string::npos) return -1;
    double fps = 0, ms = 0;
    if (std::sscanf(output.c_str() + at + std::strlen(key), "%lf %lf", &fps, &ms) != 2) return -1;
    return ms;
}

void conversionVersusMemcpy() {
    const size_t pixels = size_t(1920) * 1080;
    std::vector<uint8_t> rgba(pixels * 4), copy(pixels * 4);
    std::vector<uint32_t> yuva(pixels);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 2654435761u >> 24);
    std::vector<double> conv, mem;
    for (int r = 0; r < 15; ++r) {
        auto t0 = Clock::now();
        vx::convertRgbaToYuva(rgba.data(), yuva.data(), pixels);
        conv.push_back(msSince(t0));
        t0 = Clock::now();
        std::memcpy(copy.data(), rgba.data(), rgba.size());
        mem.push_back(msSince(t0));
    }
    std::printf("readback conversion 1920x1080: %.3f ms, memcpy of the same bytes %.3f ms, ratio %.2f\n",
                median(conv), median(mem), median(conv) / median(mem));
}

}  // namespace

int main(int argc, char** argv) {
    // An argument WxH times that size alone (for profiling one size).
    int onlyW = 0, onlyH = 0;
    const bool only = argc > 1 && std::sscanf(argv[1], "%dx%d", &onlyW, &onlyH) == 2;
    const int runs = envInt("RUNS", 5);
    const int frames = envInt("FRAMES", 40);
    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf(
        "# render_bench: LP_NUM_THREADS=%s, runs=%d of %d frames, scenes taking turns run by run, medians of "
        "mean frame time\n",
        lp ? lp : "(unset: driver default)", runs, frames);
    {
        // Context creation: the first instance builds the hidden context,
        // programs and render targets; later ones share it.
        auto t0 = Clock::now();
        LibraryInstance* first = vx3dInit(720, 288, 2000, 0);
        const double firstMs = msSince(t0);
        t0 = Clock::now();
        LibraryInstance* second = vx3dInit(720, 288, 2000, 0);
        const double secondMs = msSince(t0);
        vx3dExit(second);
        vx3dExit(first);
        t0 = Clock::now();
        LibraryInstance* again = vx3dInit(720, 288, 2000, 0);
        const double againMs = msSince(t0);
        vx3dExit(again);
        std::printf(
            "vx3dInit: first (context) %.1f ms, second instance %.2f ms, after the last exit %.1f ms\n",
            firstMs, secondMs, againMs);
    }
    std::printf("%-10s %10s %10s %10s %10s %8s %8s %8s %8s\n", "size", "floor_ms", "title_ms", "rects_ms",
                "naive_ms", "b/a", "b/c", "b2/a", "b2/c");
    const int sizes[][2] = {{720, 288}, {1920, 540}};
    for (const auto& sz : sizes) {
        if (only && (sz[0] != onlyW || sz[1] != onlyH)) continue;
        // Three instances of one size share the context.
        Scene floor = makeScene(sz[0], sz[1], Kind::Floor);
        Scene title = makeScene(sz[0], sz[1], Kind::Title);
        Scene rects = makeScene(sz[0], sz[1], Kind::Rectangles);
        const std::vector<SceneTimes> t = timeScenes({&floor, &title, &rects}, frames, runs);
        const double a = t[0].frameMs, b = t[1].frameMs, b2 = t[2].frameMs;
        freeScene(rects);
        freeScene(title);
        freeScene(floor);
        const double c = naiveFrameMs(sz[0], sz[1]);
        char name[32];
        std::snprintf(name, sizeof name, "%dx%d", sz[0], sz[1]);
        std::printf("%-10s %10.3f %10.3f %10.3f %10.3f %8.2f %8.2f %8.2f %8.2f\n", name, a, b, b2, c, b / a,
                    c > 0 ? b / c : 0.0, b2 / a, c > 0 ? b2 / c : 0.0);
        std::printf("%-10s render-call CPU of this thread: floor %.3f, title %.3f, rects %.3f ms\n", "",
                    t[0].renderCpuMs, t[1].renderCpuMs, t[2].renderCpuMs);
        std::fflush(stdout);
    }
    conversionVersusMemcpy();
    return 0;
}
