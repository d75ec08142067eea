// The scene graph of one context: it owns every node, makes nodes by cloning
// a per-type template, and tells registered listeners (the render engines)
// when a node is created, when a property changes and when a node is about to
// be deleted.
//
// The member order, the callback record and the change-function signature
// are shared by the core library and both render engines.
#pragma once

#include "HashMap.h"
#include "Node.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A kept node's memory is out of bounds for everybody until a node takes it.
#define ObrinSGPoison(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ObrinSGUnpoison(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ObrinSGPoison(p, n) ((void)(p), (void)(n))
#define ObrinSGUnpoison(p, n) ((void)(p), (void)(n))
#endif

namespace ObrinSG {

template <typename NodeTypeT, typename KeyT, typename PropertySetT, typename OwnerT, typename FactoryT>
class SceneGraph {
public:
    using NodeT = Node<NodeTypeT, KeyT, PropertySetT, OwnerT>;
    using NodeFunction = std::function<void(NodeT*)>;
    using ChangeFunction = typename NodeT::ChangeFunction;
    using InitFunction = std::function<void(NodeT*)>;

    // One listener. `onNode` serves the created and deleted lists,
    // `onProperty` the changed list; an empty `nodeTypes` admits every type.
    struct Callback {
        NodeFunction onNode;
        ChangeFunction onProperty;
        std::set<NodeTypeT> nodeTypes;

        bool Admits(NodeTypeT t) const { return nodeTypes.empty() || nodeTypes.count(t) != 0; }
    };

    SceneGraph() = default;
    SceneGraph(const SceneGraph&) = delete;
    SceneGraph& operator=(const SceneGraph&) = delete;
    // Members go in reverse order: templates, the changed, deleted and
    // created callback lists, then every node still held. No callback runs.
    ~SceneGraph() { ::operator delete(spareNode); }

    // Makes a node of `type` from its template, lets `init` fill it with
    // notifications off, announces it to the created callbacks and keeps it.
    // Throws std::runtime_error("Type not found") for a type without a
    // template. If `init` or a created callback throws, the node is destroyed
    // and not kept, and notifications are as they were before the call; the
    // listeners whose created callbacks had already taken the node get their
    // deleted callbacks first (WithdrawAnnouncement).
    NodeT* CreateNode(NodeTypeT type, const InitFunction& init, OwnerT* owner)
    {
        return init ? Create(type, init, owner) : Create(type, NoInit{}, owner);
    }

    // The same with an initialiser of any type callable with the node, which
    // is called directly rather than through a function object.
    template <typename Init>
        requires(std::is_invocable_v<const Init&, NodeT*> && !std::is_same_v<std::remove_cvref_t<Init>, InitFunction>)
    NodeT* CreateNode(NodeTypeT type, const Init& init, OwnerT* owner)
    {
        return Create(type, init, owner);
    }

    // Announces the node to the deleted callbacks (it is whole during the
    // calls) and destroys it. A node the graph does not hold is ignored.
    void DeleteNode(NodeT* node)
    {
        std::unique_ptr<NodeT> owned = Withdraw(node);
        // The node may hold the last reference to this graph: nothing of the
        // graph is touched once it is gone.
        owned.reset();
    }

    // The same for a node that this graph outlives for certain (whoever
    // calls holds the graph by other means than the node): the node's memory
    // is kept for the next node of the same size instead of being freed.
    void DeleteOutlivedNode(NodeT* node)
    {
        std::unique_ptr<NodeT> owned = Withdraw(node);
        if (!owned) return;
        const size_t bytes = owned->RoomAllocationBytes();
        if (bytes == 0) return;  // not a node of this graph's making: freed as usual
        NodeT* gone = owned.release();
        gone->~NodeT();
        ::operator delete(spareNode);
        spareNode = gone;
        spareNodeBytes = bytes;
        ObrinSGPoison(gone, bytes);
    }

    // The next unique object id (lastUniqueId + 1), which the creator stores
    // under the object's unique-id key; ids are never reused.
    uint32_t TakeNextUniqueId() { return ++lastUniqueId; }

    bool Contains(const NodeT* node) const { return nodes.contains(const_cast<NodeT*>(node)); }
    size_t NodeCount() const { return nodes.size(); }

    FlatHashMap<NodeT*, std::unique_ptr<NodeT>> nodes;
    std::vector<Callback> nodeCreatedCallbacks;
    std::vector<Callback> nodeDeletedCallbacks;
    std::vector<Callback> propertyChangedCallbacks;
    FactoryT templates;
    bool notificationsEnabled = true;
    uint32_t lastUniqueId = 1000;
    // The memory of the last node deleted by DeleteOutlivedNode, and its
    // bytes, which the next node of that size takes (null when none).
    void* spareNode = nullptr;
    size_t spareNodeBytes = 0;

private:
    // Switches notifications off for the lifetime of the scope and back to
    // their previous state at its end, however the scope is left. Restoring
    // the previous state (rather than switching them on) keeps the rest of an
    // outer init function silent when it creates a node with an init of its
    // own.
    class SilentScope {
    public:
        explicit SilentScope(SceneGraph& g) : graph(g), previous(g.notificationsEnabled)
        {
            graph.notificationsEnabled = false;
        }
        ~SilentScope() { graph.notificationsEnabled = previous; }
        SilentScope(const SilentScope&) = delete;
        SilentScope& operator=(const SilentScope&) = delete;

