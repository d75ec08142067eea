#include "Material/MaterialSystem.h"

namespace TarnelNext
{
MaterialSystem::MaterialSystem(NodeFactory* nodeFactory, KzrBackend* backend)
    : m_nodeFactory(nodeFactory)
    , m_backend(backend)
{
}

MaterialSystem::~MaterialSystem() = default;

void MaterialSystem::init(const std::vector<DeviceExt*>& devices)
{
    m_devices = devices;
}
} // namespace TarnelNext
