// pluginload.h: the title plug-in of the build's operator directory,
// loaded as a host loads it (for the benchmarks that drive its exports).
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>

#include "quillon.h"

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

}  // namespace vxbench
