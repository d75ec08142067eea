// What the worlds ask of a graph material system: emission, volumes and the
// closure kinds a description uses.
#include "Base/LogWriter.h"
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystemImpl.h"
#include "Material/GraphMaterialSystem/GraphWalk.h"
#include "Material/closures/ShaderInputs.h"
#include "Scene/Scene.h"
#include "Texture/TextureSystem/TextureSystemBase.h"

#include <memory>
#include <unordered_set>

namespace Tarnel
{
namespace
{
// The graph description behind an untyped material pointer, or null.
const gm::GraphMaterialDesc* asDesc(const void* p)
{
    // The void pointer carries no type, so it has to hold the address of the object's Node part;
    // the type tag is then read through it before the dynamic cast.
    const auto* node = static_cast<const Node*>(p);
    if (!node || node->getType() != NODE_MATERIAL_DESC) return nullptr;
    return dynamic_cast<const gm::GraphMaterialDesc*>(node);
}

constexpr uint32_t kTexturesPresentBit = 1u << 9;
constexpr uint32_t kHeteroVolumeBit = 1u << BRDF_VOLUME;
} // namespace

bool GraphMaterialSystem::hasEmissive(const void* description) const
{
    const gm::GraphMaterialDesc* desc = asDesc(description);
    if (!desc) return false;
    // Callers read m_emissive after this call, so it is refreshed here.
    auto* writable = const_cast<gm::GraphMaterialDesc*>(desc);
    // Assigned even when the search finds nothing, so a pointer left from an earlier graph is
    // cleared. This writes to the description despite the const signature, so it must not run
    // while another thread reads m_emissive.
    writable->m_emissive = findClosure(desc->m_surface, NODE_CLOSURE_EMISSIVE);
    return writable->m_emissive != nullptr;
}

// Relies on the stored m_emissive and does no search of its own, so after a change to the graph
// hasEmissive has to be called first.
const TextureBase* GraphMaterialSystem::getEmissiveTexture(const void* description) const
{
    const gm::GraphMaterialDesc* desc = asDesc(description);
    if (!desc || !desc->m_emissive) return nullptr;
    const TextureBase* texture = nullptr;
    // Only the texture that eval reports is wanted; the colour computed from these zeroed inputs
    // is dropped.
    const ShaderInputs inputs{};
    gm::GraphMaterialSystemImpl::eval(gm::followedInput(desc->m_emissive, 0), inputs, &texture);
    return texture;
}

// Searches the graph itself and so doesn't depend on a previous hasEmissive. When an emissive
// closure is found, points, normals and uvs must each hold count elements.
void GraphMaterialSystem::evaluateEmissive(const MaterialNode* description, int count, const float4* points,
                                           const float4* normals, const float2* uvs, float4* out)
{
    const gm::GraphMaterialDesc* desc = asDesc(description);
    const gm::ShaderNodeBase* emissive = desc ? findClosure(desc->m_surface, NODE_CLOSURE_EMISSIVE) : nullptr;
    if (!out || count <= 0) return;
    if (!emissive)
    {
        // The caller's buffer is filled with zeros, not left unwritten, when there is no emission
        // or no graph description.
        for (int i = 0; i < count; ++i) out[i] = {0.f, 0.f, 0.f, 0.f};
        return;
    }
    const gm::ShaderNodeBase* colour = gm::followedInput(emissive, 0);
    for (int i = 0; i < count; ++i)
    {
        ShaderInputs inputs{};
        inputs.m_p = points[i];
        // With one normal per point, the shading and the geometric normal are the same here.
        inputs.m_n = inputs.m_ng = normals[i];
        inputs.m_uv = {uvs[i].x, uvs[i].y, 0.f};
        out[i] = gm::GraphMaterialSystemImpl::eval(colour, inputs, nullptr);
    }
}

bool GraphMaterialSystem::hasVolume(const void* description) const
{
    const gm::GraphMaterialDesc* desc = asDesc(description);
    return desc && (desc->m_volume || desc->m_heteroVolume);
}

// Builds a mask with bit k set for closure kind k by walking down from the surface and volume
// roots with an explicit stack.
uint32_t GraphMaterialSystem::findUsedBrdfs(const MaterialNode* description) const
{
    const gm::GraphMaterialDesc* desc = asDesc(description);
    if (!desc) return 0;
    uint32_t used = desc->m_heteroVolume ? kHeteroVolumeBit : 0;
    // A node reached again adds nothing new, so each is visited once.
    std::unordered_set<const gm::ShaderNodeBase*> seen;
    gm::NodeStack stack;
    // m_volume is a general Node; if it isn't a shader node the cast gives null and the loop below
    // passes over it.
    const gm::ShaderNodeBase* roots[] = {desc->m_surface, dynamic_cast<const gm::ShaderNodeBase*>(desc->m_volume)};
    for (const gm::ShaderNodeBase* root : roots)
        if (root) stack.push(root);
    while (!stack.empty())
    {
        const gm::ShaderNodeBase* node = stack.pop();
        // This also makes the walk end when the graph has a cycle.
        if (!seen.insert(node).second) continue;
        BrdfType kind;
        if (closureKind(node->m_type, kind))
        {
            used |= 1u << kind;
            // Rough kinds set the bit of their mirror-like counterpart too, so a graph with one
            // Beckmann closure returns two bits: its own and BRDF_REFLECT.
            if (kind == BRDF_MICROFACET || kind == BRDF_MICROFACET_ANISOTROPIC_REFLECTION ||
                kind == BRDF_MICROFACET_BECKMANN)
                used |= 1u << BRDF_REFLECT;
            if (kind == BRDF_MICROFACET_REFRACTION || kind == BRDF_MICROFACET_ANISOTROPIC_REFRACTION)
                used |= 1u << BRDF_REFRACT;
            // Inputs of a closure are not searched; only nodes that aren't closures, such as
            // blends, lead further down.
            continue;
        }
        for (int i = 0; i < node->getNConnections(); ++i)
            if (const gm::ShaderNodeBase* child = gm::followedInput(node, i)) stack.push(child);
    }
    return used;
}

uint32_t GraphMaterialSystem::findUsedBrdfs(const Scene* scene) const
{
    uint32_t used = 0;
    // Covers every description in the system; the scene is consulted only for its textures.
    for (const gm::GraphMaterialDesc* desc : m_descs) used |= findUsedBrdfs(desc);
    // Bit 9 tells the device programs that textures exist (it is also the
    // transparent closure's bit).
    const TextureSystemBase* textures = scene ? scene->getTextureSystem() : nullptr;
    if (textures)
    {
        // The iterator returned by begin() is owned and released here. Being valid at the start
        // means there is at least one texture.
        const std::unique_ptr<TextureSystemBase::IteratorBase> it(textures->begin());
        if (it && it->isValid()) used |= kTexturesPresentBit;
    }
    return used;
}
} // namespace Tarnel
