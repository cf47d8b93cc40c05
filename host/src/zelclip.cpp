// zelclip.cpp: the clip service of the current project (documented in zel/zelclip.h).
#include "zel/zelclip.h"

#include "zel/zelproject.h"

struct ZelClipService {
    int32_t project;
};

namespace {
ZelClipService currentClip{0};
}

extern "C" ZelClipService* cmOpen(int32_t project, int32_t) {
    return project == 0 ? &currentClip : nullptr;
}

extern "C" ZelClipService* cmOpen2(int32_t project, int32_t flags, int32_t) {
    return cmOpen(project, flags);
}

extern "C" int32_t cmGetFramesPerSecond(ZelClipService* clip, int32_t) {
    if (clip != &currentClip) return 0;
    ZelProject project;
    zelProjectGet(&project);
    return project.framesPerSecond;
}
