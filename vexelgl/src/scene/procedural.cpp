// procedural.cpp: models whose geometry the library generates: the video
// rectangle, the rectangle cut into two-sided tiles, the six-sided block and
// the latitude-longitude sphere.
//
// [SECTION] Shared pieces
// [SECTION] Video rectangle and tiles
// [SECTION] Block
// [SECTION] Sphere
// [SECTION] Exports
//
// Conventions of every builder here: a model is built around its own origin,
// rectangles span x from -1 to 1 and y from -h to h (h = 1 / scene aspect),
// texture coordinate (0, 0) is the picture's bottom-left corner, and front
// faces wind counter-clockwise seen from the side their normal points to.
// Builders whose size follows a parameter check it against the documented
// bounds (vexelgl.h) before anything is allocated: the tile count, the
// sphere's segment count. Tiles are then built and uploaded one at a time,
// so their counts size no single allocation.
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "scene/model.h"
#include "scene/rectangle.h"

namespace {
constexpr const char* kLogSource = "src\\model";
}  // namespace

namespace vx {

namespace {

// [SECTION] Shared pieces ---------------------------------------------------------

// Corner (position, texture, normal) triples of two triangles 1-2-3 and
// 3-4-1 over four corners with one normal.
constexpr FaceRecord kQuadFaces[2] = {{{{1, 1, 1}, {2, 2, 1}, {3, 3, 1}}},
                                      {{{3, 3, 1}, {4, 4, 1}, {1, 1, 1}}}};
// The same quad wound the other way: 3-2-1 and 1-4-3.
constexpr FaceRecord kQuadBackFaces[2] = {{{{3, 3, 1}, {2, 2, 1}, {1, 1, 1}}},
                                          {{{1, 1, 1}, {4, 4, 1}, {3, 3, 1}}}};
constexpr Vec3f kFrontNormal[1] = {{0, 0, 1}};
constexpr Vec3f kBackNormal[1] = {{0, 0, -1}};

float halfHeight() {
    return 1.0f / context().sceneAspect();
}

// [SECTION] Video rectangle and tiles -------------------------------------------

// Texture coordinates of the four corners of tile (c, r): corner k takes
// u = (c + du) / C and v = 1 - (r + dv) / R.
struct TileCornerSteps {
    uint32_t du[4];
    uint32_t dv[4];
};
// Corners 1 to 4 are top-left, bottom-left, bottom-right, top-right.
constexpr TileCornerSteps kFrontSteps{{0, 0, 1, 1}, {0, 1, 1, 0}};
constexpr TileCornerSteps kMirrorUSteps{{1, 1, 0, 0}, {0, 1, 1, 0}};
constexpr TileCornerSteps kMirrorVSteps{{0, 0, 1, 1}, {1, 0, 0, 1}};

// The back of a tile: 2 mirrors u within the tile, 3 shows the same
// coordinates as the front, every other value mirrors v.
const TileCornerSteps& backSteps(int32_t backMapping) {
    if (backMapping == 2) return kMirrorUSteps;
    if (backMapping == 3) return kFrontSteps;
    return kMirrorVSteps;
}

void tileUvs(const TileCornerSteps& steps, uint32_t c, uint32_t r, float columns, float rows,
             Vec2f (&uvs)[4]) {
    for (int k = 0; k < 4; ++k)
        uvs[k] = {static_cast<float>(c + steps.du[k]) / columns,
                  1.0f - static_cast<float>(r + steps.dv[k]) / rows};
}

// Every tile is a sub-model of its own with two parts, each with its own
// vertex array and buffers (about 12 KB of driver memory a tile).
constexpr uint64_t kMaxTiles = VX3D_MAX_TILES;

int32_t addTiles(LibraryInstance& inst, uint32_t columns, uint32_t rows, int32_t backMapping) {
    if (uint64_t{columns} * uint64_t{rows} > kMaxTiles) return VX_FAIL(0);
    const float aspect = context().sceneAspect();
    const auto cols = static_cast<float>(columns);
    const auto rowsF = static_cast<float>(rows);
    const float tw = 2.0f / cols;
    const float th = (2.0f / rowsF) / aspect;
    const Vec3f corners[4] = {
        {-tw / 2, th / 2, 0}, {-tw / 2, -th / 2, 0}, {tw / 2, -th / 2, 0}, {tw / 2, th / 2, 0}};
    const TileCornerSteps& back = backSteps(backMapping);

    // Tiles are built and uploaded one at a time, so only one tile's
    // geometry exists at once. With 0 columns or 0 rows the model has no
    // sub-models and an all-zero box: still a model, like any other.
    PendingModel pending;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            Vec2f frontUvs[4];
            Vec2f backUvs[4];
            tileUvs(kFrontSteps, c, r, cols, rowsF, frontUvs);
            tileUvs(back, c, r, cols, rowsF, backUvs);
            const MeshInput parts[2] = {{corners, frontUvs, kFrontNormal, kQuadFaces},
                                        {corners, backUvs, kBackNormal, kQuadBackFaces}};
            const Vec3 position{static_cast<float>(c) * tw - (cols - 1.0f) * tw / 2.0f,
                                (rowsF - 1.0f) * th / 2.0f - static_cast<float>(r) * th, 0.0f};
            SubModel3D* sub = buildSubModel(parts, position);
            if (!sub) return VX_FAIL(0);
            pending.add(sub);
        }
    }
    return pending.append(inst);
}

