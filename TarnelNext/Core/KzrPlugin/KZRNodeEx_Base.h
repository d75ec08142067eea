#pragma once

// The mirror nodes: one per core node that the engine follows, held as a
// shared pointer in the core node's own property set under kMirrorKey. A
// mirror makes its engine object through the back end when it is built and
// releases it through the back end when it goes.
//
// The core may destroy a renderer (and its back end) while its nodes, and
// so their mirrors, still exist. Every mirror is therefore listed in its
// renderer's MirrorRegistry; the renderer detaches them all (each releases
// its engine object at once and forgets the back end) before the back end
// goes, so a mirror destroyed later makes no call.
#include "Core/KzrBackend.h"

#include <SGTypes.h>

#include <cstdint>
#include <memory>
#include <unordered_set>

namespace RendererTarnelNext
{
class KZRNodeEx_Base;

// Property key of a core node's mirror.
constexpr SGKey kMirrorKey = 0xFFFFEFFFu;

class MirrorRegistry
{
public:
    void add(KZRNodeEx_Base* mirror) { m_mirrors.insert(mirror); }
    void remove(KZRNodeEx_Base* mirror) { m_mirrors.erase(mirror); }
    // Every listed mirror releases its engine object now; the list empties.
    void detachAll();
    size_t size() const { return m_mirrors.size(); }

private:
    std::unordered_set<KZRNodeEx_Base*> m_mirrors;
};

class KZRNodeEx_Base
{
public:
    // Asks the back end for the engine object of the type and subtype.
    KZRNodeEx_Base(SGNode* node, KzrBackend* backend, KzrBackend::NodeType type, int32_t subtype,
                   std::shared_ptr<MirrorRegistry> registry);
    virtual ~KZRNodeEx_Base();
    KZRNodeEx_Base(const KZRNodeEx_Base&) = delete;
    KZRNodeEx_Base& operator=(const KZRNodeEx_Base&) = delete;

    void* GetHandle() const { return m_handle; }
    KzrBackend* GetBackend() const { return m_backend; }
    SGNode* GetNode() const { return m_node; }
    int32_t GetNodeType() const { return m_nodeType; }
    int32_t GetSubtype() const { return m_subtype; }

    // Releases the engine object (and, in subclasses, the other engine
    // objects the mirror owns) through the back end and forgets the back end.
    virtual void Detach();

private:
    void* m_handle = nullptr;
    KzrBackend* m_backend = nullptr;
    SGNode* m_node;
    int32_t m_nodeType;
    int32_t m_subtype;
    std::shared_ptr<MirrorRegistry> m_registry;
};

// The context node's mirror; its handle is the engine's render context.
class KZRNodeEx_Context : public KZRNodeEx_Base
{
public:
    KZRNodeEx_Context(SGNode* node, KzrBackend* backend, std::shared_ptr<MirrorRegistry> registry)
        : KZRNodeEx_Base(node, backend, KzrBackend::Context, 0, std::move(registry))
    {
    }
};

// A camera node's mirror.
class KZRNodeEx_Camera : public KZRNodeEx_Base
{
public:
    KZRNodeEx_Camera(SGNode* node, KzrBackend* backend, std::shared_ptr<MirrorRegistry> registry)
        : KZRNodeEx_Base(node, backend, KzrBackend::Camera, 0, std::move(registry))
    {
    }
};

using MirrorPtr = std::shared_ptr<KZRNodeEx_Base>;

// The mirror a core node holds, or null (also for a null node).
KZRNodeEx_Base* findMirror(SGNode* node);
// The engine handle of a node's mirror; null without node or mirror.
void* handleOf(SGNode* node);
} // namespace RendererTarnelNext
