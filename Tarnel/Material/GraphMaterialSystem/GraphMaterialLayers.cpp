// Closures and layered descriptions that the graph material system builds on
// request: closure nodes by kind, blends weighted by a constant, a texture or
// Fresnel terms, and the emissive material of an environment texture.
#include "Base/Error.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystemImpl.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Texture/TextureBase.h"

#include <memory>

namespace Tarnel
{
namespace
{
// Closure kinds with a node type of their own; every other kind gives a
// diffuse closure.
constexpr std::pair<BrdfType, uint32_t> kKindToNodeType[] = {
    {BRDF_MICROFACET, NODE_CLOSURE_MICROFACET},
    {BRDF_REFLECT, NODE_CLOSURE_REFLECTION},
    {BRDF_REFRACT, NODE_CLOSURE_REFRACTION},
    {BRDF_EMISSIVE, NODE_CLOSURE_EMISSIVE},
    {BRDF_DIFFUSE_ORENNAYAR, NODE_CLOSURE_DIFFUSE_OREN_NAYAR},
    {BRDF_TRANSPARENT, NODE_CLOSURE_TRANSPARENT},
    {BRDF_PHONG, NODE_CLOSURE_PHONG},
    {BRDF_WARD, NODE_CLOSURE_WARD},
    {BRDF_MICROFACET_REFRACTION, NODE_CLOSURE_MICROFACET_REFRACTION},
    {BRDF_PASSTHROUGH, NODE_CLOSURE_PASSTHROUGH},
    {BRDF_LAMBERT_REFRACTION, NODE_CLOSURE_DIFFUSE_REFRACTION},
    {BRDF_MICROFACET_ANISOTROPIC_REFLECTION, NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION},
    {BRDF_MICROFACET_ANISOTROPIC_REFRACTION, NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFRACTION},
    {BRDF_MICROFACET_BECKMANN, NODE_CLOSURE_MICROFACET_BECKMANN},
};

// A description stands for its surface root, a shader node for itself.
const gm::ShaderNodeBase* resolve(const MaterialNode* material)
{
    // A description gives its surface link as it stands, null included. A null material, or one of
    // neither type, also comes back as null, so callers must test the result as well as the
    // argument.
    if (const auto* desc = dynamic_cast<const gm::GraphMaterialDesc*>(material)) return desc->m_surface;
    return dynamic_cast<const gm::ShaderNodeBase*>(material);
}

// Only the pointer loses its const: the caller's own node gets linked, not a copy.
gm::ShaderNodeBase* writable(const gm::ShaderNodeBase* node) { return const_cast<gm::ShaderNodeBase*>(node); }

// Accepts null and looks at the node itself only; an emitter below a blend does not count.
bool isEmissive(const gm::ShaderNodeBase* node) { return node && node->m_type == NODE_CLOSURE_EMISSIVE; }

// Base closures whose description follows the top's rule: they reflect only.
bool isGlossyBase(const gm::ShaderNodeBase* node)
{
    // Reads the node at once, so the caller must rule out null first.
    const uint32_t t = node->m_type;
    return t == NODE_CLOSURE_MICROFACET || t == NODE_CLOSURE_MICROFACET_BECKMANN ||
           t == NODE_CLOSURE_MICROFACET_ANISOTROPIC_REFLECTION || t == NODE_CLOSURE_PHONG;
}

// The emissive link of a layered description: the top when it emits, then
// the base when it emits (the base wins).
gm::ShaderNodeBase* layeredEmissive(const gm::ShaderNodeBase* base, const gm::ShaderNodeBase* top)
{
    // The order of the two tests is the rule: the later assignment overwrites the earlier. When
    // neither root emits, the link stays null.
    const gm::ShaderNodeBase* emissive = nullptr;
    if (isEmissive(top)) emissive = top;
    if (isEmissive(base)) emissive = base;
    return writable(emissive);
}

struct ReleaseNode
{
    // Gives up one reference instead of deleting, since nodes are reference counted. unique_ptr
    // calls this only for a non-null pointer.
    void operator()(Node* node) const { node->removeReference(); }
};
} // namespace

gm::ShaderNodeBase* GraphMaterialSystem::createMaterial(const char* name, uint32_t nodeType)
{
    // The range is half open: NODE_CLOSURE_END itself is refused.
    if (nodeType < NODE_CLOSURE_DIFFUSE || nodeType >= NODE_CLOSURE_END)
        ErrorStruct::processError(__FILE__, __LINE__, "0", "not implemented", 5);
    gm::ShaderNodeBase* closure = gm::createShaderNode(nodeType);
    closure->setName(name);
    return adopt(closure);
}

MaterialNode* GraphMaterialSystem::createMaterial(const char* name, BrdfType type)
{
    uint32_t nodeType = NODE_CLOSURE_DIFFUSE;
    // The loop does not stop at a match, so if a kind were listed twice the later entry would
    // decide.
    for (const auto& [kind, node] : kKindToNodeType)
        if (kind == type) nodeType = node;
    return createMaterial(name, nodeType);
}

// Scales the closure's colour, input 0, by the Fresnel value F, or by 1 - F with oneMinus. For F =
// 0.04 and a colour of 0.5 the input becomes 0.02, or 0.48 with oneMinus. Callers pass a non-null
// x.
gm::GraphMaterialDesc* GraphMaterialSystem::fresnelScaledDesc(const char* name, const gm::ShaderNodeBase* x,
                                                              float ior, bool oneMinus)
{
    // Input 0 is rewired below, so this works on a clone: x may be in use elsewhere and must keep
    // its own colour.
    gm::ShaderNodeBase* copy = adopt(GraphMaterialSystemInl::clone(x));
    gm::ShaderNodeBase* fresnel = makeNode(NODE_FRESNEL);
    fresnel->connectInput(2, makeConstant({ior, ior, ior, ior}));
    gm::ShaderNodeBase* weight = fresnel;
    if (oneMinus)
    {
        weight = makeNode(NODE_ARITHMETIC);
        weight->setInputCode(4, OP_SUB);
        // Subtraction depends on the order: one goes to input 0 and F to input 1. Swapped, the
        // weight would be F - 1, which is negative for F below one.
        weight->connectInput(0, makeConstant({1.f, 1.f, 1.f, 1.f}));
        weight->connectInput(1, fresnel);
    }
    // The colour has to be fetched before input 0 is reconnected. With no colour node, the weight
    // itself becomes the input, as if the colour were one.
    if (gm::ShaderNodeBase* colour = copy->getInputNode(0))
    {
        gm::ShaderNodeBase* product = makeNode(NODE_ARITHMETIC);
        product->setInputCode(4, OP_MUL);
        product->connectInput(0, colour);
        product->connectInput(1, weight);
        weight = product;
    }
    copy->connectInput(0, weight);
    // The emissive link names the scaled copy, not x, so emission found through it carries the
    // same weight as the surface.
    return makeDesc(name, copy, isEmissive(copy) ? copy : nullptr);
}

MaterialNode* GraphMaterialSystem::createMaterialDesc(const char* name, const MaterialNode* base,
                                                      const MaterialNode* top, float ior0, float ior1)
{
    const gm::ShaderNodeBase* b = resolve(base);
    const gm::ShaderNodeBase* t = resolve(top);
    // This tests the arguments, not the resolved closures: no layers at all give an empty
    // description, while layers that resolve to no closure give null further down.
    if (!base && !top) return makeDesc(name, nullptr, nullptr);

    // A single closure: plain when the interface does not refract, else
    // scaled by its Fresnel share.
    const auto topOnly = [&](const gm::ShaderNodeBase* closure) -> gm::GraphMaterialDesc* {
        // Lets callers pass a layer they have not tested. baseOnly has no such test, so b must be
        // known to be non-null before it is called.
        if (!closure) return nullptr;
        if (ior1 == 1.f) return makeDesc(name, writable(closure), nullptr);
        return fresnelScaledDesc(name, closure, ior0, false);
    };
    const auto baseOnly = [&](const gm::ShaderNodeBase* closure) -> gm::GraphMaterialDesc* {
        // Equal indices reflect nothing: F = 0 and 1 - F = 1, so scaling would change nothing and
        // the closure is linked without a clone.
        if (ior0 == 1.f) return makeDesc(name, writable(closure), findClosure(closure, NODE_CLOSURE_EMISSIVE));
        return fresnelScaledDesc(name, closure, ior0, true);
    };

    if (!base) return topOnly(t);
    if (!top)
    {
        if (!b) return nullptr;
        // When scaled, a lone glossy base is weighted by F and any other by 1 - F: at F = 0.04 a
        // Phong closure keeps 0.04 and a diffuse one 0.96.
        return isGlossyBase(b) ? topOnly(b) : baseOnly(b);
    }
    if (!b) return topOnly(t);
    if (!t) return baseOnly(b);

    // With both layers present, F itself is the blend weight and the closures are linked uncloned;
    // ior1 plays no part.
    gm::ShaderNodeBase* fresnel = makeNode(NODE_FRESNEL);
    fresnel->connectInput(2, makeConstant({ior0, ior0, ior0, ior0}));
    gm::ShaderNodeBase* blend = makeNode(NODE_BLEND_CLOSURE);
    blend->connectInput(0, fresnel);
    blend->connectInput(1, b);
    blend->connectInput(2, t);
    return makeDesc(name, blend, layeredEmissive(b, t));
}

MaterialNode* GraphMaterialSystem::createMaterialDesc(const char* name, const MaterialNode* base,
                                                      const MaterialNode* top, float weight)
{
    // Unlike the Fresnel overload, this one does not go through resolve, so a description is not
    // replaced by its surface root.
    const auto* b = dynamic_cast<const gm::ShaderNodeBase*>(base);
    const auto* t = dynamic_cast<const gm::ShaderNodeBase*>(top);
    if (!b && !t) return nullptr;
    gm::ShaderNodeBase* blend = makeNode(NODE_BLEND_CLOSURE);
    blend->connectInput(0, makeConstant({weight, weight, weight, weight}));
    // This overload puts the top first: closure0 is the top.
    blend->connectInput(1, t);
    // The Fresnel overload connects the base to input 1 and the top to input 2, so a weight does
    // not mean the same in both.
    blend->connectInput(2, b);
    // The base still goes first here, whatever the blend's order, because layeredEmissive prefers
    // its first argument.
    return makeDesc(name, blend, layeredEmissive(b, t));
}

MaterialNode* GraphMaterialSystem::createMaterialDesc(const char* name, const MaterialNode* base,
                                                      const MaterialNode* top, const TextureBase* weight)
{
    // Checked before anything is allocated. One shader node is enough, and the weight texture is
    // not tested.
    if (!dynamic_cast<const gm::ShaderNodeBase*>(base) && !dynamic_cast<const gm::ShaderNodeBase*>(top))
        return nullptr;
    // Holds the new description while its links are set, so that an exception on the way drops the
    // reference.
    std::unique_ptr<gm::GraphMaterialDesc, ReleaseNode> desc(new gm::GraphMaterialDesc(name));
    set(desc.get(), "base", const_cast<MaterialNode*>(base));
    set(desc.get(), "top", const_cast<MaterialNode*>(top));
    set(desc.get(), "weight", const_cast<TextureBase*>(weight));
    // release() ends the holder's claim before adoptDesc runs; otherwise the reference would be
    // dropped again on return.
    return adoptDesc(desc.release());
}

gm::GraphMaterialDesc* GraphMaterialSystem::compileIbl(const TextureBase* texture, gm::GraphMaterialDesc*& desc,
                                                       uint32_t& index)
{
    // The caller's pointer serves as the cache: the nodes are built only while it is null, and
    // texture is read only then.
    if (!desc)
    {
        gm::ShaderNodeBase* emissive = createMaterial("ibl", NODE_CLOSURE_EMISSIVE);
        gm::ShaderNodeBase* image = makeNode(NODE_IMAGE_TEXTURE);
        image->setInputPointer(0, texture);
        emissive->connectInput(0, image);
        desc = makeDesc(nullptr, emissive, nullptr);
    }
    // Searched afresh on every call, so the index matches the current order of m_descs; it stays
    // kNotFound when the description is not in the list.
    index = kNotFound;
    for (uint64_t i = 0; i < m_descs.getSize(); ++i)
        if (m_descs[i] == desc)
        {
            index = static_cast<uint32_t>(i);
            break;
        }
    return desc;
}
} // namespace Tarnel
