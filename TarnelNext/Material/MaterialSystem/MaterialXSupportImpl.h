#pragma once

// The host functions and device sources of the MaterialX math nodes, held
// while MaterialXSupport::initialize registers them. The functions are the
// text of s_MatXNodes.cl compiled as static members over the kernel
// library's host build; the sources are the same definitions cut out of the
// embedded device text.
#include "Core/KernelLibrary.h"
#include "Material/MaterialSystem/MaterialXSupport.h"

#include <string>
#include <vector>

namespace TarnelNext
{
class MaterialXSupportImpl
{
public:
    using CustomTextureFunc = MaterialXSupport::CustomTextureFunc;

    struct Row
    {
        const char* m_category;
        uint32_t m_k;
        const char* m_name;
        CustomTextureFunc m_function;
    };

    // Builds the 51 sources in table order.
    MaterialXSupportImpl();

    // The registry table, in registration order.
    static const Row* rows();
    static size_t rowCount();
    // The device source of row i.
    const std::string& source(size_t i) const { return m_sources[i]; }

    // The definition of one function in a text of such definitions; empty
    // when the text holds none of that name.
    static std::string extractDefinition(const char* text, const std::string& name);

    // The host functions _matx_add to _matx_roughness_aniso.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "Core/ClKernels/s_MatXNodes.cl"
#pragma GCC diagnostic pop

private:
    std::vector<std::string> m_sources;
};
} // namespace TarnelNext
