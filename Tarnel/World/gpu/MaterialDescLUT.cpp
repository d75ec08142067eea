/*
 * Fills the pointer-to-index map in a single walk of the material system; the iterator that
 * begin() returns is owned here and freed when the constructor ends.
 */
#include "World/gpu/MaterialDescLUT.h"

#include "Material/MaterialSystemBase.h"

#include <memory>

namespace Tarnel
{
MaterialDescLUT::MaterialDescLUT(const MaterialSystemBase* system)
{
    if (!system) return;
    const std::unique_ptr<MaterialSystemBase::IteratorBase> it(system->begin());
    for (; it && it->isValid(); ++*it)
    {
        const void* material = **it;
        const auto index = static_cast<int32_t>(system->indexOf(material));
        if (index != -1) m_indices[material] = index;
    }
}
} // namespace Tarnel
