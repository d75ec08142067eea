// Textures over an image node's own pixels: lookups against the texels,
// the conversions of the three texel types, and creation by image format.
#include "ExpectFloat4.h"

#include <Texture/TextureExt2D.h>

#include <SGTypes.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using Tarnel::float4;
using Tarnel::TextureBase;

namespace
{
// An image node with the three properties the texture module reads.
struct ExtImageNode
{
    SGNode node{NodeTypes::Image, nullptr};
    SGByteArray data;

    ExtImageNode(uint32_t components, uint32_t type, uint32_t w, uint32_t h, size_t bytes)
    {
        data.reset(new unsigned char[bytes]);
        std::memset(data.get(), 0, bytes);
        node.properties.AddProperty(KZR_IMAGE_FORMAT, kzr_image_format{components, type});
        node.properties.AddProperty(KZR_IMAGE_DESC, kzr_image_desc{w, h, 0, 0, 0});
        node.properties.AddProperty(KZR_IMAGE_DATA, data);
    }
};

// A 4 x 4 float image whose texel (x, y) is (x, y, x + 10 y, 1 + x y).
std::unique_ptr<ExtImageNode> extFloatImage()
{
    auto image = std::make_unique<ExtImageNode>(4, KZR_COMPONENT_TYPE_FLOAT32, 4, 4, 16 * sizeof(float4));
    auto* texels = reinterpret_cast<float4*>(image->data.get());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) texels[x + 4 * y] = {float(x), float(y), float(x + 10 * y), float(1 + x * y)};
    return image;
}

void extExpect(const float4& got, const float4& want) { TarnelTest::expectNear(got, want, 1e-6f); }
} // namespace

TEST(TextureExt2D, LookupsOnAFloatImage)
{
    auto image = extFloatImage();
    std::unique_ptr<TextureBase> texture(TextureBase::createFromObNode(&image->node));
    ASSERT_NE(texture, nullptr);
    auto* ext = dynamic_cast<Tarnel::TextureExt2DFloat4*>(texture.get());
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->m_type, TextureBase::TEX_RGBA32F);
    EXPECT_EQ(ext->getRes().x, 4);
    EXPECT_EQ(ext->begin(), image->data.get());
    EXPECT_FALSE(ext->isSwappedOut());
    EXPECT_EQ(ext->getRawSize(), 0u);

    // A texel centre after the half-texel shift is the texel itself, exactly.
    const float4 t11 = ext->fetch(0.375f, 0.375f, 0);
    EXPECT_EQ(t11.x, 1.f);
    EXPECT_EQ(t11.y, 1.f);
    EXPECT_EQ(t11.z, 11.f);
    EXPECT_EQ(t11.w, 2.f);
    extExpect(ext->fetchLerp(0.375f, 0.375f, 3.f), t11);
    extExpect(ext->fetchLerp(0.375f, 0.375f, 1.f, 2.f, 3.f, 4.f), t11);
    // Coordinates repeat, also negative ones and the texel indices.
    extExpect(ext->fetch(-0.625f, 2.375f, 0), t11);
    extExpect(ext->get(-1, 0, 0), {3.f, 0.f, 3.f, 1.f});
    extExpect(ext->get(5, -3, 7), {1.f, 1.f, 11.f, 2.f});

    // Linear: halfway between texels (1, 0) and (2, 0).
    extExpect(ext->fetch(0.5f, 0.125f, 0), {1.5f, 0.f, 1.5f, 1.f});
    // A quarter into both directions from texel (3, 3): the blend wraps to
    // column 0 and row 0.
    const float4 a = ext->get(3, 3, 0), b = ext->get(0, 3, 0), c = ext->get(3, 0, 0), d = ext->get(0, 0, 0);
    const float4 q = ext->fetch(0.9375f, 0.9375f, 0);
    EXPECT_FLOAT_EQ(q.z, 0.75f * (0.75f * a.z + 0.25f * b.z) + 0.25f * (0.75f * c.z + 0.25f * d.z));
    // Without the linear bit: the smallest of the four, per channel.
    ext->m_options &= ~TEXTURE_FILTER_LINEAR;
    extExpect(ext->fetch(0.9375f, 0.9375f, 0), {0.f, 0.f, 0.f, 1.f});
    extExpect(ext->fetch(0.5f, 0.375f, 0), {1.f, 1.f, 11.f, 2.f});
    // The level moves only the half-texel shift (half a texel of the level's
    // size) on the grid of the whole image: (0.5, 0.5) lies between four
    // texels at level 0 and on texel (1, 1) at level 1.
    ext->m_options |= TEXTURE_FILTER_LINEAR;
    extExpect(ext->fetch(0.5f, 0.5f, 0), {1.5f, 1.5f, 16.5f, 3.25f});
    extExpect(ext->fetch(0.5f, 0.5f, 1), t11);
    extExpect(ext->fetch(0.5f, 0.5f, 40), ext->fetch(0.5f, 0.5f, 30)); // no level shifts past the size
}

