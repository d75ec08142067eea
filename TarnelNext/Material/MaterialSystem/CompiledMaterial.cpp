/*
 * Wraps a MaterialCompiler and hands out its result in two forms, the program as raw bytes and the
 * compiled tree as dot text.
 */
#include "Material/MaterialSystem/CompiledMaterial.h"

#include "Material/MaterialSystem/GraphMaterialPrinterImpl.h"
#include "Material/MaterialSystem/INodeBase.h"

#include <cstring>
#include <new>

namespace TarnelNext
{
CompiledMaterial::CompiledMaterial() : m_compiler(std::make_unique<MaterialCompiler>()) {}

CompiledMaterial::~CompiledMaterial() = default;

uint32_t CompiledMaterial::getExecutionData(Tarnel::Array<char>& bytes) const
{
    Tarnel::Array<MaterialBits> records;
    m_compiler->generateExecutionData(records);
    const size_t count = records.getSize();
    const size_t add = count * sizeof(MaterialBits);
    // The new records start at the old size: with 40 bytes present and 3 records of 20, bytes
    // grows to 100 and the copy lands at offset 40. Without records bytes stays untouched.
    const size_t start = bytes.getSize();
    if (add && !bytes.setSize(start + add)) throw std::bad_alloc();
    if (add) std::memcpy(bytes.getPtr() + start, records.getPtr(), add);
    return static_cast<uint32_t>(count);
}
std::string CompiledMaterial::getGraph() const
{
    std::string text;
    const INodeBase* root = m_compiler ? m_compiler->getRoot() : nullptr;
    if (!root) return text;
    text += "\ndigraph G {\nrankdir=\"RL\";\nnode[shape = box, style = \"rounded\"];\n";
    // Made anew for each call, so the numbering of every text starts at P0.
    GraphMaterialPrinterImpl::PointerToSequencialIndex indexer;
    GraphMaterialPrinterImpl::visualizeCompiledMaterial(root, text, indexer);
    text += "}\n\n";
    return text;
}
} // namespace TarnelNext
