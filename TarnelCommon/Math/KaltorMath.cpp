/*
 * Splits a 4x4 matrix into translation, scale, shear, Euler angles and perspective, and provides
 * quaternion product, axis-angle construction and axis recovery. decompose treats points as row
 * vectors, with translation in row 3 and perspective in column 3. It normalises the matrix, solves
 * for perspective, orthogonalises the three upper rows and reads the angles from what remains. The
 * quaternion functions work independently of it and keep the real part in w.
 */
#include "Math/KaltorMath.h"

#include <cmath>
#include <utility>

namespace Kaltor
{
namespace
{
using Mat4 = float[4][4];

struct Vec3
{
    float x, y, z;
};

float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 scaled(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Determinant by cofactor expansion along row 0.
float determinant(const Mat4& a)
{
    auto det3 = [&](int c0, int c1, int c2) {
        return a[1][c0] * (a[2][c1] * a[3][c2] - a[2][c2] * a[3][c1]) -
               a[1][c1] * (a[2][c0] * a[3][c2] - a[2][c2] * a[3][c0]) +
               a[1][c2] * (a[2][c0] * a[3][c1] - a[2][c1] * a[3][c0]);
    };
    return a[0][0] * det3(1, 2, 3) - a[0][1] * det3(0, 2, 3) + a[0][2] * det3(0, 1, 3) -
           a[0][3] * det3(0, 1, 2);
}

// Gauss-Jordan elimination with partial pivoting on the element of largest
// magnitude. Returns false for a singular matrix.
bool invert(const Mat4& in, Mat4& out)
{
    // Left half the input, right half the identity; the row steps that turn the left into the
    // identity turn the right into the inverse.
    float a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            a[r][c] = in[r][c];
            a[r][c + 4] = r == c ? 1.0f : 0.0f;
        }
    for (int col = 0; col < 4; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (a[pivot][col] == 0.0f)
            return false;
        if (pivot != col)
            for (int c = 0; c < 8; ++c)
                std::swap(a[pivot][c], a[col][c]);
        const float inv = 1.0f / a[col][col];
        for (int c = 0; c < 8; ++c)
            a[col][c] *= inv;
        for (int r = 0; r < 4; ++r)
        {
            if (r == col || a[r][col] == 0.0f)
                continue;
            // Kept aside because the loop overwrites a[r][col] when c reaches col.
            const float f = a[r][col];
            for (int c = 0; c < 8; ++c)
                a[r][c] -= f * a[col][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = a[r][c + 4];
    return true;
}
} // namespace

int decompose(const matrix& source, float3& translation, float3& scale, float3& shear, float3& rotation,
              float3& perspective)
{
    Mat4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = source.m[r][c];
    // Every element is divided by m[3][3], so 0 is refused here with the outputs untouched. With
    // m[3][3] = 2, a stored m[3][0] of 6 means a translation of 3.
    if (m[3][3] == 0.0f)
        return 0;
    const float h = m[3][3];
    for (auto& row : m)
        for (float& e : row)
            e /= h;

    // m with column 3 set to (0, 0, 0, 1), so its determinant is that of the upper 3x3 part alone.
    Mat4 p;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            p[r][c] = c == 3 ? (r == 3 ? 1.0f : 0.0f) : m[r][c];
    if (determinant(p) == 0.0f)
    {
        // A singular matrix still returns 1, but only its translation is extracted.
        scale = shear = rotation = perspective = float3();
        translation = float3(m[3][0], m[3][1], m[3][2]);
        return 1;
    }

    if (m[0][3] != 0.0f || m[1][3] != 0.0f || m[2][3] != 0.0f)
    {
        const float rhs[4] = {m[0][3], m[1][3], m[2][3], m[3][3]};
        Mat4 inv;
        invert(p, inv); // p is regular: its determinant is not 0
        // rhs times the transpose of the inverse: component i = dot(inv row i, rhs).
        float out[3];
        for (int i = 0; i < 3; ++i)
            out[i] = inv[i][0] * rhs[0] + inv[i][1] * rhs[1] + inv[i][2] * rhs[2] + inv[i][3] * rhs[3];
        perspective = float3(out[0], out[1], out[2]);
        m[0][3] = m[1][3] = m[2][3] = 0.0f;
        m[3][3] = 1.0f;
    }
    else
    {
        perspective = float3();
    }

    translation = float3(m[3][0], m[3][1], m[3][2]);

    Vec3 r0{m[0][0], m[0][1], m[0][2]};
    Vec3 r1{m[1][0], m[1][1], m[1][2]};
    Vec3 r2{m[2][0], m[2][1], m[2][2]};
    float3 s;
    float3 sh;
    // Gram-Schmidt on the rows; the divisions rely on the determinant test above, as dependent
    // rows would leave a length of 0. Rows (2,0,0), (3,4,0), (0,0,5) give scale (2,4,5) and sh.x =
    // 3 / 4 = 0.75.
    s.x = length(r0);
    r0 = scaled(r0, 1.0f / s.x);
    sh.x = dot(r0, r1);
    r1 = minus(r1, scaled(r0, sh.x));
    s.y = length(r1);
    r1 = scaled(r1, 1.0f / s.y);
    sh.x /= s.y;
    sh.y = dot(r0, r2);
    r2 = minus(r2, scaled(r0, sh.y));
    sh.z = dot(r1, r2);
    r2 = minus(r2, scaled(r1, sh.z));
    s.z = length(r2);
    r2 = scaled(r2, 1.0f / s.z);
    sh.y /= s.z;
    sh.z /= s.z;

    // A negative triple product means a mirror, which no rotation can express. Negating all three
    // rows and scales keeps their products: scale (-1,1,1) comes back as (-1,-1,-1) with a half
    // turn about x.
    if (dot(r0, cross(r1, r2)) < 0.0f)
    {
        s = float3(-s.x, -s.y, -s.z);
        r0 = scaled(r0, -1.0f);
        r1 = scaled(r1, -1.0f);
        r2 = scaled(r2, -1.0f);
    }

    float3 rot;
    // The rows are read as a turn about x, then y, then z, in radians, where r0.z = -sin(y).
    rot.y = std::asin(-r0.z);
    if (std::fabs(r0.z) < 0.999999f)
    {
        const float c = std::cos(rot.y);
        rot.x = std::atan2(r1.z / c, r2.z / c);
        rot.z = std::atan2(r0.y / c, r0.x / c);
    }
    else
    {
        // Near a quarter turn about y, the x and z turns share one axis, so z is fixed at 0 and x
        // takes the whole angle.
        rot.z = 0.0f;
        rot.x = r0.z < -0.999999f ? std::atan2(r1.x, r2.x) : std::atan2(-r1.x, -r2.x);
    }
    scale = s;
    shear = sh;
    rotation = rot;
    return 1;
}

quaternion operator*(const quaternion& a, const quaternion& b)
{
    // Hamilton product, so order matters: rotating v as q v q^-1 applies b first, then a.
    return quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, //
                      a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, //
                      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, //
                      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

quaternion rotation_quaternion(const float3& axis, float angle)
{
    // The axis may have any nonzero length, since it is normalised here.
    const float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const float s = std::sin(angle * 0.5f);
    const float c = std::cos(angle * 0.5f);
    return quaternion(axis.x / len * s, axis.y / len * s, axis.z / len * s, c);
}

float3 axis_from_quaternion(const quaternion& q)
{
    // For a unit quaternion this is the length of the vector part. Near 0 there is hardly any
    // rotation and no reliable axis, so y is returned.
    const float s = std::sqrt(1.0f - q.w * q.w);
    if (s < 0.001f)
        return float3(0.0f, 1.0f, 0.0f);
    return float3(q.x / s, q.y / s, q.z / s);
}
} // namespace Kaltor
