#pragma once

// The registry of shader node kinds that the material system creates nodes
// from and resolves input names against.
#include "Material/MaterialSystem/ShaderNodeBase.h"

#include <cstdint>
#include <unordered_map>

namespace TarnelNext
{
// One kind: its ten input names ("" where an index has no name) and its
// creation function (null for kinds that cannot be created).
struct MaterialParamNames
{
    const char* m_names[ShaderNodeBase::kInputCount] = {"", "", "", "", "", "", "", "", "", ""};
    ShaderNodeBase* (*m_create)() = nullptr;
};

struct MaterialSystemImpl
{
    static constexpr size_t kRegistrySize = 61;
    // Filled when the library loads, before any material exists.
    static std::unordered_map<uint32_t, MaterialParamNames> s_mpMap;
};
} // namespace TarnelNext
