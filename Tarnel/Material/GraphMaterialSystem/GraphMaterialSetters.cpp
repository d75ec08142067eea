// Setting inputs of graph nodes and descriptions by name: constants and
// textures on closures (by their simple-material parameter names), layer
// weights, Fresnel terms and volumes on descriptions.
#include "Base/Error.h"
#include "ClKernels/ArithmeticOps.h"
#include "Color/ColorUtils.h"
#include "Math/VectorMath.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystemImpl.h"
#include "Texture/TextureBase.h"

#include <algorithm>
#include <cstring>

namespace Tarnel
{
namespace
{
// Compares case-sensitively and needs two non-null strings; the public set functions turn away a
// null name before it gets here.
bool is(const char* name, const char* key) { return std::strcmp(name, key) == 0; }

// Closure types whose "ns" (a glossiness) becomes a roughness 1 - ns.
bool takesRoughnessFromNs(uint32_t t)
{
    // A range test, so it takes in every type value between the two limits.
    return (t >= NODE_CLOSURE_MICROFACET && t <= NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION) ||
           t == NODE_CLOSURE_PHONG;
}

const TextureBase* asTexture(const Node* value)
{
    return value && value->getType() == NODE_TEXTURE ? dynamic_cast<const TextureBase*>(value) : nullptr;
}

// A description stands for its surface root, a shader node for itself.
gm::ShaderNodeBase* resolve(Node* value)
{
    // Gives null when the description has no surface yet.
    if (auto* desc = dynamic_cast<gm::GraphMaterialDesc*>(value)) return desc->m_surface;
    return dynamic_cast<gm::ShaderNodeBase*>(value);
}
} // namespace

void GraphMaterialSystem::set(MaterialNode* node, const char* name, const float4& value)
{
    if (!node || !name) return;
    if (auto* desc = dynamic_cast<gm::GraphMaterialDesc*>(node))
        setOnDesc(desc, name, value);
    else if (auto* shader = dynamic_cast<gm::ShaderNodeBase*>(node))
        setOnNode(shader, name, value);
}

void GraphMaterialSystem::set(MaterialNode* node, const char* name, Node* value)
{
    // A null value is let through on purpose: for the volume names of a description it clears the
    // link.
    if (!node || !name) return;
    if (auto* desc = dynamic_cast<gm::GraphMaterialDesc*>(node))
        setOnDesc(desc, name, value);
    else if (auto* shader = dynamic_cast<gm::ShaderNodeBase*>(node))
        setOnNode(shader, name, value);
}

// Returns the blend at the surface root, creating one if the root is missing or of another type. A
// former root is not carried over as an input of the new blend, so callers check their arguments
// before calling this.
gm::ShaderNodeBase* GraphMaterialSystem::surfaceBlend(gm::GraphMaterialDesc* desc)
{
    if (!desc->m_surface || desc->m_surface->m_type != NODE_BLEND_CLOSURE)
        desc->m_surface = makeNode(NODE_BLEND_CLOSURE);
    return desc->m_surface;
}

void GraphMaterialSystem::setOnDesc(gm::GraphMaterialDesc* desc, const char* name, const float4& value)
{
    const bool weight = is(name, "weight");
    // Unknown names leave before surfaceBlend, which could otherwise replace the surface for
    // nothing.
    if (!weight && !is(name, "topior") && !is(name, "baseior")) return;
    const float x = value.x;
    gm::ShaderNodeBase* blend = surfaceBlend(desc);
    if (weight)
    {
        blend->connectInput(0, makeConstant({x, x, x, x}));
        return;
    }
    gm::ShaderNodeBase* fresnel = blend->getInputNode(0);
    // Any other weight, such as a constant, gives way to a Fresnel node. An existing Fresnel node
    // is kept along with its other inputs.
    if (!fresnel || fresnel->m_type != NODE_FRESNEL)
    {
        fresnel = makeNode(NODE_FRESNEL);
        blend->connectInput(0, fresnel);
    }
    fresnel->connectInput(2, makeConstant({x, x, x, x}));
}

void GraphMaterialSystem::setOnDesc(gm::GraphMaterialDesc* desc, const char* name, Node* value)
{
    if (is(name, "map_vol"))
    {
        // Null clears the volume; a node of another type is ignored and the old link stays.
        if (!value || value->getType() == NODE_MATERIAL) desc->m_volume = value;
        return;
    }
    if (is(name, "heterovol"))
    {
        if (!value || value->getType() == NODE_HETERO_VOLUME) desc->m_heteroVolume = value;
        return;
    }
    // Slot 0 is the blend weight, 1 the base layer and 2 the top layer.
    int slot;
    if (is(name, "base"))
        slot = 1;
    else if (is(name, "top"))
        slot = 2;
    else if (is(name, "weight"))
        slot = 0;
    else
        return;
    // Links to the root the other description has now; if that description later gets a new root,
    // this link still names the old one. Resolving before surfaceBlend also means a description
    // passed as its own layer yields its root from before the change.
    gm::ShaderNodeBase* input = resolve(value);
    // A bare texture is accepted as a weight only, wrapped in an image node; for a layer it is
    // ignored.
    if (!input && slot == 0)
        if (const TextureBase* texture = asTexture(value))
        {
            input = makeNode(NODE_IMAGE_TEXTURE);
            input->setInputPointer(0, texture);
        }
    // Has to come before surfaceBlend, so that an unusable value leaves the surface as it was.
    if (!input) return;
    surfaceBlend(desc)->connectInput(slot, input);
}

void GraphMaterialSystem::setOnNode(gm::ShaderNodeBase* node, const char* name, const float4& value)
{
    float4 v = value;
    int slot;
    if (is(name, "temperature"))
    {
        // value.x is the temperature and value.y scales the normalised colour, so the result goes
        // to the same slot as an emission colour set through "ke".
        v = gm::gmNormalize3(ColorUtils::blackbodyRGB(value.x)) * value.y;
        slot = gm::GraphMaterialSystemImpl::findInputSlot(node, "ke", nullptr);
    }
    else
    {
        slot = gm::GraphMaterialSystemImpl::findInputSlot(node, name, nullptr);
        // Oren-Nayar takes the clamped value as it is in all components. The types in
        // takesRoughnessFromNs get the complement in x only: 0.8 becomes 0.2, and 1.5 is clamped
        // to 0. Other types keep the value unchanged.
        if (is(name, "ns"))
        {
            if (node->m_type == NODE_CLOSURE_DIFFUSE_OREN_NAYAR)
            {
                const float c = std::clamp(value.x, 0.f, 1.f);
                v = {c, c, c, c};
            }
            else if (takesRoughnessFromNs(node->m_type))
                v.x = std::clamp(1.f - value.x, 0.f, 1.f);
        }
    }
    // A negative slot means the node has no input of that name; returning first avoids making a
    // constant that nothing uses.
    if (slot < 0) return;
    node->connectInput(slot, makeConstant(v));
}

void GraphMaterialSystem::setOnNode(gm::ShaderNodeBase* node, const char* name, Node* value)
{
    const TextureBase* texture = asTexture(value);
    if (!texture) ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", 5);
    unsigned flags = 0;
    // Besides the slot, the lookup fills flags: bit value 2 marks a parameter that drives the
    // normal, and 4 picks the bump map for it.
    const int slot = gm::GraphMaterialSystemImpl::findInputSlot(node, name, &flags);
    if (slot < 0) return;

    gm::ShaderNodeBase* input = makeNode(NODE_IMAGE_TEXTURE);
    input->setInputPointer(0, texture);
    if (flags & 2)
    {
        // A bump-like parameter drives the normal: a height map through a
        // bump map, anything else through a normal map.
        gm::ShaderNodeBase* map = makeNode((flags & 4) ? NODE_BUMP_MAP : NODE_NORMAL_MAP);
        // Only the map's texture input is connected; its other inputs stay unset.
        map->connectInput(0, input);
        input = map;
    }
    gm::ShaderNodeBase* colour = node->getInputNode(0);
    // Applies only while the colour is a plain constant: a colour of 2 with a texel of 0.5 emits
    // 1. Afterwards slot 0 holds the product, so a second texture set there replaces it and the
    // constant no longer takes part.
    if (node->m_type == NODE_CLOSURE_EMISSIVE && colour && colour->m_type == NODE_CONSTANT_TEXTURE)
    {
        // The emission colour is kept and modulated by the texture.
        gm::ShaderNodeBase* product = makeNode(NODE_ARITHMETIC);
        // The operation goes into slot 4 as a code, where the arithmetic node is read for it;
        // slots 0 and 1 are the operands.
        product->setInputCode(4, OP_MUL);
        product->connectInput(0, colour);
        product->connectInput(1, input);
        input = product;
    }
    node->connectInput(slot, input);
}
} // namespace Tarnel
