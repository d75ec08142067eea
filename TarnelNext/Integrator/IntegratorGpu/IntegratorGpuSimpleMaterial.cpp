// compileMaterial of the wavefront path tracer: the shared material data
// step, then the bin counters sized for its hash groups.
#include "Integrator/IntegratorGpu/IntegratorGpuSimple.h"

namespace TarnelNext
{
void IntegratorGpuSimple::compileMaterial(MaterialSystem* system, const void** materials, int count,
                                          std::set<const void*>* textures)
{
    try
    {
        m_materials.compile(system, materials, count, textures);
    }
    catch (...)
    {
        sizeBinBuffers();
        throw;
    }
    sizeBinBuffers();
}
} // namespace TarnelNext
