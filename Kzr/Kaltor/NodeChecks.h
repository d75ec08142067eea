#pragma once

// The handle checks every context operation starts with. A handle of the core
// interface is the address of a scene-graph node; these helpers turn it back
// into the node and raise the shared failures: "null object" (-12) for a null
// handle and "invalid argument type" (-12) for a node of another type.

#include <cstdint>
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

// The failures of the checks below, out of line so that the checks
// themselves stay a test and a branch in every caller.
[[noreturn, gnu::cold, gnu::noinline]] inline void ThrowNullObject()
{
    KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "null object", nullptr);
}

[[noreturn, gnu::cold, gnu::noinline]] inline void ThrowInvalidArgumentType(SGNode* node)
{
    KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "invalid argument type", node);
}

// Every node type that is a light.
constexpr std::initializer_list<NodeTypes> kLightTypes = {
    NodeTypes::PointLight, NodeTypes::DirectionalLight, NodeTypes::SpotLight,   NodeTypes::EnvironmentLight,
    NodeTypes::SkyLight,   NodeTypes::IESLight,         NodeTypes::SphereLight, NodeTypes::DiskLight};

// The node of a handle that must not be null.
template <class T>
inline SGNode* RequireNode(T* handle)
{
    if (!handle) [[unlikely]]
        ThrowNullObject();
    return AsNode(handle);
}

// Whether `node` is of one of `types`. The types become one bit mask (a
// constant where the list is one), so the test is a shift and a mask however
// many types there are.
inline bool IsNodeOfType(const SGNode* node, std::initializer_list<NodeTypes> types) noexcept
{
    uint64_t mask = 0;
    for (NodeTypes type : types)
        mask |= uint32_t(type) < 64 ? uint64_t(1) << uint32_t(type) : 0;
    const uint32_t type = uint32_t(node->type);
    if (type < 64) [[likely]]
        return (mask >> type) & 1u;
    for (NodeTypes listed : types) {
        if (node->type == listed)
            return true;
    }
    return false;
}

// The node of a handle that must not be null and must be of one of `types`.
template <class T>
inline SGNode* RequireNode(T* handle, std::initializer_list<NodeTypes> types)
{
    SGNode* node = RequireNode(handle);
    if (!IsNodeOfType(node, types)) [[unlikely]]
        ThrowInvalidArgumentType(node);
    return node;
}

template <class T>
inline SGNode* RequireNode(T* handle, NodeTypes type)
{
    SGNode* node = RequireNode(handle);
    if (node->type != type) [[unlikely]]
        ThrowInvalidArgumentType(node);
    return node;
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
