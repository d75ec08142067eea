// A scene-graph node: one object of the core interface.
//
// The member order and the change-function signature are shared by the core
// library and both render engines, which read and write the core's nodes
// directly.
#pragma once

#include "ObrinSGExport.h"

#include <functional>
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
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    virtual ~Node() = default;

    // Tells the node's listeners that the property under `key` changed.
    // Throws std::bad_function_call if no change function is installed.
    void NotifyPropertyChanged(const KeyT& key, void* data = nullptr) { onPropertyChanged(this, key, data); }

    NodeTypeT type;
    PropertySetT properties;
    ChangeFunction onPropertyChanged;
    OwnerT* context;
};

} // namespace ObrinSG
