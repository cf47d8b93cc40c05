// Generated models: the video rectangle, tiles, the block and the sphere.
// Geometry is read back from the parts' GL buffers, so these tests see what
// the renderer draws.
#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "partmesh.h"
#include "scene/model.h"
#include "scene/modeltransform.h"
#include "vxtest.h"
#include "zel/zeldraw.h"
#include "zel/zelpanel.h"

namespace {

using vx::Vec2f;
using vx::Vec3f;
using vxtest::countLogs;

// [SECTION] Reading parts back

struct PartData {
    // The first three arrays run in parallel: entry i of each describes vertex i, and indices
    // refers to those entries, three per triangle.
    std::vector<Vec3f> positions;
    std::vector<Vec2f> uvs;
    std::vector<Vec3f> normals;
    std::vector<uint32_t> indices;
    // This count and the texture id come from the part's own fields, not from the buffers, so a
    // test can compare the count with the size of indices.
    int32_t indexCount = 0;
    int32_t textureId = -1;
};

// The vectors are moved out of the local mesh, so the result owns its data and does not depend on
// the part afterwards.
PartData readPart(const vx::MeshPart& part) {
    vxtest::PartMesh m = vxtest::readPartMesh(part);
    return {std::move(m.positions), std::move(m.uvs), std::move(m.normals),
            std::move(m.indices),   part.indexCount,  part.textureId};
}

// The pointers lead into the model's own list and are not owned; they are good only while that
// model and its sub-models stay in place. An unknown id gives an empty vector, which the callers'
// size checks turn into a failure.
std::vector<vx::SubModel3D*> subModelsOf(LibraryInstance* inst, int32_t id) {
    std::vector<vx::SubModel3D*> subs;
    vx::Model3D* m = vx::findModel(*inst, id);
    if (m) vx::forEach<vx::SubModel3D>(m->subModels, [&](vx::SubModel3D& s) { subs.push_back(&s); });
    return subs;
}

// The texture coordinate of the vertex at a position, for parts whose
// positions are distinct (one side of a flat quad).
Vec2f uvAt(const PartData& part, Vec3f p) {
    // Positions are compared bit for bit apart from signed zero, so the caller must pass the very
    // floats the builder stored. The first match wins, which is why several vertices at one
    // position are only harmless if their coordinates agree.
    for (size_t i = 0; i < part.positions.size(); ++i) {
        const Vec3f q = part.positions[i];
        if (q.x == p.x && q.y == p.y && q.z == p.z) return part.uvs[i];
    }
    // ADD_FAILURE does not stop the test. The NaN pair returned next equals nothing, so the
    // caller's own comparison fails as well.
    ADD_FAILURE() << "no vertex at (" << p.x << ", " << p.y << ", " << p.z << ")";
    return {NAN, NAN};
}

Vec3f sub(Vec3f a, Vec3f b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// For two edges of a triangle starting at the same corner the result is perpendicular to it, twice
// its area long, and points to the side from which the corners run counter-clockwise. The winding
// test relies on that.
Vec3f cross(Vec3f a, Vec3f b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(Vec3f a, Vec3f b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Entries are ordered min x, max x, min y, max y, min z, max z. The default tolerance of 0 demands
// equal values; callers whose sizes involve thirds or trigonometry pass a small one.
void expectBox(const vx::Box& b, std::array<float, 6> want, float tolerance = 0) {
    const float got[6] = {b.min[vx::kX], b.max[vx::kX], b.min[vx::kY],
                          b.max[vx::kY], b.min[vx::kZ], b.max[vx::kZ]};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[size_t(k)], tolerance) << "box entry " << k;
}

// 720 x 576 with square pixels: A = 1.25, h = 0.8.
class ProceduralTest : public vxtest::LibraryTest {
  protected:
    void SetUp() override {
        vxtest::LibraryTest::SetUp();
        inst = make(720, 576, 1000, 0);
        // A fatal failure here keeps the test body from running, so the tests can use inst without
        // a check of their own.
        ASSERT_NE(inst, nullptr);
    }
    LibraryInstance* inst = nullptr;
};

// [SECTION] Video rectangle

TEST_F(ProceduralTest, VideoRectangleSharesEightVerticesIntoTwelveIndices) {
    const int32_t id = vx3dAdd3DModelVideoRectangle(inst);
    ASSERT_EQ(id, 2);  // the background plane is model 1
    const auto subs = subModelsOf(inst, id);
    ASSERT_EQ(subs.size(), 1u);
    ASSERT_EQ(subs[0]->partCount, 1u);
    expectBox(subs[0]->boundingBox, {-1, 1, -0.8f, 0.8f, 0, 0});

    const PartData part = readPart(subs[0]->parts[0]);
    // Only the normal's z is listed, because x and y have to be 0 for all eight vertices and are
    // checked as constants in the loop.
    struct Vertex {
        Vec3f p;
        Vec2f uv;
        float nz;
    };
    // Front corners 1 to 4, then the back's in order of first use (3, 2, 1, 4).
    const Vertex want[8] = {{{-1, -0.8f, 0}, {0, 0}, 1},  {{1, -0.8f, 0}, {1, 0}, 1},
                            {{1, 0.8f, 0}, {1, 1}, 1},    {{-1, 0.8f, 0}, {0, 1}, 1},
                            {{1, 0.8f, 0}, {1, 1}, -1},   {{1, -0.8f, 0}, {1, 0}, -1},
                            {{-1, -0.8f, 0}, {0, 0}, -1}, {{-1, 0.8f, 0}, {0, 1}, -1}};
    // The loop indexes all three arrays up to 7, so a short one has to end the test here.
    ASSERT_EQ(part.positions.size(), 8u);
    ASSERT_EQ(part.uvs.size(), 8u);
    ASSERT_EQ(part.normals.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        EXPECT_FLOAT_EQ(part.positions[i].x, want[i].p.x);
        EXPECT_FLOAT_EQ(part.positions[i].y, want[i].p.y);
        EXPECT_EQ(part.positions[i].z, 0.0f);
        EXPECT_EQ(part.uvs[i].u, want[i].uv.u);
        EXPECT_EQ(part.uvs[i].v, want[i].uv.v);
        EXPECT_EQ(part.normals[i].x, 0.0f);
        EXPECT_EQ(part.normals[i].y, 0.0f);
        EXPECT_EQ(part.normals[i].z, want[i].nz);
    }
    // Front and back have equal positions and texture coordinates but opposite normals, so they
    // cannot share vertices: four each, with two corners reused inside each side. The back's first
    // triangle 4, 5, 6 runs from top right to bottom right to bottom left, which is
    // counter-clockwise only when seen from behind.
    EXPECT_EQ(part.indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
    EXPECT_EQ(part.indexCount, 12);
    EXPECT_EQ(part.textureId, 0);
}

// [SECTION] Tiles

TEST_F(ProceduralTest, OneTileHasTheRectanglesFrontAndABack) {
    const int32_t rect = vx3dAdd3DModelVideoRectangle(inst);
    const int32_t tiles = vx3dAdd3DModelVideoRectangleTiles(inst, 1, 1, 0);
    ASSERT_NE(rect, 0);
    ASSERT_NE(tiles, 0);
    const auto subs = subModelsOf(inst, tiles);
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0]->position.x, 0.0f);
    EXPECT_EQ(subs[0]->position.y, 0.0f);
    EXPECT_EQ(subs[0]->position.z, 0.0f);
    ASSERT_EQ(subs[0]->partCount, 2u);

    // Each corner occurs twice in the rectangle, once per side. uvAt returns the front one, which
    // comes first, and the back has the same coordinates there.
    const PartData rectangle = readPart(subModelsOf(inst, rect)[0]->parts[0]);
    const PartData front = readPart(subs[0]->parts[0]);
    ASSERT_EQ(front.positions.size(), 4u);
    for (Vec3f corner : front.positions) {
        // Corners are matched by position, so the tile may list its vertices in another order than
        // the rectangle.
        const Vec2f want = uvAt(rectangle, corner);
        const Vec2f got = uvAt(front, corner);
        EXPECT_EQ(got.u, want.u);
        EXPECT_EQ(got.v, want.v);
    }
    const PartData back = readPart(subs[0]->parts[1]);
    EXPECT_EQ(back.positions.size(), 4u);
    EXPECT_EQ(back.indexCount, 6);
    for (Vec3f n : back.normals) EXPECT_EQ(n.z, -1.0f);
    EXPECT_EQ(back.textureId, 0);
}

// With 3 columns and 2 rows a tile is 2/3 wide and 1 / 1.25 = 0.8 high. The centres lie at x =
// -2/3, 0 and 2/3 and y = 0.4 and -0.4, and the sub-model index is row * 3 + column.
TEST_F(ProceduralTest, TilesAreLaidOutRowByRowFromTheTopLeft) {
    const int32_t id = vx3dAdd3DModelVideoRectangleTiles(inst, 3, 2, 0);
    ASSERT_NE(id, 0);
    const auto subs = subModelsOf(inst, id);
    ASSERT_EQ(subs.size(), 6u);
    const float tw = 2.0f / 3.0f;
    const float th = 0.8f;  // (2 / rows) / A
    const float want[6][2] = {{-tw, th / 2},  {0, th / 2},  {tw, th / 2},
                              {-tw, -th / 2}, {0, -th / 2}, {tw, -th / 2}};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("sub-model " + std::to_string(i + 1));
        EXPECT_NEAR(subs[i]->position.x, want[i][0], 1e-6);
        EXPECT_NEAR(subs[i]->position.y, want[i][1], 1e-6);
        EXPECT_EQ(subs[i]->position.z, 0.0f);
        EXPECT_EQ(subs[i]->partCount, 2u);
        // A tile's box is relative to its own centre, so it is the same for all six; the place in
        // the grid is held by position alone.
        expectBox(subs[i]->boundingBox, {-tw / 2, tw / 2, -th / 2, th / 2, 0, 0}, 1e-6f);
    }
    // The model's box does include the positions: the outer tiles reach from -2/3 - 1/3 = -1 to
    // 2/3 + 1/3 = 1.
    expectBox(vx::findModel(*inst, id)->boundingBox, {-1, 1, -0.8f, 0.8f, 0, 0}, 1e-6f);
}

// Corner k of tile (c, r) in a mapping has u = (c + du[k]) / C and
// v = 1 - (r + dv[k]) / R; corners 1 to 4 are top-left, bottom-left,
// bottom-right and top-right of the tile.
struct CornerSteps {
    int du[4];
    int dv[4];
};
// On a back side this shows the picture mirrored, since x runs the other way when seen from
// behind.
constexpr CornerSteps kSameAsFront{{0, 0, 1, 1}, {0, 1, 1, 0}};
// The tile's right-hand corners get the smaller u. Seen from behind they are on the left, so each
// tile's piece reads the right way round after a turn about the vertical axis.
constexpr CornerSteps kUMirrored{{1, 1, 0, 0}, {0, 1, 1, 0}};
// The top corners get the lower v, so a tile's piece stands upright after the tile is flipped
// about its horizontal axis.
constexpr CornerSteps kVMirrored{{0, 0, 1, 1}, {1, 0, 0, 1}};

// The divisors 3 and 2 are fixed, so this fits only a grid of 3 columns and 2 rows. Example:
// corner 3 of tile c = 2, r = 1 has steps 1 and 1 on the front, giving u = 3/3 = 1 and v = 1 - 2/2
// = 0, the picture's bottom right.
void expectTileUvs(const PartData& part, const vx::SubModel3D& tile, const CornerSteps& steps, int c, int r) {
    // The corners are rebuilt from the box's maxima and their negatives. As uvAt needs exact
    // matches, the box must be symmetric and hold the same floats as the vertices.
    const float hw = tile.boundingBox.max[vx::kX];
    const float hh = tile.boundingBox.max[vx::kY];
    const Vec3f corners[4] = {{-hw, hh, 0}, {-hw, -hh, 0}, {hw, -hh, 0}, {hw, hh, 0}};
    for (int k = 0; k < 4; ++k) {
        const Vec2f got = uvAt(part, corners[k]);
        EXPECT_FLOAT_EQ(got.u, float(c + steps.du[k]) / 3.0f) << "corner " << k + 1;
        EXPECT_FLOAT_EQ(got.v, 1.0f - float(r + steps.dv[k]) / 2.0f) << "corner " << k + 1;
    }
}

TEST_F(ProceduralTest, BackMappingChoosesTheBackTextureCoordinates) {
    // Only 2 and 3 select something special. Every other value tried, including the out-of-range 4
    // and -1, behaves like 0 and is not refused.
    const struct {
        int32_t mapping;
        CornerSteps back;
    } cases[] = {{2, kUMirrored}, {3, kSameAsFront}, {0, kVMirrored},
                 {1, kVMirrored}, {4, kVMirrored},   {-1, kVMirrored}};
    for (const auto& tc : cases) {
        SCOPED_TRACE("backMapping " + std::to_string(tc.mapping));
        const int32_t id = vx3dAdd3DModelVideoRectangleTiles(inst, 3, 2, tc.mapping);
        ASSERT_NE(id, 0);
        const auto subs = subModelsOf(inst, id);
        ASSERT_EQ(subs.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE("tile " + std::to_string(i + 1));
            // Undoes the row-by-row numbering: i = 4 is column 1, row 1.
            const int c = i % 3, r = i / 3;
            // The front must keep its coordinates whatever the mapping; only the second part, the
            // back, follows it.
            expectTileUvs(readPart(subs[size_t(i)]->parts[0]), *subs[size_t(i)], kSameAsFront, c, r);
            expectTileUvs(readPart(subs[size_t(i)]->parts[1]), *subs[size_t(i)], tc.back, c, r);
        }
    }
}

// A zero count is a valid request, unlike the oversized ones further down: it yields an id, an
// all-zero box and no log entry.
TEST_F(ProceduralTest, NoRowsOrNoColumnsGiveAModelWithoutSubModels) {
    const uint32_t cases[][2] = {{0, 2}, {3, 0}, {0, 0}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::to_string(tc[0]) + " x " + std::to_string(tc[1]));
        const int32_t id = vx3dAdd3DModelVideoRectangleTiles(inst, tc[0], tc[1], 0);
        ASSERT_NE(id, 0);
        EXPECT_EQ(vx3DGet3DModelSubModelCount(inst, id), 0);
        // Filled with ones, so that the zeros expected below can only have been written by the
        // call.
        float box[6] = {1, 1, 1, 1, 1, 1};
        ASSERT_EQ(vx3dGet3DModelBoundingBox(inst, id, &box[0], &box[1], &box[2], &box[3], &box[4], &box[5]),
                  0);
        for (float v : box) EXPECT_EQ(v, 0.0f);
    }
    EXPECT_EQ(countLogs(4, "src\\model"), 0);
}

