// Binding one node to another through the interface: materials on shapes
// (whole or per face), textures on lights, materials and post effects on
// render contexts, and the keyed node values of materials, shapes, scenes
// and post effects, with the matching node-valued reads.
#include <cstring>

#include <Base/Error.h>

#include "FrameBuffer/FrameBufferBase.h"
#include "Light/GonioPhotometricLight.h"
#include "Light/Ibl.h"
#include "Light/LightBase.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/ShaderNodeBase.h"
#include "Material/MaterialSystemBase.h"
#include "PostEffect/PostEffectBase.h"
#include "Renderer/RenderContextNode.h"
#include "Scene/Scene.h"
#include "Shape/ShapeBase.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiImpl.h"
#include "Tarnel/ApiNodes.h"
#include "Tarnel/ApiVolumes.h"
#include "Volume/GridBase.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/DefaultTextureSystem.h"

namespace Tarnel
{
namespace
{
// A null key compares as unequal instead of reaching strcmp. The comparison is exact, including
// case, and expected is a literal in the calls here, so it is not checked.
bool equals(const char* key, const char* expected)
{
    return key && std::strcmp(key, expected) == 0;
}

// Null both when no render context is current and when the current one has no scene, so callers
// must test the result before using it.
Scene* currentScene(const ApiImpl& impl)
{
    RenderContextNode* context = impl.getCurrentRenderContext();
    return context ? context->getCurrentScene() : nullptr;
}

// The description a shape receives for a material value: a description as
// it is, a material wrapped in a new description, anything else none (which
// removes the shape's material). A material or description marks the current
// scene for emissive materials.
const MaterialNode* descriptionFor(ApiImpl& impl, Node* value)
{
    // Without a material system a raw material cannot be wrapped and the result is null, while a
    // finished description still passes through, since it needs no system.
    MaterialSystemBase* system = impl.getMaterialSystem();
    Scene* scene = currentScene(impl);
    MaterialNode* description = nullptr;
    if (isKind(value, NODE_MATERIAL_DESC))
        description = dynamic_cast<MaterialNode*>(value);
    else if (isKind(value, NODE_MATERIAL) && system)
        description = system->createMaterialDesc(value->getName(), dynamic_cast<MaterialNode*>(value), nullptr,
                                                 1.f, 1.f);
    // With no current scene there is nothing to mark, but the description is still returned and
    // can be assigned to the shape.
    if (description && scene)
        impl.setDirty(description, scene);
    return description;
}

// The environment slot of a scene key; -1 for keys that are not one.
int64_t environmentSlot(const char* key)
{
    // The result is 64 bits wide so that this slot, 4294967295, stays apart from the -1 for
    // unknown keys. In a signed 32-bit result both would be -1, and "envlight" would fail the slot
    // >= 0 test in setSceneNode. The cast there back to uint32_t restores 0xFFFFFFFF, the slot
    // that Api::get reads.
    if (equals(key, "envlight"))
        return static_cast<int64_t>(0xFFFFFFFFu);
    if (equals(key, "envlight.spec.refl"))
        return 3;
    if (equals(key, "envlight.spec.refr"))
        return 4;
    if (equals(key, "envlight.transp"))
        return 9;
    // "background" also ends here, because it has no slot; setSceneNode tests for it separately.
    return -1;
}

// Both the node kind and the light type must fit: image-based and sky lights pass, while a point
// or spot light gives false.
bool isEnvironmentLight(const Node* node)
{
    if (!isKind(node, NODE_LIGHT))
        return false;
    const auto* light = dynamic_cast<const LightBase*>(node);
    return light && (light->getLightType() == LIGHT_IBL || light->getLightType() == LIGHT_SKY);
}

// Handles the scene keys of the keyed Api::set. A key that matches none of the branches changes
// nothing, notifies nobody and sets no error code.
void setSceneNode(Scene& scene, const char* key, Node* value)
{
    const int64_t slot = environmentSlot(key);
    if (slot >= 0 || equals(key, "background"))
    {
        // A null value passes this check and reaches the setter. Any other node that is not an
        // environment light leaves the scene as it was, returning before the notify.
        if (value && !isEnvironmentLight(value))
            return;
        if (slot >= 0)
            scene.setEnvLight(value, static_cast<uint32_t>(slot));
        else
            scene.setBackground(value);
        scene.notify(4);
    }
    else if (equals(key, "backgroundplane"))
    {
        if (value && !isKind(value, NODE_TEXTURE))
            return;
        // A null value stays null through dynamic_cast, so the setter is called with null. A node
        // of another kind has already returned above.
        scene.setBackgroundTexture(dynamic_cast<TextureBase*>(value));
        scene.notify(0x20);
    }
}
} // namespace

// Binds value to target without a key, so the target's type alone decides what the binding means.
// A null value is refused with code 1 for shapes and render contexts; for lights it is left to the
// light branch. Target types without a case are ignored without a code.
void Api::set(Node* target, Node* value)
{
    apiEntryVoid([&] {
        if (!target || !m_impl)
        {
            s_error.m_code = 1;
            return;
        }
        switch (target->getType())
        {
        case NODE_SHAPE:
            // Null is refused before descriptionFor sees it, since that would turn it into no
            // description and strip the shape of its material.
            if (!value)
            {
                s_error.m_code = 1;
                return;
            }
            if (auto* shape = dynamic_cast<ShapeBase*>(target))
                shape->setMaterial(descriptionFor(*m_impl, value));
            break;
        case NODE_LIGHT:
            if (auto* light = dynamic_cast<LightBase*>(target))
            {
                // The class and the reported light type must both match. The break inside this
                // block leaves the switch, so the photometric branch below is not tried for such a
                // light.
                if (auto* ibl = dynamic_cast<Ibl*>(light); ibl && light->getLightType() == LIGHT_IBL)
                {
                    // A null value, or a node that is not a texture, arrives at setTexture as
                    // null.
                    ibl->setTexture(dynamic_cast<TextureBase*>(value));
                    light->notify(0xFFFFFFFFu);
                    break;
                }
                auto* gonio = dynamic_cast<GonioPhotometricLight*>(light);
                // This light accepts only a texture node. With another kind it keeps its state and
                // is not notified.
                if (gonio && light->getLightType() == LIGHT_GONIOPHOTO && isKind(value, NODE_TEXTURE))
                {
                    gonio->setTexture(m_impl->getTextureSystem(),
                                      dynamic_cast<TextureBase*>(value));
                    light->notify(0xFFFFFFFFu);
                }
            }
            break;
        case NODE_RENDER_CONTEXT:
            if (!value)
            {
                s_error.m_code = 1;
                return;
            }
            if (auto* context = dynamic_cast<RenderContextNode*>(target))
            {
                // A material goes to the material system shared through m_impl, not to the context
                // given as target; only a post effect is added to the context itself.
                if (isKind(value, NODE_MATERIAL))
                {
                    auto* graph = dynamic_cast<GraphMaterialSystem*>(m_impl->getMaterialSystem());
                    auto* shaderNode = dynamic_cast<gm::ShaderNodeBase*>(value);
                    // Both casts must succeed: the system has to be the graph one and the material
                    // one of its shader nodes. Otherwise the call does nothing.
                    if (graph && shaderNode)
                        graph->pushBack(shaderNode);
                }
                else if (isKind(value, NODE_POST_EFFECT))
                    context->addToCtxt(value);
            }
            break;
        default:
            break;
        }
    });
}

// Gives one material to the listed faces of a shape. The entries of faces are handed to the shape
// as they are, with no range check here.
void Api::set(Node* shapeNode, Node* material, const int* faces, uint32_t count)
{
    apiEntryVoid([&] {
        if (!shapeNode || !material || !m_impl)
        {
            s_error.m_code = 1;
            return;
        }
        auto* shape = nodeAs<ShapeBase>(shapeNode, NODE_SHAPE);
        if (!shape)
            return;
        // The loop below reads faces[i] unchecked and relies on this call not returning. A count
        // of 0 with null faces is accepted and changes no face.
        if (count && !faces)
            ErrorStruct::processError(__FILE__, __LINE__, "faces", "faces is 0", 14);
        // Built once, before the loop, so that all listed faces share a single description. Inside
        // the loop a raw material would be wrapped anew for each face.
        const MaterialNode* description = descriptionFor(*m_impl, material);
        for (uint32_t i = 0; i < count; ++i)
            shape->setMaterialFace(description, faces[i]);
    });
}

// Binds value under a named slot of node. Each case decides for itself whether null is a valid
// value: post effects refuse it, the others pass it on to the setter of the matching key.
void Api::set(Node* node, const char* key, Node* value)
{
    apiEntryVoid([&] {
        if (!node || !m_impl)
        {
            s_error.m_code = 1;
            return;
        }
        char name[kKeySize];
        // This must run before the switch, because the cases read name and not key. They compare
        // it with lower-case literals.
        lowerKeyOrRefuse(key, name);
        switch (node->getType())
        {
        case NODE_MATERIAL:
        case NODE_MATERIAL_DESC:
            if (MaterialSystemBase* system = m_impl->getMaterialSystem())
                if (auto* material = dynamic_cast<MaterialNode*>(node))
                {
                    // The value goes to the system unfiltered, null included. The notification is
                    // then sent by the system, not by the material that changed.
                    system->set(material, name, value);
                    system->notify(0xFFFFFFFFu);
                }
            break;
        case NODE_HETERO_VOLUME:
            if (auto* volume = dynamic_cast<HeteroVolumeNode*>(node))
            {
                // Only a grid can serve a channel.
                auto* grid = dynamic_cast<GridBase*>(value);
                // The cast gives null both for a null value and for a node of the wrong class, so
                // value is tested as well. Null goes on to the volume as an empty channel; a wrong
                // class stops with code 4 and leaves the channel alone.
                if (value && !grid)
                {
                    s_error.m_code = 4;
                    return;
                }
                volume->set(ApiVolumes::channelOf(name), grid);
                volume->notify(0xFFFFFFFFu);
            }
            break;
        case NODE_SHAPE:
            if (auto* shape = dynamic_cast<ShapeBase*>(node))
            {
                if (equals(name, "displacement"))
                {
                    // As with volume grids, null is let through to the setter and only a node of
                    // another kind gives code 4.
                    if (value && !isKind(value, NODE_MATERIAL))
                    {
                        s_error.m_code = 4;
                        return;
                    }
                    shape->setDisplacementShader(dynamic_cast<MaterialNode*>(value));
                    shape->notify(0xFFFFFFFFu);
                }
                else if (equals(name, "portal"))
                {
                    if (!value)
                        shape->setPortal(nullptr);
                    else if (isKind(value, NODE_LIGHT))
                        shape->setPortal(dynamic_cast<LightBase*>(value));
                    shape->notify(5);
                }
            }
            break;
        case NODE_SCENE:
            if (auto* scene = dynamic_cast<Scene*>(node))
                setSceneNode(*scene, name, value);
            break;
        case NODE_POST_EFFECT:
            // Null is refused, so a frame buffer once bound to an effect can be replaced through
            // this call but not taken away.
            if (!value)
            {
                s_error.m_code = 1;
                return;
            }
            if (auto* effect = dynamic_cast<PostEffectBase*>(node); effect && isKind(value, NODE_FRAME_BUFFER))
            {
                auto* frameBuffer = dynamic_cast<FrameBufferBase*>(value);
                if (equals(name, "in"))
                    effect->m_src = frameBuffer;
                else if (equals(name, "out"))
                    effect->m_dst = frameBuffer;
            }
            break;
        default:
            break;
        }
    });
}

// Reads back a bound node, or null when there is none or the key is unknown for that type. Keys
// are compared as given, without the lowering step of the keyed set, so they must be spelled in
// lower case.
Node* Api::get(Node* node, const char* key)
{
    return apiEntry([&]() -> Node* {
        if (!node)
        {
            s_error.m_code = 1;
            return nullptr;
        }
        // A null key gives null without an error code, unlike a null node, which sets code 1.
        if (!key || !m_impl)
            return nullptr;
        switch (node->getType())
        {
        case NODE_SHAPE:
            // Only index 0 is read. Api::set hands a shape the wrapping description rather than a
            // raw material, so callers should not expect to get back the very node they passed.
            if (auto* shape = dynamic_cast<ShapeBase*>(node); shape && equals(key, "material"))
                return const_cast<MaterialNode*>(shape->getMaterial(0));
            return nullptr;
        case NODE_SCENE:
            if (auto* scene = dynamic_cast<Scene*>(node))
            {
                if (equals(key, "backgroundplane"))
                    return const_cast<TextureBase*>(scene->getBackgroundTexture());
                // Only the main environment slot can be read; the "envlight.spec.refl",
                // "envlight.spec.refr" and "envlight.transp" keys fall through to null.
                if (equals(key, "envlight"))
                    return const_cast<Node*>(scene->getEnvLight(0xFFFFFFFFu));
                if (equals(key, "background"))
                    return const_cast<Node*>(scene->getBackground());
            }
            return nullptr;
        case NODE_MATERIAL_DESC:
            // The cast serves only as a test that the graph system is in use; its result is not
            // kept.
            if (dynamic_cast<GraphMaterialSystem*>(m_impl->getMaterialSystem()))
                if (auto* description = dynamic_cast<gm::GraphMaterialDesc*>(node))
                {
                    if (equals(key, "surface"))
                        return description->m_surface;
                    if (equals(key, "volume"))
                        return description->m_volume;
                }
            return nullptr;
        case NODE_MATERIAL:
            // Accepts exactly "child0" to "child3". The order of the tests keeps the reads inside
            // the string: key[5] is read only after five matching characters, key[6] only after a
            // digit. "child2" gives slot 2, "child4" fails on the digit, and "child12" fails
            // because key[6] is '2' and not the terminator.
            if (dynamic_cast<GraphMaterialSystem*>(m_impl->getMaterialSystem()) &&
                std::strncmp(key, "child", 5) == 0 && key[5] >= '0' && key[5] <= '3' && key[6] == '\0')
                if (auto* shaderNode = dynamic_cast<gm::ShaderNodeBase*>(node))
                {
                    const int slot = key[5] - '0';
                    // Only node slots hold connections; value slots read as none.
                    return shaderNode->connectable(slot) && !shaderNode->isTexturePointer(slot)
                               ? shaderNode->getInputNode(slot)
                               : nullptr;
                }
            return nullptr;
        default:
            return nullptr;
        }
    });
}
} // namespace Tarnel
