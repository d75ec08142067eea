#pragma once

// The library's rectangle, 3-vector and 3 x 3 matrix helpers in 32-bit
// floats (for the colour tools), and the string hash that tags the options
// of combined kernels. A 3 x 3 matrix is nine floats in row-major order,
// element (r, c) at 3r + c.
#include <cstddef>
#include <cstdint>

namespace Math
{
// Both corners inclusive. An area of 0 stands for the whole image.
struct Rect
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;

    // (right - left + 1) x (bottom - top + 1), in 64 bits so that a large
    // rectangle never wraps round to 0 (the whole image) or a negative area.
    int64_t Area() const
    {
        return (int64_t(right) - left + 1) * (int64_t(bottom) - top + 1);
    }
    bool operator==(const Rect&) const = default;

    static const Rect Empty;
};
inline constexpr Rect Rect::Empty = {1, 1, 0, 0};

// result = inverse of m, by the adjugate over the determinant expanded along
// the first column. A singular matrix gives infinite or NaN entries. result
// and m must be different arrays.
void InvertMatrix3x3(float (&result)[9], float (&m)[9]);
// a[0]b[0] + a[1]b[1] + a[2]b[2], summed in that order.
float Vec3dotProd(float* a, float* b);
// result = m x v (v a column vector); result and v must be different arrays.
void Vec3MatMult(float* result, float* v, float (&m)[9]);
// Component-wise product.
void Vec3Mult(float* result, float* a, float* b);

// The one-at-a-time hash of `length` bytes, starting from 1 instead of 0 and
// taking every byte as a signed 8-bit value; the final mixing also runs for
// empty input ("" gives 294921, "abc" 1307784515).
uint32_t JenkisOneAtTimeHash(const char* data, size_t length);
} // namespace Math
