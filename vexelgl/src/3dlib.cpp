// 3dlib.cpp: the library context, the instance lookup, the camera and the
// value conversions of the export frame (see 3dlib.h). Instances are made
// and destroyed in instance.cpp.
#include "3dlib.h"

#include <cmath>
#include <limits>

namespace vx {

LibraryContext& context() {
    // C++ serialises this first construction; onContextThread() can arrive here from any thread.
    static LibraryContext ctx;
    return ctx;
}

LibraryInstance* findInstance(const LibraryInstance* handle) {
    LibraryContext& ctx = context();
    if (!handle || ctx.instanceCount <= 0) return nullptr;
    // The handle is only compared with live nodes, never read, so a stale pointer yields null; the
    // cast relies on node being the record's first member.
    for (ZelNode* n = listFirst(&ctx.instances); n; n = listNext(n))
        if (reinterpret_cast<const LibraryInstance*>(n) == handle)
            return reinterpret_cast<LibraryInstance*>(n);
    return nullptr;
}

void computeCamera(LibraryInstance& inst) {
    const LibraryContext& ctx = context();
    const float aspect = ctx.sceneAspect();
    // The angle is pi/8, half of a 45-degree vertical field of view.
    const auto t = static_cast<float>(std::tan(0.39269909f));
    Mat4 p;
    p.at(0, 0) = 1.0f / (aspect * t);
    p.at(1, 1) = 1.0f / t;
    p.at(2, 2) = -(inst.zFar + inst.zNear) / (inst.zFar - inst.zNear);
    // Makes clip w equal -z, so the divide maps z = -zNear to depth -1 and z = -zFar to 1.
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
    // Values above 1 wrap rather than saturate: 2.0 gives 510, masked to 254.
    auto byte = [](float v) { return truncToUnsigned(v * 255.0f) & 0xFF; };
    return byte(c.x) << 24 | byte(c.y) << 16 | byte(c.z) << 8 | 0xFF;
}

uint32_t truncToUnsigned(float v) {
    // The negated test also catches NaN.
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

int32_t truncToInt(float v) {
    if (std::isnan(v)) return 0;
    // INT32_MAX has no exact float, so the test uses 2^31; casting from there up is undefined.
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace vx