// [SECTION] Block ------------------------------------------------------------------

// Sub-models in this order: front, back, right, left, top, bottom; each
// face's corners run counter-clockwise seen from outside, corner 1 at the
// bottom-left of the picture as seen from there.
int32_t addBlock(LibraryInstance& inst) {
    const float h = halfHeight();
    const Vec3f corners[6][4] = {
        {{-1, -h, 1}, {1, -h, 1}, {1, h, 1}, {-1, h, 1}},
        {{1, -h, -1}, {-1, -h, -1}, {-1, h, -1}, {1, h, -1}},
        {{1, -h, 1}, {1, -h, -1}, {1, h, -1}, {1, h, 1}},
        {{-1, -h, -1}, {-1, -h, 1}, {-1, h, 1}, {-1, h, -1}},
        {{-1, h, 1}, {1, h, 1}, {1, h, -1}, {-1, h, -1}},
        {{-1, -h, -1}, {1, -h, -1}, {1, -h, 1}, {-1, -h, 1}},
    };
    const Vec3f normals[6][1] = {{{0, 0, 1}},  {{0, 0, -1}}, {{1, 0, 0}},
                                 {{-1, 0, 0}}, {{0, 1, 0}},  {{0, -1, 0}}};
    static constexpr Vec2f kUvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

    std::vector<SubModelInput> faces(6);
    for (size_t f = 0; f < 6; ++f) faces[f].parts = {MeshInput{corners[f], kUvs, normals[f], kQuadFaces}};
    return addModel(inst, faces);
}

// [SECTION] Sphere -------------------------------------------------------------------

// A sphere of n segments has 2 n^2 triangles and (n + 1)^2 vertices; its
// build passes through 6 n^2 expanded corners of 32 bytes (1024 segments:
// about half a gigabyte at its peak). The bound also keeps the draw count
// of the part (6 n^2 indices) and every 1-based corner index within int32.
constexpr int64_t kMaxSphereSegments = VX3D_MAX_SPHERE_SEGMENTS;
static_assert(2 * kMaxSphereSegments * kMaxSphereSegments <= VX3D_MAX_GENERATED_TRIANGLES);
static_assert(2 * (kMaxSphereSegments + 1) * (kMaxSphereSegments + 1) > VX3D_MAX_GENERATED_TRIANGLES);
static_assert(6 * kMaxSphereSegments * kMaxSphereSegments <= INT32_MAX);

// pi, pi/2 and 2 pi in single precision; angles are formed in float.
constexpr float kPi = 3.14159265358979323846f;
constexpr float kHalfPi = kPi / 2.0f;
constexpr float kTwoPi = 2.0f * kPi;

struct SphereGeometry {
    std::vector<Vec3f> positions;
    std::vector<Vec2f> uvs;
    std::vector<Vec3f> normals;
    std::vector<FaceRecord> faces;

    MeshInput input() const { return {positions, uvs, normals, faces}; }
    void release() { *this = SphereGeometry{}; }
};

