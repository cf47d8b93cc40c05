// instance.cpp: vx3dInit and vx3dExit: instances, and the library context
// the first one builds and the last one tears down (see 3dlib.h).
//
// [SECTION] Context
// [SECTION] vx3dInit
// [SECTION] vx3dExit
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "3dlib.h"
#include "scene/background.h"
#include "scene/light.h"
#include "scene/model.h"
#include "scene/modeltransform.h"
#include "scene/texture.h"
#include "testseams.h"
#include "zel/zeldraw.h"

namespace {
constexpr const char* kLogSource = "src\\3dlib";
}  // namespace

namespace vx {

namespace testing {
namespace {
int sampleCountOverride = 0;
}
void overrideSampleCount(int samples) {
    sampleCountOverride = samples;
}
}  // namespace testing

namespace {

// [SECTION] Context ----------------------------------------------------------------

// The calling thread takes the context: true when it did (no context lived)
// or already owns it, false when another thread does.
bool claimContext(LibraryContext& ctx) {
    std::thread::id owner{};
    if (ctx.owner.compare_exchange_strong(owner, std::this_thread::get_id(), std::memory_order_acq_rel))
        return true;
    return owner == std::this_thread::get_id();
}

// Gives the context up when the calling thread holds it without instances
// (a first vx3dInit that failed).
void releaseUnusedContext(LibraryContext& ctx) {
    if (onContextThread() && ctx.instanceCount == 0)
        ctx.owner.store(std::thread::id{}, std::memory_order_release);
}

void tearDownContext(LibraryContext& ctx) {
    ctx.workers.reset();
    releasePrograms(ctx.programs);
    releaseFramebuffers(ctx.framebuffers);
    ctx.gl.reset();
    ctx.readbackScratch = std::vector<uint8_t>();
    ctx.owner.store(std::thread::id{}, std::memory_order_release);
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

// [SECTION] vx3dInit -------------------------------------------------------------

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
    // The context is current on one thread: while it lives, every other
    // thread is refused, also for a new instance.
    if (!claimContext(ctx)) return VX_FAIL(nullptr);

    if (ctx.instanceCount == 0 && !buildContext(ctx, w, h, pixelAspect)) {
        releaseUnusedContext(ctx);
        return nullptr;
    }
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
        releaseUnusedContext(context());
        return nullptr;
    }
}

// [SECTION] vx3dExit ----------------------------------------------------------------

extern "C" VX3D_API void vx3dExit(LibraryInstance* instance) {
    LibraryContext& ctx = context();
    if (!onContextThread()) {
        VX_ERROR();
        return;
    }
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
