#pragma once

// TarnelNext::MaterialCompiler: turns one shader-node graph into an
// optimised intermediate tree, and from it the material's program of
// MaterialBits records and its shape hash. The caller's graph is never
// changed; what the compiler adds it owns.
#include "Core/KernelTypes.h"

#include <Base/Array.h>

#include <cstdint>
#include <memory>

namespace TarnelNext
{
class INodeBase;
class MaterialCompilerImpl;
class ShaderNodeBase;

class MaterialCompiler
{
public:
    MaterialCompiler();
    ~MaterialCompiler();
    MaterialCompiler(const MaterialCompiler&) = delete;
    MaterialCompiler& operator=(const MaterialCompiler&) = delete;

    // Builds and optimises the tree of root (once per compiler).
    void set(const ShaderNodeBase* root);
    // Appends the program after what out holds.
    void generateExecutionData(Tarnel::Array<MaterialBits>& out) const;
    // Equal for graphs of the same shape; 0 when nothing is left to shade.
    uint32_t getMaterialHash() const;

    const INodeBase* getRoot() const { return m_root; }
    MaterialCompilerImpl& getImpl() { return *m_impl; }

private:
    std::unique_ptr<MaterialCompilerImpl> m_impl;
    INodeBase* m_root = nullptr;
};
} // namespace TarnelNext
