// vec3d.h: 3-vectors in double for tests that check triangle orientations.
#pragma once

#include <cmath>

namespace vxtest {

struct Vec3d {
    double x, y, z;
};

inline Vec3d sub(Vec3d a, Vec3d b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3d cross(Vec3d a, Vec3d b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3d a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

}  // namespace vxtest
