/*
 * Ties each core node to one engine object for as long as its mirror and the back end both last.
 * Whichever goes first, Detach releases the object once, as it clears its pointers before the
 * delete call.
 */
#include "Core/KzrPlugin/KZRNodeEx_Base.h"

#include <vector>

namespace RendererTarnelNext
{
void MirrorRegistry::detachAll()
{
    // The loop runs over a copy, so a change to the set during a Detach cannot upset it.
    const std::vector<KZRNodeEx_Base*> mirrors(m_mirrors.begin(), m_mirrors.end());
    m_mirrors.clear();
    for (KZRNodeEx_Base* mirror : mirrors)
        mirror->Detach();
}

KZRNodeEx_Base::KZRNodeEx_Base(SGNode* node, KzrBackend* backend, KzrBackend::NodeType type, int32_t subtype,
                               std::shared_ptr<MirrorRegistry> registry)
    : m_node(node)
    , m_nodeType(type)
    , m_subtype(subtype)
{
    // If onCreate throws, nothing has been registered yet, so the registry never lists a
    // half-built mirror.
    m_handle = backend->onCreate(type, subtype);
    m_backend = backend;
    m_registry = std::move(registry);
    if (m_registry)
        m_registry->add(this);
}

KZRNodeEx_Base::~KZRNodeEx_Base()
{
    if (m_registry)
        m_registry->remove(this);
    // In a destructor this runs the base version, so subclasses release their own objects in their
    // own destructors.
    Detach();
}

void KZRNodeEx_Base::Detach()
{
    KzrBackend* backend = m_backend;
    void* handle = m_handle;
    m_backend = nullptr;
    m_handle = nullptr;
    if (backend)
        backend->onDelete(handle);
}

KZRNodeEx_Base* findMirror(SGNode* node)
{
    // Checked first because reading a missing key raises an error.
    if (!node || !node->properties.HasProperty(kMirrorKey))
        return nullptr;
    return node->properties.GetProperty<MirrorPtr>(kMirrorKey).get();
}

void* handleOf(SGNode* node)
{
    const KZRNodeEx_Base* mirror = findMirror(node);
    return mirror ? mirror->GetHandle() : nullptr;
}
} // namespace RendererTarnelNext
