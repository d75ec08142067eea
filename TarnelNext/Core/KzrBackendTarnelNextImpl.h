#pragma once

// The private state of one KzrBackendTarnelNext: everything the engine owns
// for the life of one renderer.
#include "Common/NodeFactory.h"
#include "Material/MaterialSystem.h"
#include "Material/TextureCache.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tarnel
{
class ThreadPool;
}

namespace TarnelNext
{
class DeviceExt;

struct KzrBackendTarnelNextImpl
{
    static constexpr size_t kIntegratorNameSize = 256;

    KzrBackendTarnelNextImpl() { m_devices.reserve(128); }

    std::vector<DeviceExt*> m_devices;
    std::unique_ptr<MaterialSystem> m_materialSystem;
    std::unique_ptr<TextureCache> m_textureCache;
    // Reference counted: dropped with removeReference.
    Tarnel::ThreadPool* m_threadPool = nullptr;
    std::unique_ptr<NodeFactory> m_nodeFactory;
    char m_integratorGpu[kIntegratorNameSize] = "gpumaterialtest";
    char m_integratorCpu[kIntegratorNameSize] = "cpu";
    // The device layer's type: 0 OpenCL, 2 and 3 the back ends without devices here.
    int32_t m_deviceLayerType = 0;
    int32_t m_cpuThreadLimit = 0;
};
} // namespace TarnelNext
