#pragma once

// Helpers of the interface calls: typed views of node handles by node kind,
// and an owning handle that drops its reference when a call fails halfway.
#include <memory>

#include <Base/Node.h>

#include <Base/NodeType.h>

namespace Tarnel
{
// The node as T when it is of that kind and class; else null.
template <class T>
T* nodeAs(Node* node, NodeType kind)
{
    return node && node->getType() == kind ? dynamic_cast<T*>(node) : nullptr;
}

inline bool isKind(const Node* node, NodeType kind)
{
    return node && node->getType() == kind;
}

// Material nodes and material descriptions.
inline bool isMaterialNode(const Node* node)
{
    return isKind(node, NODE_MATERIAL) || isKind(node, NODE_MATERIAL_DESC);
}

struct DropReference
{
    void operator()(ReferencedObject* object) const
    {
        if (object)
            object->removeReference();
    }
};
// The creating reference of a node under construction; release() hands it
// to the caller.
template <class T>
using NodeRef = std::unique_ptr<T, DropReference>;
} // namespace Tarnel
