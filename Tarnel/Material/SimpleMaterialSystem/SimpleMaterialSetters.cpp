// Parameters and links of simple materials and descriptions, set by name.
#include "Material/SimpleMaterialSystem/SimpleMaterialSystem.h"

#include "Color/ColorUtils.h"
#include "Math/VectorMath.h"
#include "Texture/TextureBase.h"

#include <cmath>
#include <cstring>

namespace Tarnel
{
namespace
{
// A texture into slot S; a w of exactly 0 becomes 1 so the texture shows.
template <ParamSlot Material::*S>
void setSlotTexture(Material& m, const TextureBase* t)
{
    ParamSlot& slot = m.*S;
    slot.setTexture(t);
    if (slot.m_value.w == 0.f) slot.m_value.w = 1.f;
}
template <ParamSlot Material::*S>
const TextureBase* getSlotTexture(const Material& m)
{
    return (m.*S).texture();
}

// The link table holds plain function pointers, which cannot point at member functions, so these
// wrappers forward to the setters that keep the leaf flags right.
void setBase(MaterialDesc& d, MaterialNode* n) { d.setBase(n); }
void setTop(MaterialDesc& d, MaterialNode* n) { d.setTop(n); }
const MaterialNode* getBase(const MaterialDesc& d) { return d.m_base; }
const MaterialNode* getTop(const MaterialDesc& d) { return d.m_top; }

// Case-sensitive and exact. Neither string may be null, which both set() overloads ensure by
// returning early on a null name.
bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

float4 splat(float v) { return {v, v, v, v}; }

// The weight texture of a description: a texture weight, both indices of
// refraction 0, blend.
void setWeightTexture(MaterialDesc& d, const TextureBase* t)
{
    d.m_weight.setTexture(t);
    if (d.m_weight.m_value.w == 0.f) d.m_weight.m_value.w = 1.f;
    d.m_baseIor = 0.f;
    d.m_topIor = 0.f;
    d.m_mode = MaterialDesc::MODE_BLEND;
}

// Called for refracting and transparent leaves below a description. Set "voltype" first: it resets
// the whole medium, and the coefficients are ignored until the medium is homogeneous.
void setVolumeParam(Material& m, const char* name, const float4& v)
{
    MaterialVolume& vol = m.m_volume;
    if (is(name, "voltype"))
    {
        // Values other than 0 and 1, NaN included, leave before the reset, so the current medium
        // survives a bad type.
        if (v.x != 0.f && v.x != 1.f) return;
        vol = MaterialVolume{};
        vol.m_type = v.x == 0.f ? MaterialVolume::VOLUME_HOMOGENEOUS : MaterialVolume::VOLUME_HETEROGENEOUS;
        vol.m_flags = VFLAGS_SINGLE_SCATTER;
        return;
    }
    if (is(name, "volflags"))
    {
        vol.m_flags = std::isfinite(v.x) ? static_cast<int32_t>(v.x) : 0;
        return;
    }
    // A material with no volume or a heterogeneous one ignores the coefficients below.
    if (vol.m_type != MaterialVolume::VOLUME_HOMOGENEOUS) return;
    if (is(name, "sigmas"))
        vol.m_sigmaS = v;
    else if (is(name, "sigmaa"))
        vol.m_sigmaA = v;
    else if (is(name, "volemis"))
        vol.m_emission = v;
    else if (is(name, "volg"))
        vol.m_g = v;
}
} // namespace

// Fills both tables once; set() later looks names up here. "kd" and "map_kd" share one entry, as
// do "bump" and "map_bump", so a new alias needs only another row.
SimpleMaterialSystemDispatcher::SimpleMaterialSystemDispatcher()
{
    const MatTex kd{&setSlotTexture<&Material::m_kd>, &getSlotTexture<&Material::m_kd>};
    const MatTex bump{&setSlotTexture<&Material::m_bump>, &getSlotTexture<&Material::m_bump>};
    m_textures = {
        {"map_kd", kd},
        {"kd", kd},
        {"map_ka", {&setSlotTexture<&Material::m_ka>, &getSlotTexture<&Material::m_ka>}},
        {"map_ks", {&setSlotTexture<&Material::m_ks>, &getSlotTexture<&Material::m_ks>}},
        {"map_bump", bump},
        {"bump", bump},
        {"map_ns", {&setSlotTexture<&Material::m_ns>, &getSlotTexture<&Material::m_ns>}},
    };
    m_links = {{"base", {&setBase, &getBase}}, {"top", {&setTop, &getTop}}};
}

const SimpleMaterialSystemDispatcher::MatTex* SimpleMaterialSystemDispatcher::texture(const char* name) const
{
    // A null name is turned into end() before find() could build a std::string from it.
    const auto it = name ? m_textures.find(name) : m_textures.end();
    return it == m_textures.end() ? nullptr : &it->second;
}

const SimpleMaterialSystemDispatcher::MatMat* SimpleMaterialSystemDispatcher::link(const char* name) const
{
    const auto it = name ? m_links.find(name) : m_links.end();
    return it == m_links.end() ? nullptr : &it->second;
}

// Sends the value to the handler for the node's kind; a null node or another kind fails both casts
// and nothing happens.
void SimpleMaterialSystem::set(MaterialNode* node, const char* name, const float4& v)
{
    if (!name) return;
    if (Material* m = asSimpleMaterial(node))
        setOnMaterial(*m, name, v);
    else if (MaterialDesc* d = asSimpleMaterialDesc(node))
        setOnDesc(*d, name, v);
}

void SimpleMaterialSystem::setOnMaterial(Material& m, const char* name, const float4& v)
{
    if (is(name, "ka"))
    {
        m.m_ka.setValue(v);
        m.m_ambientType = v;
    }
    else if (is(name, "kd"))
        m.m_kd.setValue(v);
    else if (is(name, "params"))
        m.m_params = v;
    else if (is(name, "ks"))
        m.m_ks.setValue(v);
    else if (is(name, "ke"))
        m.m_ke.setValue(v);
    else if (is(name, "d"))
        m.m_d = v.x;
    else if (is(name, "ns"))
        m.m_ns.setValue(splat(100.f * v.x));
    else if (is(name, "ni"))
        m.m_ni = v.x;
    else if (is(name, "brdftype"))
        m.setBrdfType(v.x >= 0.f && v.x < 4294967296.f ? static_cast<uint32_t>(v.x) : 0u);
    else if (is(name, "temperature"))
    {
        // v.x is the temperature and v.y the strength. The colour is divided by its length before
        // scaling: with a length of 5 and v.y of 10, each component doubles.
        const float4 c = ColorUtils::blackbodyRGB(v.x);
        float len = length3(c);
        // Avoids dividing by zero when the colour is black.
        if (len == 0.f) len = 1.f;
        m.m_ke.setValue({c.x / len * v.y, c.y / len * v.y, c.z / len * v.y, c.w / len * v.y});
    }
}

void SimpleMaterialSystem::setOnDesc(MaterialDesc& d, const char* name, const float4& v)
{
    if (is(name, "baseior"))
        d.m_baseIor = v.x;
    else if (is(name, "topior"))
        d.m_topIor = v.x;
    else if (is(name, "weight"))
    {
        // Setting a weight clears both indices of refraction and returns to blending, so
        // "baseior", "topior" and "add" must come after it.
        d.m_weight.setValue(splat(v.x));
        d.m_baseIor = 0.f;
        d.m_topIor = 0.f;
        d.m_mode = MaterialDesc::MODE_BLEND;
    }
    else if (is(name, "add"))
        d.m_mode = MaterialDesc::MODE_ADD;
    else if (is(name, "blend"))
        d.m_mode = MaterialDesc::MODE_BLEND;
    else
        forEachLeaf(&d, [&](Material& m) {
            // Names not matched above are tried as volume parameters on the leaves below. A leaf
            // shared with other descriptions changes for them too.
            const uint32_t t = m.brdfType();
            if (t == BRDF_REFRACT || t == BRDF_TRANSPARENT) setVolumeParam(m, name, v);
        });
}

// For a material the name picks a texture slot; for a description the type of the value decides
// between linking a child and setting the weight texture.
void SimpleMaterialSystem::set(MaterialNode* node, const char* name, Node* value)
{
    if (!name) return;
    if (Material* m = asSimpleMaterial(node))
    {
        // Null is ignored here, so a texture cannot be cleared from a material this way.
        if (!value || value->getType() != TextureBase::kNodeKind) return;
        const auto* texture = dynamic_cast<const TextureBase*>(value);
        if (const auto* entry = m_dispatcher->texture(name); entry && texture) entry->m_set(*m, texture);
        return;
    }
    MaterialDesc* d = asSimpleMaterialDesc(node);
    if (!d) return;
    const SimpleMaterialSystemDispatcher::MatMat* link = m_dispatcher->link(name);
    if (!value)
    {
        // For a description, null under "base" or "top" unlinks that child.
        if (link) link->m_set(*d, nullptr);
        return;
    }
    // Children are handled before textures, and a node given under an unknown link name is
    // dropped. Longer cycles through other descriptions can still form; forEachLeaf() copes with
    // them.
    if (auto* child = dynamic_cast<MaterialNode*>(value); child && (asSimpleMaterial(child) || asSimpleMaterialDesc(child)))
    {
        // A description may not hold itself.
        if (link && child != d) link->m_set(*d, child);
        return;
    }
    // The name plays no part here: a texture given to a description under any non-null name
    // becomes its weight.
    if (value->getType() == TextureBase::kNodeKind)
        if (const auto* texture = dynamic_cast<const TextureBase*>(value)) setWeightTexture(*d, texture);
}
} // namespace Tarnel