    private:
        SceneGraph& graph;
        bool previous;
    };

    // Takes the node out of the table after announcing its deletion; null
    // for a node the graph does not hold (also once a callback removed it).
    std::unique_ptr<NodeT> Withdraw(NodeT* node)
    {
        auto it = nodes.find(node);
        if (it == nodes.end()) return nullptr;
        if (notificationsEnabled && !nodeDeletedCallbacks.empty()) {
            Dispatch(nodeDeletedCallbacks, node->type, [node](const Callback& cb) {
                NodeFunction fn = cb.onNode;
                fn(node);
            });
            it = nodes.find(node);  // a callback may have changed the table
            if (it == nodes.end()) return nullptr;
        }
        std::unique_ptr<NodeT> owned = std::move(it->second);
        nodes.erase(it);
        return owned;
    }

    // Memory for a node of `bytes` bytes: the spare node's when it has that
    // size, else a new allocation. Throws std::bad_alloc.
    void* NodeMemory(size_t bytes)
    {
        if (spareNode != nullptr && spareNodeBytes == bytes) {
            ObrinSGUnpoison(spareNode, bytes);
            return std::exchange(spareNode, nullptr);
        }
        return ::operator new(bytes);
    }

    // An initialiser that stores nothing.
    struct NoInit {
        void operator()(NodeT*) const noexcept {}
    };

    // CreateNode's work; a NoInit initialiser runs nothing, with
    // notifications left as they are.
    template <typename Init>
    NodeT* Create(NodeTypeT type, const Init& init, OwnerT* owner)
    {
        const PropertySetT* tmpl = templates.Find(type);
        if (tmpl == nullptr) throw std::runtime_error("Type not found");

        // One allocation: the node, then its property block laid out from
        // the template's schema; the clones are made as the properties are
        // first reached.
        const size_t blockBytes = PropertySetT::BlockBytes(*tmpl);
        std::unique_ptr<NodeT> node(NodeT::NewAt(
            NodeMemory(NodeT::AllocationBytes(blockBytes)), type, owner,
            [this](NodeT* n, const KeyT& key, void* data) { ForwardPropertyChanged(n, key, data); }));
        node->properties.AdoptTemplate(*tmpl, node->Room(), blockBytes);

        if constexpr (!std::is_same_v<Init, NoInit>) {
            SilentScope silent(*this);
            // Nobody but this thread knows of the node until it is announced.
            typename PropertySetT::ExclusiveScope exclusive(node->properties);
            init(node.get());
        }
        // Make room in the node table before anybody hears of the node, so
        // that running out of memory cannot strand an announced node.
        PrepareInsert(nodes, true);
        NodeT* raw = node.get();
        size_t announced = 0;  // created-callback positions that are done with the node
        if (notificationsEnabled && !nodeCreatedCallbacks.empty()) {
            try {
                const size_t count = nodeCreatedCallbacks.size();
                for (size_t i = 0; i < count && i < nodeCreatedCallbacks.size(); ++i) {
                    if (nodeCreatedCallbacks[i].Admits(raw->type)) {
                        NodeFunction fn = nodeCreatedCallbacks[i].onNode;
                        fn(raw);
                    }
                    announced = i + 1;
                }
                PrepareInsert(nodes, true);  // a callback may have created nodes meanwhile
            } catch (...) {
                WithdrawAnnouncement(raw, announced);
                throw;
            }
        }
        nodes.try_emplace(raw, std::move(node));
        return raw;
    }

    // A creation failed after the created callbacks at positions below
    // `announced` had taken the node: each listener that took it hears of its
    // deletion, while it is still whole, before it is freed. Listeners append
    // their created and deleted callbacks at the same positions (each engine
    // appends one of each), so position i of the deleted list belongs to the
    // listener at position i of the created list. The creation's own failure
    // is what the caller gets: a deleted callback that throws here is passed
    // over and the others still run.
    void WithdrawAnnouncement(NodeT* node, size_t announced) noexcept
    {
        for (size_t i = 0; i < announced && i < nodeCreatedCallbacks.size() && i < nodeDeletedCallbacks.size(); ++i) {
            if (!nodeCreatedCallbacks[i].Admits(node->type) || !nodeDeletedCallbacks[i].Admits(node->type)) continue;
            try {
                NodeFunction fn = nodeDeletedCallbacks[i].onNode;
                fn(node);
            } catch (...) {
            }
        }
    }

    // The change function installed in every node of this graph.
    void ForwardPropertyChanged(NodeT* node, const KeyT& key, void* data)
    {
        if (!notificationsEnabled) return;
        Dispatch(propertyChangedCallbacks, node->type, [&](const Callback& cb) {
            ChangeFunction fn = cb.onProperty;
            fn(node, key, data);
        });
    }

    // Calls `invoke` for every admitting callback of `list`, in the order of
    // appending. Each call works on a copy of the callback's function, and
    // callbacks appended meanwhile wait for the next notification, so a
    // listener may register further listeners from inside a callback.
    template <typename Invoke>
    static void Dispatch(const std::vector<Callback>& list, NodeTypeT type, const Invoke& invoke)
    {
        const size_t count = list.size();
        for (size_t i = 0; i < count && i < list.size(); ++i) {
            if (list[i].Admits(type)) invoke(list[i]);
        }
    }
};

} // namespace ObrinSG
