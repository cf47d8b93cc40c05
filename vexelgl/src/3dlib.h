// 3dlib.h: the process-wide library context, library instances and the frame
// every export follows: the hub of the library.
//
// The units lie in folders by layer. A unit includes units of its own layer
// and of lower ones only, and names them by their path from src/
// ("scene/model.h"). From the top:
//
//   instance.cpp  vx3dInit and vx3dExit: builds instances from scene/
//   frame/        render (the passes, the layered frame), read-back   GL
//   text/         glyph cache, glyph outlines, tesselator, extrusion,  no GL (the tesselator is
//                 layout, shaping, text models                         GLU's, on the CPU)
//   scene/        models, meshes, the mesh file, procedural models,    GL in model.cpp and
//                 transforms, light, background, textures, mip chains  texture.cpp only
//   3dlib.h       this hub: context, instance record, export frame     GL in 3dlib.cpp (viewport)
//   gpu/          GL names, shaders, framebuffers; platform/: the      GL
//                 hidden context seam
//   pixels/       pixel conversions, composition of layered frames     no GL
//   log.h, parallel.h, matrix.h: reports, the worker pool, vectors and matrices (no GL);
//                 they include nothing from the folders, and every layer may include them
//   testseams.h   hooks of instance.cpp for the tests
//
// Who includes this hub: the units that carry exports or name an instance.
// In scene/: model.h, texture.h, light.h, background.h, modeltransform.h and
// meshfile.cpp (procedural.cpp and simplemodel.cpp through model.h; mesh,
// mipchain, bounds and rectangle are free of it). In text/: textlayout.h and
// textmodel.cpp. In frame/: render.cpp and readback.cpp. At the top:
// 3dlib.cpp and instance.cpp. gpu/ and pixels/ never include it: the hub
// stands on them (the context holds the GL context, the programs and the
// framebuffers). It includes none of the units above it back (instances are
// made and destroyed in instance.cpp, which includes the units it builds an
// instance from).
//
// [SECTION] Context: one per process, alive while instanceCount > 0
// [SECTION] Instance: one scene per vx3dInit
// [SECTION] Export frame: calling thread and handle check, failure value, one log record
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "gpu/framebuffer.h"
#include "gpu/platform/glcontext.h"
#include "gpu/shader.h"
#include "log.h"
#include "matrix.h"
#include "parallel.h"
#include "vexelgl.h"
#include "zel/zelimg.h"
#include "zel/zellist.h"

// [SECTION] Instance ----------------------------------------------------------

// The record starts with the list node: instances are nodes of the context's
// instance list.
struct LibraryInstance {
    ZelNode node;
    float zNear = 0.1f;
    float zFar = 20.0f;
    uint8_t shadowsEnabled = 0;
    ZelList textures;  // vx::TextureEntry
    int32_t nextTextureId = 1;
    ZelList textureSets;  // vx::GlTextureSet
    ZelList models;       // vx::Model3D; the first is the background plane
    int32_t nextModelId = 1;
    int32_t backgroundType = 1;
    uint32_t backgroundColor = 0x108080FF;
    HostImage* backgroundImage = nullptr;
    int32_t backgroundTextureId = 0;
    float backgroundZ = -10.0f;
    vx::Vec3 lightPosition{0, 0, 0};
    vx::Vec3 lightAmbientColor{1, 1, 1};
    vx::Vec3 lightDiffuseColor{0, 0, 0};
    vx::Vec3 lightSpecularColor{0, 0, 0};
    vx::Mat4 cameraView = vx::identity();
    vx::Mat4 cameraProjection;
    vx::Mat4 lightProjection;
    vx::Mat4 lightView;
    vx::Vec4 viewport;
    // The edges of text built from now on (vx3dSetTextEdges); 0: none.
    float textBevelWidth = 0;
    int32_t textBevelSegments = 1;
    float textOutlineWidth = 0;
};

namespace vx {

// [SECTION] Context -------------------------------------------------------------

// The GL context is declared before everything that holds GL names, so that
// those go first also when the process ends with instances alive.
struct LibraryContext {
    // The thread the GL context is current on: the one whose vx3dInit built
    // it, until the vx3dExit that tears it down; no thread (a default id)
    // while there is no context. The one field other threads may read.
    std::atomic<std::thread::id> owner{};
    int32_t instanceCount = 0;
    ZelList instances{};
    std::unique_ptr<platform::HiddenContext> gl;
    int32_t width = 0;
    int32_t height = 0;
    float pixelAspect = 1.0f;
    int32_t sampleCount = 4;
    bool mipmapping = true;
    bool anisotropicFiltering = true;
    Programs programs;
    Framebuffers framebuffers;
    uint64_t frameSerial = 0;              // counts vx3dRenderFrame calls
    std::vector<uint8_t> readbackScratch;  // RGBA bytes of one read-back
    std::unique_ptr<WorkerPool> workers;   // for parallelFor while the context lives

    // Scene aspect ratio used by the camera, the light fit and the plane.
    float sceneAspect() const { return float(width) * pixelAspect / float(height); }
};

LibraryContext& context();

// True on the thread that owns the context; false on every thread while no
// context lives.
inline bool onContextThread() {
    return context().owner.load(std::memory_order_acquire) == std::this_thread::get_id();
}

// The live instance behind a handle, or null (no log).
LibraryInstance* findInstance(const LibraryInstance* handle);

// Recomputes cameraProjection, cameraView and viewport from the context and
// the instance's zNear / zFar, and sets the GL viewport.
void computeCamera(LibraryInstance& inst);

// Converts a 16-bit parameter: its low 16 bits, sign-extended.
inline int32_t low16(int32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}

// PackedColor <-> three floats in 0..1 (alpha ignored in, 0xFF out).
Vec3 unpackColor(uint32_t packed);
uint32_t packColor(Vec3 c);

// A float truncated toward zero, saturated to the target range (NaN: 0).
uint32_t truncToUnsigned(float v);
int32_t truncToInt(float v);

// [SECTION] Export frame ----------------------------------------------------------

// Runs body(instance) for a live handle on the context's thread. A call from
// another thread (checked first: the instance list is the owner's to read),
// an invalid handle, or any exception escaping the body, is one error record
// at the export's line and the export's failure value. Bodies report their
// own failing checks with VX_ERROR() before returning the failure value.
template <class R, class Body>
R guarded(LibraryInstance* handle, R failure, const char* source, int line, Body&& body) noexcept {
    if (!onContextThread()) {
        report(source, line, kLevelError);
        return failure;
    }
    LibraryInstance* inst = findInstance(handle);
    if (!inst) {
        report(source, line, kLevelError);
        return failure;
    }
    try {
        return body(*inst);
    } catch (...) {
        report(source, line, kLevelError);
        return failure;
    }
}

}  // namespace vx

#define VX_GUARDED(handle, failure, ...) ::vx::guarded(handle, failure, kLogSource, __LINE__, __VA_ARGS__)
