#include "Renderer/LightBindings.h"

#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Light/GonioPhotometricLight.h"
#include "Light/Ibl.h"
#include "Renderer/EngineNodeKeys.h"
#include "Renderer/Renderer.h"
#include "Renderer/ThrowIfFailed.h"
#include "Tarnel/Api.h"
#include <Base/NodeType.h>
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"

namespace Tarnel
{
namespace
{
constexpr uint32_t kTexturesChanged = 0x20;
// Profile textures sample linearly (filter bit 0x2) and clamp (wrap bit 0x10).
constexpr uint32_t kProfileTextureOptions = 0x12;
// The engine's code for an image it could not load.
constexpr int kImageNotLoadable = 6;

constexpr const char* kEnvFailure = "TarnelEnvironmentLight: can't apply the setting";
constexpr const char* kIesFailure = "TarnelIESLight: can't apply the setting";
constexpr const char* kIesCreateFailure = "TarnelIESLight: can't create the texture";

TextureBase* textureOf(Api& api, Node* node)
{
    return node && api.getNodeType(node) == NODE_TEXTURE ? dynamic_cast<TextureBase*>(node) : nullptr;
}
} // namespace

void setEnvironmentImage(Api& api, Node* light, SGNode* image, SGNode* context)
{
    DefaultTextureSystem* textures = DevApi::getTextureSystem(&api);
    auto* ibl = dynamic_cast<Ibl*>(light);
    auto* previous = const_cast<TextureBase*>(ibl ? ibl->getTexture() : nullptr);

    Node* engineImage = nullptr;
    if (image)
    {
        if (image->properties.HasProperty(kEngineNodeKey))
            engineImage = engineNodeOf(image);
        // The texture system keeps one reference for the light.
        if (TextureBase* texture = textureOf(api, engineImage); texture && textures)
            textures->pushBack2(texture);
        DevApi::setDirty(&api, kTexturesChanged);
    }
    api.set(light, engineImage);
    TARNEL_APPLY_CHECK(kEnvFailure, context);
    // The light's former map gives back the reference taken when it was set.
    if (previous && textures)
        textures->pop(previous);
}

void setIesProfile(Api& api, Node* light, const kzr_ies_image_desc& profile, SGNode* context)
{
    Node* created = nullptr;
    if (profile.filename)
        created = api.createTexture("", profile.filename, profile.w, profile.h, 4);
    else if (profile.data)
        created = api.createTextureFromIESdata("", profile.data, profile.w, profile.h);
    else
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "TarnelIESLight: wrong data", context);
    TARNEL_APPLY_CHECK(kIesCreateFailure, context);
    TextureBase* texture = textureOf(api, created);
    if (!texture)
        ThrowIfFailed(__FILE__, __LINE__, kImageNotLoadable, "", kIesCreateFailure, context);

    DefaultTextureSystem* textures = DevApi::getTextureSystem(&api);
    // The profile replaced leaves the texture system instead of staying
    // registered with no user until the context goes; it goes first, so that
    // the index the light keeps for the new one stays valid.
    auto* gonio = dynamic_cast<GonioPhotometricLight*>(light);
    if (auto* previous = const_cast<TextureBase*>(gonio ? gonio->getTexture() : nullptr); previous && textures)
        textures->pop(previous);
    if (textures)
        textures->pushBack2(texture);
    api.set1u(created, "options", kProfileTextureOptions);
    DevApi::setDirty(&api, kTexturesChanged);
    api.set(light, created);
    // The light and the texture system hold the texture now.
    Api::removeReference(created);
    TARNEL_APPLY_CHECK(kIesFailure, context);
}

void changePortal(Api& api, Node* light, const NodeListChange* change, SGNode* context)
{
    if (!change)
        return;
    Node* scene = change->scene && change->scene->properties.HasProperty(kEngineNodeKey)
                      ? engineNodeOf(change->scene)
                      : nullptr;
    if (!scene || api.getNodeType(scene) != NODE_SCENE || !change->node)
        KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "TarnelContext::SetParameter can't apply the setting", context);
    if (change->op == NodeListChange::Added)
        api.set(engineNodeOf(change->node), "portal", light);
    else if (change->op == NodeListChange::Removed)
        api.set(engineNodeOf(change->node), "portal", static_cast<Node*>(nullptr));
}
} // namespace Tarnel
