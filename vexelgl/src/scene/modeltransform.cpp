// modeltransform.cpp: model and sub-model transforms, materials, the bounding
// box query and the view fits (see modeltransform.h).
#include "scene/modeltransform.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr const char* kLogSource = "src\\model";

// The fits search over fixed steps; no search for a reachable edge takes this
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

// The value after n steps v = v + s, each sum rounded to float, exactly as a
// loop of n additions leaves it, in a few operations per binade. From a value
// on one binade's float grid, every sum that stays within the binade rounds
// onto that grid, so each step adds the same increment (a tie rounds to an
// even value, and from an even value the even increment is taken every
// time), and a run of them is taken at once. Near a binade's ends, near zero
// and on entering a binade it takes single steps.
float advance(float v, float s, int64_t n) {
    while (n > 0) {
        const float w = v + s;
        --n;
        const float w2 = w + s;
        if (w2 == w) return w;  // the step is below half a unit: the value stays
        int expV = 0, expW = 0;
        std::frexp(v, &expV);
        std::frexp(w, &expW);
        if (n == 0 || !std::isnormal(v) || !std::isnormal(w) || std::signbit(v) != std::signbit(w) ||
            expV != expW) {
            v = w;
            continue;
        }
        // In magnitudes within the binade [lo, hi] of unit `unit`: every x =
        // mag + j * inc stepped from keeps x + add within [lo + unit, hi - unit]
        // (the margin covers the rounding of this bound).
        const double mag = std::fabs(double(w));
        const double inc = std::fabs(double(w2)) - mag;
        const double add = std::signbit(w) ? -double(s) : double(s);
        const double hi = std::ldexp(1.0, expW), lo = hi / 2, unit = std::ldexp(1.0, expW - 24);
        const double room = (add > 0 ? hi - unit : lo + unit) - add - mag;
        const double steps = room / inc;
        if (!(steps >= 0)) {
            v = w;
            continue;
        }
        const int64_t run = steps >= double(n) ? n : int64_t(steps) + 1;
        const double end = mag + double(run) * inc;  // on the binade's grid: exact
        v = float(std::signbit(w) ? -end : end);
        n -= run;
    }
    return v;
}

// Steps value by `step` while edge(value) stays on its starting side of 0;
// returns the first value on or beyond the edge, `start` when the start is
// exactly on it (or NaN), and `start` after a report when the edge is never
// reached within the bound. The values are those of a loop adding `step`
// one at a time (advance); the edge is monotone in the value, so the first
// one past it is found by doubling the step count until the edge is passed,
// then halving the bracket.
template <class Edge>
float searchEdge(float start, float step, Edge edge) {
    const float e0 = edge(start);
    if (!(e0 > 0) && !(e0 < 0)) return start;
    const float s = e0 > 0 ? step : -step;
    const auto passed = [&](int64_t i) {
        const float e = edge(advance(start, s, i));
        return e0 > 0 ? !(e > 0) : !(e < 0);
    };
    // Step count lo has not passed the edge (0 is the start), hi has.
    int64_t lo = 0, hi = 1;
    while (!passed(hi)) {
        if (hi == kMaxFitSteps) {
            VX_ERROR();
            return start;
        }
        lo = hi;
        hi = std::min(2 * hi, kMaxFitSteps);
    }
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        (passed(mid) ? hi : lo) = mid;
    }
    return advance(start, s, hi);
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

extern "C" VX3D_API int32_t vx3dSet3DSubModelAlpha(LibraryInstance* instance, int32_t id, uint32_t index,
                                                   float alpha) {
    return withSubModel(instance, id, index, __LINE__, [&](SubModel3D& s) {
        if (std::isnan(alpha)) return VX_FAIL(-1);
        s.alpha = std::clamp(alpha, 0.0f, 1.0f);
        return 0;
    });
}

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
