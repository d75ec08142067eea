// Conversion of an imported material into a tree of fixed-BRDF materials
// under one description bearing its name.
#include "Material/DefaultMaterialSystem/DefaultMaterialSystem.h"

#include "Base/LogWriter.h"
#include "Texture/TextureBase.h"
#include "Texture/TextureSystem/TextureSystemBase.h"

#include <cmath>
#include <string>

namespace Tarnel
{
namespace
{
// Specular exponents from this value on become a BRDF_REFLECT layer; lower ones, such as 97,
// become a microfacet layer.
constexpr float kMirrorExponent = 98.f;

// Returns a temporary: the c_str() taken at the call sites is valid only until the end of that
// full expression.
std::string suffixed(const std::string& name, const char* suffix) { return name + suffix; }

// True when any texel of the texture has a non-zero fourth component.
bool hasCoverage(const TextureBase& texture)
{
    // The scan stops at the first non-zero alpha. A texture whose alpha is zero throughout costs a
    // full scan and counts as having none, so its surface stays opaque instead of vanishing.
    for (int y = 0; y < texture.m_res.y; ++y)
        for (int x = 0; x < texture.m_res.x; ++x)
            if (texture.get(x, y, 0).w != 0.f) return true;
    return false;
}
} // namespace

// The first matching case wins: fur, then emission, then opaque or transparent by m_d. The layers
// get suffixed names, while the description gets the plain imported name.
void DefaultMaterialSystem::pushBack(const Material* imported, TextureSystemBase* textures)
{
    if (!imported) return;
    // The importer hands over its own record and expects the emission fix-up
    // below to show in it.
    Material& material = const_cast<Material&>(*imported);
    const std::string name = material.getName();
    if (material.m_ambientType.y == 1.f)
    {
        Material* fur = createMaterial(suffixed(name, "fur").c_str(), material, BRDF_FUR);
        createMaterialDescImpl(name.c_str(), fur, nullptr, 1.f, 0.f, 0.f, MaterialDesc::MODE_BLEND);
        return;
    }
    const ParamSlot& kd = material.m_kd;
    // A constant diffuse colour with a component above 1 would reflect more than it receives, so
    // it is taken as emission: (3, 3, 3) overwrites m_ke in the caller's record, ahead of the test
    // below.
    if (kd.m_kind == ParamSlot::KIND_CONSTANT && (kd.m_value.x > 1.f || kd.m_value.y > 1.f || kd.m_value.z > 1.f))
        material.m_ke.setValue(kd.m_value);
    if (material.m_ke.inUse())
    {
        Material* e = createMaterial(suffixed(name, "_SYSemi").c_str(), material, BRDF_EMISSIVE);
        createMaterialDescImpl(name.c_str(), e, nullptr, 1.f, 0.f, 0.f, MaterialDesc::MODE_BLEND);
        return;
    }
    // A NaN fails m_d >= 1, so without the second test it would be converted as transparent.
    if (material.m_d >= 1.f || std::isnan(material.m_d))
        convertOpaque(material, textures, name);
    else
        convertTransparent(material, name);
}

void DefaultMaterialSystem::convertOpaque(Material& material, TextureSystemBase* textures, const std::string& name)
{
    if (material.m_ns.m_kind != ParamSlot::KIND_CONSTANT) return;
    const float ns = material.m_ns.m_value.x;
    const float ni = material.m_ni;
    const bool diffuse = material.m_kd.inUse();
    if (ns > 0.f && ns < kMirrorExponent)
    {
        Material* mf = createMaterial(suffixed(name, "_SYSmf").c_str(), material, BRDF_MICROFACET);
        if (diffuse)
        {
            Material* lb = createMaterial(suffixed(name, "_SYSlb").c_str(), material, BRDF_LAMBERT);
            createMaterialDesc(name.c_str(), lb, mf, ni, ni);
        }
        else
            createMaterialDesc(name.c_str(), nullptr, mf, 0.f, 0.f);
        return;
    }
    if (ns >= kMirrorExponent)
    {
        Material* ref = createMaterial(suffixed(name, "_SYSref").c_str(), material, BRDF_REFLECT);
        Material* lb = nullptr;
        if (diffuse)
        {
            // With two layers the bump is cleared on the mirror alone. The Lambert layer is
            // created from the imported record, not from ref, so this clearing does not reach it;
            // a mirror without a diffuse layer is left as created.
            ref->m_bump.setTexture(nullptr);
            ref->m_bump.m_value = {0.f, 0.f, 0.f, 0.f};
            lb = createMaterial(suffixed(name, "_SYSlb").c_str(), material, BRDF_LAMBERT);
        }
        createMaterialDesc(name.c_str(), lb, ref, ni, ni);
        return;
    }
    // Reached when the exponent is zero, negative or NaN, since a NaN fails both range tests
    // above.
    Material* lb = createMaterial(suffixed(name, "_SYSlb").c_str(), material, BRDF_LAMBERT);
    if (material.m_kd.m_kind == ParamSlot::KIND_PATH && material.m_kd.pathLength() > 0)
    {
        const char* path = material.m_kd.m_path;
        const TextureBase* texture = textures ? textures->query(path) : nullptr;
        // A missing texture is only logged; control then falls through to the plain Lambert
        // description at the end.
        if (!texture)
            LogWriter::getInstance().print(LOG_DEBUG, "texture not found (%s)\n", path);
        else if (hasCoverage(*texture))
        {
            // The diffuse texture's alpha chooses between the Lambert layer
            // and full transparency.
            Material* transp = adopt(new Material(suffixed(name, "_SYStransp").c_str(), BRDF_TRANSPARENT));
            MaterialDesc* desc =
                createMaterialDescImpl(name.c_str(), lb, transp, 0.5f, 0.f, 0.f, MaterialDesc::MODE_BLEND);
            // The texture takes over from the constant weight 0.5 given above. textures cannot be
            // null here, because a null system leaves texture null.
            desc->m_weight.setTexture(textures->query(path));
            desc->m_weight.m_kind = ParamSlot::KIND_TEXTURE;
            return;
        }
    }
    createMaterialDesc(name.c_str(), lb, nullptr, ni, ni);
}

void DefaultMaterialSystem::convertTransparent(const Material& material, const std::string& name)
{
    const float ni = material.m_ni;
    Material* rf = createMaterial(suffixed(name, "_SYStra").c_str(), material, BRDF_REFRACT);
    // The diffuse colour tints the refraction, replacing the imported specular colour in this
    // layer.
    rf->m_ks = material.m_kd;
    rf->m_ks.resetSubEntries();
    // The NaN test has to come first: a NaN fails the comparison below and would end up as a
    // mirror layer.
    if (material.m_ns.m_kind != ParamSlot::KIND_CONSTANT || std::isnan(material.m_ns.m_value.x))
    {
        createMaterialDesc(name.c_str(), rf, nullptr, ni, 0.f);
        return;
    }
    // Unlike in convertOpaque, an exponent of zero or less also gets a microfacet layer here.
    if (material.m_ns.m_value.x < kMirrorExponent)
    {
        Material* mf = createMaterial(suffixed(name, "_SYSmf").c_str(), material, BRDF_MICROFACET);
        createMaterialDesc(name.c_str(), rf, mf, ni, 0.f);
    }
    else
    {
        Material* ref = createMaterial(suffixed(name, "_SYSref").c_str(), material, BRDF_REFLECT);
        createMaterialDesc(name.c_str(), rf, ref, ni, ni);
    }
}
} // namespace Tarnel
