#include "Base/Error.h"
#include "Sampling/RandomNumberCmj.h"
#include "Sampling/RandomNumberSobol.h"
#include "Sampling/SobolSequence.h"
#include "Sampling/Tea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

using namespace Tarnel;

namespace
{
constexpr unsigned kStrata = 8;
constexpr unsigned kSamples = kStrata * kStrata;

// A generator standing at sample s of pattern p. set() jumps to the seed's
// low word and then advances once, so sample 0 is reached from the last
// sample of the pattern before.
RandomNumberCmj cmjAt(unsigned p, unsigned s)
{
    return s == 0 ? RandomNumberCmj({kSamples - 1, p - 1}, kStrata) : RandomNumberCmj({s - 1, p}, kStrata);
}

int cell(float x, int n) { return static_cast<int>(std::floor(x * static_cast<float>(n))); }
} // namespace

TEST(RandomNumberCmj, Draw2dStratifiesEveryPattern)
{
    for (unsigned p : {0u, 1u, 2u, 17u, 4242u, 65535u})
    {
        std::set<int> cells, rows, cols;
        for (unsigned s = 0; s < kSamples; ++s)
        {
            RandomNumberCmj gen = cmjAt(p, s);
            ASSERT_EQ(gen.getSeed().x, (p << 16) | s);
            const float2 v = gen.draw2d();
            ASSERT_GE(v.x, 0.f);
            ASSERT_LT(v.x, 1.f);
            ASSERT_GE(v.y, 0.f);
            ASSERT_LT(v.y, 1.f);
            cells.insert(cell(v.x, kStrata) + kStrata * cell(v.y, kStrata));
            cols.insert(cell(v.x, kSamples));
            rows.insert(cell(v.y, kSamples));
            // The draw advanced the pattern index, not the sample.
            EXPECT_EQ(gen.getSeed().x, (((p + 1) & 0xFFFFu) << 16) | s);
        }
        EXPECT_EQ(cells.size(), kSamples) << "pattern " << p;
        EXPECT_EQ(cols.size(), kSamples) << "pattern " << p;
        EXPECT_EQ(rows.size(), kSamples) << "pattern " << p;
    }
}

TEST(RandomNumberCmj, DrawStratifiesEachDimension)
{
    for (unsigned p : {0u, 3u, 999u})
    {
        std::set<int> strata;
        for (unsigned s = 0; s < kSamples; ++s) strata.insert(cell(cmjAt(p, s).draw(), kSamples));
        EXPECT_EQ(strata.size(), kSamples) << "pattern " << p;
    }
}

TEST(RandomNumberCmj, DifferentDimensionsUseDifferentPatterns)
{
    RandomNumberCmj a = cmjAt(5, 9), b = cmjAt(6, 9);
    const float2 va = a.draw2d(), vb = b.draw2d();
    EXPECT_FALSE(va.x == vb.x && va.y == vb.y);
}

TEST(RandomNumberCmj, JumpAndNextMoveThroughPatterns)
{
    RandomNumberCmj gen({0, 7}, kStrata);
    gen.jump(10);
    EXPECT_EQ(gen.getSeed().x, (7u << 16) | 11u);
    gen.jump(kSamples - 1); // carries into the next pattern
    EXPECT_EQ(gen.getSeed().x, 8u << 16);
    gen.jump(2 * kSamples + 3); // index / N adds to the seed's pattern
    EXPECT_EQ(gen.getSeed().x, (9u << 16) | 4u);

    RandomNumberCmj wrap({kSamples - 2, 0xFFFF}, kStrata); // at sample N - 1 of pattern 0xFFFF
    wrap.next();
    EXPECT_EQ(wrap.getSeed().x, 0u) << "the pattern index wraps at 65536";
}

