// Image property changes reach the engine texture: the wrap and filter
// fields of its options merge into the bits already there.
#include <gtest/gtest.h>

#include <Kaltor.h>

#include "Renderer/EngineNodeKeys.h"
#include "Renderer/PropertyChangeSupport.h"
#include "Texture/TextureBase.h"

namespace
{
using tarneltest::storeAndNotify;

constexpr uint32_t kImgWrapBits = 0xFC;
constexpr uint32_t kImgFilterBits = 0x3;

TEST(ImageChanges, WrapAndFilterKeepTheOtherBits)
{
    tarneltest::SceneContext ctx;
    SGNode* image = ctx.create(NodeTypes::Image);
    auto* texture = dynamic_cast<Tarnel::TextureBase*>(Tarnel::engineNodeOf(image));
    ASSERT_NE(texture, nullptr);
    const uint32_t others = 0x1u | 0x100u | 0x10000u;
    texture->m_options = others;
    ctx.takeFlags();

    storeAndNotify(image, KZR_IMAGE_WRAP, SGUInt(KZR_IMAGE_WRAP_TYPE_CLAMP_TO_EDGE));
    const uint32_t clamped = texture->m_options;
    EXPECT_EQ(clamped & ~kImgWrapBits, others);
    EXPECT_NE(clamped & kImgWrapBits, 0u);
    EXPECT_EQ(ctx.takeFlags() & 0x20u, 0x20u);
    storeAndNotify(image, KZR_IMAGE_WRAP, SGUInt(KZR_IMAGE_WRAP_TYPE_CLAMP_TO_EDGE));
    EXPECT_EQ(texture->m_options, clamped);

    storeAndNotify(image, KZR_IMAGE_WRAP, SGUInt(KZR_IMAGE_WRAP_TYPE_MIRRORED_REPEAT));
    EXPECT_EQ(texture->m_options & ~kImgWrapBits, others);
    EXPECT_NE(texture->m_options & kImgWrapBits, clamped & kImgWrapBits);

    const uint32_t wrap = texture->m_options & kImgWrapBits;
    storeAndNotify(image, KZR_IMAGE_FILTER, SGUInt(KZR_IMAGE_FILTER_TYPE_NEAREST));
    EXPECT_EQ(texture->m_options & kImgWrapBits, wrap);
    EXPECT_EQ(texture->m_options & ~(kImgWrapBits | kImgFilterBits), others & ~kImgFilterBits);
    const uint32_t nearest = texture->m_options & kImgFilterBits;
    storeAndNotify(image, KZR_IMAGE_FILTER, SGUInt(KZR_IMAGE_FILTER_TYPE_LINEAR));
    EXPECT_NE(texture->m_options & kImgFilterBits, nearest);
    EXPECT_EQ(texture->m_options & kImgWrapBits, wrap);
    EXPECT_EQ(ctx.takeFlags() & 0x20u, 0x20u);

    // A wrap mode with no engine value is refused by the conversion.
    EXPECT_THROW(storeAndNotify(image, KZR_IMAGE_WRAP, SGUInt(99)), ObException);
}

TEST(ImageChanges, GammaMipmapAndName)
{
    tarneltest::SceneContext ctx;
    SGNode* image = ctx.create(NodeTypes::Image);
    auto* texture = dynamic_cast<Tarnel::TextureBase*>(Tarnel::engineNodeOf(image));
    ASSERT_NE(texture, nullptr);
    ctx.takeFlags();
    storeAndNotify(image, KZR_IMAGE_GAMMA, 2.2f);
    EXPECT_FLOAT_EQ(texture->m_gamma, 2.2f);
    EXPECT_EQ(ctx.takeFlags() & 0x20u, 0x20u);
    storeAndNotify(image, KZR_IMAGE_MIPMAP_ENABLED, SGInt(1));
    EXPECT_TRUE(texture->m_mipmapEnabled);
    EXPECT_EQ(ctx.takeFlags() & 0x20u, 0x20u);
    storeAndNotify(image, KZR_OBJECT_NAME, SGString("albedo"));
    EXPECT_STREQ(ctx.api().getNodeName(texture), "albedo");
    // Keys not taken over after creation change nothing and raise nothing.
    storeAndNotify(image, KZR_IMAGE_OCIO_COLORSPACE, SGString("srgb"));
    EXPECT_EQ(ctx.takeFlags(), 0u);
}
} // namespace
