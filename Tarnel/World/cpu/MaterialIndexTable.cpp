#include "World/cpu/MaterialIndexTable.h"

#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"

namespace Tarnel::RtEmbreePtImpl
{
MaterialIndexTable::MaterialIndexTable(const GraphMaterialSystem* materials)
{
    const uint64_t count = materials ? materials->getGraphMaterialDescCount() : 0;
    m_empty = count == 0;
    // Keys as indexOf compares them: each description seen as a node. The
    // first of equal keys wins, as the system's search finds it first.
    m_keys.reserve(count);
    for (uint64_t i = 0; i < count; ++i)
        m_keys.push_back(static_cast<const Node*>(materials->getGraphMaterialDescAt(i)));
    m_useMap = count > kScanLimit;
    if (!m_useMap) return;
    m_map.reserve(count);
    for (size_t i = 0; i < m_keys.size(); ++i) m_map.try_emplace(m_keys[i], static_cast<uint32_t>(i));
}
} // namespace Tarnel::RtEmbreePtImpl