// skip(k) leaves the state k draws leave, and the numbers drawn ahead are
// those the draws give in turn, also where the pattern index wraps at 2^16
// and for counts past it, with the inline 8 strata and another count.
TEST(RandomNumberCmj, SkipAndDrawsAheadFollowTheDrawsInTurn)
{
    for (const unsigned m : {8u, 5u})
        for (const unsigned p : {3u, 0xFFFEu})
            for (const unsigned k : {0u, 1u, 3u, 65536u + 2u})
            {
                SCOPED_TRACE(testing::Message() << "m " << m << " p " << p << " k " << k);
                const RandomNumberCmj start({7, p}, m);
                RandomNumberCmj inTurn = start;
                for (unsigned i = 0; i < k; ++i) (void)(i % 2 ? inTurn.draw() : inTurn.draw2d().x);
                RandomNumberCmj skipped = start;
                skipped.skip(k);
                ASSERT_EQ(skipped.getSeed().x, inTurn.getSeed().x);
                RandomNumberCmj one = inTurn, two = inTurn;
                EXPECT_EQ(std::bit_cast<uint32_t>(start.drawAhead(k)), std::bit_cast<uint32_t>(one.draw()));
                const float2 ahead = start.draw2dAhead(k), expected = two.draw2d();
                EXPECT_EQ(std::bit_cast<uint32_t>(ahead.x), std::bit_cast<uint32_t>(expected.x));
                EXPECT_EQ(std::bit_cast<uint32_t>(ahead.y), std::bit_cast<uint32_t>(expected.y));
            }
}

TEST(RandomNumberCmj, GetSeedReturnsTheComputedState)
{
    const RandomNumberCmj gen({5, 3}, kStrata);
    EXPECT_EQ(gen.getSeed().x, (3u << 16) | 6u);
    EXPECT_EQ(gen.getSeed().y, 3u);
}

TEST(RandomNumberCmj, PermuteIsAPermutation)
{
    // The final (i + p) mod l wraps at 2^32, so a scramble near 2^32 keeps
    // the bijection only for power-of-two sizes (the engine uses N = 64).
    struct Case
    {
        unsigned l, p;
    } cases[] = {{1, 0}, {2, 0}, {5, 0}, {7, 0x12345678}, {100, 0x12345678}, {1000, 0},
                 {1, 0xFFFFFFFF}, {8, 0xFFFFFFFF}, {64, 0xFFFFFFFF}, {64, 0x9E3779B9}};
    for (const auto [l, p] : cases)
    {
        std::set<unsigned> seen;
        for (unsigned i = 0; i < l; ++i)
        {
            const unsigned v = RandomNumberCmj::permute(i, l, p);
            ASSERT_LT(v, l);
            seen.insert(v);
        }
        EXPECT_EQ(seen.size(), l) << "l " << l << " p " << p;
    }
    EXPECT_LT(RandomNumberCmj::randfloat(0xFFFFFFFFu, 0u), 1.f);
}

namespace
{
uint32_t cmjBits(float f) { return std::bit_cast<uint32_t>(f); }

// The published construction written out with divisions: the number of
// sample s of pattern p, and the point of its 2-D pattern, for m strata.
float referenceDraw(unsigned s, unsigned p, unsigned m)
{
    const unsigned n = m * m;
    float x = (RandomNumberCmj::randfloat(s, p * 0xa399d265u) +
               static_cast<float>(RandomNumberCmj::permute(s, n, p * 0x68bc21ebu))) /
              static_cast<float>(n);
    if (x >= 1.f) x -= 1.f;
    return x;
}

float2 referenceDraw2d(unsigned s, unsigned p, unsigned m)
{
    const unsigned n = m * m;
    const float fm = static_cast<float>(m);
    const unsigned q = RandomNumberCmj::permute(s, n, p * 0x51633e2du);
    const unsigned sx = RandomNumberCmj::permute(q % m, m, p * 0xa511e9b3u);
    const unsigned sy = RandomNumberCmj::permute(q / m, m, p * 0x63d83595u);
    float u = ((RandomNumberCmj::randfloat(q, p * 0xa399d265u) + static_cast<float>(sy)) / fm +
               static_cast<float>(q % m)) /
              fm;
    float v = ((RandomNumberCmj::randfloat(q, p * 0x711ad6a5u) + static_cast<float>(sx)) / fm +
               static_cast<float>(q / m)) /
              fm;
    if (u >= 1.f) u -= 1.f;
    if (v >= 1.f) v -= 1.f;
    return {u, v};
}
} // namespace

