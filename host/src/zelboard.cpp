// zelboard.cpp: the storyboard, its scene samples and the editor's active
// sample (documented in zel/zelboard.h and zel/zelmain.h).
#include "zel/zelboard.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <new>
#include <unordered_set>

#include "zel/zelmain.h"

// Keeps an ordered list of scenes that callers walk with cursors, and turns a storyboard frame
// into a position in the source material. Cursors and samples are heap objects whose addresses are
// kept in sets; each function taking one looks it up first and treats an unknown pointer as a
// failure or does nothing. Long effects are handed out differently, as addresses inside the scene
// list, so they end when the board is cleared. One sample at most is active, and freeing it also
// clears that choice.
struct ZelLongEffect {
    void* op = nullptr;
    int32_t position = 0;
    int32_t length = 0;
};

// Holds an index and not a pointer, so a cursor can outlive the scenes; nslSBGetSceneInfo checks
// the index against the current board.
struct ZelSceneCursor {
    int32_t index = -1;  // the scene it is on, -1 for none
};

struct ZelSample {
    int32_t sourceFrame = 0;
    int32_t length = 0;
};

namespace {

// effect repeats the effect fields of scene in the form callers receive by address.
struct Scene {
    ZelBoardScene scene;
    ZelLongEffect effect;
};

std::deque<Scene>& scenes() {
    static std::deque<Scene> board;
    return board;
}

std::unordered_set<const ZelSceneCursor*>& cursors() {
    static std::unordered_set<const ZelSceneCursor*> set;
    return set;
}

std::unordered_set<const ZelSample*>& samples() {
    static std::unordered_set<const ZelSample*> set;
    return set;
}

// Either null or a member of samples(); setting and freeing both keep it so.
ZelSample* activeSample = nullptr;

// Compares the address without reading the object, so a pointer to a freed cursor can be tested.
bool known(const ZelSceneCursor* c) {
    return c && cursors().count(c) != 0;
}

bool knownSample(const ZelSample* s) {
    return s && samples().count(s) != 0;
}

}  // namespace

// The new cursor is on no scene; nslSBGetFirstScene must place it before it can be read or
// advanced.
extern "C" ZelSceneCursor* nslSBAllocScene(void) {
    auto* c = new (std::nothrow) ZelSceneCursor;
    if (!c) return nullptr;
    try {
        cursors().insert(c);
    } catch (...) {
        delete c;
        return nullptr;
    }
    return c;
}

extern "C" void nslSBFreeScene(ZelSceneCursor* c) {
    if (!known(c)) return;
    cursors().erase(c);
    delete c;
}

extern "C" int32_t nslSBGetFirstScene(ZelSceneCursor* c) {
    if (!known(c)) return -1;
    c->index = scenes().empty() ? -1 : 0;
    return c->index == 0 ? 0 : -1;
}

extern "C" int32_t nslSBGetNextScene(ZelSceneCursor* from, ZelSceneCursor* to) {
    if (!known(from) || !known(to) || from->index < 0) return -1;
    // Worked out before to is written, so from and to may be the same cursor. With 3 scenes and
    // from on index 2, next is 3: to is set to -1 and the walk ends.
    const int32_t next = from->index + 1;
    if (size_t(next) >= scenes().size()) {
        to->index = -1;
        return -1;
    }
    to->index = next;
    return 0;
}

extern "C" int32_t nslSBGetSceneInfo(ZelSceneCursor* c, ZelSceneInfo* info) {
    if (!known(c) || !info || c->index < 0 || size_t(c->index) >= scenes().size()) return -1;
    Scene& s = scenes()[size_t(c->index)];
    *info = ZelSceneInfo{};
    info->startFrame = s.scene.startFrame;
    info->lengthFrames = s.scene.lengthFrames;
    info->sourceFrame = s.scene.sourceFrame;
    // Points into the stored scene and is good until zelboardClear; null when the scene has no
    // effect operator.
    info->longEffect = s.scene.effectOperator ? &s.effect : nullptr;
    return 0;
}

extern "C" void* nslSBLongFXGetOperator(const ZelLongEffect* e) {
    return e ? e->op : nullptr;
}

extern "C" int32_t nslSBLongFXGetAbsolutePos(const ZelLongEffect* e) {
    return e ? e->position : -1;
}

extern "C" int32_t nslSBLongFXGetLength(const ZelLongEffect* e) {
    return e ? e->length : -1;
}

extern "C" int32_t nslSBGetFinalFrame(int32_t absoluteFrame, int32_t) {
    for (const Scene& s : scenes()) {
        // Taken in 64 bits, as the difference of two 32-bit frames can overflow.
        const int64_t offset = int64_t(absoluteFrame) - s.scene.startFrame;
        // A scene covers its start frame but not start plus length. Where scenes overlap, the one
        // added first wins.
        if (offset < 0 || offset >= s.scene.lengthFrames) continue;
        // Positions count two per frame, as cmGetField takes them. A scene starting at 100 with
        // source frame 10 maps frame 120 to 2 * (10 + 20) = 60.
        const int64_t position = 2 * (int64_t(s.scene.sourceFrame) + offset);
        return position >= 0 && position <= INT32_MAX ? int32_t(position) : -1;
    }
    return -1;
}

extern "C" int32_t nslGetTrimmedAVRecordLength(const ZelSample* s) {
    return knownSample(s) ? s->length : 0;
}

extern "C" int32_t nslGetVideoFrameOffset(const ZelSample* s, int32_t frame) {
    if (!knownSample(s)) return -1;
    // Shifts a frame within the sample to one in its source: with sourceFrame 30, frame 5 gives
    // 35. The trimmed length plays no part.
    const int64_t offset = int64_t(s->sourceFrame) + frame;
    return offset >= INT32_MIN && offset <= INT32_MAX ? int32_t(offset) : -1;
}

extern "C" int32_t zelboardAddScene(const ZelBoardScene* scene) {
    // Scenes need at least one frame. They are kept in the order added, which is the order cursors
    // follow, and are not sorted by start frame.
    if (!scene || scene->lengthFrames < 1) return -1;
    try {
        Scene s{*scene, {scene->effectOperator, scene->effectPosition, scene->effectLength}};
        // A deque keeps the earlier scenes (whose effects are handed out by
        // address) in place.
        scenes().push_back(s);
    } catch (...) {
        return -1;
    }
    return 0;
}

// Ends the effect addresses handed out. Cursors stay registered and still need nslSBFreeScene.
extern "C" void zelboardClear(void) {
    scenes().clear();
}

extern "C" int32_t zelboardOpenCursors(void) {
    return int32_t(cursors().size());
}

extern "C" ZelSample* zelboardMakeSample(int32_t sourceFrame, int32_t trimmedLength) {
    auto* s = new (std::nothrow) ZelSample{sourceFrame, trimmedLength};
    if (!s) return nullptr;
    try {
        samples().insert(s);
    } catch (...) {
        delete s;
        return nullptr;
    }
    return s;
}

extern "C" void zelboardFreeSample(ZelSample* s) {
    if (!knownSample(s)) return;
    // Cleared before the delete, so mainGetActSceneSample can't return a freed sample.
    if (activeSample == s) activeSample = nullptr;
    samples().erase(s);
    delete s;
}

extern "C" ZelSample* mainGetActSceneSample(int32_t) {
    return activeSample;
}

extern "C" void zelmainSetActiveSample(ZelSample* s) {
    // Null or an unknown sample leaves none active.
    activeSample = knownSample(s) ? s : nullptr;
}
