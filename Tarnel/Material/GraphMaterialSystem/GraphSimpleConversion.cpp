// Conversion of a simple material (diffuse, specular, exponent, emission,
// opacity, bump, index of refraction) into a fixed node graph.
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Material/GraphMaterialSystem/ShaderNodeCatalogue.h"
#include "Material/SimpleMaterialSystem/SimpleMaterial.h"

#include <algorithm>
#include <string>

namespace Tarnel
{
namespace
{
// Inputs 0 to 3 of the constant node hold the four components, in x to w order.
void setConstant(gm::ShaderNodeBase* node, const float4& v)
{
    node->setInputFloat(0, v.x);
    node->setInputFloat(1, v.y);
    node->setInputFloat(2, v.z);
    node->setInputFloat(3, v.w);
}

float4 splat(float v) { return {v, v, v, v}; }
} // namespace

bool GraphMaterialSystem::pushBackTest(const Material*, TextureSystemBase*) { return false; }

// Returns the slot's own node unregistered, for the caller to adopt; the helper nodes of a scaled
// texture come from makeNode and makeConstant instead. Any slot kind other than texture, an unset
// one included, becomes a constant.
gm::ShaderNodeBase* GraphMaterialSystem::createSn(const ParamSlot& slot)
{
    if (slot.m_kind != ParamSlot::KIND_TEXTURE)
    {
        gm::ShaderNodeBase* constant = gm::createShaderNode(NODE_CONSTANT_TEXTURE);
        setConstant(constant, slot.m_value);
        return constant;
    }
    // Registered first so that nothing leaks if registration fails.
    const ParamSlot::SubEntry* scale = nullptr;
    // The first sub-entry of texture kind supplies the scale; later ones are ignored.
    for (const ParamSlot::SubEntry& sub : slot.m_sub)
        if (sub.m_kind == ParamSlot::KIND_TEXTURE)
        {
            scale = &sub;
            break;
        }
    gm::ShaderNodeBase* uv = nullptr;
    if (scale)
    {
        gm::ShaderNodeBase* lookup = makeNode(NODE_INPUT_LOOKUP);
        lookup->setInputCode(0, INPUT_UV);
        const float4& s = scale->m_value;
        // The lookup is multiplied by the reciprocal, so a scale of 2 halves the coordinates and
        // the image appears twice as large.
        gm::ShaderNodeBase* inverse = makeConstant({1.f / s.x, 1.f / s.y, 1.f / s.z, 1.f / s.w});
        uv = makeNode(NODE_ARITHMETIC);
        uv->setInputCode(4, OP_MUL);
        uv->connectInput(0, lookup);
        uv->connectInput(1, inverse);
    }
    gm::ShaderNodeBase* image = gm::createShaderNode(NODE_IMAGE_TEXTURE);
    image->setInputPointer(0, slot.m_texture);
    if (uv) image->connectInput(1, uv);
    return image;
}

// Builds the closure tree from the inside out: b starts as the diffuse base, is blended with the
// specular closure, then with the see-through one, and finally becomes the root of the
// description. Emitters leave early with a single closure.
void GraphMaterialSystem::pushBack(const Material* simple, TextureSystemBase* textures)
{
    if (!simple || pushBackTest(simple, textures)) return;
    // The exponent is written back: importers hand over their own record.
    Material& m = const_cast<Material&>(*simple);
    const std::string name = m.getName();
    auto slotNode = [&](const ParamSlot& slot) { return adopt(createSn(slot)); };

    bool emits = false;
    float4 emission{};
    if (m.m_ke.m_kind == ParamSlot::KIND_CONSTANT && m.m_ke.inUse())
    {
        emits = true;
        emission = m.m_ke.m_value;
    }
    const ParamSlot& kd = m.m_kd;
    // A constant diffuse colour with a component above 1 is treated as light and replaces an
    // emission found above: (2, 0.5, 0.5) emits, while (1, 1, 1) stays diffuse.
    if (kd.m_kind == ParamSlot::KIND_CONSTANT && (kd.m_value.x > 1.f || kd.m_value.y > 1.f || kd.m_value.z > 1.f))
    {
        emits = true;
        emission = kd.m_value;
    }
    if (emits)
    {
        gm::ShaderNodeBase* emissive = makeNode(NODE_CLOSURE_EMISSIVE);
        emissive->connectInput(0, makeConstant(emission));
        // The one closure serves both as root and as the description's emissive closure; the other
        // slots are not converted.
        makeDesc(name.c_str(), emissive, emissive);
        return;
    }

    gm::ShaderNodeBase* b = nullptr;
    bool hasDiffuse = false;
    if (kd.inUse())
    {
        b = createMaterial((name + "_SYSlb").c_str(), uint32_t(NODE_CLOSURE_DIFFUSE));
        b->connectInput(0, slotNode(kd));
        hasDiffuse = true;
    }
    else if (m.m_d == 1.f)
    {
        // An opaque material without a diffuse colour gets a black base. When m_d is not 1, b may
        // stay null here, because the opacity step below then supplies a root.
        b = makeNode(NODE_CLOSURE_DIFFUSE);
        b->connectInput(0, makeConstant({0.f, 0.f, 0.f, 0.f}));
        hasDiffuse = true;
    }

    const float ni = m.m_ni;
    const bool specular = m.m_ks.inUse();
    if (specular)
    {
        // Stays 1 for a textured exponent, which therefore selects the microfacet closure and is
        // connected unchanged.
        float r = 1.f;
        if (m.m_ns.m_kind == ParamSlot::KIND_CONSTANT)
        {
            // Maps the exponent to roughness: 25 gives 0.75, while 100 or more gives 0 and so
            // selects the mirror-like reflection closure below.
            r = std::clamp(1.f - m.m_ns.m_value.x / 100.f, 0.f, 1.f);
            if (r != r) r = 1.f; // an exponent that is not a number gives full roughness
            // Must precede slotNode(m.m_ns) below, which reads the slot again to build the
            // roughness input.
            m.m_ns.m_value = splat(r);
        }
        gm::ShaderNodeBase* s = createMaterial((name + "_SYSmf").c_str(),
                                               uint32_t(r != 0.f ? NODE_CLOSURE_MICROFACET : NODE_CLOSURE_REFLECTION));
        s->connectInput(0, slotNode(m.m_ks));
        // The bump texture acts through the specular closure's normal input only; the diffuse base
        // is left as it is.
        if (m.m_bump.inUse())
        {
            gm::ShaderNodeBase* image = makeNode(NODE_IMAGE_TEXTURE);
            image->setInputPointer(0, m.m_bump.texture());
            gm::ShaderNodeBase* normalMap = makeNode(NODE_NORMAL_MAP);
            normalMap->connectInput(0, image);
            s->connectInput(1, normalMap);
        }
        s->connectInput(2, makeConstant(splat(ni)));
        s->connectInput(3, slotNode(m.m_ns));
        if (b)
        {
            gm::ShaderNodeBase* iorConstant = makeConstant(splat(ni));
            gm::ShaderNodeBase* fresnel = makeNode(NODE_FRESNEL);
            fresnel->connectInput(2, iorConstant);
            gm::ShaderNodeBase* blend = makeNode(NODE_BLEND_CLOSURE);
            blend->connectInput(0, fresnel);
            blend->connectInput(1, b);
            blend->connectInput(2, s);
            b = blend;
        }
        else
            b = s;
    }

    // Entered for a textured opacity even when m_d is 1.
    if (m.m_d != 1.f || m.m_dSlot.inUse())
    {
        gm::ShaderNodeBase* t = nullptr;
        gm::ShaderNodeBase* iorConstant = nullptr;
        // An index of 1 does not bend light, so plain transparency replaces refraction and
        // iorConstant stays null.
        if (ni == 1.f)
            t = makeNode(NODE_CLOSURE_TRANSPARENT);
        else
        {
            iorConstant = makeConstant(splat(ni));
            t = makeNode(NODE_CLOSURE_REFRACTION);
            t->connectInput(2, iorConstant);
        }
        gm::ShaderNodeBase* w = nullptr;
        // Opacity is the blend weight only when the index is 1 or a diffuse base has no specular
        // part. Otherwise Fresnel decides: with specular in use, index 1.5 and m_d 0.3, the 0.3
        // merely gets us into this branch. iorConstant is set there, since the index is not 1.
        if (ni == 1.f || (hasDiffuse && !specular))
            w = m.m_dSlot.m_kind == ParamSlot::KIND_CONSTANT ? makeConstant(splat(m.m_d)) : slotNode(m.m_dSlot);
        else
        {
            w = makeNode(NODE_FRESNEL);
            w->connectInput(2, iorConstant);
        }
        gm::ShaderNodeBase* blend = makeNode(NODE_BLEND_CLOSURE);
        blend->connectInput(0, w);
        blend->connectInput(1, t);
        if (b) blend->connectInput(2, b);
        b = blend;
    }

    // Holds only for a bare diffuse closure, as either blend above would have changed the root's
    // type. The colour is then scaled by 1 - Fresnel, leaving out the share reflected at the
    // surface.
    if (b && b->m_type == NODE_CLOSURE_DIFFUSE && ni > 1.f)
    {
        gm::ShaderNodeBase* fresnel = makeNode(NODE_FRESNEL);
        fresnel->connectInput(2, makeConstant(splat(ni)));
        gm::ShaderNodeBase* oneMinus = makeNode(NODE_ARITHMETIC);
        oneMinus->setInputCode(4, OP_SUB);
        oneMinus->connectInput(0, makeConstant({1.f, 1.f, 1.f, 1.f}));
        oneMinus->connectInput(1, fresnel);
        // Fetched before input 0 is reconnected, since the product takes the old colour as its
        // operand.
        gm::ShaderNodeBase* colour = b->getInputNode(0);
        if (!colour)
            b->connectInput(0, oneMinus);
        else
        {
            gm::ShaderNodeBase* product = makeNode(NODE_ARITHMETIC);
            product->setInputCode(4, OP_MUL);
            product->connectInput(0, colour);
            product->connectInput(1, oneMinus);
            b->connectInput(0, product);
        }
    }
    makeDesc(name.c_str(), b, nullptr);
}
} // namespace Tarnel