// The draws are the construction bit for bit, for the path tracers' 8
// strata and for other counts (the generator has shortcuts for some of
// them): every sample of several patterns, including the last pattern
// before the index wraps.
TEST(RandomNumberCmj, DrawsFollowTheConstructionBitForBit)
{
    for (unsigned m : {8u, 4u, 3u, 16u})
    {
        const unsigned n = m * m;
        for (unsigned p : {0u, 1u, 77u, 4242u, 65535u})
            for (unsigned s = 0; s < n; ++s)
            {
                RandomNumberCmj one = s == 0 ? RandomNumberCmj({n - 1, p - 1}, m) : RandomNumberCmj({s - 1, p}, m);
                RandomNumberCmj two = one;
                ASSERT_EQ(one.getSeed().x, (p << 16) | s);
                ASSERT_EQ(cmjBits(one.draw()), cmjBits(referenceDraw(s, p, m))) << "m " << m << " p " << p
                                                                                    << " s " << s;
                const float2 d = two.draw2d();
                const float2 e = referenceDraw2d(s, p, m);
                ASSERT_EQ(cmjBits(d.x), cmjBits(e.x)) << "m " << m << " p " << p << " s " << s;
                ASSERT_EQ(cmjBits(d.y), cmjBits(e.y)) << "m " << m << " p " << p << " s " << s;
                // Both advanced the pattern, not the sample.
                EXPECT_EQ(one.getSeed().x, two.getSeed().x);
                EXPECT_EQ(one.getSeed().x, (((p + 1) & 0xFFFFu) << 16) | s);
            }
    }
}

// The path tracers' 8 x 8 strata are drawn in line (in vector lanes where
// the processor has them): every point of every pattern, 1-D and 2-D, is
// the construction's.
TEST(RandomNumberCmj, EveryDrawOfEightStrataFollowsTheConstruction)
{
    constexpr unsigned n = kSamples;
    for (unsigned p = 0; p <= 0xFFFFu; ++p)
    {
        // At sample 0 of pattern p: the last sample of the pattern before,
        // moved on by one.
        RandomNumberCmj gen({n - 1, p - 1}, kStrata);
        for (unsigned s = 0; s < n; ++s, gen.next())
        {
            RandomNumberCmj one = gen, two = gen;
            const float x = one.draw();
            const float2 d = two.draw2d();
            const float2 e = referenceDraw2d(s, p, kStrata);
            if (cmjBits(x) != cmjBits(referenceDraw(s, p, kStrata)) || cmjBits(d.x) != cmjBits(e.x) ||
                cmjBits(d.y) != cmjBits(e.y))
                FAIL() << "p " << p << " s " << s;
        }
    }
}

// A path's draws over many seeds and sample indices, dimension after
// dimension as a path tracer mixes 1-D and 2-D draws (the pattern index
// running through its wrap): the draws inline at a caller that knows the
// type, and those through the base class, are the construction's.
TEST(RandomNumberCmj, PathDrawsEqualTheConstructionOverSeedsAndDimensions)
{
    uint2 seed{0x2545f491u, 0x9e3779b9u};
    for (unsigned m : {8u, 5u})
        for (int path = 0; path < 4000; ++path)
        {
            // Seeds from TEA, as the engines derive them per pixel.
            seed = drawTEA_uint2(seed);
            RandomNumberCmj inlineDraws(seed, m);
            RandomNumberCmj baseDraws = inlineDraws;
            RandomNumberGenBase& base = baseDraws;
            for (unsigned d = 0; d < 48; ++d)
            {
                const uint32_t state = inlineDraws.getSeed().x;
                const unsigned s = state & 0xFFFFu, p = state >> 16;
                if (d % 3 == 1)
                {
                    const float2 want = referenceDraw2d(s, p, m);
                    const float2 got = inlineDraws.draw2d();
                    const float2 gotBase = base.draw2d();
                    ASSERT_EQ(cmjBits(got.x), cmjBits(want.x)) << "m " << m << " seed " << seed.x << " d " << d;
                    ASSERT_EQ(cmjBits(got.y), cmjBits(want.y)) << "m " << m << " seed " << seed.x << " d " << d;
                    ASSERT_EQ(cmjBits(gotBase.x), cmjBits(want.x)) << "m " << m << " seed " << seed.x;
                    ASSERT_EQ(cmjBits(gotBase.y), cmjBits(want.y)) << "m " << m << " seed " << seed.x;
                }
                else
                {
                    const float want = referenceDraw(s, p, m);
                    ASSERT_EQ(cmjBits(inlineDraws.draw()), cmjBits(want)) << "m " << m << " seed " << seed.x
                                                                              << " d " << d;
                    ASSERT_EQ(cmjBits(base.draw()), cmjBits(want)) << "m " << m << " seed " << seed.x;
                }
                ASSERT_EQ(inlineDraws.getSeed().x, (((p + 1u) & 0xFFFFu) << 16) | s);
                ASSERT_EQ(baseDraws.getSeed().x, inlineDraws.getSeed().x);
            }
        }
}

