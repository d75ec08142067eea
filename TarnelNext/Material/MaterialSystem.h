#pragma once

// TarnelNext::MaterialSystem: the second engine's materials for one back end.
// It creates shader nodes and material roots, sets and reads their inputs by
// name, hands out material and user ids, answers what a material contains
// and compiles materials into programs. It is made over the back end's node
// factory, prepared for the back end's devices by init, and keeps the custom
// texture functions the context's user texture slots define, read when
// kernels are generated. It owns the default material (id 0 with a factory
// that has made no material root yet), a plain diffuse closure; it owns none
// of the nodes and materials it makes for callers.
#include "Common/VectorTypes.h"

#include <Base/Array.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
class CompiledMaterial;
class DeviceExt;
class FileCache;
class GraphMaterialDesc;
class MaterialSystemMem;
class MaterialXSupport;
class Node;
class NodeFactory;
class ShaderNodeBase;
class TextureBase;

class MaterialSystem
{
public:
    using CustomTextureFunction = void (*)(float*, float*, float*, float*, float*, float*, float* valueOut);

    // One custom texture: its host function (may be null), the function's
    // name as its source writes it, and the source text.
    struct CustomTextureFuncSet
    {
        CustomTextureFunction m_func = nullptr;
        std::string m_name;
        std::string m_code;
    };

    // Options of compileGraph; the dump reads none of them.
    struct Option
    {
    };

    struct MaterialInfo
    {
        uint32_t m_flags = 0;
    };

    MaterialSystem(NodeFactory* nodeFactory, KzrBackend* backend);
    virtual ~MaterialSystem();
    MaterialSystem(const MaterialSystem&) = delete;
    MaterialSystem& operator=(const MaterialSystem&) = delete;

    // Prepares the system for these devices (entries may hold no device):
    // a device seen for the first time gets its texture pool and header
    // buffer; devices already known are kept as they are.
    void init(const std::vector<DeviceExt*>& devices);
    const std::vector<DeviceExt*>& getDevices() const { return m_devices; }

    void enableMaterialX() { m_materialXEnabled = true; }
    bool isMaterialXEnabled() const { return m_materialXEnabled; }
    // The MaterialX math-node registry this system owns.
    MaterialXSupport* getMaterialXSupport() const { return m_materialXSupport.get(); }

    std::unordered_map<uint32_t, CustomTextureFuncSet>& getCustomTextures() { return m_customTextureFuncs; }
    const std::unordered_map<uint32_t, CustomTextureFuncSet>& getCustomTextures() const { return m_customTextureFuncs; }

    // Creation. A type without a create function gives null.
    virtual ShaderNodeBase* createMaterialNode(uint32_t type);
    virtual GraphMaterialDesc* createMaterialRoot();

    // Inputs by name (compared by key hash, so case counts). A principled
    // material given as value stands for its surface root. On a material
    // description only "surface", "volume" and "displacement" are set; on a
    // shader node the name selects the input of the kind's registry entry.
    // A value of the wrong node kind (a texture into a node input, a shader
    // node as an image's texture) is refused and logged.
    virtual void setInput(void* target, const char* name, void* value);
    virtual void getInput(void* target, const char* name, void** out);
    // Only constant nodes hold floats; the name is not read.
    virtual void setInputF(void* node, const char* name, float x, float y, float z, float w);
    virtual void getInputF(void* node, const char* name, float& x, float& y, float& z, float& w);
    // The code of a lookup, arithmetic, projection or custom texture node
    // (whatever the name), and the blend flags "caustics" and "thin_surface".
    virtual void setInputI(void* node, const char* name, int32_t value);
    virtual void getInputI(void* node, const char* name, int* out) const;

    virtual const void* getDefaultMaterial() const;
    virtual uint32_t getMatId(const void* material) const;
    // The user id of the material's surface node (a principled material's
    // surface root); the material's own user id does not change.
    virtual void setUserId(void* material, uint32_t id);
    virtual void setMaterialUserId(void* node, uint32_t id);
    virtual uint32_t getUserId(const void* material) const;
    virtual uint32_t getMaterialSurfaceUserId(const void* material) const;

