// The debug program's older random sequences, compiled for the host in both
// variants: correlated multi-jittered (TN_CMJ, as every GPU integrator builds
// it) and multiply-with-carry.
#include "Core/KernelLibrary.h"

#include <gtest/gtest.h>

namespace nexttest::randomold
{
namespace cmj
{
using namespace TarnelNext;
// The kernel library's fmin and fmax, not the C library's of the same name.
using TarnelNext::fmax;
using TarnelNext::fmin;
#define TN_CMJ 1
#undef TNN_RANDOM_OLD_CL
#include "Core/ClKernels/RandomOld.cl"
#undef TN_CMJ
} // namespace cmj
namespace mwc
{
using namespace TarnelNext;
using TarnelNext::fmax;
using TarnelNext::fmin;
#undef TNN_RANDOM_OLD_CL
#include "Core/ClKernels/RandomOld.cl"
} // namespace mwc

using TarnelNext::make_uint2;

TEST(KernelRandomOld, CmjJumpLandsOnTheNextSampleAndDrawsAsRandom)
{
    cmj::RandStruct r;
    r.m_seed = make_uint2(0u, 0x00420000u); // initial pattern 0x42
    cmj::cmjJump(70u, &r, 8u);
    // 70 = pattern 0x43, sample 6; the step lands on sample 7.
    EXPECT_EQ(r.m_seed.x, (0x43u << 16) | 7u);
    EXPECT_EQ(r.m_seed.y, (0x42u << 16) | 0x43u);
    // The draws are those of the current sequences at the same pattern and sample.
    TarnelNext::RngState s;
    s.m_seed = make_uint2((0x43u << 16) | 7u, 0x42u);
    EXPECT_EQ(cmj::getRandom(&r, 8u), TarnelNext::getRandom(&s));
    const TarnelNext::float2 a = cmj::getRandom2(&r, 8u), b = TarnelNext::getRandom2(&s);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    // After 64 samples the start moves on and the pattern restarts from it.
    r.m_seed = make_uint2((0x50u << 16) | 63u, (0x42u << 16) | 0x45u);
    cmj::cmjNext(&r, 8u);
    EXPECT_EQ(r.m_seed.x, 0x46u << 16);
    EXPECT_EQ(r.m_seed.y, (0x42u << 16) | 0x46u);
    EXPECT_EQ(cmjPermute(9u, 1u, 77u), 0u);
}

TEST(KernelRandomOld, MultiplyWithCarry)
{
    TarnelNext::uint2 s = make_uint2(1u, 2u);
    // x = 36969 * 1 + 0, y = 18000 * 2 + 0, v = (x << 16) + y, then (v + 1) 2^-32.
    EXPECT_EQ(mwc::getRandomSimple(&s), float((36969u << 16) + 36000u + 1u) * 2.328306435454494e-10f);
    EXPECT_EQ(s.x, 36969u);
    EXPECT_EQ(s.y, 36000u);
    // getRandom2 draws x first; every number lies in [0, 1).
    mwc::RandStruct a, b;
    a.m_seed = b.m_seed = make_uint2(0xdeadbeefu, 0x12345u);
    const TarnelNext::float2 xy = mwc::getRandom2(&a);
    EXPECT_EQ(xy.x, mwc::getRandom(&b));
    EXPECT_EQ(xy.y, mwc::getRandom(&b));
    for (int i = 0; i < 10000; ++i)
    {
        const float v = mwc::getRandom(&a);
        ASSERT_GE(v, 0.f);
        ASSERT_LT(v, 1.f);
    }
}
} // namespace nexttest::randomold