TEST(RandomNumberCmj, RefusesStrataThatDoNotFitTheSampleIndex)
{
    for (unsigned m : {0u, 257u, 65536u})
    {
        try
        {
            RandomNumberCmj gen({0, 0}, m);
            FAIL() << "m " << m << " accepted";
        }
        catch (const Exception& e)
        {
            EXPECT_EQ(e.getCode(), 4);
        }
    }
    RandomNumberCmj largest({0, 0}, RandomNumberCmj::s_maxStrata);
    EXPECT_LT(largest.draw(), 1.f);
}

TEST(SobolSequence, TableRowsMatchTheirDirectionNumbers)
{
    const auto& m = SobolSequence::s_matrix;
    const uint32_t row1[8] = {0x80000000, 0xC0000000, 0xA0000000, 0xF0000000,
                              0x88000000, 0xCC000000, 0xAA000000, 0xFF000000};
    const uint32_t row2[8] = {0x80000000, 0xC0000000, 0x60000000, 0x90000000,
                              0xE8000000, 0x5C000000, 0x8E000000, 0xC5000000};
    for (unsigned k = 0; k < 8; ++k)
    {
        EXPECT_EQ(m[SobolSequence::s_size + k], row1[k]) << k;
        EXPECT_EQ(m[2 * SobolSequence::s_size + k], row2[k]) << k;
    }
    for (unsigned k = 0; k < 32; ++k) EXPECT_EQ(m[k], 0x80000000u >> k);
    // Every generator matrix is upper triangular with a unit diagonal: the
    // lowest set bit of column k is bit 31 - k.
    for (unsigned d = 0; d < SobolSequence::s_maxDim; ++d)
        for (unsigned k = 0; k < 32; ++k)
        {
            const uint32_t v = m[d * SobolSequence::s_size + k];
            ASSERT_EQ(v & (0xFFFFFFFFu >> k), 0x80000000u >> k) << "row " << d << " entry " << k;
        }
}

TEST(RandomNumberSobol, FirstValuesOfTheFirstTwoDimensions)
{
    const float dim0[4] = {0.f, 0.5f, 0.25f, 0.75f};
    const float dim1[4] = {0.f, 0.5f, 0.75f, 0.25f};
    RandomNumberSobol gen({0, 0});
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(gen.draw(), dim0[i]) << i;
        EXPECT_EQ(gen.draw(), dim1[i]) << i;
        gen.next(); // back to dimension 0 of the next sample
    }
}

TEST(RandomNumberSobol, Draw2dReturnsTheSecondDrawAsX)
{
    RandomNumberSobol gen({2, 0}); // sample 2: dimension 0 gives 0.25, dimension 1 gives 0.75
    const float2 v = gen.draw2d();
    EXPECT_EQ(v.x, 0.75f);
    EXPECT_EQ(v.y, 0.25f);
}

namespace
{
// An unrotated Sobol' draw: the XOR of the matrix columns of the index's set
// bits over 2^32, modulo 1 (columns close to 2^32 round to 1, which wraps to 0).
float sobolColumnsXor(unsigned index, unsigned d)
{
    const auto& m = SobolSequence::s_matrix;
    uint32_t v = 0;
    for (unsigned k = 0; k < 16; ++k)
        if (index >> k & 1u) v ^= m[d * SobolSequence::s_size + k];
    const float e = static_cast<float>(v) * 0x1p-32f;
    return e >= 1.f ? e - 1.f : e;
}
} // namespace

