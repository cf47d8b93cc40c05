// plugin_bench: prepare + N rendered fields + finish of the default title
// over 720x288 fields (a PAL project), through quillon.so's two exports;
// prints fields per second and the time of one field.
//
//   plugin_bench [FIELDS]    (default 200; LP_NUM_THREADS from the environment)
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "quillon.h"
#include "zel/zelfx.h"
#include "zel/zelimg.h"
#include "zel/zelproject.h"

namespace {

constexpr int kW = 720;
constexpr int kH = 288;
std::vector<HostImage*> fields;

HostImage* source(void*, int32_t, uint32_t n) {
    const HostImage* src = fields[n % fields.size()];
    HostImage* img = opAllocImage(kW, kH, ZEL_FORMAT_YUV420, 0);
    std::memcpy(img->plane0, src->plane0, size_t(kW) * kH);
    std::memcpy(img->plane1, src->plane1, size_t(kW / 2) * (kH / 2));
    std::memcpy(img->plane2, src->plane2, size_t(kW / 2) * (kH / 2));
    return img;
}

int32_t sink(void*, HostImage* img) {
    opFreeImage(img);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const uint32_t count = argc > 1 ? uint32_t(std::atoi(argv[1])) : 200;
    void* so = dlopen(VX_OPS_DIR "/quillon.so", RTLD_NOW);
    if (!so) {
        std::fprintf(stderr, "plugin_bench: %s\n", dlerror());
        return 1;
    }
    auto getInfo = reinterpret_cast<const OperatorTag* (*)()>(dlsym(so, "GetOperatorInfo"));
    auto action = reinterpret_cast<int32_t (*)(OperatorActionRecord*)>(dlsym(so, "OperatorAction"));
    size_t workSize = 0;
    for (const OperatorTag* t = getInfo(); t->tag; ++t)
        if (t->tag == OP_TAG_WORK_AREA_SIZE) workSize = t->value;
    std::vector<unsigned char> work(workSize);
    static TitleSettings settings{};
    SettingsDescriptor desc{&settings, QUILLON_SETTINGS_SIZE, 0, 0};
    int handle = 0;
    zelfxSetStartupTag(&handle, OP_TAG_SETTINGS, &desc);
    setenv("ZELOPS", VX_OPS_DIR, 0);
    ZelProject project{kW, kH, 1000, 25, 0, ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED};
    zelProjectSet(&project);
    for (int k = 0; k < 8; ++k) {
        HostImage* img = opAllocImage(kW, kH, ZEL_FORMAT_YUV420, 0);
        auto* y = static_cast<uint8_t*>(img->plane0);
        for (int i = 0; i < kW * kH; ++i) y[i] = uint8_t(16 + (i * 7 + k * 31) % 200);
        std::memset(img->plane1, 110 + k, size_t(kW / 2) * (kH / 2));
        std::memset(img->plane2, 140 - k, size_t(kW / 2) * (kH / 2));
        fields.push_back(img);
    }
    zelfxSetFieldSource(source, nullptr);
    zelfxSetFieldSink(sink, nullptr);

    OperatorActionRecord r{};
    r.length = count;
    r.operatorHandle = &handle;
    r.workArea = reinterpret_cast<OperatorWorkArea*>(work.data());
    // Defaults through the exports, then a fly-in from the left with a spin.
    r.action = OP_ACTION_PANEL;
    r.panelDisabled = 1;
    action(&r);
    settings.flyInDirection = 3;
    settings.flyInFields = int32_t(count / 4) & ~1;
    settings.spinAxes = 3;
    settings.fadeOutFields = 20;
    r.panelDisabled = 0;

    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    r.action = OP_ACTION_PREPARE;
    if (action(&r) != 0) {
        std::fprintf(stderr, "plugin_bench: prepare failed\n");
        return 1;
    }
    const auto t1 = Clock::now();
    r.action = OP_ACTION_RENDER;
    for (uint32_t n = 0; n < count; ++n) {
        r.fieldNumber = n;
        action(&r);
    }
    const auto t2 = Clock::now();
    r.action = OP_ACTION_FINISH;
    action(&r);
    const auto t3 = Clock::now();
    const double prep = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double render = std::chrono::duration<double, std::milli>(t2 - t1).count();
    const double fin = std::chrono::duration<double, std::milli>(t3 - t2).count();
    const char* lp = std::getenv("LP_NUM_THREADS");
    std::printf(
        "plugin_bench 720x288 fields, LP_NUM_THREADS=%s: prepare %.1f ms, %u fields %.1f ms (%.2f ms/field), "
        "finish %.1f ms; %.1f fields/s overall\n",
        lp ? lp : "(default)", prep, count, render, render / count, fin,
        count / ((prep + render + fin) / 1000.0));
    for (HostImage* f : fields) opFreeImage(f);
    return 0;
}
