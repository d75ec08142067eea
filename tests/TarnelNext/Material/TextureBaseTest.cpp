// The texture base's wrap rule and host bilinear fetch, which the
// environment light reads through.
#include "Common/Image/SharedExponent.h"
#include "Material/Texture/TextureBase.h"

#include <gtest/gtest.h>

#include <vector>

namespace texturebasetest
{
using namespace TarnelNext;

// Texel (x, y) holds (x, y, 10 x + y, 1).
class CoordTexture : public TextureBase
{
public:
    CoordTexture(int w, int h) : TextureBase(TEX_RGBA8, 3) { setRes({w, h}); }
    int compile(const Options*) override { return 0; }
    uint64_t getNativeSize() override { return 0; }
    void getNativeData(uint8_t*, uint64_t) override {}
    uint32_t getRawSize() const override { return 0; }
    const void* begin() const override { return nullptr; }
    float4 get(int x, int y, int) const override
    {
        // The bounds check sits in the texel reader, so the fetches below whose results are thrown
        // away still fail the test if a wrapped or NaN coordinate asks for a texel outside the
        // resolution.
        EXPECT_TRUE(x >= 0 && x < getRes().x && y >= 0 && y < getRes().y) << x << "," << y;
        return {float(x), float(y), float(10 * x + y), 1.f};
    }
};

TEST(NextTextureBase, WrapRule)
{
    // All rows use a size of 4. Mirroring repeats the edge texel, 0 1 2 3 3 2 1 0, so 5 gives 2
    // and -1 gives 0. Mode 7 is expected to act as clamping: -1 gives 0 and 9 gives 3.
    const struct
    {
        int32_t i;
        uint32_t mode;
        int32_t want;
    } rows[] = {
        {-1, WRAP_PERIODIC, 3}, {-1, WRAP_MIRROR, 0}, {-1, WRAP_CLAMP, 0}, {5, WRAP_PERIODIC, 1},
        {5, WRAP_MIRROR, 2},    {5, WRAP_CLAMP, 3},   {-4, WRAP_PERIODIC, 3}, {-4, WRAP_NONE, 3},
        {-4, WRAP_MIRROR, 3},   {-1, 7, 0},           {9, 7, 3},            {2, WRAP_MIRROR, 2},
    };
    for (const auto& r : rows) EXPECT_EQ(textureWrap(r.i, 4, r.mode), r.want) << r.i << " mode " << r.mode;
}

TEST(NextTextureBase, BilinearFetchOnTexelCentres)
{
    CoordTexture tex(5, 3);
    EXPECT_EQ(tex.getType(), Tarnel::NODE_TEXTURE);
    // u = 1 blends the last column with itself under clamping.
    float4 c = tex.fetch(1.f, 0.5f, WRAP_CLAMP, WRAP_CLAMP);
    EXPECT_FLOAT_EQ(c.x, 4.f);
    EXPECT_FLOAT_EQ(c.y, 1.f);
    c = tex.fetch(0.375f, 0.25f, WRAP_PERIODIC, WRAP_PERIODIC);
    // Coordinates scale by the size minus one: u 0.375 * 4 = column 1.5 and v 0.25 * 2 = row 0.5,
    // so both axes blend two texels half and half.
    EXPECT_FLOAT_EQ(c.x, 1.5f);
    EXPECT_FLOAT_EQ(c.y, 0.5f);
    EXPECT_FLOAT_EQ(c.w, 1.f);
    // Far outside and NaN coordinates stay inside the texture.
    (void)tex.fetch(-1e30f, 1e30f, WRAP_PERIODIC, WRAP_MIRROR);
    (void)tex.fetch(NAN, NAN, WRAP_CLAMP, WRAP_NONE);
    // A one-texel-wide texture returns that column for every u.
    CoordTexture thin(1, 2);
    for (float u : {0.f, 0.3f, 1.f}) EXPECT_FLOAT_EQ(thin.fetch(u, 1.f, WRAP_PERIODIC, WRAP_CLAMP).z, 1.f);
    // No texels: nothing is read.
    CoordTexture none(0, 0);
    EXPECT_EQ(none.fetch(0.5f, 0.5f, 0, 0).w, 0.f);
    EXPECT_FALSE(tex.isResident());
    tex.setResidence(true);
    tex.setCompressed(true);
    EXPECT_EQ(tex.getFlags(), TEX_FLAG_RESIDENT | TEX_FLAG_COMPRESSED);
}
TEST(NextTextureBase, SharedExponentWord)
{
    const float rgb[3] = {1.f, 0.5f, 0.25f};
    const uint32_t word = SharedExponent::encode(rgb);
    // Red is the top byte and the exponent the lowest, biased by 128. 0x81 is 129, a scale of 2,
    // so the mantissas 128, 64 and 32 over 256 give 1, 0.5 and 0.25 exactly.
    EXPECT_EQ(word, 0x80402081u);
    float back[3];
    SharedExponent::decode(word, back);
    EXPECT_EQ(back[0], 1.f);
    EXPECT_EQ(back[1], 0.5f);
    EXPECT_EQ(back[2], 0.25f);
    // The largest channel decides: tiny values such as 9e-33 and colours with no positive channel
    // become the zero word.
    const float black[][3] = {{0.f, 0.f, 0.f}, {9e-33f, 1e-33f, 0.f}, {-1.f, -2.f, 0.f}};
    for (const auto& c : black) EXPECT_EQ(SharedExponent::encode(c), 0u);
    SharedExponent::decode(0, back);
    EXPECT_EQ(back[0] + back[1] + back[2], 0.f);
}

TEST(NextTextureBase, DefaultsOfTheBase)
{
    CoordTexture tex(4, 4);
    EXPECT_EQ(tex.getResMip(2).x, -1);
    EXPECT_EQ(tex.getResLow().y, -1);
    EXPECT_EQ(tex.getRawSizeLow(), 0u);
    EXPECT_EQ(tex.beginLow(), nullptr);
    EXPECT_EQ(tex.getPath(), nullptr);
    // CoordTexture's compile takes a required argument and hides the base's declaration, so the
    // call without one has to go through a base reference.
    EXPECT_EQ(static_cast<TextureBase&>(tex).compile(), 0);
    EXPECT_TRUE(tex.needCompile());
    EXPECT_EQ(tex.getTextureId(), 3u);
}
} // namespace texturebasetest
