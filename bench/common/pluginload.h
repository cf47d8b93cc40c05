// pluginload.h: the title plug-in of the build's operator directory,
// loaded as a host loads it (for the benchmarks that drive its exports).
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "quillon.h"
#include "zel/zelfx.h"
#include "zel/zelimg.h"
#include "zel/zelproject.h"

namespace vxbench {

struct Plugin {
    int32_t (*action)(OperatorActionRecord*) = nullptr;
    size_t workSize = 0;  // bytes of the work area its tag list asks for
};

// Opens VX_OPS_DIR/quillon.so and reads its tag list; false (with the
// loader's message on stderr, prefixed by who) when it cannot be opened.
inline bool loadPlugin(const char* who, Plugin& out) {
    void* so = dlopen(VX_OPS_DIR "/quillon.so", RTLD_NOW);
    if (!so) {
        std::fprintf(stderr, "%s: %s\n", who, dlerror());
        return false;
    }
    auto getInfo = reinterpret_cast<const OperatorTag* (*)()>(dlsym(so, "GetOperatorInfo"));
    out.action = reinterpret_cast<int32_t (*)(OperatorActionRecord*)>(dlsym(so, "OperatorAction"));
    for (const OperatorTag* t = getInfo(); t->tag; ++t)
        if (t->tag == OP_TAG_WORK_AREA_SIZE) out.workSize = t->value;
    return true;
}

// The host around a plug-in driven through its exports: the settings its
// start-up tag hands it (handle is the operator handle), a PAL project of
// 720x288 fields, and eight distinct planar fields that the field source
// copies out in turn (the sink frees what the plug-in gives back). One at a
// time: it installs itself as the field source and sink.
struct FieldHost {
    static constexpr int kW = 720, kH = 288;
    TitleSettings settings{};
    int handle = 0;
    std::vector<HostImage*> fields;

    FieldHost() {
        zelfxSetStartupTag(&handle, OP_TAG_SETTINGS, &desc_);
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
        zelfxSetFieldSource(source, this);
        zelfxSetFieldSink(sink, nullptr);
    }
    ~FieldHost() {
        for (HostImage* f : fields) opFreeImage(f);
    }
    FieldHost(const FieldHost&) = delete;
    FieldHost& operator=(const FieldHost&) = delete;

  private:
    SettingsDescriptor desc_{&settings, QUILLON_SETTINGS_SIZE, 0, 0};

    static HostImage* source(void* user, int32_t, uint32_t n) {
        const auto& fields = static_cast<FieldHost*>(user)->fields;
        const HostImage* src = fields[n % fields.size()];
        HostImage* img = opAllocImageNoFill(kW, kH, ZEL_FORMAT_YUV420, 0);
        std::memcpy(img->plane0, src->plane0, size_t(kW) * kH);
        std::memcpy(img->plane1, src->plane1, size_t(kW / 2) * (kH / 2));
        std::memcpy(img->plane2, src->plane2, size_t(kW / 2) * (kH / 2));
        return img;
    }
    static int32_t sink(void*, HostImage* img) {
        opFreeImage(img);
        return 0;
    }
};

}  // namespace vxbench
