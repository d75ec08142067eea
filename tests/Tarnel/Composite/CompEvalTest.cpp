// The composite evaluator on the host, over programs the compositor builds:
// node results worked out by hand, defaults of empty inputs, the colour
// matrices and the table look-up.
#include "CompositeTestSupport.h"

#include "../ExpectFloat4.h"

#include <cmath>
#include <functional>
#include <limits>

using namespace compositetest;
using TarnelTest::expectNear;
namespace SI = Tarnel::SharedImplementation;

namespace
{
// One row of the node table. The build function makes its graph inside the Tree it is handed, and
// that Tree owns the nodes, so the returned root is only usable while the Tree lives. The members
// after want have defaults, but aggregate order means that a row with its own tolerance must spell
// out uv and res first.
struct CevCase
{
    const char* name;
    std::function<CompositeNodeBase*(Tree&)> build;
    float4 want;
    Tarnel::int2 uv = {0, 0};
    Tarnel::int2 res = {1, 1};
    float tol = 0; // 0: 1e-4 relative to the x lane (at least 1e-6)
};

// The w of 2 is a divisor as well as a lane: the normalise row expects (2 / 2, 4 / 2, 6 / 2, 2 /
// 2) = (1, 2, 3, 1).
const float4 kCevColor = {2, 4, 6, 2};
constexpr float kCevNan = std::numeric_limits<float>::quiet_NaN();

// Supplies the expected values without going through the evaluator. At 1 it gives 2.54 / 3.16,
// about 0.804. It does not clamp: at -1 it gives 2.48 / 1.98, about 1.25, so it cannot stand in
// for the row of negatives, which expects 0.
float cevAces(float x) { return x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f); }
} // namespace

