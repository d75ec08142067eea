#pragma once

// Lane-by-lane comparison of engine vectors within a tolerance.
#include "Math/VectorTypes.h"

#include <gtest/gtest.h>

namespace TarnelTest
{
inline void expectNear(const Tarnel::float4& a, const Tarnel::float4& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
    EXPECT_NEAR(a.w, b.w, eps);
}
} // namespace TarnelTest
