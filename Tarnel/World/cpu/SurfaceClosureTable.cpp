/*
 * Fills one entry per material record, in record order, because shade looks an entry up by its
 * record index.
 */
#include "World/cpu/SurfaceClosureTable.h"

#include <new>

namespace Tarnel::RtEmbreePtImpl
{
void SurfaceClosureTable::update(const Array<uint4>& program, const Array<gm::GraphMaterialDescCmp>& descs,
                                 float roughnessClamp)
{
    // Running out of memory leaves through an exception.
    if (!m_entries.setSize(descs.getSize(), false)) throw std::bad_alloc();
    for (uint64_t k = 0; k < descs.getSize(); ++k)
        (void)GraphMaterialSystem::getConstantSurface(program, descs[k], roughnessClamp, m_entries[k]);
}
} // namespace Tarnel::RtEmbreePtImpl