TEST(CompEval, NodeTable)
{
    // The exponent for the default gamma of 2.2. The gamma rows expect it on all four lanes, alpha
    // included: 25 becomes 25^(1 / 2.2).
    const float g = 1.f / 2.2f;
    // The rows pin what an empty arithmetic input counts as, namely 1 in each lane: 1 + 1 = 2, 1 /
    // 1 = 1 and 3 - 1 = 2. A lane divided by zero gives 0, not infinity. The normalize3 row has
    // length 5 from (3, 0, 4), and w is divided by it too, so 10 becomes 2. Rows without uv and
    // res run as pixel (0, 0) of a 1 x 1 image.
    const CevCase cases[] = {
        {"empty add", [](Tree& t) { return t.arithmetic(Tarnel::OP_ADD, {}); }, {2, 2, 2, 2}},
        {"empty div", [](Tree& t) { return t.arithmetic(Tarnel::OP_DIV, {}); }, {1, 1, 1, 1}},
        {"op 40", [](Tree& t) { return t.arithmetic(40, {}); }, {0, 0, 0, 0}},
        {"op log", [](Tree& t) { return t.arithmetic(Tarnel::OP_LOG, {t.constant(2, 2, 2, 2)}); }, {0, 0, 0, 0}},
        {"div by zero lanes",
         [](Tree& t) { return t.arithmetic(Tarnel::OP_DIV, {t.constant(1, 2, 3, 4), t.constant(0, 1, 0, 2)}); },
         {0, 2, 0, 2}},
        {"mat mul rows by c3",
         [](Tree& t) {
             // The first three inputs are the matrix rows and the fourth is the vector: 1 * 3 = 3,
             // 2 * 4 = 8 and 3 + 4 + 5 = 12. The nines in w must not leak into any lane, and w
             // itself comes out as 0.
             return t.arithmetic(Tarnel::OP_MAT_MUL, {t.constant(1, 0, 0, 9), t.constant(0, 2, 0, 9),
                                                      t.constant(1, 1, 1, 9), t.constant(3, 4, 5, 9)});
         },
         {3, 8, 12, 0}},
        {"normalize3 scales w on the host",
         [](Tree& t) { return t.arithmetic(Tarnel::OP_NORMALIZE3, {t.constant(3, 0, 4, 10)}); },
         {0.6f, 0, 0.8f, 2}},
        {"sub with second input empty", [](Tree& t) { return t.arithmetic(Tarnel::OP_SUB, {t.constant(3, 3, 3, 3)}); },
         {2, 2, 2, 2}},
        {"gamma default 2.2", [](Tree& t) { return t.node(4, {t.constant(4, 9, 16, 25)}); },
         {std::pow(4.f, g), std::pow(9.f, g), std::pow(16.f, g), std::pow(25.f, g)}},
        {"gamma 2 from x", [](Tree& t) { return t.node(4, {t.constant(4, 9, 16, 25), t.constant(2, 7, 7, 7)}); },
         {2, 3, 4, 5}},
        {"lerp without weight averages",
         [](Tree& t) { return t.node(1, {nullptr, t.constant(0, 2, 4, 6), t.constant(2, 4, 6, 8)}); }, {1, 3, 5, 7}},
        {"lerp weight clamped to 1",
         [](Tree& t) { return t.node(1, {t.constant(7, 0, 0, 0), t.constant(0, 2, 4, 6), t.constant(2, 4, 6, 8)}); },
         {2, 4, 6, 8}},
        {"inverse clamps", [](Tree& t) { return t.node(2, {t.constant(-1, 0.25f, 2, 0.5f)}); }, {1, 0.75f, 0, 0.5f}},
        {"normalise by w", [](Tree& t) { return t.node(3, {t.constant(kCevColor)}); }, {1, 2, 3, 1}},
        {"normalise keeps w 0", [](Tree& t) { return t.node(3, {t.constant(2, 4, 6, 0)}); }, {2, 4, 6, 0}},
        {"normalise depth",
         [](Tree& t) {
             // The AOV type is a plain integer in slot 1, a slot that takes no child, so it is
             // written with setValue after node() has linked the colour to slot 0.
             CompositeNodeBase* n = t.node(3, {t.constant(3, 0, 0, 1)});
             n->setValue(1, 7);
             return n;
         },
         {8, 8, 8, 1}},
        {"normalise shadow catcher",
         [](Tree& t) {
             CompositeNodeBase* n = t.node(3, {t.constant(1, 2, 3, 2)});
             n->setValue(1, 11);
             return n;
         },
         {0.75f, 0.75f, 0.75f, 1}},
        {"ACES of ones", [](Tree& t) { return t.node(10, {t.constant(1, 1, 1, 5)}); },
         {cevAces(1), cevAces(1), cevAces(1), 0}},
        {"ACES of negatives", [](Tree& t) { return t.node(10, {t.constant(-1, -2, 0, 1)}); }, {0, 0, 0, 0}},
        {"Reinhard burn 0.5", [](Tree& t) { return t.node(11, {t.constant(1, 1, 1, 1), t.constant(0.5f, 0, 0, 0)}); },
         {0.75f, 0.75f, 0.75f, 0.75f}},
        {"Reinhard default burn", [](Tree& t) { return t.node(11, {t.constant(1, 2, 3, 4)}); }, {1, 2, 3, 4}},
        {"linear defaults", [](Tree& t) { return t.node(12, {t.constant(1, 1, 1, 0)}); },
         {35.4129f, 35.4129f, 35.4129f, 0}},
        {"vignette corner",
         [](Tree& t) { return t.node(9, {t.constant(1, 1, 1, 1)}); },
         {2.49209e-5f, 2.49209e-5f, 2.49209e-5f, 2.49209e-5f}, {0, 0}, {4, 2}},
        {"vignette centre", [](Tree& t) { return t.node(9, {t.constant(1, 2, 3, 4)}); }, {1, 2, 3, 4}, {2, 1}, {4, 2}},
        {"constant alpha as binary16", [](Tree& t) { return t.constant(0.1f, -3.5f, 1e-9f, 0.1f); },
         {0.1f, -3.5f, 1e-9f, 0.0999755859375f}},
        {"table index -1 passes through",
         [](Tree& t) { return t.lut(nullptr, t.constant(0.3f, 0.2f, 0.1f, 0.75f)); }, {0.3f, 0.2f, 0.1f, 0.75f}},
        {"frame-buffer node without a frame buffer", [](Tree& t) { return t.frameBuffer(nullptr); }, {0, 0, 0, 0}},
        {"colour space sRGB under its own white",
         [](Tree& t) { return t.node(8, {t.constant(0.2f, 0.5f, 0.8f, 0.3f), nullptr, t.constant(1, 1, 1, 1)}); },
         {0.2f, 0.5f, 0.8f, 0.3f}, {0, 0}, {1, 1}, 1e-3f},
    };
    for (const CevCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new Tree for each row keeps rows independent, and it has to outlive evalPixel, which
        // walks the nodes through bare pointers.
        Tree t;
        const float4 got = evalPixel(c.build(t), c.uv, c.res);
        // The x lane sets the tolerance for all four lanes. A want.x of 35.4129 allows about
        // 0.0035, while a want.x of 0 falls to the floor of 1e-4 * 0.01 = 1e-6, even where other
        // lanes are larger.
        const float tol = c.tol > 0 ? c.tol : 1e-4f * std::max(0.01f, std::fabs(c.want.x));
        expectNear(got, c.want, tol);
    }
}

