#pragma once

// The material record index of a material description, as
// GraphMaterialSystem::indexOf gives it, found without searching the
// system's list: a path vertex, a medium segment and a shadow-ray hit each
// ask for the record of the material they meet. Made from the system's list
// once per pass and read by that pass only.
#include <cstdint>
#include <vector>

#include <HashMap.h>

namespace Tarnel
{
class GraphMaterialSystem;

namespace RtEmbreePtImpl
{
class MaterialIndexTable
{
public:
    static constexpr uint32_t kNotFound = 0xFFFFFFFFu;

    // From the system's descriptions; a null system answers kNotFound.
    explicit MaterialIndexTable(const GraphMaterialSystem* materials);

    // The position of description in the system: kNotFound for a system
    // without descriptions and for a description it does not hold, 0 for
    // null.
    uint32_t of(const void* description) const
    {
        if (m_empty) return kNotFound;
        if (description == nullptr) return 0;
        if (m_useMap)
        {
            const auto it = m_map.find(description);
            return it != m_map.end() ? it->second : kNotFound;
        }
        // The whole list is compared, last key first, without a branch per
        // key: the hits of a path alternate between materials, and an early
        // exit at the match would be mispredicted about as often.
        uint32_t found = kNotFound;
        for (size_t i = m_keys.size(); i-- > 0;) found = m_keys[i] == description ? static_cast<uint32_t>(i) : found;
        return found;
    }

private:
    // Up to this many descriptions a scan of the contiguous keys is faster
    // than a hash.
    static constexpr size_t kScanLimit = 16;

    std::vector<const void*> m_keys;
    ObrinSG::FlatHashMap<const void*, uint32_t> m_map;
    bool m_empty = true;
    bool m_useMap = false;
};
} // namespace RtEmbreePtImpl
} // namespace Tarnel
