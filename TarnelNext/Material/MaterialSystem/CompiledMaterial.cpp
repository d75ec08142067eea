#include "Material/MaterialSystem/CompiledMaterial.h"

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
    const size_t start = bytes.getSize();
    if (add && !bytes.setSize(start + add)) throw std::bad_alloc();
    if (add) std::memcpy(bytes.getPtr() + start, records.getPtr(), add);
    return static_cast<uint32_t>(count);
}
} // namespace TarnelNext
