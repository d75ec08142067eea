#pragma once

// Private keys that link a core node to the engine object made for it.
#include <SGTypes.h>

namespace Tarnel
{
class Node;

// The engine object of a core node (`Tarnel::Node*`).
constexpr SGKey kEngineNodeKey = 0xFFFFEFFFu;
// Material nodes: 0 graph shader node, 1 uber material.
constexpr SGKey kMaterialKindKey = 0xFFFFEFF9u;
// Material nodes: the engine shader node or material.
constexpr SGKey kShaderNodeKey = 0xFFFFEFFAu;
// Meshes: which of the host's arrays the engine mesh answers for, in place
// of a copy (MeshHeldArrays.h).
constexpr SGKey kHeldArraysKey = 0xFFFFEFF8u;

// The engine object of `node`; throws the scene graph's property-not-found
// error when the node has none.
inline Node* engineNodeOf(SGNode* node)
{
    return node->properties.GetProperty<Node*>(kEngineNodeKey);
}

// The engine node of a material node: its uber material, or its shader node
// (a graph material); null for no material node.
Node* engineMaterialOf(SGNode* material);
} // namespace Tarnel
