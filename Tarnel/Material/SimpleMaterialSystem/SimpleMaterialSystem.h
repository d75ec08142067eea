#pragma once

// The material system of fixed-BRDF materials: materials and two-child
// descriptions in two arrays, parameters and links set by name, compiled into
// flat device records for the default material kernels.
#include "Base/Array.h"
#include "Material/MaterialSystemBase.h"
#include "Material/SimpleMaterialSystem/MaterialCmp.h"
#include "Material/SimpleMaterialSystem/SimpleMaterial.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Tarnel
{
// The by-name texture and link setters of simple materials and descriptions.
class SimpleMaterialSystemDispatcher
{
public:
    struct MatTex
    {
        void (*m_set)(Material& material, const TextureBase* texture);
        const TextureBase* (*m_get)(const Material& material);
    };
    struct MatMat
    {
        void (*m_set)(MaterialDesc& desc, MaterialNode* node);
        const MaterialNode* (*m_get)(const MaterialDesc& desc);
    };
    SimpleMaterialSystemDispatcher();
    // Null for a name missing from the table.
    const MatTex* texture(const char* name) const;
    const MatMat* link(const char* name) const;

private:
    std::map<std::string, MatTex> m_textures;
    std::map<std::string, MatMat> m_links;
};

class SimpleMaterialSystem : public MaterialSystemBase
{
public:
    static constexpr uint32_t kSystemType = 0;
    static constexpr uint32_t kMaterialDescSize = 992;
    static constexpr uint32_t kTempDataSize = 12;
    static constexpr uint64_t kInitialCapacity = 128;
    // Description positions and material indices fit 15 bits in the records.
    static constexpr uint64_t kMaxRecordIndex = MaterialCmpCodec::kMaxIndex;

    // Builds the default material "SimpleMaterial" (grey Lambert) and the
    // default description "DefaultMaterialDesc" over it. The flag is kept for
    // the subclasses' constructors and changes nothing.
    explicit SimpleMaterialSystem(bool flag = true);
    ~SimpleMaterialSystem() override;
    SimpleMaterialSystem(const SimpleMaterialSystem&) = delete;
    SimpleMaterialSystem& operator=(const SimpleMaterialSystem&) = delete;

    // Ignored by this system.
    void pushBack(const Material* material, TextureSystemBase* textures) override;
    // The first description, whatever the name.
    MaterialNode* query(const char* name) override;
    // 0 for the first description; anything else fails with code 5.
    uint32_t indexOf(const void* description) const override;
    uint32_t getSizeOfMaterialDesc() const override { return kMaterialDescSize; }
    uint32_t getTempDataSizeInByte() const override { return kTempDataSize; }
    bool hasEmissive(const void*) const override { return false; }
    // Writes count zero values.
    void evaluateEmissive(const MaterialNode* description, int count, const float4* points,
                          const float4* normals, const float2* uvs, float4* out) override;
    bool hasVolume(const void*) const override { return false; }
    // Takes a registered material or description out (the last element
    // takes its place) and releases the system's reference; others are ignored.
    void remove(const MaterialNode* node) override;
    // A default material of the kind, appended.
    MaterialNode* createMaterial(const char* name, BrdfType type) override;
    void set(MaterialNode* node, const char* name, const float4& value) override;
    void set(MaterialNode* node, const char* name, Node* value) override;
    IteratorBase* begin() const override;
    IteratorBase* end() const override;
    // Kernel types 0 to 4 of the default material program; others fail with code 5.
    const kvn::Kernel* getKernel(const kvn::Device* device, KernelType type, const char* options) const override;
    // Releases every description, then every material.
    void clear() override;

    // Appends one record per material and per description.
    void compile(const TextureSystemBase* textures, Array<MaterialCmp>& materials,
                 Array<MaterialDescCmp>& descriptions) const;
    // The same; the two float arrays are emptied.
    void compile(const TextureSystemBase* textures, Array<MaterialCmp>& materials,
                 Array<MaterialDescCmp>& descriptions, Array<float>& extra0, Array<float>& extra1) const;
    // The device record of one material.
    static MaterialCmp translate(const TextureSystemBase* textures, const Material& material);

    uint64_t getMaterialCount() const { return m_materials.getSize(); }
    uint64_t getDescCount() const { return m_descs.getSize(); }
    Material* getMaterialAt(uint64_t i) const { return m_materials[i]; }
    MaterialDesc* getDescAt(uint64_t i) const { return m_descs[i]; }
    // Positions in the arrays, -1 when absent.
    int64_t materialPosition(const void* node) const;
    int64_t descPosition(const void* node) const;

protected:
    // Appends a material or description made by this system (released and
    // rethrown when the array cannot grow).
    Material* adopt(Material* material);
    MaterialDesc* adopt(MaterialDesc* desc);
    // Calls fn on every registered leaf material reached from desc through
    // registered descriptions, each node once.
    void forEachLeaf(const MaterialDesc* desc, const std::function<void(Material&)>& fn) const;

    Array<Material*> m_materials;
    Array<MaterialDesc*> m_descs;
    std::unique_ptr<SimpleMaterialSystemDispatcher> m_dispatcher;

private:
    void setOnMaterial(Material& material, const char* name, const float4& v);
    void setOnDesc(MaterialDesc& desc, const char* name, const float4& v);
};

// Walks materials, then descriptions, in array order.
class DefaultMaterialIterator : public MaterialSystemBase::IteratorBase
{
public:
    DefaultMaterialIterator(const SimpleMaterialSystem* system, int index) : m_system(system), m_index(index) {}
    MaterialNode* operator*() const override;
    DefaultMaterialIterator& operator++() override
    {
        ++m_index;
        return *this;
    }
    bool isValid() const override;

    const SimpleMaterialSystem* m_system;
    int m_index;
};
inline bool operator==(const DefaultMaterialIterator& a, const DefaultMaterialIterator& b)
{
    return a.m_index == b.m_index;
}
inline bool operator!=(const DefaultMaterialIterator& a, const DefaultMaterialIterator& b) { return !(a == b); }
} // namespace Tarnel