// [SECTION] Block

TEST_F(ProceduralTest, BlockHasSixOnePartFacesAroundTheOrigin) {
    const int32_t id = vx3dAdd3DModelVideoBlock(inst);
    ASSERT_NE(id, 0);
    float box[6] = {};
    ASSERT_EQ(vx3dGet3DModelBoundingBox(inst, id, &box[0], &box[1], &box[2], &box[3], &box[4], &box[5]), 0);
    // Width and depth are both 2 but the height is 1.6, so the block has the video's aspect ratio
    // on its front and is not a cube.
    const float want[6] = {-1, 1, -0.8f, 0.8f, -1, 1};
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(box[k], want[k]) << "box entry " << k;

    // Front, back, right, left, top, bottom.
    const Vec3f normals[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    const auto subs = subModelsOf(inst, id);
    ASSERT_EQ(subs.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE("sub-model " + std::to_string(i + 1));
        ASSERT_EQ(subs[i]->partCount, 1u);
        const PartData part = readPart(subs[i]->parts[0]);
        EXPECT_EQ(part.positions.size(), 4u);
        EXPECT_EQ(part.indexCount, 6);
        for (Vec3f n : part.normals) {
            EXPECT_EQ(n.x, normals[i].x);
            EXPECT_EQ(n.y, normals[i].y);
            EXPECT_EQ(n.z, normals[i].z);
        }
        // Each face's own box is flat along its normal.
        const vx::Box& b = subs[i]->boundingBox;
        // The normal has a single component of size 1, so the sum picks out the box's size along
        // that axis. For the right face it is max x - min x, which must be exactly 0.
        const float extent = std::fabs(normals[i].x) * (b.max[vx::kX] - b.min[vx::kX]) +
                             std::fabs(normals[i].y) * (b.max[vx::kY] - b.min[vx::kY]) +
                             std::fabs(normals[i].z) * (b.max[vx::kZ] - b.min[vx::kZ]);
        EXPECT_EQ(extent, 0.0f);
    }
}

// [SECTION] Winding of every builder

// Every triangle of positive area winds counter-clockwise seen from the side
// its normals point to; on closed bodies around the origin that side is the
// outside.
TEST_F(ProceduralTest, FrontFacesWindCounterClockwiseTowardsTheirNormals) {
    const struct {
        const char* name;
        std::function<int32_t()> build;
        // Set for bodies that enclose the origin, where a corner's position also tells which way
        // is out.
        bool closed;
    } cases[] = {
        {"rectangle", [&] { return vx3dAdd3DModelVideoRectangle(inst); }, false},
        {"tiles", [&] { return vx3dAdd3DModelVideoRectangleTiles(inst, 3, 2, 0); }, false},
        {"block", [&] { return vx3dAdd3DModelVideoBlock(inst); }, true},
        {"sphere", [&] { return vx3dAdd3DModelSphere(inst, 1.5f, 12); }, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const int32_t id = tc.build();
        ASSERT_NE(id, 0);
        int checked = 0;
        for (const vx::SubModel3D* s : subModelsOf(inst, id)) {
            for (const vx::MeshPart& mp : s->parts) {
                const PartData part = readPart(mp);
                for (size_t t = 0; t + 2 < part.indices.size(); t += 3) {
                    const uint32_t i0 = part.indices[t], i1 = part.indices[t + 1], i2 = part.indices[t + 2];
                    const Vec3f p0 = part.positions[i0];
                    const Vec3f area = cross(sub(part.positions[i1], p0), sub(part.positions[i2], p0));
                    // The squared length is compared, so this skips cross products shorter than
                    // 1e-6. Such a triangle has no usable direction and is not counted as checked.
                    if (dot(area, area) < 1e-12f) continue;  // the sphere's pole triangles
                    const Vec3f n = part.normals[i0];
                    EXPECT_GT(dot(area, n), 0.0f) << "triangle " << t / 3;
                    // Agreement with the normals alone would also hold if normals and winding were
                    // both turned inwards. The corner's position rules that out.
                    if (tc.closed) {
                        EXPECT_GT(dot(area, p0), 0.0f) << "triangle " << t / 3;
                    }
                    ++checked;
                }
            }
        }
        // Without this the test would pass if no triangle had been read or all had been skipped.
        EXPECT_GT(checked, 0);
    }
}

// [SECTION] Sphere

TEST_F(ProceduralTest, FourSegmentSphereKeepsItsPoleVerticesApart) {
    const float r = 2.0f;
    const int32_t id = vx3dAdd3DModelSphere(inst, r, 4);
    ASSERT_NE(id, 0);
    const auto subs = subModelsOf(inst, id);
    ASSERT_EQ(subs.size(), 1u);
    ASSERT_EQ(subs[0]->partCount, 1u);
    expectBox(subs[0]->boundingBox, {-r, r, -r, r, -r, r}, 1e-5f);

    const PartData part = readPart(subs[0]->parts[0]);
    EXPECT_EQ(part.positions.size(), 25u);  // (n + 1)^2: every generated vertex stays distinct
    EXPECT_EQ(part.indices.size(), 96u);    // 2 n^2 faces of 3 corners
    EXPECT_EQ(part.indexCount, 96);
    // A set keeps distinct pairs only, so its size shows that each copy of the top pole has its
    // own u.
    std::set<std::pair<float, float>> topUvs;
    int bottom = 0;
    for (size_t i = 0; i < part.positions.size(); ++i) {
        const Vec3f p = part.positions[i];
        EXPECT_NEAR(std::sqrt(dot(p, p)), r, 1e-5) << "vertex " << i;
        const Vec3f n = part.normals[i];
        // The normal has to be the position divided by the radius, a unit vector pointing straight
        // out, and not a per-face normal.
        EXPECT_NEAR(n.x * r, p.x, 1e-6);
        EXPECT_NEAR(n.y * r, p.y, 1e-6);
        EXPECT_NEAR(n.z * r, p.z, 1e-6);
        // The top pole has to be exact, while the bottom one below is found with a tolerance.
        if (p.x == 0 && p.y == r && p.z == 0) {
            EXPECT_EQ(part.uvs[i].v, 1.0f);
            topUvs.insert({part.uvs[i].u, part.uvs[i].v});
        }
        if (std::fabs(p.y + r) < 1e-5f) {
            EXPECT_EQ(part.uvs[i].v, 0.0f);
            ++bottom;
        }
    }
    EXPECT_EQ(topUvs.size(), 5u);  // five copies of the top pole, u = 1, 0.75, 0.5, 0.25, 0
    // Pairs sort by u first, so the first and last entries are the two ends of the texture, u = 0
    // and u = 1.
    EXPECT_EQ(*topUvs.begin(), std::make_pair(0.0f, 1.0f));
    EXPECT_EQ(*topUvs.rbegin(), std::make_pair(1.0f, 1.0f));
    EXPECT_EQ(bottom, 5);
}

// Corners welded by position (to 1e-6, since the bottom pole is a point only
// up to float rounding): every non-degenerate triangle's edges must each be
// met exactly once in the opposite direction, i.e. the surface is closed and
// consistently wound.
TEST_F(ProceduralTest, SphereBeyondSixteenBitIndicesStaysClosed) {
    // 300 segments give 301 * 301 = 90601 vertices, more than 16-bit indices can address, and 6 *
    // 300 * 300 = 540000 indices.
    const int n = 300;
    const int32_t id = vx3dAdd3DModelSphere(inst, 1.0f, n);
    ASSERT_NE(id, 0);
    const PartData part = readPart(subModelsOf(inst, id)[0]->parts[0]);
    ASSERT_EQ(part.positions.size(), size_t(n + 1) * size_t(n + 1));
    ASSERT_GT(part.positions.size(), 65536u);
    ASSERT_EQ(part.indices.size(), size_t(6 * n * n));

    uint32_t maxIndex = 0;
    for (uint32_t i : part.indices) maxIndex = std::max(maxIndex, i);
    // Indices cut to 16 bits could not exceed 65535, whereas the last vertex here is 90600.
    EXPECT_EQ(maxIndex, part.positions.size() - 1);

    std::map<std::tuple<long, long, long>, uint32_t> welded;
    std::vector<uint32_t> point(part.positions.size());
    for (size_t i = 0; i < part.positions.size(); ++i) {
        const Vec3f p = part.positions[i];
        const auto key =
            std::make_tuple(std::lround(p.x * 1e6), std::lround(p.y * 1e6), std::lround(p.z * 1e6));
        // The map's size before the insertion serves as the new point's number. If the key exists,
        // emplace changes nothing and returns the earlier entry, so vertices at the same place get
        // the same number.
        point[i] = welded.emplace(key, uint32_t(welded.size())).first->second;
    }
    // For n = 300 that is 299 * 300 + 2 = 89702 points; the seam column and the extra pole copies
    // have merged.
    EXPECT_EQ(welded.size(), size_t(n - 1) * size_t(n) + 2);  // n - 1 rings of n points, two poles

    std::map<std::pair<uint32_t, uint32_t>, int> directed;
    for (size_t t = 0; t + 2 < part.indices.size(); t += 3) {
        ASSERT_LT(part.indices[t + 2], part.positions.size());
        const uint32_t a = point[part.indices[t]], b = point[part.indices[t + 1]],
                       c = point[part.indices[t + 2]];
        // Triangles with two corners on the same pole collapse after welding. Their edges would
        // upset the count, so they are left out.
        if (a == b || b == c || c == a) continue;
        ++directed[{a, b}];
        ++directed[{b, c}];
        ++directed[{c, a}];
    }
    int bad = 0;
    for (const auto& [edge, count] : directed) {
        const auto reverse = directed.find({edge.second, edge.first});
        // A count above 1 means two triangles run along an edge in the same direction, a missing
        // reverse means a gap. Offenders are counted, so a broken mesh gives one failure and not
        // thousands.
        if (count != 1 || reverse == directed.end() || reverse->second != 1) ++bad;
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(directed.size(), size_t(6) * size_t(n) * size_t(n - 1));  // 2 (n^2 - n) triangles, 3 edges each
}

TEST_F(ProceduralTest, UnusableSegmentCountsAreRefused) {
    // A sphere has 6 n^2 indices. For n = 18919 that is 2147571366, just above INT32_MAX
    // (2147483647), while 18918 gives 2147344344, which still fits; the next test covers that one.
    const int32_t cases[] = {0, -1, INT32_MIN, 18919, INT32_MAX};
    for (int32_t segments : cases) {
        SCOPED_TRACE("segments " + std::to_string(segments));
        // Cleared for each case, so that the count below belongs to this call alone.
        loggerClear();
        EXPECT_EQ(vx3dAdd3DModelSphere(inst, 1.0f, segments), 0);
        EXPECT_EQ(countLogs(4, "src\\model"), 1);
    }
    // No id was used up.
    EXPECT_EQ(vx3dAdd3DModelSphere(inst, 1.0f, 1), 2);
}

// Builds past the documented bounds are refused at once, before anything
// is allocated: products that wrap around in 32 bits included.
TEST_F(ProceduralTest, BuildsBeyondTheSizeBoundsAreRefusedBeforeAllocating) {
    // Some tile counts look small once wrapped to 32 bits: 65536 * 65536 becomes 0 and UINT32_MAX
    // * UINT32_MAX becomes 1. A bound tested on a 32-bit product would let them through.
    const struct {
        const char* what;
        std::function<int32_t()> build;
    } cases[] = {
        {"tiles 100000 x 100000", [&] { return vx3dAdd3DModelVideoRectangleTiles(inst, 100000, 100000, 0); }},
        {"one tile too many",
         [&] { return vx3dAdd3DModelVideoRectangleTiles(inst, VX3D_MAX_TILES + 1, 1, 0); }},
        {"one row too many", [&] { return vx3dAdd3DModelVideoRectangleTiles(inst, 256, 257, 3); }},
        {"tiles 65536 x 65536 (2^32)",
         [&] { return vx3dAdd3DModelVideoRectangleTiles(inst, 65536, 65536, 0); }},
        {"tiles UINT32_MAX x UINT32_MAX",
         [&] { return vx3dAdd3DModelVideoRectangleTiles(inst, UINT32_MAX, UINT32_MAX, 0); }},
        {"sphere of 18918 segments", [&] { return vx3dAdd3DModelSphere(inst, 1.0f, 18918); }},
        {"sphere one segment over",
         [&] { return vx3dAdd3DModelSphere(inst, 1.0f, VX3D_MAX_SPHERE_SEGMENTS + 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        loggerClear();
        EXPECT_EQ(c.build(), 0);
        EXPECT_EQ(countLogs(4, "src\\model"), 1);
    }
    // No id was used up, and the builders still work below the bounds.
    EXPECT_EQ(vx3dAdd3DModelVideoRectangleTiles(inst, 16, 9, 0), 2);
    EXPECT_EQ(vx3dAdd3DModelSphere(inst, 1.0f, 64), 3);
}

TEST_F(ProceduralTest, UnknownInstanceIsRefusedByEveryBuilder) {
    // This address holds no instance and must not be read through. The builders have to recognise
    // that from the pointer's value alone, return 0 and log once.
    auto* bogus = reinterpret_cast<LibraryInstance*>(static_cast<uintptr_t>(0x1000));
    const std::function<int32_t()> builders[] = {
        [&] { return vx3dAdd3DModelVideoRectangle(bogus); },
        [&] { return vx3dAdd3DModelVideoRectangleTiles(bogus, 2, 2, 0); },
        [&] { return vx3dAdd3DModelVideoBlock(bogus); },
        [&] { return vx3dAdd3DModelSphere(bogus, 1.0f, 8); },
    };
    for (const auto& build : builders) {
        loggerClear();
        EXPECT_EQ(build(), 0);
        EXPECT_EQ(countLogs(4, "src\\model"), 1);
    }
}

// [SECTION] Rendered

// A packed picture in four colours: top-left, top-right, bottom-left,
// bottom-right (as a viewer sees it, top row first).
constexpr uint32_t kQuadrantRgb[4] = {0xC04040FF, 0x40A040FF, 0x4060C0FF, 0xB0B040FF};
enum Quadrant { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

HostImage* quadrantPicture(int size) {
    HostImage* img = opAllocImage(size, size, ZEL_FORMAT_YUVA, 0);
    if (!img) return nullptr;
    // Rows are written without padding, one 32-bit word per pixel, with row 0 at the top.
    auto* px = static_cast<uint32_t*>(img->plane0);
    // The index adds 2 for the lower half and 1 for the right half. With size 64, pixel x = 40, y
    // = 10 gives 0 + 1, the top right colour.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            px[size_t(y) * size_t(size) + size_t(x)] =
                uiRGB2YUV(kQuadrantRgb[(y < size / 2 ? 0 : 2) + (x < size / 2 ? 0 : 1)]);
    return img;
}

// The frame pixel where the camera draws a scene point.
vxtest::Yuva pixelOf(LibraryInstance* inst, const HostImage* frame, vx::Vec3 p) {
    const vx::Vec4 w = vx::projectToWindow(*inst, p);
    // Window y counts upwards from the bottom and frame rows downwards from the top, so in a frame
    // 576 high a window y of 0 is row 575. The point has to project inside the frame.
    return vxtest::pixelAt(frame, int(w.x), frame->height - 1 - int(w.y));
}

void expectColour(vxtest::Yuva got, uint32_t rgb, const char* what) {
    // The expected colour goes through the same conversion as the picture. Y, U and V sit in the
    // top three bytes; alpha is not compared, and each channel may be off by 6.
    const uint32_t want = uiRGB2YUV(rgb);
    EXPECT_NEAR(got.y, int(want >> 24), 6) << what;
    EXPECT_NEAR(got.u, int((want >> 16) & 255), 6) << what;
    EXPECT_NEAR(got.v, int((want >> 8) & 255), 6) << what;
}

// Lit by white ambient light only, the models show their picture's colours.
// Back faces are culled, so a wrongly wound side would let the background
// through.
TEST_F(ProceduralTest, TexturedSphereAndBlockShowTheirPictureUpright) {
    HostImage* picture = keep(quadrantPicture(64));
    ASSERT_NE(picture, nullptr);
    const int32_t tex = vx3dAddTexture(inst, 64, 64, 2, 0);
    ASSERT_EQ(vx3dUpdateTexture(inst, tex, picture), 0);
    ASSERT_EQ(vx3dSetBackground(inst, 1, 0x808080FF, 0), 0);  // grey
    // With white ambient light and black diffuse and specular light, brightness does not depend on
    // the normals, so pixels can be compared with the picture's colours directly.
    ASSERT_EQ(vx3dSetLightAmbientColor(inst, 0xFFFFFFFF), 0);
    ASSERT_EQ(vx3dSetLightDiffuseColor(inst, 0x000000FF), 0);
    ASSERT_EQ(vx3dSetLightSpecularColor(inst, 0x000000FF), 0);

    const int32_t sphere = vx3dAdd3DModelSphere(inst, 1.0f, 32);
    ASSERT_NE(sphere, 0);
    ASSERT_EQ(vx3dSet3DModelTexture(inst, sphere, 1, tex, 1), 0);
    // With radius 1 the sphere spans x from -2.5 to -0.5, and its nearest point is at z = -5.
    ASSERT_EQ(vx3dSet3DModelPos(inst, sphere, -1.5f, 0, -6), 0);
    const int32_t block = vx3dAdd3DModelVideoBlock(inst);
    ASSERT_NE(block, 0);
    for (int32_t face = 1; face <= 6; ++face) ASSERT_EQ(vx3dSet3DModelTexture(inst, block, face, tex, 1), 0);
    ASSERT_EQ(vx3dSet3DModelPos(inst, block, 1.5f, 0, -7), 0);
    // Halving gives a block from x = 1 to 2 and y = -0.4 to 0.4, with its front at z = -7 + 0.5 =
    // -6.5.
    ASSERT_EQ(vx3dSet3DModelScale(inst, block, 0.5f, 0.5f, 0.5f), 0);

    const HostImage* frame = renderAndRead(inst);
    ASSERT_NE(frame, nullptr);
    const uint32_t grey = 0x808080FF;
    expectColour(vxtest::pixelAt(frame, 4, 4), grey, "corner");
    // x = 0 lies in the gap between the sphere's edge at -0.5 and the block's at 1.
    expectColour(pixelOf(inst, frame, {0, 0, -6}), grey, "between the models");
    // The sphere faces the camera with u = 0.75: the right half of the
    // picture, its top half above the equator.
    expectColour(pixelOf(inst, frame, {-1.5f, 0.35f, -5}), kQuadrantRgb[kTopRight],
                 "sphere above the equator");
    expectColour(pixelOf(inst, frame, {-1.5f, -0.35f, -5}), kQuadrantRgb[kBottomRight],
                 "sphere below the equator");
    // The block's front face (z = -6.5) shows the whole picture upright.
    const float h = 0.8f * 0.5f;
    const struct {
        float x, y;
        Quadrant q;
        const char* what;
    } front[] = {{1.25f, h / 2, kTopLeft, "front top left"},
                 {1.75f, h / 2, kTopRight, "front top right"},
                 {1.25f, -h / 2, kBottomLeft, "front bottom left"},
                 {1.75f, -h / 2, kBottomRight, "front bottom right"}};
    for (const auto& c : front)
        expectColour(pixelOf(inst, frame, {c.x, c.y, -6.5f}), kQuadrantRgb[c.q], c.what);
}

}  // namespace
