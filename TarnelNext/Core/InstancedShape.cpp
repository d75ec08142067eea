/*
 * Places a parent shape again under another transform and settles whose materials count: the
 * instance's own list as soon as it has an entry, otherwise the parent's. Own materials live in
 * two arrays that must stay in step, m_materials and one index byte per face in
 * m_localMaterialIdx. Per-face assignment needs setParent first, because without a parent
 * setMaterialFace returns without storing anything.
 */
#include "Core/InstancedShape.h"

#include "Core/BoxTransform.h"

#include <Base/Error.h>

#include <algorithm>

namespace TarnelNext
{
namespace
{
// Per-face consumers read at most this many materials of a list.
constexpr uint64_t kMaxPerFaceMaterials = 24;
} // namespace

InstancedShape::~InstancedShape()
{
    if (m_parent) const_cast<ShapeBase*>(m_parent)->removeReference();
}

void InstancedShape::setParent(const ShapeBase* parent)
{
    // A cycle would make every forwarded query recurse without end and
    // keep the shapes alive for ever.
    for (const ShapeBase* p = parent; p; p = p->getParent())
        TN_ASSERT(p != this, "an instance cannot be its own parent", -12);
    // Adding before releasing matters when the same parent is set again: released first, its count
    // could reach zero while it is still needed.
    if (parent) const_cast<ShapeBase*>(parent)->addReference();
    if (m_parent) const_cast<ShapeBase*>(m_parent)->removeReference();
    m_parent = parent;
}

Aabb InstancedShape::getWorldAabb() const
{
    if (!m_parent) return Aabb();
    const Aabb local = m_parent->getLocalAabb();
    if (local.m_max.x < local.m_min.x || local.m_max.y < local.m_min.y || local.m_max.z < local.m_min.z)
        return Aabb();
    // An instance forwards getLocalAabb, so in a chain the box comes from the shape at its end and
    // only this instance's transform is applied, not those of the instances between.
    return transformBox(local, getTranslation(0), getQuaternion(0), getScale(0));
}

void InstancedShape::getUsedMaterials(std::set<const void*>& materials, std::set<const void*>&) const
{
    if (!m_parent) return;
    if (hasPerFaceMaterial())
    {
        const uint64_t n = std::min(m_materials.getSize(), kMaxPerFaceMaterials);
        for (uint64_t i = 0; i < n; ++i) materials.insert(m_materials[i]);
        return;
    }
    materials.insert(getMaterial(0));
}

void InstancedShape::setMaterial(const void* material)
{
    m_materials.clear();
    m_materials.pushBack(material);
    m_localMaterialIdx.clear();
}

void InstancedShape::setMaterialFace(const void* material, int face)
{
    if (!m_parent) return;
    const int n = getNElements();
    TN_ASSERT(face >= 0 && face < n, "face index outside the shape", -12);
    // The sizes also differ after setMaterial has emptied the indices, so the next per-face call
    // starts from the parent's lists again and replaces the single own material.
    if (m_localMaterialIdx.getSize() != static_cast<uint64_t>(n))
    {
        // First own per-face assignment: start from the parent's.
        TN_ASSERT(m_localMaterialIdx.setSize(static_cast<uint64_t>(n), false), "out of memory", -2);
        const uint8_t* parentIdx = m_parent->getLocalMaterialIdx();
        const uint64_t copied = parentIdx ? std::min<uint64_t>(m_parent->getNLocalMaterialIdx(), n) : 0;
        for (uint64_t i = 0; i < static_cast<uint64_t>(n); ++i)
            m_localMaterialIdx[i] = i < copied ? parentIdx[i] : 0;
        m_materials = m_parent->getMaterials();
    }
    uint64_t position = 0;
    while (position < m_materials.getSize() && m_materials[position] != material) ++position;
    // Checked before the append, so a refused material leaves the list as it was and the position
    // fits a byte. With [A, B, C], assigning C stores 2, while a new D is appended and stores 3.
    TN_ASSERT(position < kMaxIndexedMaterials, "a shape addresses at most 255 materials per face", -12);
    if (position == m_materials.getSize()) TN_ASSERT(m_materials.pushBack(material), "out of memory", -2);
    m_localMaterialIdx[static_cast<uint64_t>(face)] = static_cast<uint8_t>(position);
}

bool InstancedShape::hasPerFaceMaterial() const
{
    if (!m_parent) return false;
    // An own list without indices means one material for the whole shape, even if the parent has
    // per-face materials.
    if (!m_materials.isEmpty()) return !m_localMaterialIdx.isEmpty();
    return m_parent->hasPerFaceMaterial();
}

const void* InstancedShape::getMaterial(int element) const
{
    if (!m_parent) return nullptr;
    if (!m_materials.isEmpty()) return m_materials[0];
    return m_parent->getMaterial(element);
}
} // namespace TarnelNext
