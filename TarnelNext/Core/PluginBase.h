#pragma once

// TarnelNext::PluginBase: an optional source of integrators that a scene asks
// instead of the registry (one for the host device, one for the others).
namespace TarnelNext
{
class IntegratorBase;

class PluginBase
{
public:
    virtual ~PluginBase() = default;
    virtual IntegratorBase* createIntegratorCpu() { return nullptr; }
    virtual IntegratorBase* createIntegratorGpu(void* /*deviceEntry*/) { return nullptr; }
};
} // namespace TarnelNext