    // A new compiled material owned by the caller: the surface of a graph
    // material, the node itself for a shader node, the default material for
    // null or a material without surface.
    virtual CompiledMaterial* compile(const void* material);
    // The displacement graph's compiled material; null without one.
    CompiledMaterial* compileDisplacement(const void* material);
    virtual void getMaterialInfo(const void* material, MaterialInfo& info) const;
    // The dot text of a graph material's surface and volume graphs; empty
    // for null or a handle that is no graph material.
    virtual std::string compileGraph(const void* material, const Option& option) const;

    // What the worlds and light samplers ask of a graph material; other
    // handles answer false or zero. Emission is searched in the surface
    // graph at every call, through closure operators only.
    virtual bool hasEmissive(const void* material) const;
    virtual bool hasCaustics(const void* material) const;
    static bool hasEmissiveBackSide(const void* material);
    // The emissive closure's constant colour, (1, 1, 1, 1) for any other
    // colour source, zero without emission or colour.
    static float4 estimateEmissive(const void* material, float2 uv0, float2 uv1, float2 uv2, float2 uv3);
    // The emissive closure of the surface graph, or null.
    static const ShaderNodeBase* findEmission(const void* material);
    // The constant transmission colour of a material. needsEvaluation is set
    // when it cannot be reduced to a constant (the result is then 0); exact
    // is left true only when the constant is exact.
    virtual float4 estimateTransmission(const void* material, bool* needsEvaluation, bool* exact) const;
    // By getMatId, ascending (null counts as 0).
    void sortMaterialById(const void** materials, int count) const;
    // By texture id, ascending.
    static void sortTextureById(TextureBase** textures, int count);
    // For arrays sorted by id: compacts each id's first entry to the front
    // and logs once when an id repeats.
    void checkDuplicatedMaterial(const void** materials, int count) const;
    static void checkDuplicatedTexture(TextureBase** textures, int count);
    // Replaces every space, then every line feed, by a tab.
    static void removeSpaces(std::string& text);
    // Flag bits of collectTextures.
    static constexpr uint32_t kCollectSurface = 1;
    static constexpr uint32_t kCollectVolume = 2;
    static constexpr uint32_t kCollectDisplacement = 4;
    static constexpr uint32_t kCollectKeepUdim = 8;
    // Adds the textures that the selected graphs of the materials use to
    // the set (not cleared first); UDIM sets bring their tiles unless
    // kCollectKeepUdim is given. Each node is entered once per material, so
    // a graph with a loop ends.
    virtual void collectTextures(const void* const* materials, int count, std::unordered_set<const void*>* textures,
                                 uint32_t flags) const;
    // Writes the texture headers of a device initialised by init and
    // uploads the texture data; false when the device is unknown or its
    // memory cannot hold them.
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
    ShaderNodeBase* m_defaultSurface = nullptr;
    GraphMaterialDesc* m_defaultMaterial = nullptr;
    bool m_materialXEnabled = false;
    std::unique_ptr<MaterialXSupport> m_materialXSupport;
    std::vector<DeviceExt*> m_devices;
    std::unordered_map<uint32_t, CustomTextureFuncSet> m_customTextureFuncs;
    // Per device, made by init and never removed before destruction.
    std::unordered_map<const kvn::Device*, std::unique_ptr<MaterialSystemMem>> m_mems;

    MaterialSystemMem* findMem(const kvn::Device* device) const;
};

// The host functions of the custom textures by id, which the host build of
// the shading interpreter calls. The CPU integrator's material compilation
// refills it from a material system's custom textures before it renders;
// the material system itself never touches it.
extern std::unordered_map<uint32_t, MaterialSystem::CustomTextureFunction> s_customTextureFuncMap;

namespace MaterialSystemUtils
{
// The first node of this type under the material's surface (inputs from the
// highest index down, image textures and leaves not entered), or null.
const ShaderNodeBase* extractSubtree(const void* material, uint32_t type);
} // namespace MaterialSystemUtils
} // namespace TarnelNext
