#pragma once

// TarnelNext::CompiledMaterial: one material graph compiled into its
// program of MaterialBits records and its shape hash.
#include "Material/MaterialSystem/MaterialCompiler.h"

#include <Base/Array.h>

#include <cstdint>
#include <memory>
#include <string>

namespace TarnelNext
{
class CompiledMaterial
{
public:
    CompiledMaterial();
    ~CompiledMaterial();
    CompiledMaterial(const CompiledMaterial&) = delete;
    CompiledMaterial& operator=(const CompiledMaterial&) = delete;

    // Appends the program's bytes (20 per record, in order) after what bytes
    // holds; returns the record count appended.
    uint32_t getExecutionData(Tarnel::Array<char>& bytes) const;
    uint32_t getHash() const { return m_compiler->getMaterialHash(); }
    // The dot text of the compiled tree; empty when nothing was left of it.
    std::string getGraph() const;

    MaterialCompiler& getCompiler() { return *m_compiler; }
    const MaterialCompiler& getCompiler() const { return *m_compiler; }

private:
    std::unique_ptr<MaterialCompiler> m_compiler;
};
} // namespace TarnelNext
