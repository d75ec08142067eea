#include "World/cpu/MaterialIndexTable.h"

#include "Material/GraphMaterialSystem/GraphMaterialDesc.h"
#include "Material/GraphMaterialSystem/GraphMaterialSystem.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace Tarnel::RtEmbreePtImpl
{
namespace
{
// Odd 64-bit multipliers tried in turn at each table size.
constexpr uint64_t kIndexTableMultipliers[] = {
    0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 0x94D049BB133111EBull, 0xD6E8FEB86659FD93ull,
    0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull, 0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull,
};
// The table is never made larger than this many slots per key (nor than
// kIndexTableMaxSlots); past that the descriptions are hashed instead.
constexpr size_t kIndexTableSlotsPerKey = 16;
constexpr size_t kIndexTableMaxSlots = size_t(1) << 16;
} // namespace

bool MaterialIndexTable::placeKeys(const std::vector<const void*>& keys, const std::vector<uint32_t>& indices)
{
    // Slot 0 is null's; a key must land elsewhere. n keys spread over s
    // slots all miss each other with a chance of about exp(-n^2 / 2s): sizes
    // below n^2 / 4 are not tried, so a set too large for the size limit
    // (more than about 64 keys) costs no search before it is hashed. The
    // table is made for every pass.
    const size_t n = keys.size() + 1;
    const size_t limit = std::min(kIndexTableMaxSlots, std::bit_ceil(n) * kIndexTableSlotsPerKey);
    for (size_t size = std::max(std::bit_ceil(2 * n), std::bit_ceil(n * n / 4)); size <= limit; size *= 2)
    {
        const unsigned shift = 64u - unsigned(std::countr_zero(size));
        for (const uint64_t multiplier : kIndexTableMultipliers)
        {
            std::vector<Slot> slots(size);
            slots[0].index = 0;
            bool placed = true;
            for (size_t i = 0; i < keys.size() && placed; ++i)
            {
                Slot& slot = slots[slotOf(keys[i], multiplier, shift)];
                placed = &slot != &slots[0] && slot.key == nullptr;
                slot = {keys[i], indices[i]};
            }
            if (!placed) continue;
            m_slots = std::move(slots);
            m_multiplier = multiplier;
            m_shift = shift;
            return true;
        }
    }
    return false;
}

MaterialIndexTable::MaterialIndexTable(const GraphMaterialSystem* materials)
{
    const uint64_t count = materials ? materials->getGraphMaterialDescCount() : 0;
    m_empty = count == 0;
    // Two slots that hold no key: every description, null too, is not
    // found (the multiplier 0 sends all to slot 0).
    m_slots.resize(2);
    if (m_empty) return;
    // Keys as indexOf compares them: each description seen as a node. The
    // first of equal keys wins, as the system's search finds it first.
    std::vector<const void*> keys;
    std::vector<uint32_t> indices;
    keys.reserve(count);
    indices.reserve(count);
    {
        ObrinSG::FlatHashMap<const void*, uint32_t> seen;
        seen.reserve(count);
        for (uint64_t i = 0; i < count; ++i)
        {
            const void* key = static_cast<const Node*>(materials->getGraphMaterialDescAt(i));
            if (key == nullptr || !seen.try_emplace(key, static_cast<uint32_t>(i)).second) continue;
            keys.push_back(key);
            indices.push_back(static_cast<uint32_t>(i));
        }
    }
    if (placeKeys(keys, indices)) return;
    m_useMap = true;
    m_map.reserve(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) m_map.try_emplace(keys[i], indices[i]);
}
} // namespace Tarnel::RtEmbreePtImpl
