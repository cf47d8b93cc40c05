// modeltransform.cpp: model and sub-model transforms, materials, the bounding
// box query and the view fits (see modeltransform.h).
#include "scene/modeltransform.h"

#include <cmath>

namespace {
constexpr const char* kLogSource = "src\\model";

// The fits search in fixed steps; no search for a reachable edge takes this
// many (a background plane 10000 units deep needs about 7 million scale
// steps), and it keeps a fit that cannot reach the edge from running away.
constexpr int64_t kMaxFitSteps = 16'000'000;
}  // namespace

namespace vx {

float reduceAngle(float a) {
    if (!std::isfinite(a)) return 0.0f;
    // Beyond 2^24 steps a subtraction of 360 no longer changes the value;
    // fmod takes whole turns off exactly.
    constexpr float kFar = 360.0f * 65536.0f;
    if (a >= kFar || a <= -kFar) a = std::fmod(a, 360.0f);
    while (a >= 360.0f) a -= 360.0f;
    while (a < 0.0f) a += 360.0f;
    return a;
}

Vec4 projectToWindow(const LibraryInstance& inst, Vec3 p) {
    const Vec4 c = transformPoint(multiply(inst.cameraProjection, inst.cameraView), p);
    return {(c.x / c.w * 0.5f + 0.5f) * inst.viewport.z + inst.viewport.x,
            (c.y / c.w * 0.5f + 0.5f) * inst.viewport.w + inst.viewport.y, 0, 0};
}

namespace {

// Steps value by `step` while edge(value) stays on its starting side of 0;
// returns the first value on or beyond the edge, `start` when the start is
// exactly on it (or NaN), and `start` after a report when the edge is never
// reached within the bound.
template <class Edge>
float searchEdge(float start, float step, Edge edge) {
    float v = start;
    const float e0 = edge(v);
    if (!(e0 > 0) && !(e0 < 0)) return start;
    const float dir = e0 > 0 ? 1.0f : -1.0f;
    for (int64_t i = 0; i < kMaxFitSteps; ++i) {
        v += dir * step;
        const float e = edge(v);
        if (dir > 0 ? !(e > 0) : !(e < 0)) return v;
    }
    VX_ERROR();
    return start;
}

}  // namespace

void fitScaleToView(LibraryInstance& inst, Model3D& model) {
    const float z = model.position.z;
    const float s = searchEdge(1.0f, 0.001f, [&](float v) { return projectToWindow(inst, {-v, -v, z}).x; });
    model.scale.x = model.scale.y = s;
    model.fitDepth = z;
    model.fitScale = s;
    // A search that never reached the edge leaves a model short of it.
    model.fitted = !(projectToWindow(inst, {-s, -s, z}).x > 0);
    forEach<SubModel3D>(model.subModels, [s](SubModel3D& sub) {
        sub.position.x *= s;
        sub.position.y *= s;
    });
}

}  // namespace vx

using namespace vx;

namespace {

// The frame of every model export: handle, then model lookup (which reports
// a miss itself), then the body.
template <class Body>
int32_t withModel(LibraryInstance* instance, int32_t id, int line, Body&& body) {
    return guarded(instance, -1, kLogSource, line, [&](LibraryInstance& inst) {
        Model3D* m = findModel(inst, id);
        if (!m) {
            report(kLogSource, line, kLevelError);
            return -1;
        }
        return body(inst, *m);
    });
}

template <class Body>
int32_t withSubModel(LibraryInstance* instance, int32_t id, uint32_t index, int line, Body&& body) {
    return withModel(instance, id, line, [&](LibraryInstance&, Model3D& m) {
        SubModel3D* s = nthSubModel(m, index);
        if (!s) {
            report(kLogSource, line, kLevelError);
            return -1;
        }
        return body(*s);
    });
}

int32_t write3(const Vec3& v, float* out, int line) {
    if (!out) {
        report(kLogSource, line, kLevelError);
        return -1;
    }
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    return 0;
}

Vec3 reduced(float x, float y, float z) {
    return {reduceAngle(x), reduceAngle(y), reduceAngle(z)};
}

}  // namespace

#define VX_MODEL_GET(name, field)                                                                       \
    extern "C" VX3D_API int32_t name(LibraryInstance* instance, int32_t id, float* xyz) {               \
        return withModel(instance, id, __LINE__,                                                        \
                         [&](LibraryInstance&, Model3D& m) { return write3(m.field, xyz, __LINE__); }); \
    }
#define VX_MODEL_SET(name, field, convert)                                                               \
    extern "C" VX3D_API int32_t name(LibraryInstance* instance, int32_t id, float x, float y, float z) { \
        return withModel(instance, id, __LINE__, [&](LibraryInstance&, Model3D& m) {                     \
            m.field = convert(x, y, z);                                                                  \
            return 0;                                                                                    \
        });                                                                                              \
    }
