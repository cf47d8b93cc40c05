// mesh.h: indexed face data to shared, indexed vertex streams (no GL).
//
// Every model builder hands positions, texture coordinates, normals and
// FaceRecords to expandFaces (one vertex per kept triangle corner) and then
// to shareVertices (identical corners merged, numbered by first appearance).
// The caller uploads the result (model.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vx {

struct Vec2f {
    float u, v;
};
struct Vec3f {
    float x, y, z;
};

// One triangle: for corners 1, 2, 3 the 1-based index of its position, its
// texture coordinate and its normal in the builder's arrays; 0 = missing.
struct FaceRecord {
    int32_t corner[3][3];  // [corner][0 position, 1 texture, 2 normal]
};
static_assert(sizeof(FaceRecord) == 36);

struct MeshInput {
    std::span<const Vec3f> positions;
    std::span<const Vec2f> uvs;
    std::span<const Vec3f> normals;
    std::span<const FaceRecord> faces;
};

struct CornerStreams {
    std::vector<Vec3f> positions;
    std::vector<Vec2f> uvs;
    std::vector<Vec3f> normals;
};

struct SharedMesh {
    std::vector<Vec3f> positions;
    std::vector<Vec2f> uvs;
    std::vector<Vec3f> normals;
    std::vector<uint32_t> indices;
};

enum class ExpandResult { Ok, IndexOutOfRange };

// One entry per corner whose three indices are all non-zero, in face and
// corner order; a corner with a zero index is skipped (so the triangles that
// follow shift). An index beyond its array (or negative) refuses the whole
// input: nothing is read outside the arrays. Polls the host's abort check
// between the stages.
ExpandResult expandFaces(const MeshInput& in, CornerStreams& out);

// Merges corners whose 32 bytes (position, texture coordinate, normal) are
// identical bit for bit (0.0 and -0.0 differ); shared vertices are numbered
// from 0 in order of first appearance, the index list has one entry per
// corner.
void shareVertices(const CornerStreams& in, SharedMesh& out);

}  // namespace vx
