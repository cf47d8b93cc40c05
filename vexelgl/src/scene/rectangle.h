// rectangle.h: the flat two-sided rectangle of the output's shape that the
// background plane and the video rectangle model are built from.
#pragma once

#include "scene/mesh.h"

namespace vx {

// x from -1 to 1, y from -h to h (h = 1 / scene aspect), z = 0. The front
// faces +z; the back winds the other way and reuses the front's texture
// coordinates, so seen from behind the picture shows mirrored. Expands to 8
// shared vertices and 12 indices.
struct PlaneGeometry {
    Vec3f positions[4];
    Vec2f uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    Vec3f normals[2] = {{0, 0, 1}, {0, 0, -1}};
    FaceRecord faces[4] = {{{{1, 1, 1}, {2, 2, 1}, {3, 3, 1}}},
                           {{{3, 3, 1}, {4, 4, 1}, {1, 1, 1}}},
                           {{{3, 3, 2}, {2, 2, 2}, {1, 1, 2}}},
                           {{{1, 1, 2}, {4, 4, 2}, {3, 3, 2}}}};
    explicit PlaneGeometry(float h) : positions{{-1, -h, 0}, {1, -h, 0}, {1, h, 0}, {-1, h, 0}} {}
    MeshInput input() const { return {positions, uvs, normals, faces}; }
};

}  // namespace vx
