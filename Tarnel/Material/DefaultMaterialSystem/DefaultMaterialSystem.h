#pragma once

// The simple material system made usable for imported scenes: materials as
// read from material files become small trees of fixed-BRDF materials under
// one description of the material's name, descriptions are found by name,
// and emission is tested and evaluated by walking a description tree.
#include "Material/SimpleMaterialSystem/SimpleMaterialSystem.h"
#include "EngineBase/DeviceLayer.h"

namespace Tarnel
{
class DefaultMaterialSystem : public SimpleMaterialSystem
{
public:
    // Bounds of the emission walks: pending descriptions and collected leaves.
    static constexpr int kMaxPending = 32;
    static constexpr int kMaxLeaves = 16;

    DefaultMaterialSystem() : SimpleMaterialSystem(false) {}
    // The front end's factory of this system.
    static MaterialSystemBase* create(const DeviceList& devices);

    // Converts an imported material into a tree under a new description
    // named like it. A diffuse constant brighter than 1 is moved into the
    // caller's emission slot first.
    void pushBack(const Material* material, TextureSystemBase* textures) override;
    // The first description of that name, or null.
    MaterialNode* query(const char* name) override;
    // Position in the descriptions, 0xFFFFFFFF when absent.
    uint32_t indexOf(const void* description) const override;
    // True when a description's tree reaches an emissive leaf with a constant emission.
    bool hasEmissive(const void* description) const override;
    // The weighted emission of the last emissive leaf of the tree, at every point.
    void evaluateEmissive(const MaterialNode* description, int count, const float4* points,
                          const float4* normals, const float2* uvs, float4* out) override;
    // Add-mode description with weight 0.5 and the two indices of refraction.
    MaterialNode* createMaterialDesc(const char* name, const MaterialNode* base, const MaterialNode* top, float baseIor,
                                     float topIor) override;
    // Blend-mode description with a constant weight.
    MaterialNode* createMaterialDesc(const char* name, const MaterialNode* base, const MaterialNode* top,
                                     float weight) override;
    // Blend-mode description weighted by a texture.
    MaterialNode* createMaterialDesc(const char* name, const MaterialNode* base, const MaterialNode* top,
                                     const TextureBase* weight) override;

    using SimpleMaterialSystem::createMaterial;
    // A copy of source with fresh sub-entries, the name and kind given; a
    // Lambert copy loses its specular slot. Appended.
    Material* createMaterial(const char* name, const Material& source, uint32_t type);
    MaterialDesc* createMaterialDescImpl(const char* name, const MaterialNode* base, const MaterialNode* top,
                                         float weight, float baseIor, float topIor, MaterialDesc::Mode mode);

private:
    struct Leaf
    {
        const Material* m_material;
        float m_pathWeight;
    };
    // The leaves the emission walks see, in collection order; returns their count.
    int collectLeaves(const MaterialDesc* root, bool skipChildless, Leaf (&leaves)[kMaxLeaves]) const;
    void convertOpaque(Material& material, TextureSystemBase* textures, const std::string& name);
    void convertTransparent(const Material& material, const std::string& name);
};
} // namespace Tarnel
