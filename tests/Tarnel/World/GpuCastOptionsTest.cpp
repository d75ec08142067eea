// Compile-option text of the casters' kernels.
#include "World/gpu/RayCastOptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Tarnel;

namespace
{
// Each row sets the ray depth, the clipping plane and the request. A plane whose xyz is zero adds
// no define even with w at 5, and a last request value of 2 adds no vertex map define.
TEST(GpuCastOptions, DefinesFollowTheWorldOptionsInOrder)
{
    struct
    {
        // A depth of -123 marks a shadow ray by itself, so the define appears without the first
        // request flag.
        int depth;
        float4 plane;
        RayCastOptions::Request request;
        const char* expected;
    } const cases[] = {
        {0, {0, 0, 0, 5}, {false, false, false, 2}, "W"},
        {0, {0, 0, 0, 0}, {false, false, false, 0}, "W -D OBR_1209_VERTEX_MAP=1"},
        {-123, {0, 0, 0, 0}, {true, false, false, 2}, "W -D IS_SHADOW_RAY=1 -D IS_SHADOW_RAY=1"},
        {3, {0, 1, 0, 0}, {false, true, true, 2}, "W -D TN_NODE32B=1 -D TN_CLIPPING_PLANE=1 -D TN_INDEXED=1"},
        {-123, {1, 0, 0, 0}, {false, false, false, 1}, "W -D IS_SHADOW_RAY=1 -D TN_CLIPPING_PLANE=1 -D OBR_1209_VERTEX_MAP=1"},
    };
    for (const auto& c : cases)
    {
        RayCastFuncBase::Option o;
        o.m_rayDepth = c.depth;
        o.m_clippingPlane = c.plane;
        char out[KernelSettings::kCompileOptionSize];
        EXPECT_TRUE(RayCastOptions::build("W", o, c.request, out));
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(GpuCastOptions, LongWorldOptionsAreCutNotOverrun)
{
    // This leaves room for four characters and the terminator, so the shadow define can't fit. It
    // is dropped whole, and the world text stays intact.
    const std::string world(KernelSettings::kCompileOptionSize - 5, 'x');
    RayCastFuncBase::Option o;
    char out[KernelSettings::kCompileOptionSize];
    EXPECT_FALSE(RayCastOptions::build(world.c_str(), o, {true, false, false, 0}, out));
    EXPECT_EQ(std::string(out), world);
    // Text longer than the buffer is cut to size minus one, which keeps the terminator.
    const std::string huge(KernelSettings::kCompileOptionSize + 10, 'y');
    EXPECT_FALSE(RayCastOptions::build(huge.c_str(), o, {}, out));
    EXPECT_EQ(std::strlen(out), static_cast<size_t>(KernelSettings::kCompileOptionSize - 1));
}
} // namespace
