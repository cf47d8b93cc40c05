// render_bench: milliseconds per frame (render, read back, free the image),
// measured in one run, of the same scenes through the layer path (models
// drawn over the background picture) and through the full path (background
// plane drawn, whole picture read back), with a new planar video picture
// every frame:
//   floor        the background alone
//   title        the 14-character two-line title with two packed 512x512
//                textures and global alpha, as the title plug-in draws it
//   text 100     100 characters in two lines
//   text 1000    1000 characters in lines of at most 60
//   title bevelled  the title with a round bevel (4 segments, 0.02 wide,
//                about 3% of its size), and bevelled and outlined; at most
//                1.5 times the plain title's layer time at LP_NUM_THREADS=2
// each static (the same pose every frame: the layer path reuses its layer)
// and moving (turning a little every frame); the title and the 1000
// characters also spinning (about x, y and z, a new pose every frame). Then the title at the same
// size in pixels in pictures of 360x288, 720x576 and 1920x1080: the layer's
// cost follows the title's area, the full path's the picture's. Also the
// read-back conversion of a 1920x1080 frame against a memcpy. Columns:
// the layer path's and the full path's wall time per frame, the calling
// thread's CPU time inside vx3dRenderFrame (cpu_ms) and the whole
// process's CPU time per layered frame (all_cpu_ms, the driver's threads
// too), which a busy machine disturbs less than the wall time.
//
//   render_bench [WxH]     (RUNS, FRAMES and LP_NUM_THREADS from the environment;
//                           WxH: that size alone, e.g. 720x288; SCENES="a,b":
//                           only the scenes whose names contain a or b;
//                           LAYER_CULLING=0: layers draw every triangle,
//                           2: layers test their triangles every time)
//   SOAK=100000 render_bench   the moving title for that many fields at 720x288,
//                           through the layer path: ms per field and resident
//                           memory every tenth of the way
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "benchutil.h"
#include "frame/render.h"
#include "pixels/compose.h"
#include "pixels/pixelconvert.h"
#include "vexelgl.h"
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

double cpuMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}
double threadCpuMs() {
    return cpuMs(CLOCK_THREAD_CPUTIME_ID);
}
// The whole process's, the driver's rasteriser threads too: on a machine
// shared with other work it varies less than the wall time.
double processCpuMs() {
    return cpuMs(CLOCK_PROCESS_CPUTIME_ID);
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

// Distinct planar pictures, more than a texture set keeps resident, so
// every frame uploads (full path) or copies (layer path) as with live video.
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

// A lorem-like text of exactly `length` characters in lines of at most
// `line` characters.
std::u16string paragraph(size_t length, size_t line) {
    static const std::vector<std::string> words = {"lorem",   "ipsum",   "dolor",  "sit",    "amet",
                                                   "Quillon", "Solvane", "sed",    "do",     "magna",
                                                   "aliqua",  "minim",   "veniam", "nostrud"};
    return vxbench::wordText(words, length, line);
}

struct Scene {
    std::string name;
    LibraryInstance* inst = nullptr;
    int32_t videoTexture = 0, model = 0;
    std::vector<HostImage*> pictures;
    HostImage* cap = nullptr;
    HostImage* side = nullptr;
    bool moving = false;
    bool spinning = false;  // turns about all three axes, not a little about y
    size_t next = 0;
    int subModels = 0;
};

// The scene's text (none for the floor) with the plug-in's textures and
// material, placed in depth so that its box is `widthPx` pixels wide (or,
// with widthPx 0, at the plug-in's rest depth of -15).
Scene makeScene(const char* name, int w, int h, int aspectCode, const std::u16string& text, float size,
                float widthPx, bool moving, float bevel = 0, float outline = 0) {
    Scene s;
    s.name = name;
    s.moving = moving;
    s.inst = vx3dInit(w, h, aspectCode, 0);
    if (!s.inst) {
        std::fprintf(stderr, "render_bench: no library instance\n");
        std::exit(1);
    }
    s.pictures = videoPictures(w, h, 8);
    s.videoTexture = vx3dAddTexture(s.inst, w, h, 1, 0);
    vx3dSetBackground(s.inst, 2, 0xFFFFFFFF, s.videoTexture);
    if (text.empty()) return s;
    s.cap = packedPicture(512, 3);
    s.side = packedPicture(512, 11);
    const int32_t capTex = vx3dAddTexture(s.inst, 512, 512, 2, 4);
    const int32_t sideTex = vx3dAddTexture(s.inst, 512, 512, 2, 4);
    vx3dUpdateTexture(s.inst, capTex, s.cap);
    vx3dUpdateTexture(s.inst, sideTex, s.side);
    vx3dSetTextEdges(s.inst, bevel, 4, outline);
    s.model = vx3dAdd3DModelExtrudedFont2(s.inst, u"Standard", size, size * 0.35f, text.c_str(), 1, 1, 80);
    s.subModels = vx3DGet3DModelSubModelCount(s.inst, s.model);
    if (s.model == 0 || s.subModels < 1) {
        std::fprintf(stderr, "render_bench: the text model did not build\n");
        std::exit(1);
    }
    for (int32_t i = 1; i <= s.subModels; ++i) {
        vx3dSet3DModelTexture(s.inst, s.model, i, capTex, 1);
        vx3dSet3DModelTexture(s.inst, s.model, i, sideTex, 2);
        // The band shows the side texture: one more texture would not change the work.
        if (outline > 0) vx3dSet3DModelTexture(s.inst, s.model, i, sideTex, 3);
    }
    float z = -15;
    if (widthPx > 0) {
        float x0, x1, y0, y1, z0, z1;
        vx3dGet3DModelBoundingBox(s.inst, s.model, &x0, &x1, &y0, &y1, &z0, &z1);
        // Half the view's width at depth d is d tan(22.5 degrees) x aspect.
        const float aspect = float(w) * 1000.0f / float(aspectCode) / float(h);
        z = -(x1 - x0) * float(w) / (2.0f * std::tan(0.39269909f) * aspect * widthPx) - z1;
    }
    vx3dSet3DModelPos(s.inst, s.model, 0, 0, z);
    vx3dSet3DModelLocalRot(s.inst, s.model, 0, 20, 0);
    vx3dSetTextureGlobalAlpha(s.inst, capTex, 1.0f);
    vx3dSetTextureGlobalAlpha(s.inst, sideTex, 1.0f);
    vx3dSetBackgroundZPos(s.inst, z - 100);
    return s;
}

void freeScene(Scene& s) {
    vx3dExit(s.inst);
    for (HostImage* p : s.pictures) opFreeImage(p);
    opFreeImage(s.cap);
    opFreeImage(s.side);
}

// One frame: a new video picture, the pose of a moving scene, render, read
// back, free. Adds the calling thread's CPU time inside vx3dRenderFrame to
// *renderCpuMs (on llvmpipe that is where vertices are shaded and triangles
// set up and binned; its threads rasterise them during the read-back).
void renderFrame(Scene& s, double* renderCpuMs) {
    const size_t k = s.next++;
    vx3dUpdateTexture(s.inst, s.videoTexture, s.pictures[k % s.pictures.size()]);
    if (s.spinning)
        vx3dSet3DModelLocalRot(s.inst, s.model, float(k * 7 % 360), float(k * 11 % 360), float(k * 5 % 360));
    else if (s.moving)
        vx3dSet3DModelLocalRot(s.inst, s.model, 0, 20.0f + float(k % 64) * 0.5f, 0);
    const double c0 = threadCpuMs();
    vx3dRenderFrame(s.inst);
    if (renderCpuMs) *renderCpuMs += threadCpuMs() - c0;
    opFreeImage(vx3dGetRenderFrame(s.inst));
}

struct Timing {
    double layerMs = 0, fullMs = 0, layerCpuMs = 0, layerAllCpuMs = 0;
    vx::PixelRect rect;
    int64_t triangles = 0;  // the layer's last frame's, handed to the driver
};

// Whether SCENES (comma-separated parts of names; unset: all) takes the scene.
bool chosen(const Scene& s) {
    const char* list = std::getenv("SCENES");
    if (!list || !*list) return true;
    std::string all = list;
    for (size_t at = 0; at <= all.size();) {
        const size_t end = std::min(all.find(',', at), all.size());
        if (end > at && s.name.find(all.substr(at, end - at)) != std::string::npos) return true;
        at = end + 1;
    }
    return false;
}

// The scenes take turns run by run, and each run draws a scene through
// both paths, so that a machine whose speed drifts affects them alike.
std::vector<Timing> timeScenes(std::vector<Scene>& scenes, int frames, int runs) {
    std::vector<std::vector<double>> layer(scenes.size()), full(scenes.size()), layerCpu(scenes.size());
    std::vector<Timing> out(scenes.size());
    for (Scene& s : scenes)
        for (int i = 0; i < 3 && chosen(s); ++i) renderFrame(s, nullptr);
    for (int r = 0; r < runs; ++r)
        for (size_t i = 0; i < scenes.size(); ++i) {
            if (!chosen(scenes[i])) continue;
            for (const bool layered : {true, false}) {
                vx::testing::setLayeredFrames(layered);
                renderFrame(scenes[i], nullptr);  // the path's first frame draws anew
                const auto t0 = Clock::now();
                const double c0 = processCpuMs();
                for (int f = 0; f < frames; ++f)
                    renderFrame(scenes[i], layered ? &out[i].layerCpuMs : nullptr);
                (layered ? layer : full)[i].push_back(msSince(t0) / frames);
                if (layered) layerCpu[i].push_back((processCpuMs() - c0) / frames);
                if (layered) out[i].rect = vx::testing::lastFrame().rect;
                if (layered) out[i].triangles = vx::testing::lastFrame().triangles;
            }
        }
    vx::testing::setLayeredFrames(true);
    for (size_t i = 0; i < scenes.size(); ++i) {
        out[i].layerMs = median(layer[i]);
        out[i].fullMs = median(full[i]);
        out[i].layerCpuMs /= double(runs * frames);
        out[i].layerAllCpuMs = median(layerCpu[i]);
    }
    return out;
}

void printTimings(const char* size, const std::vector<Scene>& scenes, const std::vector<Timing>& t) {
    for (size_t i = 0; i < scenes.size(); ++i) {
        if (!chosen(scenes[i])) continue;
        const double area = double(t[i].rect.width) * double(t[i].rect.height);
        std::printf("%-10s %-18s %5d %10.3f %10.3f %8.2f %10.0f %9.0f %10.3f %10.3f %9lld\n", size,
                    scenes[i].name.c_str(), scenes[i].subModels, t[i].layerMs, t[i].fullMs,
                    t[i].fullMs / t[i].layerMs, area, 1000.0 / t[i].layerMs, t[i].layerCpuMs,
                    t[i].layerAllCpuMs, static_cast<long long>(t[i].triangles));
    }
    std::fflush(stdout);
}

void header() {
    std::printf("%-10s %-18s %5s %10s %10s %8s %10s %9s %10s %10s %9s\n", "size", "scene", "subs", "layer_ms",
                "full_ms", "full/lyr", "rect_px", "layer/s", "cpu_ms", "all_cpu_ms", "lyr_tris");
}

// The naive reference pipeline's frame_ms for a size (a background alone,
// drawn and read back in full), from its own output; -1 without it.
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

void printNaive(int w, int h, const std::vector<Timing>& t) {
    const double c = naiveFrameMs(w, h);
    if (c > 0 && t[0].layerMs > 0)
        std::printf(
            "%-10s naive reference (background alone, in full) %.3f ms: floor layer/naive %.2f, full/naive "
            "%.2f\n",
            "", c, t[0].layerMs / c, t[0].fullMs / c);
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

// The composition of a planar background alone (no layer), against a
// memcpy of the words it writes.
void composeVersusMemcpy(int w, int h) {
    vx::BackgroundPicture bg;
    bg.planar = true;
    bg.width = w;
    bg.height = h;
    bg.pixels.resize(size_t(w) * size_t(h) * 3 / 2);
    for (size_t i = 0; i < bg.pixels.size(); ++i) bg.pixels[i] = uint8_t(i * 2654435761u >> 24);
    vx::PreparedLayer none;
    std::vector<uint32_t> out(size_t(w) * size_t(h)), copy(out.size());
    std::vector<double> comp, mem;
    for (int r = 0; r < 15; ++r) {
        auto t0 = Clock::now();
        vx::composeFrame(bg, none, out.data());
        comp.push_back(msSince(t0));
        t0 = Clock::now();
        std::memcpy(copy.data(), out.data(), out.size() * 4);
        mem.push_back(msSince(t0));
    }
    std::printf("background composition %dx%d: %.3f ms, memcpy of the words %.3f ms, ratio %.2f\n", w, h,
                median(comp), median(mem), median(comp) / median(mem));
}

// Many fields of the moving title: cost and resident memory stay level.
int soak(int fields) {
    Scene s = makeScene("title moving", 720, 288, 2000, u"Solvane\xE00EQuillon", 0.65f, 0, true);
    std::printf("# soak: %d fields of the moving title at 720x288 through the layer path\n", fields);
    std::printf("%10s %12s %10s\n", "fields", "ms/field", "rss_kB");
    const int step = std::max(1, fields / 10);
    auto t0 = Clock::now();
    for (int i = 1; i <= fields; ++i) {
        renderFrame(s, nullptr);
        if (i % step == 0) {
            std::printf("%10d %12.3f %10ld\n", i, msSince(t0) / step, residentKilobytes());
            std::fflush(stdout);
            t0 = Clock::now();
        }
    }
    freeScene(s);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int fields = envInt("SOAK", 0); fields > 0) return soak(fields);
    int onlyW = 0, onlyH = 0;
    const bool only = argc > 1 && std::sscanf(argv[1], "%dx%d", &onlyW, &onlyH) == 2;
    // LAYER_CULLING=0: layers draw every triangle, 2: test every layer's
    // (render.h), for side by side runs.
    if (const int c = envInt("LAYER_CULLING", 1); c != 1)
        vx::testing::setLayerCulling(c == 0 ? vx::testing::LayerCulling::Off
                                            : vx::testing::LayerCulling::Always);
    const int runs = envInt("RUNS", 5);
    const int frames = envInt("FRAMES", 20);
    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf(
        "# render_bench: LP_NUM_THREADS=%s, runs=%d of %d frames per scene and path, scenes and paths taking "
        "turns, medians of mean frame time\n",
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
        std::printf("vx3dInit: first (context) %.1f ms, second instance %.2f ms\n", firstMs, secondMs);
    }
    const std::u16string title = u"Solvane\xE00EQuillon", text100 = paragraph(100, 50),
                         text1000 = paragraph(1000, 60);
    header();
    if (!only || (onlyW == 720 && onlyH == 288)) {
        // A PAL field: 720x288 of pixels twice as high as wide.
        std::vector<Scene> scenes;
        scenes.push_back(makeScene("floor", 720, 288, 2000, u"", 0, 0, false));
        scenes.push_back(makeScene("title static", 720, 288, 2000, title, 0.65f, 0, false));
        scenes.push_back(makeScene("title moving", 720, 288, 2000, title, 0.65f, 0, true));
        scenes.push_back(makeScene("title spinning", 720, 288, 2000, title, 0.65f, 0, true));
        scenes.back().spinning = true;
        scenes.push_back(makeScene("bevelled static", 720, 288, 2000, title, 0.65f, 0, false, 0.02f));
        scenes.push_back(makeScene("bevelled moving", 720, 288, 2000, title, 0.65f, 0, true, 0.02f));
        scenes.push_back(
            makeScene("bevel+outl moving", 720, 288, 2000, title, 0.65f, 0, true, 0.02f, 0.012f));
        scenes.push_back(makeScene("text 100 static", 720, 288, 2000, text100, 0.3f, 560, false));
        scenes.push_back(makeScene("text 100 moving", 720, 288, 2000, text100, 0.3f, 560, true));
        scenes.push_back(makeScene("text 1000 static", 720, 288, 2000, text1000, 0.3f, 600, false));
        scenes.push_back(makeScene("text 1000 moving", 720, 288, 2000, text1000, 0.3f, 600, true));
        scenes.push_back(makeScene("text 1000 spinning", 720, 288, 2000, text1000, 0.3f, 600, true));
        scenes.back().spinning = true;
        const std::vector<Timing> t = timeScenes(scenes, frames, runs);
        printTimings("720x288", scenes, t);
        // Scenes 1, 2 plain title static and moving; 4, 5 bevelled; 6 bevelled and outlined.
        if (t[1].layerMs > 0 && t[2].layerMs > 0 && t[4].layerMs > 0 && t[5].layerMs > 0 && t[6].layerMs > 0)
            std::printf(
                "bevelled / plain title, layer path: static %.2f, moving %.2f (at most 1.5); "
                "bevelled and outlined / plain, moving %.2f\n",
                t[4].layerMs / t[1].layerMs, t[5].layerMs / t[2].layerMs, t[6].layerMs / t[2].layerMs);
        printNaive(720, 288, t);
        for (Scene& s : scenes) freeScene(s);
    }
    // The same title, 240 pixels wide, in pictures of three sizes.
    const int sizes[][2] = {{360, 288}, {720, 576}, {1920, 1080}};
    for (const auto& sz : sizes) {
        if (only && (sz[0] != onlyW || sz[1] != onlyH)) continue;
        std::vector<Scene> scenes;
        scenes.push_back(makeScene("floor", sz[0], sz[1], 1000, u"", 0, 0, false));
        scenes.push_back(makeScene("title 240px moving", sz[0], sz[1], 1000, title, 0.65f, 240, true));
        char name[32];
        std::snprintf(name, sizeof name, "%dx%d", sz[0], sz[1]);
        const std::vector<Timing> t = timeScenes(scenes, frames, runs);
        printTimings(name, scenes, t);
        printNaive(sz[0], sz[1], t);
        for (Scene& s : scenes) freeScene(s);
    }
    conversionVersusMemcpy();
    composeVersusMemcpy(720, 288);
    composeVersusMemcpy(1920, 1080);
    return 0;
}
