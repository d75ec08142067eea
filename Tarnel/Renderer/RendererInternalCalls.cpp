// The core's string-keyed internal parameters. Every call succeeds; keys the
// engine does not know have no effect.
#include <cstdlib>
#include <cstring>
#include <string>

#include <Kaltor.h>

#include "Renderer/Renderer.h"
#include "Tarnel/Api.h"

namespace Tarnel
{
namespace
{
constexpr const char kEngineName[] = "Tarnel";
constexpr const char kLoadedSceneHeader[] = "LOADING_KZRS_INFO\n";
constexpr const char kSubdivisionBudgetKey[] = "subdivision.budgetmb";

// Line `index` of a "\n"-separated text read as hexadecimal; 0 when the line
// is missing or does not parse.
uint32_t hexLine(const std::string& text, size_t index)
{
    size_t begin = 0;
    for (size_t i = 0; i < index; ++i)
    {
        const size_t next = text.find('\n', begin);
        if (next == std::string::npos)
            return 0;
        begin = next + 1;
    }
    const size_t end = text.find('\n', begin);
    const std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    return static_cast<uint32_t>(std::strtol(line.c_str(), nullptr, 16));
}
} // namespace

kzr_status Renderer::InternalSetF4(const char* name, float3 /*value*/)
{
    if (!name || std::strncmp(name, kLoadedSceneHeader, sizeof(kLoadedSceneHeader) - 1) != 0)
        return KZR_SUCCESS;
    // The version of a loaded scene file: major on line 1, minor on line 2.
    const std::string text(name);
    if (m_api && m_nodeRenderContext)
    {
        m_api->set1u(m_nodeRenderContext, "kzrsload.apiVersion", hexLine(text, 1));
        m_api->set1u(m_nodeRenderContext, "kzrsload.apiVersionMinor", hexLine(text, 2));
    }
    return KZR_SUCCESS;
}

kzr_status Renderer::InternalSet1u(const char* name, uint32_t value)
{
    // The one unsigned key the engine takes: the render context's budget for
    // the uniform subdivision of a scene, in MiB.
    if (name && std::strcmp(name, kSubdivisionBudgetKey) == 0 && m_api && m_nodeRenderContext)
        m_api->set1u(m_nodeRenderContext, kSubdivisionBudgetKey, value);
    return KZR_SUCCESS;
}

kzr_status Renderer::InternalSetBuffer(const char* name, const void* data, size_t size)
{
    if (name && data && std::strcmp(name, "kernelroot") == 0)
    {
        // The buffer is text, terminated within `size` bytes or at its end.
        const char* text = static_cast<const char*>(data);
        Api::setGlobalOption("kernelroot", std::string(text, strnlen(text, size)).c_str());
    }
    return KZR_SUCCESS;
}

kzr_status Renderer::InternalGet1u(const char* name, uint32_t* value)
{
    // The core loads image files for this engine.
    if (name && value && std::strcmp(name, "plugin.manageImageFileLoading") == 0)
        *value = 0;
    return KZR_SUCCESS;
}

kzr_status Renderer::InternalGetBuffer(const char* name, size_t size, void* data, size_t* sizeRet)
{
    if (sizeRet)
        *sizeRet = 0;
    if (!name || std::strcmp(name, "plugin.name") != 0)
        return KZR_SUCCESS;
    constexpr size_t kNameSize = sizeof(kEngineName); // with the terminating zero
    if (data && size > kNameSize)
    {
        std::memcpy(data, kEngineName, kNameSize);
        if (sizeRet)
            *sizeRet = kNameSize;
    }
    return KZR_SUCCESS;
}
} // namespace Tarnel
