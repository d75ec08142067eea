/*
 * Manages the list of material roots that belong to a shape. Descriptors are appended, filled slot
 * by slot through AttachMaterial and addressed by their index, so the order of the list matters.
 * m_bound records whether descriptor 0 was set as the shape's material, and ResetPerFace depends
 * on it.
 */
#include "Core/KzrPlugin/KZRNodeEx_Shape.h"

namespace RendererTarnelNext
{
KZRNodeEx_Shape::KZRNodeEx_Shape(SGNode* node, KzrBackend* backend, int32_t subtype,
                                 std::shared_ptr<MirrorRegistry> registry)
    : KZRNodeEx_Base(node, backend, KzrBackend::Shape, subtype, std::move(registry))
{
}

// The descriptors were released by DestroyMatDescForShape (or by Detach).
KZRNodeEx_Shape::~KZRNodeEx_Shape() = default;

void KZRNodeEx_Shape::Detach()
{
    // A renderer going away first releases what the shape still holds.
    if (GetBackend())
        DestroyMatDescForShape();
    KZRNodeEx_Base::Detach();
}

// Needs a mirror that still has its back end. With bindFirst, the first call returns 0 and binds,
// and the next returns 1 and binds nothing. If the first descriptor was made without bindFirst, no
// later one is bound until the list has been emptied.
uint32_t KZRNodeEx_Shape::CreateMatDescForShape(bool bindFirst)
{
    KzrBackend* backend = GetBackend();
    void* descriptor = backend->onCreate(KzrBackend::MaterialRoot, 0);
    m_descriptors.push_back(descriptor);
    if (bindFirst && m_descriptors.size() == 1)
    {
        m_bound = true;
        backend->onSetN(GetHandle(), "material", descriptor);
    }
    return static_cast<uint32_t>(m_descriptors.size() - 1);
}

void KZRNodeEx_Shape::DestroyMatDescForShape()
{
    KzrBackend* backend = GetBackend();
    std::vector<void*> descriptors;
    // The list is emptied before the deletes, so no deleted handle can be found in it or released
    // twice.
    descriptors.swap(m_descriptors);
    m_bound = false;
    if (backend)
        for (void* descriptor : descriptors)
            backend->onDelete(descriptor);
}

void KZRNodeEx_Shape::ResetPerFace()
{
    KzrBackend* backend = GetBackend();
    if (!backend)
        return;
    if (!m_bound)
    {
        DestroyMatDescForShape();
        return;
    }
    if (m_descriptors.size() <= 1)
        return;
    // Set again before the others are deleted. With four descriptors, 0 stays bound and 1 to 3 go.
    backend->onSetN(GetHandle(), "material", m_descriptors[0]);
    for (size_t i = 1; i < m_descriptors.size(); ++i)
        backend->onDelete(m_descriptors[i]);
    m_descriptors.resize(1);
}

void KZRNodeEx_Shape::AttachMaterial(int index, const std::string& slot,
                                     const std::shared_ptr<KZRNodeEx_MaterialBase>& m)
{
    KzrBackend* backend = GetBackend();
    if (!backend || index < 0 || static_cast<size_t>(index) >= m_descriptors.size())
        return;
    // The slot belongs to the descriptor, not to the shape; the material's handle is passed on
    // without taking ownership.
    backend->onSetN(m_descriptors[size_t(index)], slot.c_str(), m ? m->GetHandle() : nullptr);
}
} // namespace RendererTarnelNext
