/*
 * Checks the sampling tables in one and two dimensions: the cumulative table, continuous and
 * discrete samples with their densities, and the serialized form. Weights are small enough to
 * follow by hand, and densities are relative to the unit interval or square, so a uniform table
 * has density 1. The serialization tests write a sentinel after the record and skip the record,
 * which shows that the skip ends at exactly the right byte. Refused input is expected as an
 * Exception with code 4.
 */
#include "Base/Error.h"
#include "Sampling/Distribution1D.h"
#include "Sampling/Distribution2D.h"
#include "MemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Tarnel;
using TarnelTest::MemoryStream;

namespace
{
struct Sample
{
    float value, pdf;
    int offset;
};

Sample continuous(const Distribution1D& d, float u)
{
    Sample s{};
    s.value = d.sampleContinuous(u, &s.pdf, &s.offset);
    return s;
}

// Compares as many entries as the list holds; a table of n weights has n + 1, from 0 to 1.
void expectCdf(const Distribution1D& d, const std::vector<float>& cdf)
{
    for (size_t i = 0; i < cdf.size(); ++i) EXPECT_FLOAT_EQ(d.getCdf(static_cast<int>(i)), cdf[i]) << i;
}

// FAIL() returns from this helper alone, so the calling test goes on. An exception of another type
// is not caught here and fails the test.
template <typename F>
void expectCode4(F&& f)
{
    try
    {
        f();
        FAIL() << "accepted";
    }
    catch (const Exception& e)
    {
        EXPECT_EQ(e.getCode(), 4);
    }
}
} // namespace

TEST(Distribution1D, UniformWeights)
{
    const float w[4] = {1, 1, 1, 1};
    const Distribution1D d(w, 4);
    expectCdf(d, {0.f, 0.25f, 0.5f, 0.75f, 1.f});
    EXPECT_FLOAT_EQ(d.getIntegral(), 1.f);

    const Sample s = continuous(d, 0.3f);
    EXPECT_FLOAT_EQ(s.value, 0.3f);
    EXPECT_FLOAT_EQ(s.pdf, 1.f);
    EXPECT_EQ(s.offset, 1);

    float probability = 0.f, remapped = 0.f;
    // Bin 1 covers 0.25 to 0.5, so 0.3 lies (0.3 - 0.25) / 0.25 = 0.2 of the way into it; the
    // remapped number can serve for another choice.
    EXPECT_EQ(d.sampleDiscrete(0.3f, &probability, &remapped), 1);
    EXPECT_FLOAT_EQ(probability, 0.25f);
    EXPECT_NEAR(remapped, 0.2f, 1e-6f);
    EXPECT_EQ(d.sampleDiscrete(0.3f, &probability, nullptr), 1);
}

TEST(Distribution1D, ZeroWeightBinIsNeverChosen)
{
    const float w[2] = {0, 1};
    const Distribution1D d(w, 2);
    expectCdf(d, {0.f, 0.f, 1.f});
    EXPECT_FLOAT_EQ(d.getFunction(0), 0.f);
    // The stored function is the weight divided by the mean weight: 1 / 0.5 = 2.
    EXPECT_FLOAT_EQ(d.getFunction(1), 2.f);
    const Sample s = continuous(d, 0.25f);
    // All of the range belongs to bin 1, which covers 0.5 to 1, so 0.25 maps to (1 + 0.25) / 2 =
    // 0.625.
    EXPECT_FLOAT_EQ(s.value, 0.625f);
    EXPECT_FLOAT_EQ(s.pdf, 2.f);
    EXPECT_EQ(s.offset, 1);
    for (float u : {1e-6f, 0.001f, 0.5f, 0.999f}) EXPECT_EQ(continuous(d, u).offset, 1) << u;
}

TEST(Distribution1D, EndsOfTheUnitInterval)
{
    const float w[3] = {1, 2, 3};
    const Distribution1D d(w, 3);
    const Sample lo = continuous(d, 0.f);
    EXPECT_EQ(lo.value, 0.f);
    EXPECT_EQ(lo.offset, 0);
    EXPECT_FLOAT_EQ(lo.pdf, d.getFunction(0));
    // 1 equals the last entry of the cumulative table, so the search has to stop at the last bin
    // instead of one past it.
    const Sample hi = continuous(d, 1.f);
    EXPECT_EQ(hi.value, 1.f);
    EXPECT_EQ(hi.offset, 2);
    EXPECT_FLOAT_EQ(hi.pdf, d.getFunction(2));
    float probability = 0.f, remapped = -1.f;
    EXPECT_EQ(d.sampleDiscrete(0.f, &probability, &remapped), 0);
    EXPECT_EQ(remapped, 0.f);
    EXPECT_EQ(d.sampleDiscrete(1.f, &probability, &remapped), 2);
    EXPECT_EQ(remapped, 1.f);
    // The probability of a bin is its share of the weights: 3 / 6.
    EXPECT_FLOAT_EQ(probability, 0.5f);

    // A NaN stays inside the table.
    const Sample nan = continuous(d, std::nanf(""));
    EXPECT_EQ(nan.offset, 0);
    EXPECT_EQ(nan.value, 0.f);
}