// Rings i = 0 (top pole, y = r) to n (bottom pole), each with columns 0 to n;
// column n repeats column 0's position and normal with u = 0, so the seam
// has its own texture coordinates. Vertex (i, j) is number i (n + 1) + j + 1
// and carries one index for position, texture coordinate and normal; the
// pole vertices differ by u and so stay distinct shared vertices. Faces wind
// counter-clockwise seen from outside; the triangles at the poles have two
// coinciding corners and are kept. (sin of the last ring's angle is not
// exactly 0 in float, so the bottom pole is a ring of radius ~1e-7 r.)
SphereGeometry sphereGeometry(float radius, int32_t n) {
    const float s = 1.0f / static_cast<float>(n);
    const auto ringSize = static_cast<size_t>(n) + 1;
    // Every array is sized before any is filled, so a size beyond memory
    // fails here, before pages are touched.
    SphereGeometry g;
    g.positions.reserve(ringSize * ringSize);
    g.uvs.reserve(ringSize * ringSize);
    g.normals.reserve(ringSize * ringSize);
    g.faces.reserve(2 * static_cast<size_t>(n) * static_cast<size_t>(n));
    for (int32_t i = 0; i <= n; ++i) {
        const float theta = static_cast<float>(i) * kPi * s;
        const float sinTheta = std::sin(theta);
        const float v = 1.0f - static_cast<float>(i) * s;
        for (int32_t j = 0; j < n; ++j) {
            const float phi = static_cast<float>(j) * kTwoPi * s;
            const Vec3f normal{sinTheta * std::cos(phi), -std::sin(theta - kHalfPi),
                               sinTheta * std::sin(phi)};
            g.normals.push_back(normal);
            g.positions.push_back({radius * normal.x, radius * normal.y, radius * normal.z});
            g.uvs.push_back({1.0f - static_cast<float>(j) * s, v});
        }
        const size_t ringStart = static_cast<size_t>(i) * ringSize;
        g.normals.push_back(g.normals[ringStart]);
        g.positions.push_back(g.positions[ringStart]);
        g.uvs.push_back({0.0f, v});
    }
    const auto stride = static_cast<int32_t>(ringSize);
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            const int32_t a = i * stride + j + 1;
            const int32_t b = a + 1;
            const int32_t c = a + n + 2;
            const int32_t d = a + n + 1;
            g.faces.push_back({{{a, a, a}, {b, b, b}, {c, c, c}}});
            g.faces.push_back({{{c, c, c}, {d, d, d}, {a, a, a}}});
        }
    }
    return g;
}

int32_t addSphere(LibraryInstance& inst, float radius, int32_t segments) {
    // Fewer than one segment describes no surface (1 / n is not finite):
    // refused rather than answered with an id of an invisible model. So are
    // more segments than the bound on a generated model's size.
    if (segments < 1 || segments > kMaxSphereSegments) return VX_FAIL(0);
    SphereGeometry geometry = sphereGeometry(radius, segments);

    // One part, built step by step so that each stage's arrays go as soon
    // as the next stage has what it needs: the generated arrays after
    // expansion, the corner streams after sharing.
    PendingModel pending;
    auto sub = std::make_unique<SubModel3D>();
    sub->partCount = 1;
    sub->parts.resize(1);
    extendBounds(sub->boundingBox, geometry.positions, true);
    CornerStreams corners;
    if (expandFaces(geometry.input(), corners) != ExpandResult::Ok) return VX_FAIL(0);
    geometry.release();
    SharedMesh shared;
    shareVertices(corners, shared);
    corners = CornerStreams{};
    uploadSharedPart(*sub, 0, shared);
    pending.add(sub.release());
    return pending.append(inst);
}

}  // namespace

}  // namespace vx

// [SECTION] Exports ----------------------------------------------------------------------

using namespace vx;

extern "C" VX3D_API int32_t vx3dAdd3DModelVideoRectangle(LibraryInstance* instance) {
    return VX_GUARDED(instance, 0, [&](LibraryInstance& inst) {
        const PlaneGeometry plane(halfHeight());
        return addSingleMeshModel(inst, plane.input());
    });
}

extern "C" VX3D_API int32_t vx3dAdd3DModelVideoRectangleTiles(LibraryInstance* instance, uint32_t columns,
                                                              uint32_t rows, int32_t backMapping) {
    return VX_GUARDED(instance, 0,
                      [&](LibraryInstance& inst) { return addTiles(inst, columns, rows, backMapping); });
}

extern "C" VX3D_API int32_t vx3dAdd3DModelVideoBlock(LibraryInstance* instance) {
    return VX_GUARDED(instance, 0, [&](LibraryInstance& inst) { return addBlock(inst); });
}

extern "C" VX3D_API int32_t vx3dAdd3DModelSphere(LibraryInstance* instance, float radius, int32_t segments) {
    return VX_GUARDED(instance, 0, [&](LibraryInstance& inst) { return addSphere(inst, radius, segments); });
}
