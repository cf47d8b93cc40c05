// light.cpp: light exports and the light matrices (see light.h).
#include "scene/light.h"

#include <cmath>
#include <optional>

#include "scene/bounds.h"

namespace {
// Keeps the light's position and colours and derives from them and the camera volume the two
// matrices that show the scene from the light. The matrices also depend on backgroundZ, zNear and
// zFar, so those must be up to date before computeLightMatrices runs. Moving the light recomputes
// them at once; the colours do not enter into them, so the colour exports just convert and store
// or read a field.
constexpr const char* kLogSource = "src\\light";
}  // namespace

namespace vx {

void computeLightMatrices(LibraryInstance& inst) {
    inst.lightView = lookAt(inst.lightPosition, {0, 0, inst.backgroundZ}, {0, 1, 0});
    const float a = context().sceneAspect();
    // The tangent is about 1, so at distance d the volume reaches d to each side and d / a up and
    // down. With d = 11 and a = 2 the corners lie at x = ±11, y = ±5.5, z = -11.
    const auto g = static_cast<float>(std::tan(0.78539819f));
    // The camera volume's eight corners as the light sees them.
    std::optional<Box> seen;
    for (float d : {inst.zNear, inst.zFar})
        for (float sx : {-1.0f, 1.0f})
            for (float sy : {-1.0f, 1.0f}) {
                const Vec4 c = transformPoint(inst.lightView, {sx * d * g, sy * d * g / a, -d});
                widen(seen, {c.x, c.y, c.z});
            }
    // The loops above visit eight corners, so the optional is certain to hold a box here.
    const Box& b = *seen;
    const float minX = b.min[kX], maxX = b.max[kX], minY = b.min[kY], maxY = b.max[kY];
    const float minZ = b.min[kZ], maxZ = b.max[kZ];
    Mat4 p;
    // Scale and offset together map the box to -1..1 on each axis. For minX = -3 and maxX = 5 the
    // scale is 0.25 and the offset -0.25, so -3 goes to -1 and 5 to 1.
    p.at(0, 0) = 2 / (maxX - minX);
    p.at(1, 1) = 2 / (maxY - minY);
    // The light looks along negative z, so the sign flips: maxZ, the nearest side, goes to -1 and
    // minZ to 1. For -21..-1 the scale is -0.1 and the offset -1.1.
    p.at(2, 2) = -2 / (maxZ - minZ);
    p.at(3, 0) = -(maxX + minX) / (maxX - minX);
    p.at(3, 1) = -(maxY + minY) / (maxY - minY);
    p.at(3, 2) = (maxZ + minZ) / (maxZ - minZ);
    p.at(3, 3) = 1;
    inst.lightProjection = p;
}

}  // namespace vx

using namespace vx;

namespace {

// The six colour exports differ only in the field they touch.
int32_t setColour(LibraryInstance* instance, Vec3 LibraryInstance::*field, uint32_t packed, int line) {
    return guarded(instance, -1, kLogSource, line, [&](LibraryInstance& inst) {
        inst.*field = unpackColor(packed);
        return 0;
    });
}

// The caller picks the field by member pointer and passes its own line, so a failure is logged
// against the export that was called.
int32_t getColour(LibraryInstance* instance, Vec3 LibraryInstance::*field, uint32_t* packed, int line) {
    return guarded(instance, -1, kLogSource, line, [&](LibraryInstance& inst) {
        if (!packed) return VX_FAIL(-1);
        *packed = packColor(inst.*field);
        return 0;
    });
}

}  // namespace

// xyz must have room for three floats; they are written in the order x, y, z.
extern "C" VX3D_API int32_t vx3dGetLightPos(LibraryInstance* instance, float* xyz) {
    return VX_GUARDED(instance, -1, [&](LibraryInstance& inst) {
        if (!xyz) return VX_FAIL(-1);
        xyz[0] = inst.lightPosition.x;
        xyz[1] = inst.lightPosition.y;
        xyz[2] = inst.lightPosition.z;
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dSetLightPos(LibraryInstance* instance, float x, float y, float z) {
    return VX_GUARDED(instance, -1, [&](LibraryInstance& inst) {
        inst.lightPosition = {x, y, z};
        // lightView starts at the light's position, so both matrices would be stale without this
        // call.
        computeLightMatrices(inst);
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dGetLightAmbientColor(LibraryInstance* instance, uint32_t* c) {
    return getColour(instance, &LibraryInstance::lightAmbientColor, c, __LINE__);
}
extern "C" VX3D_API int32_t vx3dSetLightAmbientColor(LibraryInstance* instance, uint32_t c) {
    return setColour(instance, &LibraryInstance::lightAmbientColor, c, __LINE__);
}
extern "C" VX3D_API int32_t vx3dGetLightDiffuseColor(LibraryInstance* instance, uint32_t* c) {
    return getColour(instance, &LibraryInstance::lightDiffuseColor, c, __LINE__);
}
extern "C" VX3D_API int32_t vx3dSetLightDiffuseColor(LibraryInstance* instance, uint32_t c) {
    return setColour(instance, &LibraryInstance::lightDiffuseColor, c, __LINE__);
}
extern "C" VX3D_API int32_t vx3dGetLightSpecularColor(LibraryInstance* instance, uint32_t* c) {
    return getColour(instance, &LibraryInstance::lightSpecularColor, c, __LINE__);
}
extern "C" VX3D_API int32_t vx3dSetLightSpecularColor(LibraryInstance* instance, uint32_t c) {
    return setColour(instance, &LibraryInstance::lightSpecularColor, c, __LINE__);
}
