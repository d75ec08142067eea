#pragma once

// The interface through which a scene holds its material system: a registry
// of material nodes and descriptions that turns them into closure programs
// for the CPU shader and into kernels for the GPU worlds, observed by the
// scenes that use it. Implementations: the graph material system and the
// simple and default material systems.
#include "Material/BrdfType.h"
#include "Serialization/MaterialNode.h"
#include "Math/VectorTypes.h"
#include "Notify/Observable.h"

#include <cstdint>
#include <string>

namespace kvn
{
class Device;
class Kernel;
} // namespace kvn

namespace Tarnel
{
class Material;
class TextureBase;
class TextureSystemBase;

class MaterialSystemBase : public Observable
{
public:
    // Forward iterator over the system's nodes and descriptions; obtained
    // from begin() and end() and deleted by the caller.
    class IteratorBase
    {
    public:
        virtual ~IteratorBase() = default;
        virtual MaterialNode* operator*() const = 0;
        virtual IteratorBase& operator++() = 0;
        // True while the position is before the end.
        virtual bool isValid() const = 0;
    };

    // The five GPU material kernels, by their OpenCL entry names (kKernelNames).
    enum KernelType : uint32_t
    {
        SHADER_EXECUTE = 0,
        BRDF_EVAL = 1,
        BRDF_SAMPLE = 2,
        IMPLICIT_CONNECTION = 3,
        PREPARE_IMPLICIT_CONNECTION = 4,
        KERNEL_TYPE_COUNT = 5,
    };
    static constexpr const char* kKernelNames[KERNEL_TYPE_COUNT] = {
        "ShaderExecuteKernel", "BrdfEvalKernel", "BrdfSampleKernel", "ImplicitConnectionKernel",
        "PrepareImplicitConnectionKernel"};

    // Change kind sent to the observers: materials changed.
    static constexpr unsigned kChangeKind = 8;
    // A material system is no scene node of its own kind.
    static constexpr int32_t kNodeKind = 0xFFFF;
    // Smallest evaluation stack (entries) compiled kernels get.
    static constexpr int32_t kDefaultMaxStackSize = 32;
    // Every closure kind, the answer of a system that cannot tell.
    static constexpr uint32_t kAllBrdfs = 0xFFFFFFFFu;

    explicit MaterialSystemBase(uint32_t systemType) : Observable(kChangeKind), m_systemType(systemType)
    {
        m_type = kNodeKind;
    }
    ~MaterialSystemBase() override = default;

    // Registers a simple material (converted, ignored or translated by the
    // implementation).
    virtual void pushBack(const Material* material, TextureSystemBase* textures) = 0;
    // A description by name, or null.
    virtual MaterialNode* query(const char* name) = 0;
    // Position of a description in the system, 0xFFFFFFFF when absent.
    virtual uint32_t indexOf(const void* description) const = 0;
    // Bytes of one device-side description record.
    virtual uint32_t getSizeOfMaterialDesc() const = 0;
    // Bytes of per-ray scratch data the material kernels need.
    virtual uint32_t getTempDataSizeInByte() const { return 0; }
    virtual bool hasEmissive(const void* description) const = 0;
    // Emitted radiance at count surface points into out[0, count).
    virtual void evaluateEmissive(const MaterialNode* description, int count, const float4* points,
                                  const float4* normals, const float2* uvs, float4* out) = 0;
    // True when the description carries a volume shader.
    virtual bool hasVolume(const void* description) const = 0;
    // Takes a node or description out of the system; the base keeps it.
    virtual void remove(const MaterialNode*) {}
    // The closure kinds reachable from a description, bit (1 << kind) each.
    virtual uint32_t findUsedBrdfs(const MaterialNode*) const { return kAllBrdfs; }
    virtual MaterialNode* createMaterial(const char* name, BrdfType type) = 0;
    // A description layering top over base; null where the overload is not
    // supported or neither material is usable.
    virtual MaterialNode* createMaterialDesc(const char*, const MaterialNode*, const MaterialNode*, float, float)
    {
        return nullptr;
    }
    virtual MaterialNode* createMaterialDesc(const char*, const MaterialNode*, const MaterialNode*, float)
    {
        return nullptr;
    }
    virtual MaterialNode* createMaterialDesc(const char*, const MaterialNode*, const MaterialNode*, const TextureBase*)
    {
        return nullptr;
    }
    // Sets the named input of a node or description to a constant, or to a
    // node, texture or buffer.
    virtual void set(MaterialNode* node, const char* name, const float4& value) = 0;
    virtual void set(MaterialNode* node, const char* name, Node* value) = 0;
    virtual const TextureBase* getEmissiveTexture(const void*) const { return nullptr; }
    virtual IteratorBase* begin() const = 0;
    virtual IteratorBase* end() const = 0;
    // The compiled kernel of a kind for a device; null where the system has
    // no GPU kernels.
    virtual const kvn::Kernel* getKernel(const kvn::Device*, KernelType, const char*) const { return nullptr; }
    // Appends the system's -D definitions to options.
    virtual void getCompileOption(std::string&) const {}
    virtual void appendCompileOptionForShaderExec(std::string&) const {}
    // Releases every registered material and description.
    virtual void clear() {}
    virtual void setChanged(bool changed) { m_changed = changed; }
    virtual bool hasChanged() const { return m_changed; }
    virtual void setMaxStackSize(int size) { m_maxStackSize = size; }
    virtual int getMaxStackSize() const { return m_maxStackSize; }
    // Counts one more bounce of a closure kind; true when a limit is passed.
    virtual bool incrementMaterialDepth(int, const int4&, int4*) const { return false; }
    // The OpenCL body of user texture index (0 to 3) for the next compile.
    virtual void setUserTextureCode(int, const char*) {}

    // 2 for the graph material system, 0 for the simple ones.
    uint32_t m_systemType;
    bool m_changed = false;
    int32_t m_maxStackSize = kDefaultMaxStackSize;
    // Stack size the last graph compilation found necessary.
    int32_t m_stackSize = 0;
};
} // namespace Tarnel
