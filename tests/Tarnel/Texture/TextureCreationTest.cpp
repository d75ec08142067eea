/*
 * Checks which texture class a pixel load produces, which status or engine error it reports, and
 * what the first texel reads back as. createFrom sends a 2 x 2 image through the float, half or
 * byte factory, and texelOf adds a lookup of texel (0, 0) on top. The class table and the
 * conversion table rest on these helpers, while the empty-image cases call the float factory
 * themselves. Kinds travel as plain integers, so a table can also ask for an unknown one.
 */
#include "Texture/Texture.h"
#include "Texture/TextureBc.h"
#include "Texture/TextureTestSupport.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using Tarnel::float4;
using Tarnel::half;
using Tarnel::TextureBase;

namespace
{
enum class CreateInput
{
    Float,
    Half,
    Bytes
};

// A 2 x 2 image of n channels through the factory of one input type.
std::unique_ptr<TextureBase> createFrom(CreateInput input, int kind, int n, uint32_t& status,
                                        const std::vector<float>& values = {})
{
    // The given values land in texel (0, 0) first and 0.25 fills the rest up to 4 * n floats: n =
    // 1 with {0.3} gives 0.3, 0.25, 0.25, 0.25. An n of 0 leaves no data at all.
    std::vector<float> v = values;
    v.resize(size_t(4 * n), 0.25f);
    const auto type = static_cast<TextureBase::Type>(kind);
    switch (input)
    {
    case CreateInput::Float:
        return std::unique_ptr<TextureBase>(TextureBase::load<float>(type, v.data(), {2, 2}, n, status));
    case CreateInput::Half:
    {
        std::vector<half> h(v.begin(), v.end());
        return std::unique_ptr<TextureBase>(TextureBase::load<half>(type, h.data(), {2, 2}, n, status));
    }
    default:
    {
        std::vector<unsigned char> b;
        // The cast drops the fraction, so the 0.25 filler becomes byte 0. Byte cases must stay
        // within 0 to 255, as converting a float outside that range is undefined.
        for (float f : v)
            b.push_back(static_cast<unsigned char>(f));
        return std::unique_ptr<TextureBase>(TextureBase::loadLdr(type, b.data(), {2, 2}, n, status));
    }
    }
}

float4 texelOf(CreateInput input, int kind, int n, const std::vector<float>& values)
{
    uint32_t status = 0;
    auto t = createFrom(input, kind, n, status, values);
    EXPECT_TRUE(t);
    EXPECT_EQ(status, 0u);
    return t ? t->get(0, 0, 0) : float4{-1.f, -1.f, -1.f, -1.f};
}
} // namespace

TEST(TextureCreation, ClassChoiceTable)
{
    // Expected kind per requested kind 0..5 and an unknown kind 7; -1 null,
    // -4 null with status bit 4, -5 failure code 4.
    const struct
    {
        CreateInput input;
        int channels;
        int expected[7];
    } rows[] = {
        {CreateInput::Float, 1, {5, 5, 4, 4, 4, 5, 4}},
        {CreateInput::Float, 4, {0, 1, 2, 3, -1, -1, -1}},
        {CreateInput::Half, 1, {5, 5, 4, 4, 4, 5, 4}},
        {CreateInput::Half, 4, {-4, 1, 2, 3, -1, -1, -1}},
        {CreateInput::Bytes, 1, {4, 4, 4, 4, 4, 4, 4}},
        {CreateInput::Bytes, 4, {-1, -1, 2, 3, -5, -1, -1}},
    };
    const int kinds[7] = {0, 1, 2, 3, 4, 5, 7};
    for (const auto& row : rows)
        for (int k = 0; k < 7; ++k)
        {
            SCOPED_TRACE(::testing::Message() << "input " << int(row.input) << " channels " << row.channels
                                              << " kind " << kinds[k]);
            uint32_t status = 0;
            const int expected = row.expected[k];
            // The error has to be caught around the call itself, so such a row skips the pointer
            // checks below.
            if (expected == -5)
            {
                tarneltest::expectEngineError([&] { createFrom(row.input, kinds[k], row.channels, status); }, 4);
                continue;
            }
            auto t = createFrom(row.input, kinds[k], row.channels, status);
            if (expected < 0)
            {
                EXPECT_EQ(t, nullptr);
                EXPECT_EQ(status, expected == -4 ? 4u : 0u);
                continue;
            }
            // ASSERT leaves the test on null, since the lines below dereference t.
            ASSERT_TRUE(t);
            EXPECT_EQ(t->m_type, expected);
            EXPECT_EQ(status, 0u);
            EXPECT_EQ(t->getRefCount(), 0);
            EXPECT_EQ(t->m_res.x, expected == 3 ? 2 : 4); // texture classes pad to tiles
            EXPECT_EQ(dynamic_cast<Tarnel::TextureBc*>(t.get()) != nullptr, expected == 3);
        }
}

