/*
 * Places a parent shape a second time: geometry and light queries go straight to the parent, while
 * materials are resolved here. The parent is shared and reference counted, so a light set through
 * one instance shows in the others too. A material lookup passes to the parent until the override
 * flag is set; after that the per-face table answers if it has entries, else the single material.
 * Loading takes two steps: deserialize reads identities, and fixPointer then turns them into
 * pointers.
 */
#include "Shape/InstancedShape.h"

#include "Base/Error.h"
#include "Notify/PointerTranslator.h"
#include "Shape/PolygonMesh.h"

#include <algorithm>

namespace Tarnel
{
InstancedShape::InstancedShape(const ShapeBase* parent) : ShapeBase(SHAPE_INSTANCE), m_parent(parent)
{
    // The parent is held as const, so changing its count needs the cast. Null is allowed and takes
    // no reference.
    if (m_parent) const_cast<ShapeBase*>(m_parent)->addReference();
}

InstancedShape::~InstancedShape()
{
    if (m_parent) const_cast<ShapeBase*>(m_parent)->removeReference();
}

void InstancedShape::serialize(StreamBase& stream) const
{
    ShapeBase::serialize(stream);
    // An instance that was read but not yet linked has no parent pointer, so it writes back the
    // identity it read and keeps its link.
    const uint64_t parent = m_parent ? reinterpret_cast<uintptr_t>(m_parent) : m_storedParent;
    const uint64_t material = reinterpret_cast<uintptr_t>(m_material);
    stream.write(&parent, sizeof(parent));
    stream.write(&m_materialOverride, sizeof(m_materialOverride));
    stream.write(&material, sizeof(material));
}

void InstancedShape::deserialize(StreamBase& stream, unsigned version)
{
    ShapeBase::deserialize(stream, version);
    uint64_t material = 0;
    // The flag is read as a byte and compared with 0 below, so that any stored value yields a
    // valid bool.
    uint8_t flag = 0;
    stream.read(&m_storedParent, sizeof(m_storedParent));
    stream.read(&flag, sizeof(flag));
    stream.read(&material, sizeof(material));
    m_materialOverride = flag != 0;
    // Until fixPointer translates it, this is an identity in the form of a pointer and must not be
    // dereferenced.
    m_material = reinterpret_cast<const void*>(static_cast<uintptr_t>(material));
}

void InstancedShape::fixPointer(const PointerTranslator* translator)
{
    // The parent stays unlinked until here: a stored identity is never used
    // as an address.
    // The translator maps identities to the shapes the loader created.
    const auto* parent = static_cast<const ShapeBase*>(translator->translate(m_storedParent));
    m_storedParent = 0;
    // The new parent is referenced before the old one is released, so releasing the old one cannot
    // destroy a new parent that it alone kept alive. An unchanged parent keeps its count.
    if (parent != m_parent)
    {
        if (parent) const_cast<ShapeBase*>(parent)->addReference();
        if (m_parent) const_cast<ShapeBase*>(m_parent)->removeReference();
        m_parent = parent;
    }
    if (m_material) m_material = translator->translate(reinterpret_cast<uintptr_t>(m_material));
}

void InstancedShape::setAllMaterialFace(const std::vector<const void*>& materials)
{
    // The table takes the length of the vector, whatever the parent's face count. While the
    // override flag is off, getMaterial does not read it.
    if (!m_perFaceMaterials.setSize(materials.size())) return;
    std::copy(materials.begin(), materials.end(), m_perFaceMaterials.begin());
}

void InstancedShape::setMaterial(const void* material)
{
    m_materialOverride = true;
    m_material = material;
    if (!m_perFaceMaterials.isEmpty())
    {
        // The notification goes out while the table still has its entries, with the flag and the
        // new material already in place.
        notify(kDefaultChangeKind);
        m_perFaceMaterials.clear();
    }
}

void InstancedShape::setMaterialFace(const void* material, int i)
{
    if (m_perFaceMaterials.isEmpty())
    {
        // The first face material builds the table. The cast also gives null for a missing parent
        // and for a parent that is itself an instance, so both fail here.
        const auto* mesh = dynamic_cast<const PolygonMesh*>(m_parent);
        TN_ASSERT(mesh, "cannot set a face material on an instance of a shape without faces", 4);
        const uint64_t n = mesh->m_faces.getSize();
        TN_ASSERT(i >= 0 && static_cast<uint64_t>(i) < n, "cannot set material to non existing face", 4);
        if (!m_perFaceMaterials.setSize(n)) return;
        // Faces covered by the mesh's own list keep those materials, the rest take the instance's:
        // with 6 faces and 2 mesh materials, entries 0 and 1 are copied and 2 to 5 become
        // m_material.
        const uint64_t m = std::min(n, mesh->m_materials.getSize());
        std::copy(mesh->m_materials.begin(), mesh->m_materials.begin() + m, m_perFaceMaterials.begin());
        std::fill(m_perFaceMaterials.begin() + m, m_perFaceMaterials.end(), m_material);
    }
    // Needed besides the check above because an existing table may come from setAllMaterialFace
    // with a length of its own.
    TN_ASSERT(i >= 0 && static_cast<uint64_t>(i) < m_perFaceMaterials.getSize(),
              "cannot set material to non existing face", 4);
    m_materialOverride = true;
    m_perFaceMaterials[static_cast<uint64_t>(i)] = material;
}

bool InstancedShape::hasPerFaceMaterial() const
{
    if (!m_perFaceMaterials.isEmpty()) return true;
    return m_parent && m_parent->hasPerFaceMaterial();
}

const MaterialNode* InstancedShape::getMaterial(int i) const
{
    if (!m_materialOverride) return m_parent ? m_parent->getMaterial(i) : nullptr;
    if (m_perFaceMaterials.isEmpty()) return static_cast<const MaterialNode*>(m_material);
    // Widening with the sign turns -1 into 2^64 - 1, so the one comparison below rejects negative
    // and too large indices alike.
    const uint64_t k = static_cast<uint64_t>(static_cast<int64_t>(i));
    return k < m_perFaceMaterials.getSize() ? static_cast<const MaterialNode*>(m_perFaceMaterials[k]) : nullptr;
}

const void* InstancedShape::getElement(int i) const { return m_parent ? m_parent->getElement(i) : nullptr; }
const FaceUvs* InstancedShape::getElementUvs(int i) const
{
    // Without a parent the caller still gets an address it can read, that of a shared constant.
    return m_parent ? m_parent->getElementUvs(i) : &kNoFaceUvs;
}
int32_t InstancedShape::getElementLight(int i) const { return m_parent ? m_parent->getElementLight(i) : Face::kNone; }
// Without a parent there is no light to store, so kNone succeeds as already true and any other
// value, such as 3, returns false.
bool InstancedShape::setElementLight(int i, int32_t light)
{
    // The lights are numbered on the shown mesh's faces, as registration
    // through the instance always did.
    return m_parent ? const_cast<ShapeBase*>(m_parent)->setElementLight(i, light) : light == Face::kNone;
}
void InstancedShape::clearElementLights()
{
    if (m_parent) const_cast<ShapeBase*>(m_parent)->clearElementLights();
}
const Aabb* InstancedShape::getAabbsForElements() const
{
    return m_parent ? m_parent->getAabbsForElements() : nullptr;
}
int InstancedShape::getNElements() const { return m_parent ? m_parent->getNElements() : 0; }
int InstancedShape::getNVtx() const { return m_parent ? m_parent->getNVtx() : 0; }
int InstancedShape::getNNormal() const { return m_parent ? m_parent->getNNormal() : 0; }
int InstancedShape::getNUv(int channel) const { return m_parent ? m_parent->getNUv(channel) : 0; }
bool InstancedShape::hasUv1() const { return m_parent && m_parent->hasUv1(); }
const float4* InstancedShape::getVtxPtr() const { return m_parent ? m_parent->getVtxPtr() : nullptr; }
const half4* InstancedShape::getNormalPtr() const { return m_parent ? m_parent->getNormalPtr() : nullptr; }
const half4* InstancedShape::getUvPtr(int channel) const
{
    return m_parent ? m_parent->getUvPtr(channel) : nullptr;
}
const float4* InstancedShape::getUvRangePtr(int channel) const
{
    return m_parent ? m_parent->getUvRangePtr(channel) : nullptr;
}
float3 InstancedShape::getUv(int index, int channel) const
{
    return m_parent ? m_parent->getUv(index, channel) : float3{0.f, 0.f, 0.f};
}
Aabb InstancedShape::getWorldAabb() const { return m_parent ? m_parent->getWorldAabb() : Aabb(); }
Aabb InstancedShape::getLocalAabb() const { return m_parent ? m_parent->getLocalAabb() : Aabb(); }
} // namespace Tarnel
