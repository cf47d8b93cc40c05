// background.cpp: the background plane and its exports (see background.h).
#include "scene/background.h"

#include "scene/light.h"
#include "scene/model.h"
#include "scene/modeltransform.h"
#include "scene/rectangle.h"
#include "scene/texture.h"
#include "zel/zeldraw.h"

namespace {
// Creates the plane that stands behind the scene and lets the host change its picture, depth and
// material. createBackgroundPlane has to run first, because the exports find the plane as the
// first model of the instance. Most exports go through withBackground, which looks the plane up
// and hands it to a lambda. The plane's depth also sets zFar, and the camera and light matrices
// depend on it, so moving the plane means recomputing both.
constexpr const char* kLogSource = "src\\background";
}  // namespace

namespace vx {

namespace {

// Nothing marks the background but its place at the front of inst.models, so a model put before it
// would be taken for the plane.
Model3D* backgroundModel(LibraryInstance& inst) {
    return first<Model3D>(inst.models);
}

}  // namespace

int32_t createBackgroundPlane(LibraryInstance& inst) {
    const PlaneGeometry plane(1.0f / context().sceneAspect());
    PendingModel pending;
    // MeshInput holds spans, not copies, so the geometry they view has to stay alive until
    // buildSubModel returns.
    const MeshInput mesh = plane.input();
    SubModel3D* sub = buildSubModel(std::span(&mesh, 1));
    if (!sub) return VX_FAIL(0);
    pending.add(sub);
    // planeMesh is 0 when the part has no vertex array.
    pending.model().planeMesh = sub->parts[0].vertexArray ? sub->parts[0].vertexArray->serial : 0;
    pending.model().position = {0, 0, -10};
    pending.model().fullAmbientLight = 1;
    inst.backgroundZ = -10.0f;
    // The far plane lies one unit behind the background: z = -10 gives zFar = 11, so the plane
    // itself is not clipped.
    inst.zFar = 1.0f - inst.backgroundZ;
    return pending.append(inst);
}

}  // namespace vx

using namespace vx;

namespace {

// Runs body on the background plane inside guarded. Without a plane it reports an error and
// returns -1, and body is not called. The line comes from the caller, so a log entry points at the
// export and not at this helper.
template <class Body>
int32_t withBackground(LibraryInstance* instance, int line, Body&& body) {
    return guarded(instance, -1, kLogSource, line, [&](LibraryInstance& inst) {
        Model3D* m = backgroundModel(inst);
        if (!m) {
            report(kLogSource, line, kLevelError);
            return -1;
        }
        return body(inst, *m);
    });
}

}  // namespace

extern "C" VX3D_API int32_t vx3dSetBackground(LibraryInstance* instance, int32_t type, uint32_t colour,
                                              int32_t textureId) {
    return withBackground(instance, __LINE__, [&](LibraryInstance& inst, Model3D& plane) {
        // Both checks come before the first write, so a refused call leaves the old background in
        // place. Only type 2 has its texture looked up; for other types textureId is not checked
        // here.
        if (type == 2 && !findTexture(inst, textureId)) return VX_FAIL(-1);
        SubModel3D* sub = first<SubModel3D>(plane.subModels);
        if (!sub || sub->parts.empty()) return VX_FAIL(-1);
        inst.backgroundType = type;
        // Every type but 1 shows the given texture directly and ignores colour.
        if (type != 1) {
            sub->parts[0].textureId = textureId;
            return 0;
        }
        inst.backgroundColor = colour;
        // Type 1 shows the instance's own background texture, whose image is recoloured below.
        sub->parts[0].textureId = inst.backgroundTextureId;
        // Each conversion takes its input over, except when it fails: then
        // the input is still ours (the old picture stays, or is freed).
        if (inst.backgroundImage) {
            // The colour is written while the image is in YUVA form, between two conversions. If
            // the first fails, the old picture stays; if the second fails, backgroundImage becomes
            // null.
            if (HostImage* packed = opConvertImage(inst.backgroundImage, ZEL_FORMAT_YUVA, 0)) {
                gxSetImage(packed, colour, 0);
                HostImage* planar = opConvertImage(packed, ZEL_FORMAT_YUV420, 0);
                if (!planar) opFreeImage(packed);
                inst.backgroundImage = planar;
            }
        }
        // A successful conversion uses up the old image, so the texture entry must be given the
        // new pointer, or null, and not keep the old one.
        if (TextureEntry* t = lookUpTexture(inst, inst.backgroundTextureId))
            t->currentImage = inst.backgroundImage;
        return 0;
    });
}

// Unlike the exports built on withBackground, a missing plane is no error here: the call returns 0
// and changes nothing.
extern "C" VX3D_API int32_t vx3dSetBackgroundZPos(LibraryInstance* instance, float z) {
    return VX_GUARDED(instance, -1, [&](LibraryInstance& inst) {
        Model3D* plane = backgroundModel(inst);
        if (!plane) return 0;
        plane->position.z = z;
        inst.backgroundZ = z;
        inst.zFar = 1.0f - z;
        // The new depth has to be stored before these three calls: computeLightMatrices reads
        // backgroundZ and zFar. With z = -20, zFar is already 21 by then.
        fitScaleToView(inst, *plane);
        computeCamera(inst);
        computeLightMatrices(inst);
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dGetBackgroundMaterialSpecularColor(LibraryInstance* instance,
                                                                   uint32_t* packed) {
    return withBackground(instance, __LINE__, [&](LibraryInstance&, Model3D& m) {
        // The plane is looked up before this check, so a missing plane is reported first even when
        // the pointer is null too.
        if (!packed) return VX_FAIL(-1);
        *packed = packColor(m.specularColor);
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dSetBackgroundMaterialSpecularColor(LibraryInstance* instance,
                                                                   uint32_t packed) {
    return withBackground(instance, __LINE__, [&](LibraryInstance&, Model3D& m) {
        m.specularColor = unpackColor(packed);
        return 0;
    });
}

// The fraction is dropped: a stored 12.7 reads back as 12.
extern "C" VX3D_API int32_t vx3dGetBackgroundMaterialShininess(LibraryInstance* instance,
                                                               int32_t* shininess) {
    return withBackground(instance, __LINE__, [&](LibraryInstance&, Model3D& m) {
        if (!shininess) return VX_FAIL(-1);
        *shininess = truncToInt(m.shininess);
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dSetBackgroundMaterialShininess(LibraryInstance* instance,
                                                               uint32_t shininess) {
    return withBackground(instance, __LINE__, [&](LibraryInstance&, Model3D& m) {
        // A float holds whole numbers exactly only up to 16777216, so 16777217 reads back as
        // 16777216.
        m.shininess = static_cast<float>(shininess);
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dGetBackgroundFullAmbientLight(LibraryInstance* instance, int32_t* flag) {
    return withBackground(instance, __LINE__, [&](LibraryInstance&, Model3D& m) {
        if (!flag) return VX_FAIL(-1);
        *flag = m.fullAmbientLight;
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dSetBackgroundFullAmbientLight(LibraryInstance* instance, int32_t flag) {
    return withBackground(instance, __LINE__, [&](LibraryInstance&, Model3D& m) {
        // Only the low byte is kept: 256 turns the flag off, and -1 is stored as 255.
        m.fullAmbientLight = static_cast<uint8_t>(flag & 0xFF);
        return 0;
    });
}