TEST(TextureExt2D, ByteImages)
{
    ExtImageNode grey(1, KZR_COMPONENT_TYPE_UINT8, 2, 2, 4);
    grey.data[3] = 255;
    grey.data[0] = 51;
    std::unique_ptr<TextureBase> r8(TextureBase::createFromObNode(&grey.node));
    ASSERT_NE(r8, nullptr);
    EXPECT_EQ(r8->m_type, TextureBase::TEX_R8);
    auto* ext = dynamic_cast<Tarnel::TextureExt2DR8*>(r8.get());
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->getPtr(), grey.data.get());
    extExpect(r8->get(1, 1, 0), {1.f, 1.f, 1.f, 1.f});
    extExpect(r8->get(0, 0, 0), {0.2f, 0.2f, 0.2f, 0.2f});

    ExtImageNode rgba(4, KZR_COMPONENT_TYPE_UINT8, 1, 2, 8);
    const unsigned char texels[8] = {255, 0, 51, 255, 0, 0, 0, 0};
    std::memcpy(rgba.data.get(), texels, 8);
    std::unique_ptr<TextureBase> rgba8(TextureBase::createFromObNode(&rgba.node));
    ASSERT_NE(rgba8, nullptr);
    EXPECT_EQ(rgba8->m_type, TextureBase::TEX_RGBA8);
    extExpect(rgba8->get(0, 0, 0), {1.f, 0.f, 0.2f, 1.f});
    extExpect(rgba8->get(0, 3, 0), {0.f, 0.f, 0.f, 0.f});
}

TEST(TextureExt2D, CreationByFormat)
{
    struct Row
    {
        uint32_t components, type;
        bool made;
    };
    const Row rows[] = {
        {4, KZR_COMPONENT_TYPE_FLOAT32, true},  {1, KZR_COMPONENT_TYPE_UINT8, true},
        {4, KZR_COMPONENT_TYPE_UINT8, true},    {4, KZR_COMPONENT_TYPE_FLOAT16, false},
        {1, KZR_COMPONENT_TYPE_FLOAT16, false}, {3, KZR_COMPONENT_TYPE_FLOAT32, false},
        {1, KZR_COMPONENT_TYPE_FLOAT32, false}, {2, KZR_COMPONENT_TYPE_UINT8, false},
        {3, KZR_COMPONENT_TYPE_UINT8, false},   {4, 0, false},
        {4, 9, false},
    };
    for (const Row& r : rows)
    {
        ExtImageNode image(r.components, r.type, 4, 4, 256);
        std::unique_ptr<TextureBase> texture(TextureBase::createFromObNode(&image.node));
        EXPECT_EQ(texture != nullptr, r.made) << r.components << " x type " << r.type;
    }

    // A stated byte size too small for the image refuses it; enough accepts.
    ExtImageNode small(4, KZR_COMPONENT_TYPE_FLOAT32, 4, 4, 256);
    small.node.properties.AddProperty(KZR_IMAGE_DATA_SIZEBYTE, SGUInt64(255));
    EXPECT_EQ(TextureBase::createFromObNode(&small.node), nullptr);
    small.node.properties.SetProperty(KZR_IMAGE_DATA_SIZEBYTE, SGUInt64(256));
    std::unique_ptr<TextureBase> fits(TextureBase::createFromObNode(&small.node));
    EXPECT_NE(fits, nullptr);

    // Missing properties throw the scene graph's error.
    SGNode bare{NodeTypes::Image, nullptr};
    EXPECT_THROW(TextureBase::createFromObNode(&bare), ObrinSG::property_not_found_error);
    EXPECT_THROW(Tarnel::TextureExt2DFloat4({4, 4}, &bare), ObrinSG::property_not_found_error);
    auto image = extFloatImage();
    Tarnel::TextureExt2DFloat4 direct({4, 4}, &image->node);
    EXPECT_EQ(direct.getPtr(), reinterpret_cast<const float4*>(image->data.get()));
    EXPECT_EQ(direct.m_type, TextureBase::TEX_RGBA32F);
}
