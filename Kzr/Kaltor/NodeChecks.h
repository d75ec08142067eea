#pragma once

// The handle checks every context operation starts with. A handle of the core
// interface is the address of a scene-graph node; these helpers turn it back
// into the node and raise the shared failures: "null object" (-12) for a null
// handle and "invalid argument type" (-12) for a node of another type.

#include <initializer_list>

#include <Kaltor.h>
#include <ObrinSG.h>

#include "ObException.h"

// The node behind any handle type (kzr_camera_t, void*, ...).
template <class T>
inline SGNode* AsNode(T* handle) noexcept
{
    return static_cast<SGNode*>(const_cast<void*>(static_cast<const void*>(handle)));
}

// The node of a handle that must not be null.
template <class T>
inline SGNode* RequireNode(T* handle)
{
    if (!handle)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null object", nullptr);
    return AsNode(handle);
}

// The node of a handle that must not be null and must be of one of `types`.
template <class T>
inline SGNode* RequireNode(T* handle, std::initializer_list<NodeTypes> types)
{
    SGNode* node = RequireNode(handle);
    for (NodeTypes type : types) {
        if (node->type == type)
            return node;
    }
    KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "invalid argument type", node);
}

template <class T>
inline SGNode* RequireNode(T* handle, NodeTypes type)
{
    return RequireNode(handle, {type});
}

// The node of a handle that may be null (then null) but otherwise must be of
// one of `types`.
template <class T>
inline SGNode* OptionalNode(T* handle, std::initializer_list<NodeTypes> types)
{
    return handle ? RequireNode(handle, types) : nullptr;
}

template <class T>
inline SGNode* OptionalNode(T* handle, NodeTypes type)
{
    return OptionalNode(handle, {type});
}