TEST(RandomNumberSobol, EveryIndexXorsTheColumnsOfItsSetBits)
{
    // Without rotation a draw is the XOR of the matrix columns of the index's
    // set bits, over 2^32, modulo 1; every index in three rows, the draws of
    // one sample taken singly and in pairs.
    const auto expected = sobolColumnsXor;
    RandomNumberSobol gen({0, 0});
    for (unsigned i = 0; i < 65536; ++i)
    {
        gen.jump(i);
        ASSERT_EQ(gen.draw(), expected(i, 0)) << i;
        const float2 pair = gen.draw2d();
        ASSERT_EQ(pair.y, expected(i, 1)) << i;
        ASSERT_EQ(pair.x, expected(i, 2)) << i;
    }
}

TEST(RandomNumberSobol, Draw2dIsTwoDrawsAtEveryDimensionAndRotation)
{
    // The pair of draws d, d + 1 as two single draws (the second as x), bit
    // for bit: from every start dimension, the last one pairing with
    // dimension 0, with rotations that never wrap, wrap half the draws, and
    // the largest one (draws near 2 bounded below 1); sample indices spread
    // over both bytes, every one in the low byte's range.
    for (uint32_t rotation : {0u, 0x00010002u, 0x8000C000u, 0xFFFFFFFFu})
        for (unsigned i = 0; i < 65536; i += (i < 512 ? 1 : 97))
            for (unsigned d = 0; d < SobolSequence::s_size; ++d)
            {
                RandomNumberSobol pairs({i, rotation}), singles({i, rotation});
                for (unsigned k = 0; k < d; ++k) pairs.draw(), singles.draw();
                const float2 pair = pairs.draw2d();
                const float first = singles.draw();
                const float second = singles.draw();
                ASSERT_EQ(std::bit_cast<uint32_t>(pair.y), std::bit_cast<uint32_t>(first))
                    << "rotation " << rotation << " sample " << i << " dimension " << d;
                ASSERT_EQ(std::bit_cast<uint32_t>(pair.x), std::bit_cast<uint32_t>(second))
                    << "rotation " << rotation << " sample " << i << " dimension " << d;
                // Both leave the counter at the same dimension.
                ASSERT_EQ(pairs.draw(), singles.draw());
            }
}

TEST(RandomNumberSobol, DimensionCounterWrapsAt52)
{
    RandomNumberSobol gen({37, 0x00010002});
    std::vector<float> values;
    for (unsigned d = 0; d <= SobolSequence::s_size + 1; ++d) values.push_back(gen.draw());
    EXPECT_EQ(values[SobolSequence::s_size], values[0]);
    EXPECT_EQ(values[SobolSequence::s_size + 1], values[1]);
    EXPECT_NE(values[1], values[0]);
}

TEST(RandomNumberSobol, RotationShiftsEvenAndOddDimensions)
{
    RandomNumberSobol gen({0, 0x00030001}); // sample 0: only the rotation remains
    EXPECT_FLOAT_EQ(gen.draw(), 1.5259022e-5f);
    EXPECT_FLOAT_EQ(gen.draw(), 3.f * 1.5259022e-5f);
    RandomNumberSobol wrapped({1, 0x0000C000}); // 0.5 + 0.75 wraps to 0.25
    EXPECT_NEAR(wrapped.draw(), 0.25f, 1e-4f);
}

TEST(RandomNumberSobol, NextAndJumpResetTheDimension)
{
    RandomNumberSobol gen({0xFFFF, 0});
    const float first = gen.draw();
    gen.draw();
    gen.jump(0xFFFF);
    EXPECT_EQ(gen.draw(), first);
    gen.next(); // wraps to sample 0
    EXPECT_EQ(gen.draw(), 0.f);
}

TEST(RandomNumberSobol, EveryDrawStaysBelowOneAtTheLargestRotation)
{
    RandomNumberSobol gen({0, 0xFFFFFFFF});
    for (unsigned i = 0; i < 65536; ++i)
    {
        gen.jump(i);
        for (unsigned d = 0; d < SobolSequence::s_size; ++d)
        {
            const float x = gen.draw();
            ASSERT_TRUE(x >= 0.f && x < 1.f) << "sample " << i << " dimension " << d << " gave " << x;
        }
    }
}

