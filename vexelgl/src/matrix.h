// matrix.h: single-precision vectors and column-major 4x4 matrices.
//
// Element (column c, row r) is m[4c + r]; column 3 holds the translation.
// rotate, translate and scale multiply the current matrix on the right, so
// Rx(a) Ry(b) Rz(c) applied to a column vector turns about Z first. Angles
// are radians here; the exports convert degrees with kDegToRad.
#pragma once

#include <array>
#include <cstddef>

namespace vx {

constexpr float kDegToRad = 0.017453292f;

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

struct Mat4 {
    std::array<float, 16> m{};
    float& at(int col, int row) { return m[std::size_t(4 * col + row)]; }
    float at(int col, int row) const { return m[std::size_t(4 * col + row)]; }
    const float* data() const { return m.data(); }
};

Mat4 identity();
Mat4 multiply(const Mat4& a, const Mat4& b);
// M x R(angle, axis); the axis is normalised; cos and sin in double precision.
Mat4 rotate(const Mat4& m, float angle, Vec3 axis);
Mat4 translate(const Mat4& m, Vec3 v);
Mat4 scale(const Mat4& m, Vec3 v);
// M x (p, 1)
Vec4 transformPoint(const Mat4& m, Vec3 p);
// M x (v, 0)
Vec3 transformDirection(const Mat4& m, Vec3 v);
// The row vector v times M: the dot products of v with the columns of M.
Vec4 rowProduct(const Vec4& v, const Mat4& m);
// Right-handed view matrix.
Mat4 lookAt(Vec3 eye, Vec3 centre, Vec3 up);
// Rx(x) Ry(y) Rz(z), angles in radians.
Mat4 rotationXYZ(float x, float y, float z);

Vec3 normalize(Vec3 v);
Vec3 cross(Vec3 a, Vec3 b);
float dot(Vec3 a, Vec3 b);

}  // namespace vx
