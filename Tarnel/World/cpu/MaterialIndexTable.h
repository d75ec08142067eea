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
        if (m_useMap) [[unlikely]]
        {
            if (m_empty) return kNotFound;
            if (description == nullptr) return 0;
            const auto it = m_map.find(description);
            return it != m_map.end() ? it->second : kNotFound;
        }
        // One slot, no probing: the multiplier and size were chosen so that
        // no two keys share a slot. Null lands in slot 0, which holds it.
        const Slot& slot = m_slots[slotOf(description, m_multiplier, m_shift)];
        return slot.key == description ? slot.index : kNotFound;
    }

private:
    struct Slot
    {
        const void* key = nullptr;
        uint32_t index = kNotFound;
    };

    static size_t slotOf(const void* key, uint64_t multiplier, unsigned shift)
    {
        return size_t((uint64_t(reinterpret_cast<uintptr_t>(key)) * multiplier) >> shift);
    }

    // Finds a multiplier and a table size that give each key its own slot,
    // none of them slot 0; false where none is found within the size limit.
    bool placeKeys(const std::vector<const void*>& keys, const std::vector<uint32_t>& indices);

    std::vector<Slot> m_slots;
    uint64_t m_multiplier = 0;
    unsigned m_shift = 63;
    ObrinSG::FlatHashMap<const void*, uint32_t> m_map;
    bool m_empty = true;
    bool m_useMap = false;
};
} // namespace RtEmbreePtImpl
} // namespace Tarnel