TEST(TextureCreation, ValueConversions)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Byte storage scales by 255 and truncates: 0.5 gives 127.5, stored as 127, and 0.999 gives
    // 254.7, stored as 254. Lookups divide by 255 again, hence the multiples of b.
    const float b = 1.f / 255.f;
    const struct
    {
        const char* what;
        CreateInput input;
        int kind, channels;
        std::vector<float> values;
        float4 expected;
        // Zero asks for an exact match.
        float eps;
    } cases[] = {
        {"one float channel: half texture, value everywhere", CreateInput::Float, 0, 1, {0.3f},
         {0.3f, 0.3f, 0.3f, 0.3f}, 1e-3f},
        {"float to byte", CreateInput::Float, 2, 4, {1.f, 0.5f, -0.2f, 2.f}, {1.f, 127 * b, 0.f, 1.f}, 1e-6f},
        {"0.999 and NaN to byte", CreateInput::Float, 2, 4, {0.999f, nan, 1e30f, -inf}, {254 * b, 0.f, 0.f, 0.f}, 1e-6f},
        {"3 byte channels get alpha 255", CreateInput::Bytes, 2, 3, {10, 20, 30}, {10 * b, 20 * b, 30 * b, 1.f}, 1e-6f},
        {"3 float channels get alpha 0", CreateInput::Float, 0, 3, {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f, 0.f}, 0.f},
        {"2 byte channels", CreateInput::Bytes, 2, 2, {7, 9}, {7 * b, 9 * b, 0.f, 1.f}, 1e-6f},
        {"70000 in half4 is the largest half", CreateInput::Float, 1, 4, {70000.f, inf, -70000.f, 1.f},
         {65504.f, 65504.f, -inf, 1.f}, 0.f},
        {"70000 in a half texture is infinity", CreateInput::Float, 5, 1, {70000.f}, {inf, inf, inf, inf}, 0.f},
        {"5 float channels as half4 keep four", CreateInput::Float, 1, 5, {1.f, 2.f, 3.f, 4.f, 5.f},
         {1.f, 2.f, 3.f, 4.f}, 0.f},
        {"half pixels as half4", CreateInput::Half, 1, 2, {1.5f, -2.f}, {1.5f, -2.f, 0.f, 0.f}, 0.f},
        {"one byte channel as compressed stays r8", CreateInput::Bytes, 3, 1, {200}, {200 * b, 200 * b, 200 * b, 200 * b},
         1e-6f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const float4 v = texelOf(c.input, c.kind, c.channels, c.values);
        const float e[4] = {c.expected.x, c.expected.y, c.expected.z, c.expected.w};
        const float g[4] = {v.x, v.y, v.z, v.w};
        for (int i = 0; i < 4; ++i)
        {
            // Infinities are compared for equality, because inf - inf is NaN and fits no
            // tolerance.
            if (std::isinf(e[i]))
                EXPECT_EQ(g[i], e[i]);
            else
                EXPECT_NEAR(g[i], e[i], c.eps) << "channel " << i;
        }
    }
    // The same 3-channel image as floats and as bytes gives the same RGBA8 texels.
    const float4 f = texelOf(CreateInput::Float, 2, 3, {0.2f, 0.6f, 0.9f});
    // 0.2, 0.6 and 0.9 times 255 are 51, 153 and 229.5, the last truncated to 229. Alpha has to
    // agree as well.
    const float4 y = texelOf(CreateInput::Bytes, 2, 3, {51, 153, 229});
    tarneltest::expectF4(f, y, 0.f);
}

TEST(TextureCreation, RefusedChannelCountsAndEmptyImages)
{
    uint32_t status = 0;
    tarneltest::expectEngineError([&] { createFrom(CreateInput::Float, 0, 5, status); }, 4);
    // Compares only the tail of the message, by stepping back from its end by the length of the
    // expected suffix. It reads the global error state, so it must run before the next expected
    // error.
    EXPECT_STREQ(Tarnel::s_error.m_message + std::strlen(Tarnel::s_error.m_message) - std::strlen("[n of channels is wrong]"),
                 "[n of channels is wrong]");
    tarneltest::expectEngineError([&] { createFrom(CreateInput::Bytes, 0, 0, status); }, 4);

    // An empty image reports 2 on the float4, half4 and half paths only.
    const struct
    {
        int kind, channels;
        uint32_t status;
    } cases[] = {{0, 4, 2}, {1, 4, 2}, {5, 1, 2}, {2, 4, 0}, {3, 3, 0}, {4, 1, 0}};
    const float pixel[4] = {};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        uint32_t s = 0;
        std::unique_ptr<TextureBase> t(
            TextureBase::load<float>(static_cast<TextureBase::Type>(c.kind), pixel, {0, 3}, c.channels, s));
        // A texture object comes back even when the status is 2, so a null check alone does not
        // detect an empty image.
        ASSERT_TRUE(t);
        EXPECT_EQ(s, c.status);
        EXPECT_EQ(t->getRawSize(), 0u);
    }
}
