// matrix.cpp: vector and matrix operations (documented in matrix.h) and
// vx3dRotateVector.
#include "matrix.h"

#include <cmath>

#include "log.h"
#include "vexelgl.h"

namespace {
constexpr const char* kLogSource = "src\\3dlib";
}  // namespace

namespace vx {

Mat4 identity() {
    Mat4 r;
    r.at(0, 0) = r.at(1, 1) = r.at(2, 2) = r.at(3, 3) = 1.0f;
    return r;
}

Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            // Row of a times column of b, so the product applied to a column vector applies b
            // first and then a.
            for (int k = 0; k < 4; ++k) s += a.at(k, row) * b.at(c, k);
            r.at(c, row) = s;
        }
    return r;
}

// Builds the axis-angle matrix R and multiplies it in on the right. A quarter turn about Z has c =
// 0 and s = 1, so column 0 of R is (0, 1, 0): X turns towards Y. The axis must not be zero, since
// normalize would hand it back as it is and R would be no rotation.
Mat4 rotate(const Mat4& m, float angle, Vec3 axis) {
    const Vec3 a = normalize(axis);
    const auto c = static_cast<float>(std::cos(double(angle)));
    const auto s = static_cast<float>(std::sin(double(angle)));
    const float t = 1.0f - c;
    Mat4 r = identity();
    r.at(0, 0) = c + t * a.x * a.x;
    r.at(0, 1) = t * a.x * a.y + s * a.z;
    r.at(0, 2) = t * a.x * a.z - s * a.y;
    r.at(1, 0) = t * a.y * a.x - s * a.z;
    r.at(1, 1) = c + t * a.y * a.y;
    r.at(1, 2) = t * a.y * a.z + s * a.x;
    r.at(2, 0) = t * a.z * a.x + s * a.y;
    r.at(2, 1) = t * a.z * a.y - s * a.x;
    r.at(2, 2) = c + t * a.z * a.z;
    // Only the rotation block of M changes: columns 0..2 become M x R.
    Mat4 out = m;
    // Reads from m, not out: each new column needs all three old ones, and out is being
    // overwritten.
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 4; ++row)
            out.at(col, row) =
                m.at(0, row) * r.at(col, 0) + m.at(1, row) * r.at(col, 1) + m.at(2, row) * r.at(col, 2);
    return out;
}

// v is measured along the axes of m: if m scales by 2, v = (1, 0, 0) moves the origin by 2.
Mat4 translate(const Mat4& m, Vec3 v) {
    Mat4 out = m;
    for (int row = 0; row < 4; ++row)
        out.at(3, row) = m.at(0, row) * v.x + m.at(1, row) * v.y + m.at(2, row) * v.z + m.at(3, row);
    return out;
}

// Column 3 is left alone, so the translation already in m is not scaled.
Mat4 scale(const Mat4& m, Vec3 v) {
    Mat4 out = m;
    for (int row = 0; row < 4; ++row) {
        out.at(0, row) *= v.x;
        out.at(1, row) *= v.y;
        out.at(2, row) *= v.z;
    }
    return out;
}

// w is returned undivided; after a perspective matrix the caller has to divide by it.
Vec4 transformPoint(const Mat4& m, Vec3 p) {
    return {m.at(0, 0) * p.x + m.at(1, 0) * p.y + m.at(2, 0) * p.z + m.at(3, 0),
            m.at(0, 1) * p.x + m.at(1, 1) * p.y + m.at(2, 1) * p.z + m.at(3, 1),
            m.at(0, 2) * p.x + m.at(1, 2) * p.y + m.at(2, 2) * p.z + m.at(3, 2),
            m.at(0, 3) * p.x + m.at(1, 3) * p.y + m.at(2, 3) * p.z + m.at(3, 3)};
}

Vec3 transformDirection(const Mat4& m, Vec3 v) {
    return {m.at(0, 0) * v.x + m.at(1, 0) * v.y + m.at(2, 0) * v.z,
            m.at(0, 1) * v.x + m.at(1, 1) * v.y + m.at(2, 1) * v.z,
            m.at(0, 2) * v.x + m.at(1, 2) * v.y + m.at(2, 2) * v.z};
}

Vec4 rowProduct(const Vec4& v, const Mat4& m) {
    float r[4];
    for (int c = 0; c < 4; ++c)
        r[c] = v.x * m.at(c, 0) + v.y * m.at(c, 1) + v.z * m.at(c, 2) + v.w * m.at(c, 3);
    return {r[0], r[1], r[2], r[3]};
}

Vec3 normalize(Vec3 v) {
    const float len = std::sqrt(dot(v, v));
    // A zero vector has no direction and comes back unchanged, which avoids dividing by zero.
    if (len == 0.0f) return v;
    return {v.x / len, v.y / len, v.z / len};
}

Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The rows of the rotation are right, up and backward, and column 3 moves the eye to the origin.
// From eye (0, 0, 5) towards the origin with up +Y, f is (0, 0, -1), s is (1, 0, 0) and the centre
// ends at z = -5. up need not be perpendicular to the view, but must not be parallel to it, or s
// and u become zero.
Mat4 lookAt(Vec3 eye, Vec3 centre, Vec3 up) {
    const Vec3 f = normalize({centre.x - eye.x, centre.y - eye.y, centre.z - eye.z});
    const Vec3 s = normalize(cross(f, up));
    // Already of unit length, because s and f are perpendicular unit vectors.
    const Vec3 u = cross(s, f);
    Mat4 r = identity();
    r.at(0, 0) = s.x;
    r.at(1, 0) = s.y;
    r.at(2, 0) = s.z;
    r.at(0, 1) = u.x;
    r.at(1, 1) = u.y;
    r.at(2, 1) = u.z;
    r.at(0, 2) = -f.x;
    r.at(1, 2) = -f.y;
    r.at(2, 2) = -f.z;
    r.at(3, 0) = -dot(s, eye);
    r.at(3, 1) = -dot(u, eye);
    r.at(3, 2) = dot(f, eye);
    return r;
}

Mat4 rotationXYZ(float x, float y, float z) {
    Mat4 m = identity();
    m = rotate(m, x, {1, 0, 0});
    m = rotate(m, y, {0, 1, 0});
    m = rotate(m, z, {0, 0, 1});
    return m;
}

}  // namespace vx

extern "C" VX3D_API int32_t vx3dRotateVector(float* xyz, float x, float y, float z) {
    using namespace vx;
    if (!xyz) return VX_FAIL(-1);
    const Mat4 m = rotationXYZ(x * kDegToRad, y * kDegToRad, z * kDegToRad);
    // The result goes to r first, as every output component depends on all three inputs. With x =
    // z = 90, (1, 0, 0) turns about Z to (0, 1, 0), then about X to (0, 0, 1), up to rounding.
    const Vec3 r = transformDirection(m, {xyz[0], xyz[1], xyz[2]});
    xyz[0] = r.x;
    xyz[1] = r.y;
    xyz[2] = r.z;
    return 0;
}
