#pragma once

// TarnelNext::MaterialSystem: the second engine's materials for one back end.
// It is made over the back end's node factory, prepared for the back end's
// devices by init, and keeps the custom texture functions the context's user
// texture slots define, read when kernels are generated.
#include "Common/VectorTypes.h"

#include <Base/Array.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class KzrBackend;

namespace kvn
{
class BufferBase;
class Device;
} // namespace kvn

namespace Tarnel
{
class DeviceMemManager;
template <typename T>
class ObjToMemSegment;
} // namespace Tarnel

namespace TarnelNext
{
class DeviceExt;
class FileCache;
class Node;
class NodeFactory;
class TextureBase;

class MaterialSystem
{
public:
    using CustomTextureFunction = void (*)(float*, float*, float*, float*, float*, float*, float* valueOut);

    // One custom texture: its host function (may be null), the function's
    // name as its source writes it, and the source text.
    struct CustomTextureFuncSet
    {
        CustomTextureFunction m_function = nullptr;
        std::string m_name;
        std::string m_source;
    };

    MaterialSystem(NodeFactory* nodeFactory, KzrBackend* backend);
    virtual ~MaterialSystem();
    MaterialSystem(const MaterialSystem&) = delete;
    MaterialSystem& operator=(const MaterialSystem&) = delete;

    // Prepares the system for these devices (entries may hold no device).
    void init(const std::vector<DeviceExt*>& devices);
    const std::vector<DeviceExt*>& getDevices() const { return m_devices; }

    void enableMaterialX() { m_materialXEnabled = true; }
    bool isMaterialXEnabled() const { return m_materialXEnabled; }

    std::unordered_map<uint32_t, CustomTextureFuncSet>& getCustomTextures() { return m_customTextures; }
    const std::unordered_map<uint32_t, CustomTextureFuncSet>& getCustomTextures() const { return m_customTextures; }

    // What the worlds ask of materials. The answers here are those of the
    // one material the system knows without a material graph, the default
    // opaque diffuse one (id 0, no emission, no caustics, no transmission);
    // the graph materials answer for themselves.
    virtual const void* getDefaultMaterial() const { return nullptr; }
    virtual uint32_t getMatId(const void* material) const;
    virtual bool hasEmissive(const void* material) const;
    virtual bool hasCaustics(const void* material) const;
    // The constant transmission colour of a material. needsEvaluation is set
    // when it cannot be reduced to a constant (the result is then 0); exact
    // is left true only when the constant is exact.
    virtual float4 estimateTransmission(const void* material, bool* needsEvaluation, bool* exact) const;
    // By getMatId, ascending (null counts as 0).
    void sortMaterialById(const void** materials, int count) const;
    // By texture id, ascending.
    static void sortTextureById(TextureBase** textures, int count);
    // Compiles and uploads textures for a device; false on failure. The
    // system without texture upload state accepts only an empty array.
    virtual bool compileTexture(const kvn::Device* device, const NodeFactory* factory,
                                Tarnel::DeviceMemManager* auxManager, Tarnel::ObjToMemSegment<Node>& auxSegments,
                                const Tarnel::Array<TextureBase*>& textures, FileCache* fileCache, bool forceInCore);
    // The device's texture headers and texture data; null for a device the
    // system holds no texture state for.
    virtual kvn::BufferBase* getTextureNodeHeader(const kvn::Device* device) const;
    virtual kvn::BufferBase* getTextureData(const kvn::Device* device) const;

    NodeFactory* getNodeFactory() const { return m_nodeFactory; }
    KzrBackend* getBackend() const { return m_backend; }

private:
    NodeFactory* m_nodeFactory;
    KzrBackend* m_backend;
    bool m_materialXEnabled = false;
    std::vector<DeviceExt*> m_devices;
    std::unordered_map<uint32_t, CustomTextureFuncSet> m_customTextures;
};
} // namespace TarnelNext