TEST(CompEval, ConstantColourIsExact)
{
    Tree t;
    const float4 got = evalPixel(t.constant(0.1f, 1e-30f, -7.25f, 1.f));
    EXPECT_EQ(got.x, 0.1f);
    EXPECT_EQ(got.y, 1e-30f);
    EXPECT_EQ(got.z, -7.25f);
    EXPECT_EQ(got.w, 1.f);
}

TEST(CompEval, SideBySideSplitsAtHalfTheWidth)
{
    Tree t;
    CompositeNodeBase* root = t.node(7, {t.constant(1, 1, 1, 1), t.constant(2, 2, 2, 2)});
    // With an odd width the split rounds down: 5 / 2 = 2, so columns 0 and 1 show the first input
    // and the middle column already belongs to the second.
    const float want[5] = {1, 1, 2, 2, 2};
    for (int column = 0; column < 5; ++column) EXPECT_EQ(evalPixel(root, {column, 0}, {5, 1}).x, want[column]);
}

TEST(CompEval, ColourSpaceTypesOutsideTheRangeAreClamped)
{
    const float4 color = {0.2f, 0.5f, 0.8f, 0.3f};
    // The type travels as the x lane of a constant node, so it reaches the evaluator as a float
    // and may be fractional, negative or NaN. The result is returned by value, so the local Tree
    // may end here.
    auto convert = [&](float type) {
        Tree t;
        return evalPixel(t.node(8, {t.constant(color), t.constant(type, 0, 0, 0)}));
    };
    const float4 p3 = convert(3), srgb = convert(0);
    // Tolerance 0 asks for the very same conversion: 7 and 3.9 must land on type 3, -2 and NaN on
    // type 0. NaN needs a defined landing because converting it straight to an integer is
    // undefined in C++.
    expectNear(convert(7), p3, 0);
    expectNear(convert(3.9f), p3, 0);
    expectNear(convert(-2), srgb, 0);
    expectNear(convert(kCevNan), srgb, 0);
    // Wider primaries take smaller values for the same colour, in the order
    // of their gamut sizes (sRGB > P3 > BT.2020 for the green lane here).
    const float4 bt2020 = convert(2);
    EXPECT_LT(p3.y, srgb.y);
    EXPECT_LT(bt2020.y, p3.y);
    EXPECT_EQ(p3.w, float(Tarnel::half(color.w))) << "alpha passes (as the constant's binary16)";
}

