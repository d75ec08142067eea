#pragma once

// The dense index of each material of a material system, looked up by the
// material pointer that shapes and faces hold. Made by the scene binder and
// the area-light registration for one binding pass.
#include <cstdint>
#include <cstddef>
#include <map>

namespace Tarnel
{
class MaterialSystemBase;

class MaterialDescLUT
{
public:
    // Walks the system's materials in iteration order; a material whose
    // index is unknown (-1) is left out, a repeated one keeps its later
    // index. A null system gives an empty table.
    explicit MaterialDescLUT(const MaterialSystemBase* system);

    // The index recorded for material, -1 when it has none.
    int indexOf(const void* material) const
    {
        const auto it = m_indices.find(material);
        return it == m_indices.end() ? -1 : it->second;
    }
    size_t size() const { return m_indices.size(); }

private:
    std::map<const void*, int32_t> m_indices;
};
} // namespace Tarnel
