// Image property changes: the sampling settings of a core image carried over
// to its engine texture. Pixels, format, tiles and colour space stay as the
// texture was made.
#include <Kaltor.h>
#include <ObrinSG.h>

#include "Renderer/EngineNodeKeys.h"
#include "Renderer/Renderer.h"
#include "Tarnel/Api.h"
#include <Base/Node.h>

namespace Tarnel
{
namespace
{
constexpr uint32_t kTexturesChanged = 0x20;
// Texture option bits: the filter in the two lowest, the wrap mode above.
constexpr uint32_t kFilterBits = 0x1 | 0x2;
constexpr uint32_t kWrapBits = 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80;
} // namespace

void Renderer::onImageChanged(Node* image, unsigned key, void*)
{
    Api& api = *m_api;
    SGPropertySet& p = image->properties;
    // Replaces the bits of one field of the texture's options.
    auto mergeOptions = [&](uint32_t fieldBits, uint32_t value) {
        EngineNode* texture = engineNodeOf(image);
        const uint32_t options = (api.get1u(texture, "options") & ~fieldBits) | value;
        api.set1u(texture, "options", options);
    };

    switch (key)
    {
    case KZR_IMAGE_WRAP:
        mergeOptions(kWrapBits, KZRtoTarnel_textureWrap(static_cast<kzr_image_wrap_type>(p.GetProperty<SGUInt>(key))));
        break;
    case KZR_IMAGE_FILTER:
        mergeOptions(kFilterBits,
                     KZRtoTarnel_textureFilter(static_cast<kzr_image_filter_type>(p.GetProperty<SGUInt>(key))));
        break;
    case KZR_IMAGE_GAMMA: api.set(engineNodeOf(image), "gamma", p.GetProperty<float>(key), 0.0f, 0.0f, 0.0f); break;
    case KZR_IMAGE_MIPMAP_ENABLED:
        api.set1u(engineNodeOf(image), "mipmap", static_cast<uint32_t>(p.GetProperty<SGInt>(key)));
        break;
    case KZR_OBJECT_NAME:
        if (EngineNode* texture = engineNodeOf(image))
            texture->setName(p.GetProperty<SGString>(key).c_str());
        return;
    default:
        // Pixels, format, tiles, colour space and every other key.
        return;
    }
    // Whatever the engine reported, the textures are looked at again.
    DevApi::setDirty(&api, kTexturesChanged);
}
} // namespace Tarnel
