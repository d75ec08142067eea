// Small value types of the core interface: two- and four-float vectors and
// the 4 x 4 float matrix that transforms are stored as. They are shared by
// value between the core library and the render engines, so their layout is
// fixed (see the static_asserts at the end).
#pragma once

#include <cmath>

namespace Kaltor {

// Two floats.
struct float2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr float2() = default;
    constexpr float2(float x_, float y_) : x(x_), y(y_) {}

    constexpr float& operator[](int i) { return i == 0 ? x : y; }
    constexpr const float& operator[](int i) const { return i == 0 ? x : y; }

    friend constexpr bool operator==(const float2&, const float2&) = default;
};

// Four floats. Most users mean a 3-vector and leave w at 0; some values
// (colours, four-float inputs) use all four components.
struct float3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr float3() = default;
    constexpr float3(float x_, float y_, float z_, float w_ = 0.0f) : x(x_), y(y_), z(z_), w(w_) {}

    constexpr float& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    constexpr const float& operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }

    friend constexpr bool operator==(const float3&, const float3&) = default;

    // Scales x, y and z to unit length in single precision; w is kept. A
    // zero vector gives non-finite components.
    void normalize() {
        const float inverse = 1.0f / std::sqrt(x * x + y * y + z * z);
        x *= inverse;
        y *= inverse;
        z *= inverse;
    }
};

// 4 x 4 floats in row order: element c of row r is m[r][c] (index 4r + c of
// the flat array); a translation sits in row 3. Default-constructed as the
// identity.
struct matrix {
    float m[4][4] = {{1.0f, 0.0f, 0.0f, 0.0f},
                     {0.0f, 1.0f, 0.0f, 0.0f},
                     {0.0f, 0.0f, 1.0f, 0.0f},
                     {0.0f, 0.0f, 0.0f, 1.0f}};

    constexpr matrix() = default;
    constexpr matrix(float m00, float m01, float m02, float m03,
                     float m10, float m11, float m12, float m13,
                     float m20, float m21, float m22, float m23,
                     float m30, float m31, float m32, float m33)
        : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {}

    // Row access: mat[r][c].
    constexpr float* operator[](int row) { return m[row]; }
    constexpr const float* operator[](int row) const { return m[row]; }

    // The sixteen floats in row order.
    float* data() { return &m[0][0]; }
    const float* data() const { return &m[0][0]; }

    static constexpr matrix identity() { return matrix(); }

    friend constexpr bool operator==(const matrix& a, const matrix& b) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (a.m[r][c] != b.m[r][c]) return false;
        return true;
    }
};

// A rotation as a quaternion: x, y, z the vector part, w the scalar part.
// Default-constructed as the identity rotation.
struct quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr quaternion() = default;
    constexpr quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // The rotation of the upper 3 x 3 part of m (trace-based conversion).
    explicit quaternion(const matrix& m) {
        // The radicand is summed in single precision, the root and the
        // doubling taken in double precision.
        const auto twoRoot = [](float radicand) { return static_cast<float>(2.0 * std::sqrt(double(radicand))); };
        const float trace = m[0][0] + m[1][1] + m[2][2];
        if (trace > 0.0f) {
            const float s = twoRoot(trace + 1.0f);
            w = s / 4.0f;
            x = (m[2][1] - m[1][2]) / s;
            y = (m[0][2] - m[2][0]) / s;
            z = (m[1][0] - m[0][1]) / s;
        } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
            const float s = twoRoot(1.0f + m[0][0] - m[1][1] - m[2][2]);
            x = s / 4.0f;
            w = (m[2][1] - m[1][2]) / s;
            y = (m[0][1] + m[1][0]) / s;
            z = (m[0][2] + m[2][0]) / s;
        } else if (m[1][1] > m[2][2]) {
            const float s = twoRoot(1.0f + m[1][1] - m[0][0] - m[2][2]);
            y = s / 4.0f;
            w = (m[0][2] - m[2][0]) / s;
            x = (m[0][1] + m[1][0]) / s;
            z = (m[1][2] + m[2][1]) / s;
        } else {
            const float s = twoRoot(1.0f + m[2][2] - m[0][0] - m[1][1]);
            z = s / 4.0f;
            w = (m[1][0] - m[0][1]) / s;
            x = (m[0][2] + m[2][0]) / s;
            y = (m[1][2] + m[2][1]) / s;
        }
    }

    friend constexpr bool operator==(const quaternion&, const quaternion&) = default;
};

static_assert(sizeof(float2) == 8, "float2 is two floats");
static_assert(sizeof(float3) == 16, "float3 is four floats");
static_assert(sizeof(matrix) == 64, "matrix is sixteen floats");
static_assert(sizeof(quaternion) == 16, "quaternion is four floats");

} // namespace Kaltor
