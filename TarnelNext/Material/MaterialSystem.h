#pragma once

// TarnelNext::MaterialSystem: the second engine's materials for one back end.
// It is made over the back end's node factory, prepared for the back end's
// devices by init, and keeps the custom texture functions the context's user
// texture slots define, read when kernels are generated.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class KzrBackend;

namespace TarnelNext
{
class DeviceExt;
class NodeFactory;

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