TEST(Distribution1D, AllZeroWeightsSampleUniformlyWithFiniteDensity)
{
    const float w[4] = {0, 0, 0, 0};
    const Distribution1D d(w, 4);
    // The integral still reports 0, although sampling falls back to uniform; dividing by it would
    // give densities that are not finite.
    EXPECT_EQ(d.getIntegral(), 0.f);
    for (float u : {0.f, 0.1f, 0.3f, 0.6f, 0.99f, 1.f})
    {
        const Sample s = continuous(d, u);
        EXPECT_FLOAT_EQ(s.value, u) << u;
        EXPECT_EQ(s.pdf, 1.f) << u;
        // At u = 1 the product is 4, one past the last bin, hence the minimum.
        EXPECT_EQ(s.offset, std::min(3, static_cast<int>(u * 4))) << u;
        float probability = 0.f;
        d.sampleDiscrete(u, &probability, nullptr);
        EXPECT_EQ(probability, 0.25f);
    }
}

TEST(Distribution1D, RefusesAnEmptyTable)
{
    const float w[1] = {1};
    expectCode4([&] { Distribution1D d(w, 0); });
    expectCode4([&] { Distribution1D d(w, -3); });
    expectCode4([&] { Distribution1D d(nullptr, 2); });
}

TEST(Distribution1D, SerializedRecordAndSkip)
{
    const float w[3] = {1, 0, 3};
    const Distribution1D d(w, 3);
    MemoryStream stream;
    d.serialize(stream);
    const int32_t sentinel = 0x5EED;
    stream.write(&sentinel, sizeof(sentinel));
    // A count of 4 bytes, 3 function values, 4 cumulative values and the sentinel: 4 + 12 + 16 + 4
    // = 36.
    ASSERT_EQ(stream.getSize(), 4u + 3 * 4 + 4 * 4 + 4);

    int32_t count = 0;
    float values[7] = {};
    std::memcpy(&count, stream.bytes().data(), 4);
    std::memcpy(values, stream.bytes().data() + 4, sizeof(values));
    EXPECT_EQ(count, 3);
    // The record holds the normalised function, not the weights passed in: 1, 0, 3 become 0.75, 0,
    // 2.25.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(values[i], d.getFunction(i));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(values[3 + i], d.getCdf(i));

    Distribution1D::deserializeSkip(stream);
    int32_t after = 0;
    stream.read(&after, sizeof(after));
    EXPECT_EQ(after, sentinel);
}

TEST(Distribution1D, SkipRefusesANegativeCount)
{
    MemoryStream stream;
    const int32_t count = -2;
    stream.write(&count, sizeof(count));
    // A negative count must be refused before it turns into a length to skip.
    expectCode4([&] { Distribution1D::deserializeSkip(stream); });
}

TEST(Distribution2D, UniformGridDensityIsOneEverywhere)
{
    const float w[4] = {1, 1, 1, 1};
    // The last point lies outside the unit square; the lookup has to keep it within the grid.
    const Distribution2D d(w, {2, 2});
    for (float2 uv : {float2{0.f, 0.f}, float2{0.25f, 0.75f}, float2{0.5f, 0.5f}, float2{0.99f, 0.01f},
                      float2{1.f, 1.f}, float2{-3.f, 7.f}})
        EXPECT_FLOAT_EQ(d.pdf(uv), 1.f) << uv.x << "," << uv.y;
}

TEST(Distribution2D, SamplesFollowTheWeights)
{
    // Row 1 is empty: nothing may land there.
    const float w[6] = {1, 3, 0, 0, 0, 4};
    // The rows weigh 4, 0 and 4 of 8 in total, so uy below 0.5 picks row 0 and the rest row 2. In
    // row 2 only the second column has weight.
    const Distribution2D d(w, {2, 3});
    for (float uy : {0.01f, 0.3f, 0.55f, 0.9f})
        for (float ux : {0.1f, 0.6f})
        {
            float2 uv{};
            float pdf = 0.f;
            const float returned = d.sampleContinuous({ux, uy}, &uv, &pdf);
            EXPECT_EQ(returned, pdf);
            EXPECT_FALSE(uv.y >= 1.f / 3 && uv.y < 2.f / 3) << uv.y;
            EXPECT_NEAR(pdf, d.pdf(uv), 1e-5f);
            EXPECT_GT(pdf, 0.f);

            uint2 index{};
            float probability = 0.f;
            EXPECT_EQ(d.sampleDiscrete({ux, uy}, &index, &probability), probability);
            EXPECT_NE(index.y, 1u);
            // The discrete probability is the cell's share of the total weight, for instance 3 / 8
            // for the second cell of row 0.
            EXPECT_FLOAT_EQ(probability, w[index.y * 2 + index.x] / 8.f);
        }
    // The density integrates to 1 over the grid (cells of area 1/6).
    float total = 0.f;
    // The density in a cell is its weight * 6 / 8, 2.25 for weight 3; times the area 1/6, the
    // cells add up to 8 / 8.
    for (int v = 0; v < 3; ++v)
        for (int u = 0; u < 2; ++u) total += d.pdf({(u + 0.5f) / 2, (v + 0.5f) / 3}) / 6.f;
    EXPECT_NEAR(total, 1.f, 1e-5f);
}