TEST(CompEval, ColourMatricesInvertEachOther)
{
    // The x, y chromaticities of the sRGB primaries and the D65 white.
    const Tarnel::float2 r{0.64f, 0.33f}, g{0.30f, 0.60f}, b{0.15f, 0.06f}, w{0.3127f, 0.329f};
    const SI::CompMatrix3 toXyz = SI::ColorUtils_calcMatrixRgb2Xyz(r, g, b, w);
    const SI::CompMatrix3 toRgb = SI::ColorUtils_calcMatrixXyz2Rgb(r, g, b, w);
    // White (1, 1, 1) has Y = 1 and the white's chromaticity.
    const float4 white = SI::compTransform(toXyz, {1, 1, 1, 0});
    EXPECT_NEAR(white.y, 1.f, 1e-5f);
    EXPECT_NEAR(white.x / (white.x + white.y + white.z), w.x, 1e-5f);
    expectNear(SI::compTransform(toRgb, SI::compTransform(toXyz, {0.2f, 0.5f, 0.8f, 0})), {0.2f, 0.5f, 0.8f, 0},
               1e-4f);
    // Degenerate primaries: the white falls back to red and no lane is NaN.
    const SI::CompMatrix3 flat = SI::ColorUtils_calcMatrixXyz2Rgb(r, r, r, r);
    for (const float4& row : flat.m_row)
        for (float v : {row.x, row.y, row.z}) EXPECT_FALSE(std::isnan(v));
}

TEST(CompEval, TableLookUpMatchesTheLutNodeWithinHalfPrecision)
{
    // Each output lane depends on a different input axis, so swapped axes or a wrong entry order
    // would show up in the comparison.
    auto lut = makeLut(8, [](float r, float g, float b) { return float4{b * 0.5f, g * g, 1 - r, 0}; });
    const auto* data = reinterpret_cast<const uint16_t*>(lut->m_table.getPtr());
    // The second and third colours leave the 0 to 1 range on purpose, so both look-ups must treat
    // the outside alike. Alpha is no table axis and must pass through unchanged.
    for (const float4 c : {float4{0.3f, 0.6f, 0.1f, 0.4f}, float4{0.9f, 0.95f, 1.2f, 1}, float4{-0.5f, 0.5f, 0.5f, 0},
                           float4{0, 0, 0, 0}})
    {
        const float4 device = SI::Lut_lookup(data, 8, c);
        expectNear(device, lut->lookup(c), 2e-3f);
        EXPECT_EQ(device.w, c.w);
    }
    // An empty table returns its input; NaN stays inside the lattice.
    expectNear(SI::Lut_lookup(data, 0, {0.1f, 0.2f, 0.3f, 0.4f}), {0.1f, 0.2f, 0.3f, 0.4f}, 0);
    // Every table entry is finite, so the NaN in the result can only stem from the input.
    EXPECT_TRUE(std::isnan(SI::Lut_lookup(data, 8, {kCevNan, 0, 0, 0}).x));

    // An unconnected colour looks up (0, 0, 0, 0): entry (0, 0, 0) = (0, 0, 1).
    Tree t;
    CompositeNodeBase* node = t.lut(lut.get(), nullptr);
    expectNear(evalPixel(node), {0, 0, 1, 0}, 1e-3f);
}

TEST(CompEval, HalfToFloatIsExact)
{
    // Example for 0x2E66: the exponent field is 11 and the mantissa 614, so the value is (1 + 614
    // / 1024) * 2^(11 - 15) = 0.0999755859375. 0x0001 is the smallest subnormal, 2^-24, and 0x7BFF
    // the largest finite value.
    const struct
    {
        uint32_t bits;
        float value;
    } rows[] = {{0x0000, 0.f}, {0x3C00, 1.f}, {0xC000, -2.f}, {0x2E66, 0.0999755859375f}, {0x0001, 5.9604645e-8f},
                {0x7BFF, 65504.f}, {0x7C00, std::numeric_limits<float>::infinity()}};
    for (const auto& r : rows) EXPECT_EQ(SI::compHalfToFloat(r.bits), r.value) << std::hex << r.bits;
    EXPECT_TRUE(std::isnan(SI::compHalfToFloat(0x7E00)));
    // Negative zero compares equal to zero, so only the sign bit can tell whether the sign
    // survived.
    EXPECT_TRUE(std::signbit(SI::compHalfToFloat(0x8000)));
}
