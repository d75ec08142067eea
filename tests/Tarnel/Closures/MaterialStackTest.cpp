// The nested-media stack: push, pop, lookup by index of refraction, and the
// media fields it writes into a shading record.
#include "Material/closures/MaterialStack.h"

#include <gtest/gtest.h>

namespace
{
using Tarnel::MaterialStack;
using Tarnel::ShaderInputs;

// The normal is always +z and m_inVec is the travel direction, so a front hit has inVec.z = -1,
// against the normal. The other fields keep their defaults.
ShaderInputs mstackHit(bool frontFacing)
{
    ShaderInputs in;
    in.m_ng = Tarnel::make_float4(0.f, 0.f, 1.f, 0.f);
    in.m_inVec = Tarnel::make_float4(0.f, 0.f, frontFacing ? -1.f : 1.f, 0.f);
    return in;
}

TEST(MaterialStack, EmptyStackEntersFromVacuum)
{
    MaterialStack s;
    float top = 0, second = 0;
    s.topIor(top, second);
    EXPECT_EQ(top, 1.f);
    EXPECT_EQ(second, 1.f);
    ShaderInputs in = mstackHit(true);
    // Preset to 1, so the 0 expected below shows that the update writes the field.
    in.m_ignoringIor = 1;
    s.updateInputInfo(0, 1.5f, in);
    EXPECT_EQ(in.m_isEntering, 1);
    EXPECT_EQ(in.m_outsideIor, 1.f);
    EXPECT_EQ(in.m_ignoringIor, 0);
    EXPECT_EQ(in.m_normalIsInverted, 0);
}

TEST(MaterialStack, NestedMediaSeeTheirSurroundings)
{
    MaterialStack s;
    s.add(3, 1.5f);
    ShaderInputs in = mstackHit(false);
    s.updateInputInfo(3, 1.5f, in);
    EXPECT_EQ(in.m_isEntering, 0);
    EXPECT_EQ(in.m_outsideIor, 1.f);
    EXPECT_EQ(in.m_normalIsInverted, 0); // leaving through the back face

    s.add(5, 1.33f);
    in = mstackHit(false);
    s.updateInputInfo(5, 1.33f, in);
    EXPECT_EQ(in.m_isEntering, 0);
    // Below material 5 lies material 3, so leaving 5 leads into index 1.5, not into vacuum.
    EXPECT_EQ(in.m_outsideIor, 1.5f);
    EXPECT_EQ(in.m_ignoringIor, 0);

    in = mstackHit(true);
    s.updateInputInfo(3, 1.5f, in);
    EXPECT_EQ(in.m_isEntering, 0);
    EXPECT_EQ(in.m_ignoringIor, 1); // the water lies above the glass
    EXPECT_EQ(in.m_outsideIor, 1.5f);
    EXPECT_EQ(in.m_normalIsInverted, 1); // leaving, yet seen from the front

    // A different material of the same index is the same medium.
    in = mstackHit(false);
    // Material 9 was never added. Only its index 1.33 matches an entry, so the lookup goes by
    // index of refraction and not by material number.
    s.updateInputInfo(9, 1.33f, in);
    EXPECT_EQ(in.m_isEntering, 0);
}

TEST(MaterialStack, RemoveShiftsAndIgnoresUnknownMedia)
{
    MaterialStack s;
    s.add(3, 1.5f);
    s.add(5, 1.33f);
    s.remove(7, 2.0f);
    EXPECT_EQ(s.data().m_materialIdxStack[0], 3);
    EXPECT_EQ(s.data().m_materialIdxStack[1], 5);
    // Material 0 is not on the stack, but index 1.5 matches slot 0. That entry goes, material 5
    // moves down from slot 1, and the freed slots read null index and 0.
    s.remove(0, 1.5f);
    EXPECT_EQ(s.data().m_materialIdxStack[0], 5);
    EXPECT_EQ(s.data().m_materialIorStack[0], 1.33f);
    EXPECT_EQ(s.data().m_materialIdxStack[1], MATERIAL_NULL_INDEX);
    EXPECT_EQ(s.data().m_materialIdxStack[7], MATERIAL_NULL_INDEX);
    EXPECT_EQ(s.data().m_materialIorStack[7], 0.f);
}

TEST(MaterialStack, NinthMediumIsNotRecorded)
{
    MaterialStack s;
    for (int i = 0; i < MATERIAL_STACK_SIZE; ++i) s.add(i, 1.1f + 0.1f * i);
    // A copy by value, so the later add cannot change what is compared.
    const MaterialStack::StackData before = s.data();
    s.add(99, 3.f);
    for (int i = 0; i < MATERIAL_STACK_SIZE; ++i)
    {
        EXPECT_EQ(s.data().m_materialIdxStack[i], before.m_materialIdxStack[i]);
        EXPECT_EQ(s.data().m_materialIorStack[i], before.m_materialIorStack[i]);
    }
    bool notTop = false;
    EXPECT_FALSE(s.isInsideOf(3.f, notTop));
    float top, second;
    s.topIor(top, second);
    // The last recorded medium is number 7, 1.1 + 0.1 * 7 = 1.8, with 1.7 under it. The refused
    // 3.0 must not show up here.
    EXPECT_FLOAT_EQ(top, 1.8f);
    EXPECT_FLOAT_EQ(second, 1.7f);
}
} // namespace