#define VX_SUB_GET(name, field)                                                                           \
    extern "C" VX3D_API int32_t name(LibraryInstance* instance, int32_t id, uint32_t index, float* xyz) { \
        return withSubModel(instance, id, index, __LINE__,                                                \
                            [&](SubModel3D& s) { return write3(s.field, xyz, __LINE__); });               \
    }
#define VX_SUB_SET(name, field)                                                                      \
    extern "C" VX3D_API int32_t name(LibraryInstance* instance, int32_t id, uint32_t index, float x, \
                                     float y, float z) {                                             \
        return withSubModel(instance, id, index, __LINE__, [&](SubModel3D& s) {                      \
            s.field = {x, y, z};                                                                     \
            return 0;                                                                                \
        });                                                                                          \
    }

namespace {
Vec3 asGiven(float x, float y, float z) {
    return {x, y, z};
}
}  // namespace

VX_MODEL_GET(vx3dGet3DModelPos, position)
VX_MODEL_SET(vx3dSet3DModelPos, position, asGiven)
VX_MODEL_GET(vx3dGet3DModelScale, scale)
VX_MODEL_SET(vx3dSet3DModelScale, scale, asGiven)
VX_MODEL_GET(vx3dGet3DModelLocalRot, localRotation)
VX_MODEL_SET(vx3dSet3DModelLocalRot, localRotation, reduced)
VX_MODEL_GET(vx3dGet3DModelWorldRot, worldRotation)
VX_MODEL_SET(vx3dSet3DModelWorldRot, worldRotation, reduced)
VX_SUB_GET(vx3dGet3DSubModelPos, position)
VX_SUB_SET(vx3dSet3DSubModelPos, position)
VX_SUB_GET(vx3dGet3DSubModelRot, rotation)
VX_SUB_SET(vx3dSet3DSubModelRot, rotation)
VX_SUB_GET(vx3dGet3DSubModelScale, scale)
VX_SUB_SET(vx3dSet3DSubModelScale, scale)

extern "C" VX3D_API int32_t vx3dGet3DModelMaterialSpecularColor(LibraryInstance* instance, int32_t id,
                                                                uint32_t* packed) {
    return withModel(instance, id, __LINE__, [&](LibraryInstance&, Model3D& m) {
        if (!packed) return VX_FAIL(-1);
        *packed = packColor(m.specularColor);
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dSet3DModelMaterialSpecularColor(LibraryInstance* instance, int32_t id,
                                                                uint32_t packed) {
    return withModel(instance, id, __LINE__, [&](LibraryInstance&, Model3D& m) {
        m.specularColor = unpackColor(packed);
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dGet3DModelMaterialShininess(LibraryInstance* instance, int32_t id,
                                                            uint32_t* shininess) {
    return withModel(instance, id, __LINE__, [&](LibraryInstance&, Model3D& m) {
        if (!shininess) return VX_FAIL(-1);
        *shininess = truncToUnsigned(m.shininess);
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dSet3DModelMaterialShininess(LibraryInstance* instance, int32_t id,
                                                            uint32_t shininess) {
    return withModel(instance, id, __LINE__, [&](LibraryInstance&, Model3D& m) {
        m.shininess = static_cast<float>(shininess);
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dGet3DModelBoundingBox(LibraryInstance* instance, int32_t id, float* minX,
                                                      float* maxX, float* minY, float* maxY, float* minZ,
                                                      float* maxZ) {
    return withModel(instance, id, __LINE__, [&](LibraryInstance&, Model3D& m) {
        if (!minX || !maxX || !minY || !maxY || !minZ || !maxZ) return VX_FAIL(-1);
        const Box& b = m.boundingBox;
        *minX = b.min[kX];
        *maxX = b.max[kX];
        *minY = b.min[kY];
        *maxY = b.max[kY];
        *minZ = b.min[kZ];
        *maxZ = b.max[kZ];
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dScale3DModelToFullView(LibraryInstance* instance, int32_t id) {
    return withModel(instance, id, __LINE__, [&](LibraryInstance& inst, Model3D& m) {
        fitScaleToView(inst, m);
        return 0;
    });
}

extern "C" VX3D_API int32_t vx3dSet3DModelToFullView(LibraryInstance* instance, int32_t id) {
    return withModel(instance, id, __LINE__, [&](LibraryInstance& inst, Model3D& m) {
        const Box& b = m.boundingBox;
        const LibraryContext& ctx = context();
        float z;
        if (b.max[kX] - b.min[kX] > b.max[kY] - b.min[kY]) {
            z = searchEdge(-1.0f, 0.0001f, [&](float d) { return projectToWindow(inst, {-1, -1, d}).x; });
        } else {
            const float hx = -(float(ctx.height) / float(ctx.width));
            z = searchEdge(-1.0f, 0.0001f, [&](float d) { return projectToWindow(inst, {hx, -1, d}).y; });
        }
        m.position.z = z - b.max[kZ];
        m.scale = {1, 1, 1};
        m.localRotation = {0, 0, 0};
        m.worldRotation = {0, 0, 0};
        return 0;
    });
}
