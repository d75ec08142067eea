/*
 * Walks a system's nodes and then its descriptions as one sequence; with 3 nodes, position 3 is
 * the first description.
 */
#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"

namespace Tarnel
{
MaterialNode* GraphMaterialSystemIterator::operator*() const
{
    // The signed comparison in isValid() lets negative positions through, so they are caught here.
    if (!isValid() || m_position < 0) return nullptr;
    const uint64_t position = static_cast<uint64_t>(m_position);
    const uint64_t nodes = m_system->m_nodes.getSize();
    if (position < nodes) return m_system->m_nodes[position];
    return m_system->m_descs[position - nodes];
}

bool GraphMaterialSystemIterator::isValid() const
{
    return m_system && static_cast<int64_t>(m_position) <
                           static_cast<int64_t>(m_system->m_nodes.getSize() + m_system->m_descs.getSize());
}
} // namespace Tarnel