TEST(Tea, MillionDrawsStayInTheUnitIntervalAndSpreadEvenly)
{
    uint2 seed = {12, 34};
    constexpr int kDraws = 1000000;
    constexpr int kBins = 16;
    int bins[kBins] = {};
    double sum = 0.0;
    for (int i = 0; i < kDraws; ++i)
    {
        const float x = drawTEA(seed);
        ASSERT_GE(x, 0.f);
        ASSERT_LT(x, 1.f);
        sum += x;
        ++bins[static_cast<int>(x * kBins)];
    }
    EXPECT_NEAR(sum / kDraws, 0.5, 0.002);
    for (int b : bins) EXPECT_NEAR(b, kDraws / kBins, kDraws / kBins / 20);
}

TEST(Tea, BothFunctionsAdvanceTheSeedAlike)
{
    uint2 a = {7, 9}, b = {7, 9};
    const uint2 words = drawTEA_uint2(a);
    const float x = drawTEA(b);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    EXPECT_EQ(words.x, a.x);
    EXPECT_EQ(words.y, a.y);
    EXPECT_EQ(x, static_cast<float>(words.x & 0xFFFFFF) / 16777215.f);
    EXPECT_FALSE(words.x == 7 && words.y == 9);

    // Neighbouring pixel seeds give unrelated values.
    uint2 p0 = {100, 200}, p1 = {101, 200};
    EXPECT_NE(drawTEA(p0), drawTEA(p1));
}

TEST(Tea, FourSeedsSideBySideMatchOneAtATime)
{
    // Every lane must advance its seed and draw exactly as drawTEA does,
    // extreme words and neighbouring keys included, over several draws.
    const uint2 starts[][4] = {
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
        {{0xFFFFFFFFu, 0xFFFFFFFFu}, {0x80000000u, 1}, {7, 0xFFFFFFFFu}, {511, 511}},
        {{12, 34}, {100, 200}, {101, 200}, {0xDEADBEEFu, 0x01234567u}},
    };
    for (const auto& start : starts)
    {
        uint2 four[4], one[4];
        std::copy_n(start, 4, four);
        std::copy_n(start, 4, one);
        for (int draw = 0; draw < 3; ++draw)
        {
            float values[4];
            drawTEA4(four, values);
            for (int i = 0; i < 4; ++i)
            {
                const float expected = drawTEA(one[i]);
                EXPECT_EQ(std::bit_cast<uint32_t>(values[i]), std::bit_cast<uint32_t>(expected)) << i;
                EXPECT_EQ(four[i].x, one[i].x);
                EXPECT_EQ(four[i].y, one[i].y);
            }
        }
    }
}

TEST(RandomNumberSobol, EveryDimensionMatchesTheColumnsOfItsSetBits)
{
    // Every dimension at indices that set the low byte, the high byte, both
    // or single edge bits; draws taken singly and in pairs through the
    // generator interface, the pair starting on even and on odd dimensions
    // (the last pair wraps from dimension 51 to 0).
    const auto expected = sobolColumnsXor;
    for (unsigned index : {1u, 0x80u, 0xFFu, 0x100u, 0x8000u, 0xFF00u, 0x8001u, 0xA5C3u, 0xFFFFu})
        for (unsigned start : {0u, 1u})
        {
            RandomNumberSobol sobol({index, 0});
            RandomNumberGenBase& gen = sobol;
            for (unsigned k = 0; k < start; ++k) ASSERT_EQ(gen.draw(), expected(index, k));
            for (unsigned d = start; d < start + SobolSequence::s_size; d += 2)
            {
                const float2 pair = gen.draw2d();
                ASSERT_EQ(pair.y, expected(index, d % SobolSequence::s_size)) << index << " " << d;
                ASSERT_EQ(pair.x, expected(index, (d + 1) % SobolSequence::s_size)) << index << " " << d;
            }
            // The counter went past the wrap: the next draw continues where
            // the pairs left off.
            ASSERT_EQ(gen.draw(), expected(index, start % SobolSequence::s_size)) << index;
        }
}
