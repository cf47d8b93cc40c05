// preview.cpp: the control panel's live preview (documented in preview.h).
//
// [SECTION] The still under the title
// [SECTION] Scene
// [SECTION] Showing a picture
#include "preview.h"

#include <algorithm>
#include <cstring>

#include "binding.h"
#include "report.h"
#include "titlerender.h"
#include "zel/zelclip.h"
#include "zel/zelhw.h"
#include "zel/zelimg.h"
#include "zel/zelmain.h"

namespace quillon {

namespace {

constexpr uint32_t kVideoBlack = 0x108080FF;  // YuvaColor, opaque

void freeImage(HostImage*& img) {
    if (img) opFreeImage(img);
    img = nullptr;
}

int32_t fetchMode() {
    return (hwtlGetHardwareStatus() & ZEL_HW_FIELD_FETCH) ? ZEL_FETCH_FIELD : ZEL_FETCH_FRAME;
}

//-----------------------------------------------------------------------------
// [SECTION] The still under the title
//-----------------------------------------------------------------------------

// The frame at clip position position, de-interlaced unless the video is
// progressive, as a format-1 image of the field size.
HostImage* grabStoryboardFrame(const TitleRenderState& st, int32_t position) {
    ZelClipService* clip = cmOpen(0, 0);
    if (!clip) return (QL_ERROR(), nullptr);
    const int32_t mode = fetchMode();
    HostImage* image = opAllocImage(st.projectWidth, st.projectFrameHeight / 2, ZEL_FORMAT_YUVA, 0);
    if (!image) return (QL_ERROR(), nullptr);
    if (cmGetField(clip, image, mode, position) == -1) {
        opFreeImage(image);
        return (QL_ERROR(), nullptr);
    }
    if (st.progressive == 0) opDeInterlace(image, 0, 0);
    if (image->width == st.width && image->height == st.fieldHeight) return image;
    HostImage* scaled = opAllocImage(st.width, st.fieldHeight, ZEL_FORMAT_YUVA, 0);
    if (!scaled) {
        opFreeImage(image);
        return (QL_ERROR(), nullptr);
    }
    opScaleImage(image, scaled, 0);
    opFreeImage(image);
    return scaled;
}

// The scene of the storyboard whose long effect is this operator: its
// place goes into the work area, and the still of the record's field is
// fetched. Null with a report when there is no such scene.
HostImage* storyboardStill(const OperatorActionRecord& record, OperatorWorkArea& work,
                           const TitleRenderState& st) {
    ZelSceneCursor* cursor = nslSBAllocScene();
    if (!cursor) return (QL_ERROR(), nullptr);
    ZelLongEffect* effect = nullptr;
    for (int32_t ok = nslSBGetFirstScene(cursor); ok == 0; ok = nslSBGetNextScene(cursor, cursor)) {
        ZelSceneInfo info{};
        if (nslSBGetSceneInfo(cursor, &info) != 0) break;
        if (info.longEffect && nslSBLongFXGetOperator(info.longEffect) == record.operatorHandle) {
            effect = info.longEffect;
            break;
        }
    }
    if (!effect) {
        nslSBFreeScene(cursor);
        return (QL_ERROR(), nullptr);
    }
    work.boardPosition = nslSBLongFXGetAbsolutePos(effect);
    work.boardLength = nslSBLongFXGetLength(effect);
    nslSBFreeScene(cursor);
    const int64_t frame = int64_t(record.fieldNumber / 2) + work.boardPosition;
    const int32_t position =
        frame >= INT32_MIN && frame <= INT32_MAX ? nslSBGetFinalFrame(int32_t(frame), 0) : -1;
    if (position == -1) return (QL_ERROR(), nullptr);
    return grabStoryboardFrame(st, position);
}

//-----------------------------------------------------------------------------
// [SECTION] Scene
//-----------------------------------------------------------------------------

// Releases what a failed scene build holds; the instance stays.
int32_t abandonPreview(TitleRenderState& st) {
    freeImage(st.inputImage);
    freeImage(st.sideImage);
    freeImage(st.capImage);
    return -1;
}

// The texture references of the pictures the preview holds.
struct HeldPictures {
    TextureReference face{}, side{};
};
HeldPictures held;

int32_t previewScene(const OperatorActionRecord& record, OperatorWorkArea& work, const TitleSettings& s,
                     uint16_t width, uint16_t fieldHeight) {
    TitleRenderState& st = renderState();
    const LibraryBinding& lib = *st.lib;
    st.width = width;
    st.fieldHeight = fieldHeight;

    // A still already held (a rebuild within one panel) is the same picture.
    if (!st.inputImage)
        st.inputImage = record.previewSource == 0 ? storyboardStill(record, work, st)
                                                  : grabSampleField(mainGetActSceneSample(1),
                                                                    record.fieldNumber, width, fieldHeight);
    if (!st.inputImage) return (QL_ERROR(), abandonPreview(st));

    // Packed: the still is a format-1 image.
    st.videoTextureId = lib.vx3dAddTexture(st.instance, width, fieldHeight, 2, 0);
    if (st.videoTextureId == 0) return (QL_ERROR(), abandonPreview(st));
    if (lib.vx3dSetBackground(st.instance, 2, uiRGB2YUV(255), st.videoTextureId) == -1)
        return (QL_ERROR(), abandonPreview(st));
    // The texture shows the still until the teardown, which frees it.
    if (lib.vx3dUpdateTexture(st.instance, st.videoTextureId, st.inputImage) == -1)
        return (QL_ERROR(), abandonPreview(st));

    TitleBox box{};
    if (addTitle(st, s, box) != 0) return (QL_ERROR(), abandonPreview(st));
    held.face = s.faceTexture;
    held.side = s.sideTexture;
    // No fades and no movement: the title stands at rest unless the panel
    // moves it.
    st.motion = MotionPlan{};
    lightTitle(st);
    return 0;
}

}  // namespace

HostImage* grabSampleField(ZelSample* sample, uint32_t n, uint16_t width, uint16_t fieldHeight) {
    if (!sample) return nullptr;
    const int32_t length = nslGetTrimmedAVRecordLength(sample);
    // A sample without frames cannot be repeated into range.
    if (length <= 0) return (QL_ERROR(), nullptr);
    const int32_t frame = int32_t((n / 2) % uint32_t(length));
    const int32_t offset = nslGetVideoFrameOffset(sample, frame);
    ZelClipService* clip = cmOpen(0, 0);
    if (!clip) return (QL_ERROR(), nullptr);
    const int32_t mode = fetchMode();
    HostImage* image = opAllocImage(width, fieldHeight, ZEL_FORMAT_YUVA, 0);
    if (!image) return nullptr;
    if (offset < 0 || offset > INT32_MAX / 2 || cmGetField(clip, image, mode, 2 * offset) == -1) {
        opFreeImage(image);
        return (QL_ERROR(), nullptr);
    }
    HostImage* copy = opAllocImage(width, fieldHeight, ZEL_FORMAT_YUVA, 0);
    if (!copy) {
        opFreeImage(image);
        return nullptr;
    }
    opScaleImage(image, copy, 0);
    opFreeImage(image);
    return copy;
}

namespace {

// previewSetUp without releasing what is held first: images the render
// state holds are the scene's pictures.
int32_t buildPreview(const OperatorActionRecord& record, OperatorWorkArea& work,
                     const TitleSettings& settings) {
    TitleRenderState& st = renderState();
    if (bindLibrary(&work) != 0) return abandonPreview(st);
    st.lib = &work.binding;
    st.setTextEdges = textEdgesEntry(work);

    HostImage* probe = opAllocImage(-1, -1, ZEL_FORMAT_YUVA, 0);
    if (!probe) return (QL_ERROR(), abandonPreview(st));
    st.projectFrameHeight = uint16_t(2 * probe->height);
    st.progressive = (record.flags & OP_FLAG_PROGRESSIVE) ? 1 : 0;
    st.projectWidth = uint16_t(probe->width);
    int32_t w = probe->width, h = 2 * probe->height;
    opCalcDims(&w, &h, probe->pixelAspect, uiGetScreenWidth(), uiGetScreenHeight(), 1000, ZEL_DIMS_FIT);

    st.instance = st.lib->vx3dInit(w, h, 1000, settings.shadowMode == 2 ? 1 : 0);
    if (!st.instance) {
        opFreeImage(probe);
        return (QL_ERROR(), abandonPreview(st));
    }
    if (previewScene(record, work, settings, uint16_t(probe->width), uint16_t(probe->height)) != 0) {
        opFreeImage(probe);
        st.lib->vx3dExit(st.instance);
        st.instance = nullptr;
        return (QL_ERROR(), -1);
    }
    opFreeImage(probe);
    return 0;
}

}  // namespace

int32_t previewSetUp(const OperatorActionRecord& record, OperatorWorkArea& work,
                     const TitleSettings& settings) {
    TitleRenderState& st = renderState();
    // A rendering scene left without its finish is released, not leaked.
    if (st.instance || st.capImage || st.sideImage || st.inputImage) finish();
    return buildPreview(record, work, settings);
}

void previewTeardown() {
    // The preview holds what a rendering scene holds; it goes the same way.
    finish();
}

int32_t previewRebuild(const OperatorActionRecord& record, OperatorWorkArea& work,
                       const TitleSettings& settings) {
    TitleRenderState& st = renderState();
    // The old scene is set aside: destroying its instance first would take
    // the library's whole GL context down, and the new instance would build
    // it again.
    LibraryInstance* oldInstance = st.instance;
    const LibraryBinding* oldLib = st.lib;
    st.instance = nullptr;
    // The still, and the pictures of textures that did not change, are the
    // same pictures again: the new scene takes them over instead of fetching
    // and decoding them anew.
    HostImage* oldSide = st.sideImage;
    HostImage* oldCap = st.capImage;
    const bool sameSide = std::memcmp(&held.side, &settings.sideTexture, sizeof held.side) == 0;
    const bool sameFace = std::memcmp(&held.face, &settings.faceTexture, sizeof held.face) == 0;
    st.sideImage = sameSide ? oldSide : nullptr;
    st.capImage = sameFace ? oldCap : nullptr;
    const int32_t result = buildPreview(record, work, settings);
    if (!sameSide) freeImage(oldSide);
    if (!sameFace) freeImage(oldCap);
    if (oldInstance && oldLib) oldLib->vx3dExit(oldInstance);
    return result;
}

//-----------------------------------------------------------------------------
// [SECTION] Showing a picture
//-----------------------------------------------------------------------------

void blitPicture(const uint32_t* picture, int32_t width, int32_t height, uint32_t* screen,
                 int32_t screenWidth, int32_t screenHeight, const UiRect16* exclusion) {
    if (!picture || !screen || width < 1 || height < 1) return;
    const int32_t x0 = (screenWidth - width) / 2, y0 = (screenHeight - height) / 2;
    // Columns of the picture that land on the screen.
    const int32_t c0 = std::max(0, -x0), c1 = std::min(width, screenWidth - x0);
    if (c1 <= c0) return;
    const int32_t ex0 = exclusion ? exclusion->x : 0, ex1 = exclusion ? exclusion->x + exclusion->width : 0;
    const int32_t ey0 = exclusion ? exclusion->y : 0, ey1 = exclusion ? exclusion->y + exclusion->height : 0;
    for (int32_t r = std::max(0, -y0); r < std::min(height, screenHeight - y0); ++r) {
        const int32_t sy = y0 + r;
        const uint32_t* src = picture + size_t(r) * size_t(width);
        uint32_t* dst = screen + size_t(sy) * size_t(screenWidth);
        auto copy = [&](int32_t sx0, int32_t sx1) {  // screen columns [sx0, sx1)
            sx0 = std::max(sx0, x0 + c0);
            sx1 = std::min(sx1, x0 + c1);
            if (sx1 > sx0) std::memcpy(dst + sx0, src + (sx0 - x0), size_t(sx1 - sx0) * 4);
        };
        if (!exclusion || sy < ey0 || sy >= ey1) {
            copy(x0 + c0, x0 + c1);
        } else {
            copy(x0 + c0, ex0);
            copy(ex1, x0 + c1);
        }
    }
}

namespace {

// The picture on the external monitor, fitted to its size. picture may be
// replaced by its format-1 conversion (the conversion takes it over).
void showOnExternalMonitor(const OperatorWorkArea& work, HostImage*& picture) {
    const int32_t width = work.panel.monitorWidth, height = work.panel.monitorFrameHeight;
    const int32_t aspect = work.panel.monitorAspect;
    int32_t w = width, h = height;
    opCalcDims(&w, &h, aspect, width, height, aspect, ZEL_DIMS_FIT);
    UiImage* target = uiAllocImage(UI_IMAGE_VIDEO, w, h);
    if (!target) return;
    if (picture->format != ZEL_FORMAT_YUVA) {
        HostImage* packed = opConvertImage(picture, ZEL_FORMAT_YUVA, 0);
        if (!packed) {
            uiFreeImage(target);
            return QL_ERROR();
        }
        picture = packed;
    }
    HostImage* scaled = nullptr;
    if (picture->width != w || picture->height != h) {
        scaled = opAllocImage(w, h, ZEL_FORMAT_YUVA, 0);
        if (!scaled) {
            uiFreeImage(target);
            return QL_ERROR();
        }
        opScaleImage(picture, scaled, 0);
    }
    const HostImage* shown = scaled ? scaled : picture;
    uint32_t* own = target->pixels;
    target->pixels = static_cast<uint32_t*>(shown->plane0);
    target->flags |= UI_IMAGE_LENT;
    uiWriteImage(UI_OUTPUT_MONITOR, target, 0, 0);
    target->pixels = own;
    target->flags &= ~uint32_t(UI_IMAGE_LENT);
    uiFreeImage(target);
    if (scaled) opFreeImage(scaled);
}

}  // namespace

int32_t renderPreview(const OperatorWorkArea& work) {
    TitleRenderState& st = renderState();
    if (!st.lib) return 0;
    st.lib->vx3dRenderFrame(st.instance);
    HostImage* picture = st.lib->vx3dGetRenderFrame(st.instance);
    if (!picture) return 0;
    if (work.panel.externalMonitor == 1) showOnExternalMonitor(work, picture);

    // Screen words, converted in place.
    auto* words = static_cast<uint32_t*>(picture->plane0);
    const size_t count = size_t(picture->width) * size_t(picture->height);
    uiYUV2ARGBRowExt(words, words, int32_t(count), 1);

    UiMonitor* monitor = uiGetDefaultMonitor();
    uiDisableRefresh(monitor);
    UiRect16 exclusion{};
    const bool excluded =
        work.panel.panel && uiGetPanelRect(static_cast<UiPanel*>(work.panel.panel), &exclusion) == 0;
    const int32_t sw = uiGetScreenWidth(), sh = uiGetScreenHeight();
    blitPicture(words, picture->width, picture->height, uiGetVGAScreenAddress(), sw, sh,
                excluded ? &exclusion : nullptr);
    const int32_t x0 = (sw - picture->width) / 2, y0 = (sh - picture->height) / 2;
    uiRefresh(uiGetDefaultMonitor(), x0, y0, x0 + picture->width - 1, y0 + picture->height - 1);
    uiEnableRefresh(monitor);
    opFreeImage(picture);
    return 0;
}

void clearExternalMonitor(const OperatorWorkArea& work) {
    if (work.panel.externalMonitor != 1) return;
    UiImage* black = uiAllocImage(UI_IMAGE_VIDEO, work.panel.monitorWidth, work.panel.monitorFrameHeight);
    if (!black) return;
    std::fill_n(black->pixels, size_t(black->width) * size_t(black->height), kVideoBlack);
    uiWriteImage(UI_OUTPUT_MONITOR, black, 0, 0);
    uiFreeImage(black);
}

}  // namespace quillon
