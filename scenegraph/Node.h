// A scene-graph node: one object of the core interface.
//
// The member order and the change-function signature are shared by the core
// library and both render engines, which read and write the core's nodes
// directly.
#pragma once

#include "ObrinSGExport.h"

#include <cstddef>
#include <functional>
#include <new>
#include <utility>

namespace ObrinSG {

template <typename NodeTypeT, typename KeyT, typename PropertySetT, typename OwnerT>
class OBRINSG_API Node {
public:
    using NodeType = NodeTypeT;
    using Key = KeyT;
    using PropertySetType = PropertySetT;
    using Owner = OwnerT;
    // (node, key, data): data is null for ordinary setters and carries a
    // change record for list and map changes.
    using ChangeFunction = std::function<void(Node*, const KeyT&, void*)>;

    Node(NodeTypeT t, OwnerT* owner) : type(t), context(owner) {}
    template <typename Change>
    Node(NodeTypeT t, OwnerT* owner, Change&& change)
        : type(t), onPropertyChanged(std::forward<Change>(change)), context(owner)
    {
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node() = default;

    // A node followed, in the same allocation, by `room` bytes aligned to 8
    // (the graph puts the node's property block there, Room()); it is
    // deleted like any other node. Throws std::bad_alloc.
    // With `change`, the node's change function is built in place from it.
    template <typename... Change>
    static Node* NewWithRoom(size_t room, NodeTypeT t, OwnerT* owner, Change&&... change)
    {
        return NewAt(::operator new(AllocationBytes(room)), t, owner, std::forward<Change>(change)...);
    }
    // The same in `raw`: AllocationBytes(room) bytes from ::operator new,
    // which the node owns from here on (they are freed if it cannot be made).
    template <typename... Change>
    static Node* NewAt(void* raw, NodeTypeT t, OwnerT* owner, Change&&... change)
    {
        try {
            return ::new (raw) Node(t, owner, std::forward<Change>(change)...);
        } catch (...) {
            ::operator delete(raw);
            throw;
        }
    }
    // The bytes of the allocation of a node with `room` bytes of room.
    static constexpr size_t AllocationBytes(size_t room) noexcept { return RoomOffset() + room; }
    // The room of a node made by NewWithRoom.
    void* Room() noexcept { return reinterpret_cast<unsigned char*>(this) + RoomOffset(); }
    const void* Room() const noexcept { return reinterpret_cast<const unsigned char*>(this) + RoomOffset(); }
    // The bytes of this node's allocation when it is a node made by
    // NewWithRoom whose room holds its property block (every node a graph
    // makes), else 0.
    size_t RoomAllocationBytes() const noexcept
    {
        const size_t block = properties.PlacedBlockBytes(Room());
        return block != 0 ? AllocationBytes(block) : 0;
    }

    // Nodes are freed without their size, which differs for nodes with room.
    static void* operator new(size_t size) { return ::operator new(size); }
    static void operator delete(void* p) noexcept { ::operator delete(p); }

    // Tells the node's listeners that the property under `key` changed.
    // Throws std::bad_function_call if no change function is installed.
    void NotifyPropertyChanged(const KeyT& key, void* data = nullptr) { onPropertyChanged(this, key, data); }

    NodeTypeT type;
    PropertySetT properties;
    ChangeFunction onPropertyChanged;
    OwnerT* context;

private:
    static constexpr size_t RoomOffset() noexcept { return (sizeof(Node) + 7) & ~size_t(7); }
};

} // namespace ObrinSG
