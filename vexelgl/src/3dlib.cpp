// 3dlib.cpp: the library context, instance creation and destruction, and the
// helpers of the export frame (see 3dlib.h).
//
// [SECTION] Context and helpers
// [SECTION] vx3dInit
// [SECTION] vx3dExit
#include "3dlib.h"

#include <cmath>
#include <limits>
#include <new>

#include "background.h"
#include "light.h"
#include "model.h"
#include "modeltransform.h"
#include "testseams.h"
#include "texture.h"
#include "zel/zeldraw.h"

namespace {
constexpr const char* kLogSource = "src\\3dlib";
}  // namespace

namespace vx {

// [SECTION] Context and helpers --------------------------------------------------

LibraryContext& context() {
    static LibraryContext ctx;
    return ctx;
}

namespace testing {
namespace {
int sampleCountOverride = 0;
}
void overrideSampleCount(int samples) {
    sampleCountOverride = samples;
}
}  // namespace testing

LibraryInstance* findInstance(const LibraryInstance* handle) {
    LibraryContext& ctx = context();
    if (!handle || ctx.instanceCount <= 0) return nullptr;
    for (ZelNode* n = listFirst(&ctx.instances); n; n = listNext(n))
        if (reinterpret_cast<const LibraryInstance*>(n) == handle)
            return reinterpret_cast<LibraryInstance*>(n);
    return nullptr;
}

void computeCamera(LibraryInstance& inst) {
    const LibraryContext& ctx = context();
    const float aspect = ctx.sceneAspect();
    const auto t = static_cast<float>(std::tan(0.39269909f));
    Mat4 p;
    p.at(0, 0) = 1.0f / (aspect * t);
    p.at(1, 1) = 1.0f / t;
    p.at(2, 2) = -(inst.zFar + inst.zNear) / (inst.zFar - inst.zNear);
    p.at(2, 3) = -1.0f;
    p.at(3, 2) = -(2.0f * inst.zFar * inst.zNear) / (inst.zFar - inst.zNear);
    inst.cameraProjection = p;
    inst.cameraView = lookAt({0, 0, 0}, {0, 0, -1}, {0, 1, 0});
    glViewport(0, 0, ctx.width, ctx.height);
    inst.viewport = {0.0f, 0.0f, float(ctx.width), float(ctx.height)};
}

Vec3 unpackColor(uint32_t c) {
    return {float((c >> 24) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f,
            float((c >> 8) & 0xFF) / 255.0f};
}

uint32_t packColor(Vec3 c) {
    auto byte = [](float v) { return truncToUnsigned(v * 255.0f) & 0xFF; };
    return byte(c.x) << 24 | byte(c.y) << 16 | byte(c.z) << 8 | 0xFF;
}

uint32_t truncToUnsigned(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

int32_t truncToInt(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

namespace {

// [SECTION] vx3dInit -------------------------------------------------------------

void tearDownContext(LibraryContext& ctx) {
    ctx.workers.reset();
    releasePrograms(ctx.programs);
    releaseFramebuffers(ctx.framebuffers);
    ctx.gl.reset();
    ctx.readbackScratch = std::vector<uint8_t>();
}

// Builds the hidden GL context, the render targets and the programs.
bool buildContext(LibraryContext& ctx, int32_t width, int32_t height, float pixelAspect) {
    ctx.width = width;
    ctx.height = height;
    ctx.pixelAspect = pixelAspect;
    ctx.sampleCount = testing::sampleCountOverride > 0 ? testing::sampleCountOverride : 4;
    ctx.mipmapping = true;
    ctx.anisotropicFiltering = true;
    ctx.gl = platform::createHiddenContext();
    if (!ctx.gl) return VX_FAIL(false);
    if (createFramebuffers(ctx.framebuffers, width, height, ctx.sampleCount) != 0) {
        ctx.gl.reset();
        return VX_FAIL(false);
    }
    if (buildPrograms(ctx.programs) != 0) {
        releaseFramebuffers(ctx.framebuffers);
        ctx.gl.reset();
        return VX_FAIL(false);
    }
    listInit(&ctx.instances);
    try {
        ctx.workers = std::make_unique<WorkerPool>();
    } catch (...) {
        // Without kept threads parallel work starts its own.
    }
    return true;
}

// Frees an instance that was never appended to the instance list.
void freeUnlisted(LibraryInstance* inst) {
    if (inst->backgroundImage) opFreeImage(inst->backgroundImage);
    destroyAllModels(*inst);
    destroyAllTextures(*inst);
    delete inst;
}

LibraryInstance* undo(LibraryContext& ctx) {
    if (--ctx.instanceCount == 0) tearDownContext(ctx);
    return nullptr;
}

LibraryInstance* init(int32_t width, int32_t height, int32_t aspectCode, int32_t flags) {
    LibraryContext& ctx = context();
    const int32_t w = low16(width), h = low16(height), code = low16(aspectCode);
    // A pixel aspect code of 0 would give an infinite aspect (and a negative
    // one a mirrored camera); sizes below 1 cannot hold a frame.
    if (code < 1 || w < 1 || h < 1) return VX_FAIL(nullptr);
    const float pixelAspect = 1000.0f / float(code);

    if (ctx.instanceCount == 0 && !buildContext(ctx, w, h, pixelAspect)) return nullptr;
    ++ctx.instanceCount;
    if (w != ctx.width) return (VX_ERROR(), undo(ctx));
    if (h != ctx.height) return (VX_ERROR(), undo(ctx));
    if (pixelAspect != ctx.pixelAspect) return (VX_ERROR(), undo(ctx));

    auto* inst = new (std::nothrow) LibraryInstance();
    if (!inst) return (VX_ERROR(), undo(ctx));
    inst->shadowsEnabled = static_cast<uint8_t>(flags & 1);
    listInit(&inst->textures);
    listInit(&inst->textureSets);
    listInit(&inst->models);

    HostImage* image = opAllocImage(256, 256, ZEL_FORMAT_YUVA, 0);
    if (!image) {
        delete inst;
        return (VX_ERROR(), undo(ctx));
    }
    gxSetImage(image, inst->backgroundColor, 0);
    inst->backgroundImage = opConvertImage(image, ZEL_FORMAT_YUV420, 0);
    if (!inst->backgroundImage) {
        // A failed conversion leaves its input with us.
        opFreeImage(image);
        delete inst;
        return (VX_ERROR(), undo(ctx));
    }

    if (createBackgroundPlane(*inst) == 0) {
        freeUnlisted(inst);
        return (VX_ERROR(), undo(ctx));
    }
    computeCamera(*inst);
    if (Model3D* plane = first<Model3D>(inst->models)) fitScaleToView(*inst, *plane);
    computeLightMatrices(*inst);

    listAppend(&ctx.instances, &inst->node);
    inst->backgroundTextureId =
        vx3dAddTexture(inst, inst->backgroundImage->width, inst->backgroundImage->height, 1, 0);
    return inst;
}

}  // namespace

}  // namespace vx

using namespace vx;

extern "C" VX3D_API LibraryInstance* vx3dInit(int32_t width, int32_t height, int32_t aspectCode,
                                              int32_t flags) {
    try {
        return init(width, height, aspectCode, flags);
    } catch (...) {
        VX_ERROR();
        return nullptr;
    }
}

// [SECTION] vx3dExit ----------------------------------------------------------------

extern "C" VX3D_API void vx3dExit(LibraryInstance* instance) {
    LibraryContext& ctx = context();
    LibraryInstance* inst = findInstance(instance);
    if (!inst) {
        VX_ERROR();
        return;
    }
    if (inst->backgroundImage) {
        opFreeImage(inst->backgroundImage);
        inst->backgroundImage = nullptr;
    }
    destroyAllModels(*inst);
    destroyAllTextures(*inst);
    listUnlink(&ctx.instances, &inst->node);
    delete inst;
    if (--ctx.instanceCount == 0) tearDownContext(ctx);
}
