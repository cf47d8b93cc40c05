// titlerender.cpp: building, rendering and releasing the title scene (see
// titlerender.h). Every library call goes through the work area's binding.
#include "titlerender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "binding.h"
#include "report.h"
#include "settings.h"
#include "zel/zelclip.h"
#include "zel/zelfx.h"
#include "zel/zelimg.h"
#include "zel/zelpanel.h"
#include "zel/zeltex.h"

namespace quillon {

namespace {

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr int32_t kLevelWarning = 3;

// Taking the pointer by reference lets the caller's own handle be cleared along with the image.
// Error paths and finish can therefore both free the same field without a double release, and a
// null handle is accepted.
void freeImage(HostImage*& img) {
    if (img) opFreeImage(img);
    img = nullptr;
}

// The cast hands the record's bytes to the host as they are, so TextureReference must keep the
// layout of ZelTextureReference. Callers test the result for null.
HostImage* poolImage(const TextureReference& ref) {
    return txGetOpImage(reinterpret_cast<const ZelTextureReference*>(&ref), ZEL_FORMAT_YUVA, 0);
}

// Destroys the instance after a failing set-up step and clears the handle.
int32_t abandonScene(TitleRenderState& st) {
    // Images are not released here: addTitle frees its own before it fails, and the earlier set-up
    // steps hold none. The constant -1 lets a caller report and return in one expression.
    if (st.instance && st.lib) st.lib->vx3dExit(st.instance);
    st.instance = nullptr;
    return -1;
}

// The text builder's flags: one texture spans the whole title; typeset
// when the record asks for it (its other option bits are not ours).
constexpr int32_t kTextWholeUv = 1;
constexpr int32_t kTextShaped = 2;
int32_t textFlagsOf(const TitleSettings& s) {
    // The result is 1 for a plain title and 3 for a typeset one.
    return kTextWholeUv | ((s.textOptions & QUILLON_TEXT_SHAPED) != 0 ? kTextShaped : 0);
}

// The record's edges in the library's units (bevel.h; 0: none).
struct TitleEdges {
    // These initial values describe a title without edges. addTitle passes the same three values
    // (0, 1, 0) to switch the edges off again after the build.
    float bevel = 0, outline = 0;
    int32_t segments = 1;
};
TitleEdges edgesOf(const TitleSettings& s) {
    TitleEdges e;
    // Only a width above zero counts as an edge. Widths use the scale of textSize, 1/200 scene
    // unit, so a stored 10 becomes 0.05. Without a bevel the segment count stays 1, whatever the
    // record holds.
    if (QUILLON_BEVEL_WIDTH(s) > 0) {
        e.bevel = QUILLON_BEVEL_WIDTH(s) / 200.0f;
        e.segments = int32_t(QUILLON_BEVEL_SEGMENTS(s));
    }
    if (QUILLON_OUTLINE_WIDTH(s) > 0) e.outline = QUILLON_OUTLINE_WIDTH(s) / 200.0f;
    return e;
}

// The outline's texture: a small picture of its colour, faded with the
// title's textures.
int32_t addOutlineTexture(TitleRenderState& st, uint32_t rgb) {
    const LibraryBinding& lib = *st.lib;
    // The picture stays in st and is refilled on a later call instead of being allocated again;
    // finish releases it. A failure here returns 0, which addTitle takes as no outline texture and
    // not as a failed title.
    if (!st.outlineImage) st.outlineImage = opAllocImage(8, 8, ZEL_FORMAT_YUVA, 0);
    if (!st.outlineImage) return (QL_ERROR(), 0);
    // The mask drops the record's top byte, and the shift makes room for a low byte of 255: the
    // default 0x00323232 becomes 0x323232FF before conversion.
    const uint32_t yuva = uiRGB2YUV((rgb & 0x00FFFFFFu) << 8 | 0xFFu);
    auto* words = static_cast<uint32_t*>(st.outlineImage->plane0);
    // The fill treats the picture as 64 consecutive 32-bit words, one per pixel with no gap
    // between rows.
    for (int32_t k = 0; k < 8 * 8; ++k) words[k] = yuva;
    const int32_t id = lib.vx3dAddTexture(st.instance, 8, 8, 2, 4);
    if (id == 0) return (QL_ERROR(), 0);
    lib.vx3dUpdateTexture(st.instance, id, st.outlineImage);
    return id;
}

int32_t framesPerSecond() {
    return cmGetFramesPerSecond(cmOpen(0, 0), 0);
}

}  // namespace

// Textures come first because their ids are needed to dress the model, and the box can only be
// read once the model exists. An image put into st beforehand replaces the lookup in the image
// pool, but is freed like any other when the model cannot be built.
int32_t addTitle(TitleRenderState& st, const TitleSettings& s, TitleBox& box) {
    const LibraryBinding& lib = *st.lib;
    LibraryInstance* inst = st.instance;
    // A picture already held for this reference is used as it is.
    if (!st.sideImage) st.sideImage = poolImage(s.sideTexture);
    if (!st.sideImage) return (QL_ERROR(), -1);
    st.sideTextureId = lib.vx3dAddTexture(inst, st.sideImage->width, st.sideImage->height, 2, 4);
    if (st.sideTextureId == 0) {
        freeImage(st.sideImage);
        return (QL_ERROR(), -1);
    }
    lib.vx3dUpdateTexture(inst, st.sideTextureId, st.sideImage);

    if (!st.capImage) st.capImage = poolImage(s.faceTexture);
    if (!st.capImage) {
        freeImage(st.sideImage);
        return (QL_ERROR(), -1);
    }
    st.capTextureId = lib.vx3dAddTexture(inst, st.capImage->width, st.capImage->height, 2, 4);
    // From here on both images are held, so each failing return has to free both.
    if (st.capTextureId == 0) {
        freeImage(st.sideImage);
        freeImage(st.capImage);
        return (QL_ERROR(), -1);
    }
    lib.vx3dUpdateTexture(inst, st.capTextureId, st.capImage);

    // The record's edges go to the library before the text is built; a
    // title without them does not call it, so it builds as it always has.
    const TitleEdges edges = edgesOf(s);
    const bool edged = edges.bevel > 0 || edges.outline > 0;
    if (edged && st.setTextEdges) st.setTextEdges(inst, edges.bevel, edges.segments, edges.outline);
    // The record's texts are terminated within their fields (validateSettings).
    st.modelId = lib.vx3dAdd3DModelExtrudedFont2(inst, s.fontName, textSizeOf(s), depthOf(s), s.titleText,
                                                 textFlagsOf(s), s.alignment, s.lineSpacing);
    if (st.modelId == 0) {
        // An unusable font or title: no model, so no bounding box to plan with.
        freeImage(st.sideImage);
        freeImage(st.capImage);
        return (QL_ERROR(), -1);
    }
    // A title without edges skips the call before the build, so the values are put back here;
    // otherwise such a title, built later on this instance, would meet whatever was set last.
    if (edged && st.setTextEdges) st.setTextEdges(inst, 0, 1, 0);
    st.outlineTextureId = 0;
    if (edges.outline > 0 && st.setTextEdges)
        st.outlineTextureId = addOutlineTexture(st, QUILLON_OUTLINE_COLOUR(s));
    const int32_t subModels = lib.vx3DGet3DModelSubModelCount(inst, st.modelId);
    // The library numbers sub-models from 1. Surface 1 takes the face texture, 2 the side texture
    // and 3 the outline; an outline id of 0 leaves surface 3 alone.
    for (int32_t i = 1; i <= subModels; ++i) {
        lib.vx3dSet3DModelTexture(inst, st.modelId, i, st.capTextureId, 1);
        lib.vx3dSet3DModelTexture(inst, st.modelId, i, st.sideTextureId, 2);
        if (st.outlineTextureId) lib.vx3dSet3DModelTexture(inst, st.modelId, i, st.outlineTextureId, 3);
    }
    lib.vx3dSet3DModelLocalRot(inst, st.modelId, s.restRotation[0], s.restRotation[1], s.restRotation[2]);
    lib.vx3dSet3DModelPos(inst, st.modelId, s.restPosition[0], s.restPosition[1], s.restPosition[2]);

    // Clearing the box first means a query that writes nothing leaves zeros instead of the
    // caller's old values.
    box = TitleBox{};
    lib.vx3dGet3DModelBoundingBox(inst, st.modelId, &box.minX, &box.maxX, &box.minY, &box.maxY, &box.minZ,
                                  &box.maxZ);
    // -100 is the deepest rest position a validated record can hold, and the title's width is
    // added so that a wide title has room to turn in front of the video. A box from -2 to 2 puts
    // the background at -104.
    lib.vx3dSetBackgroundZPos(inst, -100.0f - (box.maxX - box.minX));
    return 0;
}

void lightTitle(TitleRenderState& st) {
    const LibraryBinding& lib = *st.lib;
    LibraryInstance* inst = st.instance;
    // renderField sets these alphas only when fades are active, so a title without fades keeps the
    // 1.0 given here for the whole effect.
    lib.vx3dSetTextureGlobalAlpha(inst, st.sideTextureId, 1.0f);
    lib.vx3dSetTextureGlobalAlpha(inst, st.capTextureId, 1.0f);
    if (st.outlineTextureId) lib.vx3dSetTextureGlobalAlpha(inst, st.outlineTextureId, 1.0f);
    lib.vx3dSetLightPos(inst, 0, 0, 0);
    // With diffuse and specular light at zero, the light's position and the shininess values do
    // not shade the picture; the textures show in their own colours.
    lib.vx3dSetLightAmbientColor(inst, kOpaqueWhite);
    lib.vx3dSetLightDiffuseColor(inst, 0);
    lib.vx3dSetLightSpecularColor(inst, 0);
    lib.vx3dSet3DModelMaterialShininess(inst, st.modelId, 32);
    lib.vx3dSet3DModelMaterialSpecularColor(inst, st.modelId, 0);
    lib.vx3dSetBackgroundMaterialShininess(inst, 32);
    lib.vx3dSetBackgroundMaterialSpecularColor(inst, 0);
}

namespace {

// The order is fixed by what each step needs: planMovement takes the box that addTitle fills, and
// planTitleLetters reads positions back from the finished model. The settings are not const
// because the letter plan may shorten the stored delay.
int32_t sceneSetup(TitleRenderState& st, TitleSettings& s, uint16_t width, uint16_t fieldHeight,
                   uint32_t length) {
    const LibraryBinding& lib = *st.lib;
    LibraryInstance* inst = st.instance;
    st.width = width;
    st.fieldHeight = fieldHeight;

    // This texture is the size of one field and serves as the background; renderField loads the
    // current video field into it before each render.
    st.videoTextureId = lib.vx3dAddTexture(inst, width, fieldHeight, 1, 0);
    if (st.videoTextureId == 0) return (QL_ERROR(), abandonScene(st));
    if (lib.vx3dSetBackground(inst, 2, uiRGB2YUV(255), st.videoTextureId) != 0)
        return (QL_ERROR(), abandonScene(st));

    TitleBox box{};
    if (addTitle(st, s, box) != 0) return abandonScene(st);  // addTitle has reported
    planFades(st.motion, s);
    lightTitle(st);

    planMovement(st.motion, s, box, frameAspect(width, fieldHeight), framesPerSecond());
    planTitleLetters(st, s, length);
    return 0;
}

}  // namespace

TitleRenderState& renderState() {
    // The static object is created on first use and carries the scene from prepare through the
    // renderField calls to finish.
    static TitleRenderState state;
    return state;
}

float textSizeOf(const TitleSettings& s) {
    // The default size 130 gives 0.65 units.
    return float(s.textSize) / 200.0f;
}

float depthOf(const TitleSettings& s) {
    // Depth is measured in tenths of half the text size. The defaults, 7 and 130, give 0.7 * 0.325
    // = 0.2275; the maximum of 20 makes the title as deep as its text size.
    return (float(s.depthTenths) / 10.0f) * (textSizeOf(s) * 0.5f);
}

void planTitleLetters(TitleRenderState& st, TitleSettings& s, uint32_t length) {
    // Clearing the plan first leaves it inactive when the mode is Whole, so letters of an earlier
    // title cannot linger.
    st.letters = LetterPlan{};
    const LetterMode mode = letterModeOf(s.textOptions);
    if (mode == LetterMode::Whole) return;
    const LibraryBinding& lib = *st.lib;
    // A negative count would turn into a huge size in the cast below, so it is raised to zero.
    const int32_t count = std::max(lib.vx3DGet3DModelSubModelCount(st.instance, st.modelId), 0);
    std::vector<Vec3> rests(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        lib.vx3dGet3DSubModelPos(st.instance, st.modelId, uint32_t(i + 1), rests[size_t(i)].data());

    // Lines are twice the size apart at 100 percent.
    const float pitch = 2.0f * textSizeOf(s) * float(s.lineSpacing) / 100.0f;
    // With the defaults, size 130 and spacing 80, the pitch is 2 * 0.65 * 0.8 = 1.04 units.
    const std::vector<uint32_t> lines = linesOf(rests, pitch);
    std::vector<bool> rtl = rightToLeftLines(s.titleText, boundedLength(s.titleText, QUILLON_TITLE_CHARS),
                                             (s.textOptions & QUILLON_TEXT_SHAPED) != 0);
    // Lines that drew nothing may have been dropped differently than the
    // text says: then every line reads left to right.
    if (rtl.size() != (lines.empty() ? 0 : size_t(lines.back()) + 1)) rtl.clear();
    const std::vector<uint32_t> sequence = letterSequence(letterOrderOf(s.textOptions), rests, lines, rtl,
                                                          shuffleSeed(s.titleText, QUILLON_TITLE_CHARS));
    // Without the library entry for sub-model alpha, both the fitting and the plan are told that
    // letters cannot fade on their own.
    const bool ownFades = st.setSubModelAlpha != nullptr;
    const int32_t fitted = fitLetterDelay(mode, s.reservedDuration1, uint32_t(count), length, s, ownFades);
    // The message needs the old and the new delay, so the record is changed only after logging.
    // Storing the fitted value keeps the record in step with the plan.
    if (fitted != s.reservedDuration1) {
        loggerMessage(kLevelWarning, __LINE__, kLogSource, kModuleCode, " ");
        debugLog("the letter delay of %d fields does not fit %d letters in %u fields: %d",
                 s.reservedDuration1, count, length, fitted);
        s.reservedDuration1 = fitted;
    }
    // A negative delay would wrap to a very large unsigned number, hence the floor of zero.
    planLetters(st.letters, s, rests, lines, sequence, uint32_t(std::max(fitted, 0)), ownFades);
}

int32_t prepare(const OperatorActionRecord& record, OperatorWorkArea& work, TitleSettings& settings) {
    TitleRenderState& st = renderState();
    // A second prepare without a finish must not leak the first scene.
    if (st.instance || st.capImage || st.sideImage || st.inputImage) finish();
    // Binding comes after the finish above, because finish destroys the old instance through the
    // binding st still points to.
    if (bindLibrary(&work) != 0) return -1;
    // Only a pointer is kept, so the work area must stay alive and in place until finish has run.
    st.lib = &work.binding;
    // Either entry may be null when the library lacks it; addTitle and planTitleLetters test for
    // that.
    st.setTextEdges = textEdgesEntry(work);
    st.setSubModelAlpha = subModelAlphaEntry(work);
    st.inputImage = nullptr;

    // The probe is never drawn on. It supplies the width, field height and pixel aspect for the
    // scene and is freed on both paths below.
    HostImage* probe = opAllocImage(-1, -1, ZEL_FORMAT_YUVA, 0);
    if (!probe) return (QL_ERROR(), -1);
    // The code is twice the pixel aspect, cut to 16 bits: an aspect of 1000 gives 2000, the same
    // value the flag forces.
    const int32_t aspectCode =
        (record.flags & OP_FLAG_FIELD_ASPECT) ? 2000 : (2 * probe->pixelAspect) & 0xFFFF;
    st.instance = st.lib->vx3dInit(probe->width, probe->height, aspectCode, settings.shadowMode == 2 ? 1 : 0);
    if (!st.instance) {
        opFreeImage(probe);
        return (QL_ERROR(), -1);
    }
    const int32_t result =
        sceneSetup(st, settings, uint16_t(probe->width), uint16_t(probe->height), record.length);
    opFreeImage(probe);
    if (result != 0) return (QL_ERROR(), -1);
    return 0;
}

int32_t renderField(const OperatorActionRecord& record, const TitleSettings& settings) {
    TitleRenderState& st = renderState();
    // Rendering needs a successful prepare; after finish or a failed set-up the instance is null
    // and the call reports and returns -1.
    if (!st.instance || !st.lib) return (QL_ERROR(), -1);
    const LibraryBinding& lib = *st.lib;
    const uint32_t n = record.fieldNumber, length = record.length;

    // A field kept by an earlier failing render is released, not leaked.
    freeImage(st.inputImage);
    st.inputImage = opGetField(0, n);
    if (!st.inputImage) return (QL_ERROR(), -1);
    // The header is saved now because the input image is released before the output frame is
    // fetched.
    uint16_t header[4];
    std::memcpy(header, st.inputImage->header, sizeof header);
    if (lib.vx3dUpdateTexture(st.instance, st.videoTextureId, st.inputImage) != 0) return (QL_ERROR(), -1);

    // All the title's textures get the same alpha, so face, sides and outline fade together.
    if (fadesActive(st.motion)) {
        const float alpha = titleAlpha(st.motion, st.letters, n, length);
        lib.vx3dSetTextureGlobalAlpha(st.instance, st.sideTextureId, alpha);
        lib.vx3dSetTextureGlobalAlpha(st.instance, st.capTextureId, alpha);
        if (st.outlineTextureId) lib.vx3dSetTextureGlobalAlpha(st.instance, st.outlineTextureId, alpha);
    }
    // The pose is worked out from the field number, not stepped on from the field before, and
    // replaces the rest pose that addTitle set.
    const TitlePose pose = modelPose(st.motion, st.letters, settings, n, length);
    lib.vx3dSet3DModelPos(st.instance, st.modelId, pose.position[0], pose.position[1], pose.position[2]);
    lib.vx3dSet3DModelLocalRot(st.instance, st.modelId, pose.rotation[0], pose.rotation[1], pose.rotation[2]);
    if (lettersActive(st.letters)) {
        // Only the letters' transforms (and alphas) change: their meshes and
        // the textures stay as they are.
        const bool fades = letterFadesActive(st.letters);
        // The plan counts letters from 0 and the library counts sub-models from 1, hence k + 1 in
        // each call.
        for (uint32_t k = 0; k < st.letters.count; ++k) {
            // The entry is called without a null test. That relies on the plan reporting no letter
            // fades when planTitleLetters passed ownFades as false.
            if (fades)
                st.setSubModelAlpha(st.instance, st.modelId, k + 1,
                                    letterAlpha(st.motion, st.letters, k, n, length));
            const LetterPose p = letterPose(st.motion, st.letters, settings, k, n, length);
            lib.vx3dSet3DSubModelPos(st.instance, st.modelId, k + 1, p.position[0], p.position[1],
                                     p.position[2]);
            lib.vx3dSet3DSubModelRot(st.instance, st.modelId, k + 1, p.rotation[0], p.rotation[1],
                                     p.rotation[2]);
        }
    }
    lib.vx3dRenderFrame(st.instance);
    // Releasing the input before the output is checked means the failing return below leaves no
    // image behind.
    freeImage(st.inputImage);

    HostImage* out = lib.vx3dGetRenderFrame(st.instance);
    if (!out) return (QL_ERROR(), -1);
    if (record.flags & OP_FLAG_FIELD_ASPECT) std::memcpy(out->header, header, sizeof header);
    return opPutField(out);
}

int32_t finish() {
    TitleRenderState& st = renderState();
    // Each release accepts an empty handle, so finish can run on a half-built scene, or twice in a
    // row.
    freeImage(st.inputImage);
    freeImage(st.sideImage);
    freeImage(st.capImage);
    freeImage(st.outlineImage);
    if (st.instance && st.lib) st.lib->vx3dExit(st.instance);
    // The null instance is what makes renderField refuse to draw and stops a second finish from
    // destroying the scene again.
    st.instance = nullptr;
    st.modelId = st.videoTextureId = st.capTextureId = st.sideTextureId = st.outlineTextureId = 0;
    st.letters = LetterPlan{};
    return 0;
}

}  // namespace quillon
