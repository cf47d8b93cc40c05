// panelhost.h: a test host for the title's control panel. It drives
// quillon.so through its two exports only (the title kit's TitleOperator),
// over a scripted GUI toolkit of
// 1280 x 720 (or any size), a storyboard of one scene whose long effect is
// the title, and a clip whose frame k is a flat grey of luma 16 + k, so that
// the still under the preview tells which frame was fetched.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quillon.h"
#include "titleoperator.h"
#include "zel/logger.h"
#include "zel/zelask.h"
#include "zel/zelassets.h"
#include "zel/zelboard.h"
#include "zel/zelclip.h"
#include "zel/zelfx.h"
#include "zel/zelimg.h"
#include "zel/zelmain.h"
#include "zel/zelpanel.h"
#include "zel/zelproject.h"
#include "zel/zelqueue.h"
#include "zel/zeltex.h"

namespace paneltest {

constexpr int kFieldW = 720;
constexpr int kFieldH = 288;

// What a host must not hold on to once a panel has closed.
struct Holdings {
    int32_t images, uiImages, exts, strings, imageTables, queues, requests, panels, textureRequests, cursors;
    bool operator==(const Holdings&) const = default;
};
inline Holdings holdings() {
    return {opLiveImageCount(),          zeluiImageCount(),          zeluiGadExtCount(),
            zelassetsOpenStringTables(), zelassetsOpenImageTables(), zelqueueOpenCount(),
            zelaskOpenRequests(),        zeluiPanelCount(),          zeltexOpenRequests(),
            zelboardOpenCursors()};
}
inline std::ostream& operator<<(std::ostream& o, const Holdings& h) {
    return o << "images " << h.images << ", toolkit images " << h.uiImages << ", extensions " << h.exts
             << ", string tables " << h.strings << ", image tables " << h.imageTables << ", queues "
             << h.queues << ", requesters " << h.requests << ", panels " << h.panels << ", texture requests "
             << h.textureRequests << ", board cursors " << h.cursors;
}

// The rendering library of the operator directory, for asking whether an
// instance is still alive: a new instance of another size can be made only
// when none is (they share one context of one size).
inline bool libraryHasNoInstance() {
    void* lib = dlopen(VX_OPS_DIR "/longterm/vexelgl.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return false;
    using Init = void* (*)(int32_t, int32_t, int32_t, int32_t);
    using Exit = void (*)(void*);
    auto init = reinterpret_cast<Init>(dlsym(lib, "vx3dInit"));
    auto exit = reinterpret_cast<Exit>(dlsym(lib, "vx3dExit"));
    void* probe = init && exit ? init(64, 36, 1000, 0) : nullptr;
    if (probe) exit(probe);
    loggerClear();  // a refused size reports; that is the question's answer
    return probe != nullptr;
}

class PanelHost {
  public:
    explicit PanelHost(int screenW = 1280, int screenH = 720) {
        try {
            op_ = zh::TitleOperator::load(VX_OPS_DIR);
        } catch (const std::exception& e) {
            loadError_ = e.what();
            return;
        }
        std::memset(&settings(), 0, sizeof(TitleSettings));
        ZelProject project{kFieldW, kFieldH, 1000, 25, 0, ZEL_MATRIX_BT601, ZEL_RANGE_LIMITED};
        zelProjectSet(&project);
        zeltexSetPoolRoot(nullptr);
        open_ = zeluiOpen(screenW, screenH) == 0;
        zelclipSetFrameSource(&PanelHost::frame, this);
        zelfxSetFieldSource(&PanelHost::field, this);
        zelfxSetFieldSink(&PanelHost::sink, this);
        zelfxSetPreviewHandler(&PanelHost::preview, this);
        zeluiSetScriptHook(&PanelHost::hook, this);
        zelboardClear();
        ZelBoardScene scene{0, int32_t(length / 2), 0, op_->handle(), 0, int32_t(length / 2)};
        zelboardAddScene(&scene);
        zelaskClearMessages();
        loggerClear();
    }
    ~PanelHost() {
        zelfxSetPreviewHandler(nullptr, nullptr);
        zelfxSetFieldSink(nullptr, nullptr);
        zelfxSetFieldSource(nullptr, nullptr);
        zelclipSetFrameSource(nullptr, nullptr);
        zelmainSetActiveSample(nullptr);
        zelboardClear();
        op_.reset();
        zelfxClearStartupTags();
        if (open_) zeluiClose();
        dropImages();
    }
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    // Frees the clip frames and rendered fields the host keeps.
    void dropImages() {
        for (auto& [k, img] : frames_) opFreeImage(img);
        frames_.clear();
        for (HostImage* img : rendered) opFreeImage(img);
        rendered.clear();
    }

    bool ready() const { return op_ && open_; }
    // Why the plug-in could not be loaded (empty when it was).
    const std::string& loadError() const { return loadError_; }

    int32_t run(uint16_t action, uint32_t fieldNumber = 0, uint16_t disabled = 0) {
        return op_->call({.action = action,
                          .panelDisabled = disabled,
                          .flags = flags,
                          .length = length,
                          .field = fieldNumber,
                          .previewSource = previewSource});
    }
    // The plug-in's defaults for a fresh record.
    void defaults() { ASSERT_EQ(run(OP_ACTION_PANEL, 0, 1), 0); }
    // Opens the panel at fieldNumber and works it with script.
    int32_t panel(const std::string& script, uint32_t fieldNumber = 0) {
        if (zeluiRunScript(script.c_str(), "test script") != 0) return -2;
        return run(OP_ACTION_PANEL, fieldNumber);
    }
    OperatorWorkArea* work() { return &op_->workArea(); }
    void* handle() { return op_->handle(); }
    // The record of this use of the effect (zero-filled at first).
    TitleSettings& settings() { return op_->settings(); }
    // Replaces the storyboard by one without this effect.
    void boardWithoutEffect() {
        zelboardClear();
        ZelBoardScene scene{0, int32_t(length / 2), 0, nullptr, 0, 0};
        zelboardAddScene(&scene);
    }

    uint32_t length = 250;
    uint32_t flags = OP_FLAG_FIELD_ASPECT;
    int32_t previewSource = 0;
    // Called by a script line "hook NAME" (the panel is on screen), and
    // "preview" whenever the plug-in asks the host to preview the effect.
    std::map<std::string, std::function<void()>> hooks;
    // Fields rendered by the host's own preview (actions 1, 3, 2 re-entered).
    uint32_t previewFields = 0;
    std::vector<HostImage*> rendered;
    std::vector<int32_t> framesFetched;
    // Draws clip frame k over its flat grey (null: flat grey only).
    std::function<void(HostImage*, int32_t)> paint;

  private:
    // Frame k of the clip: flat grey of luma 16 + k (frames up to 200).
    static const HostImage* frame(void* user, int32_t k) {
        auto* self = static_cast<PanelHost*>(user);
        if (k < 0 || k > 200) return nullptr;
        self->framesFetched.push_back(k);
        HostImage*& img = self->frames_[k];
        if (!img) {
            img = opAllocImage(kFieldW, 2 * kFieldH, ZEL_FORMAT_YUV420, 0);
            std::memset(img->plane0, 16 + k, size_t(kFieldW) * 2 * kFieldH);
            std::memset(img->plane1, 128, size_t(kFieldW / 2) * kFieldH);
            std::memset(img->plane2, 128, size_t(kFieldW / 2) * kFieldH);
            if (self->paint) self->paint(img, k);
        }
        return img;
    }
    static HostImage* field(void*, int32_t, uint32_t n) {
        HostImage* img = opAllocImage(kFieldW, kFieldH, ZEL_FORMAT_YUV420, 0);
        std::memset(img->plane0, int(16 + (n / 2) % 200), size_t(kFieldW) * kFieldH);
        std::memset(img->plane1, 128, size_t(kFieldW / 2) * (kFieldH / 2));
        std::memset(img->plane2, 128, size_t(kFieldW / 2) * (kFieldH / 2));
        return img;
    }
    static void hook(void* user, const char* name) {
        auto* self = static_cast<PanelHost*>(user);
        auto it = self->hooks.find(name);
        if (it != self->hooks.end()) it->second();
    }
    static int32_t sink(void* user, HostImage* img) {
        static_cast<PanelHost*>(user)->rendered.push_back(img);
        return 0;
    }
    static int32_t preview(void* user, int32_t) {
        auto* self = static_cast<PanelHost*>(user);
        hook(user, "preview");
        if (self->previewFields == 0) return 0;
        // The host plays the effect through the operator's own entry, inside
        // the panel's action.
        if (self->run(OP_ACTION_PREPARE) != 0) return -1;
        for (uint32_t n = 0; n < self->previewFields; ++n) self->run(OP_ACTION_RENDER, n);
        self->run(OP_ACTION_FINISH);
        return 0;
    }

    std::unique_ptr<zh::TitleOperator> op_;
    std::string loadError_;
    bool open_ = false;
    std::map<int32_t, HostImage*> frames_;
};

// A gadget's state on screen (while a panel is open).
inline ZelUiGadgetInfo gadget(uint32_t id) {
    ZelUiGadgetInfo info{};
    info.kind = -1;
    zeluiGadgetInfo(zeluiFindGadget(id), &info);
    return info;
}

// The screen pixel at (x, y).
inline uint32_t screenPixel(int x, int y) {
    return uiGetVGAScreenAddress()[size_t(y) * size_t(uiGetScreenWidth()) + size_t(x)];
}

}  // namespace paneltest
