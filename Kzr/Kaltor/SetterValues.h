#pragma once

// Small pieces the operations of every object kind share: the float tests, the
// transforms they take from the host, storing a value with its change
// notification, and the size arithmetic of host counts.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <Kaltor.h>
#include <Math/matrix.h>
#include <ObrinSG.h>

#include "ObException.h"

// Fails with "NAN float" (-12, object `node`) when `value` is a NaN.
inline void RequireNotNaN(float value, SGNode* node)
{
    if (std::isnan(value))
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "NAN float", node);
}

// Tests the sixteen floats in memory order, NaN before infinity for each; the
// first bad element decides ("NAN float" or "Infinite float", -12, object
// `node`).
inline void RequireFiniteMatrix(const float* values, SGNode* node)
{
    for (int i = 0; i < 16; ++i) {
        RequireNotNaN(values[i], node);
        if (std::isinf(values[i]))
            KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "Infinite float", node);
    }
}

// The host's sixteen floats as a matrix, transposed when `transpose` is not 0.
inline Kaltor::matrix ReadMatrix(const float* values, int transpose)
{
    Kaltor::matrix result;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            result.m[r][c] = transpose ? values[4 * c + r] : values[4 * r + c];
    }
    return result;
}

// Stores `value` under `key` with the property-set rule and tells the
// engines (null payload). Returns success, so a setter can end with it.
template <class T>
inline kzr_status StoreAndNotify(SGNode* node, uint32_t key, T&& value)
{
    node->properties.SetProperty(key, std::forward<T>(value));
    node->NotifyPropertyChanged(key, nullptr);
    return KZR_SUCCESS;
}

// a * b when the product fits in 64 bits; false (and `result` untouched)
// otherwise.
inline bool CheckedMultiply(uint64_t a, uint64_t b, uint64_t& result) noexcept
{
    uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return false;
    result = product;
    return true;
}