TEST(Distribution2D, AllZeroGridIsUniform)
{
    const std::vector<float> w(12, 0.f);
    const Distribution2D d(w.data(), {4, 3});
    float2 uv{};
    float pdf = 0.f;
    d.sampleContinuous({0.3f, 0.8f}, &uv, &pdf);
    EXPECT_FLOAT_EQ(uv.x, 0.3f);
    EXPECT_FLOAT_EQ(uv.y, 0.8f);
    EXPECT_EQ(pdf, 1.f);
    EXPECT_EQ(d.pdf(uv), 1.f);
}

TEST(Distribution2D, SerializedSizeAndSkip)
{
    for (int2 size : {int2{1, 1}, int2{3, 2}, int2{5, 7}})
    {
        const int nu = size.x, nv = size.y;
        std::vector<float> w(static_cast<size_t>(nu) * nv);
        // Includes zero weights, and for 1 x 1 an all-zero grid; the size of the record must not
        // depend on them.
        for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<float>(i % 3);
        const Distribution2D d(w.data(), size);
        MemoryStream stream;
        d.serialize(stream);
        // Two counts, then one record for the rows and one for each row. A record of n weights
        // takes 4 + 4n + 4(n + 1) = 8(n + 1) bytes, so 3 x 2 needs 8 + 24 + 64 = 96.
        const uint64_t expected = 8 + 8 * (nv + 1) + 8ull * nv * (nu + 1);
        ASSERT_EQ(stream.getSize(), expected) << nu << "x" << nv;

        int32_t header[2] = {};
        std::memcpy(header, stream.bytes().data(), 8);
        EXPECT_EQ(header[0], nu);
        EXPECT_EQ(header[1], nv);

        const int32_t sentinel = 77;
        stream.write(&sentinel, 4);
        Distribution2D::deserializeSkip(stream);
        EXPECT_EQ(stream.position(), expected);
        int32_t after = 0;
        stream.read(&after, 4);
        EXPECT_EQ(after, sentinel);
    }
}

TEST(Distribution2D, RefusesAnEmptyGrid)
{
    const float w[1] = {1};
    expectCode4([&] { Distribution2D d(w, {0, 1}); });
    expectCode4([&] { Distribution2D d(w, {1, -1}); });
}

TEST(Distribution1D, NonFiniteWeightsCountAsZero)
{
    const float inf = INFINITY;
    const float nan = NAN;
    const float w[4] = {1, inf, nan, 1};
    const Distribution1D d(w, 4);
    EXPECT_EQ(d.getFunction(1), 0.f);
    EXPECT_EQ(d.getFunction(2), 0.f);
    // The mean over all four bins, the two zeroed ones included: 2 / 4.
    EXPECT_FLOAT_EQ(d.getIntegral(), 0.5f);
    for (float u : {0.f, 0.2f, 0.5f, 0.7f, 0.999f, 1.f})
    {
        int offset = -1;
        float pdf = 0.f;
        const float x = d.sampleContinuous(u, &pdf, &offset);
        EXPECT_TRUE(offset == 0 || offset == 3) << u;
        EXPECT_TRUE(std::isfinite(x) && std::isfinite(pdf)) << u;
    }
    // Weights at the float maximum keep a finite, normalised table.
    const float big[3] = {3.0e38f, 3.0e38f, 3.0e38f};
    // The sum, 9e38, is beyond the range of float, so it cannot be formed in that type.
    const Distribution1D b(big, 3);
    EXPECT_FLOAT_EQ(b.getCdf(3), 1.f);
    EXPECT_FLOAT_EQ(b.getFunction(0), 1.f);
}

TEST(Distribution2D, SkipIsBoundedByTheStream)
{
    // Counts far beyond what the stream holds, and records whose counts
    // contradict the header, fail instead of walking or skipping past the end.
    const int32_t cases[][4] = {{2, 0x7FFFFFFF, 0x7FFFFFFF, 0}, {0x7FFFFFFF, 1, 1, 0}, {2, 1, 3, 2},
                                {2, 1, 1, 5}};
    for (const auto& c : cases)
    {
        MemoryStream stream;
        // In the third case the row count is 1 but the marginal record claims 3. In the fourth
        // that count fits, and the zero filler then supplies a count of 0 for the first row where
        // 2 is due.
        stream.write(c, sizeof(c)); // nu, nv, marginal count, first float
        const std::vector<float> filler(16, 0.f);
        stream.write(filler.data(), filler.size() * sizeof(float));
        expectCode4([&] { Distribution2D::deserializeSkip(stream); });
    }
    MemoryStream shortStream;
    const int32_t count = 1000;
    shortStream.write(&count, 4);
    // The count promises 1000 weights, but the stream ends right after it.
    expectCode4([&] { Distribution1D::deserializeSkip(shortStream); });
}
