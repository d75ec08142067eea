// Internal parameters: engine values a host sets and reads by name outside
// the public context parameters. A few names are recognised and passed to
// the engine facade on the render context; every other name is accepted and
// ignored, and every call returns success.
#include "Core/KzrBackendException.h"
#include "Core/KzrBackendTarnelNext.h"
#include "Core/KzrPlugin/RendererNext.h"

#include <Base/Error.h>
#include <ObException.h>

#include <cstring>
#include <new>
#include <string_view>

namespace RendererTarnelNext
{
namespace
{
// The engine's name as "plugin.name" reports it.
constexpr char kEngineName[] = "Zephane";
// "integratorcpu" and "integratorgpu": the prefix, then one separator, then
// the integrator's name.
constexpr size_t kIntegratorPrefixLength = 13;

bool ipStartsWith(std::string_view name, std::string_view prefix)
{
    return name.substr(0, prefix.size()) == prefix;
}

// Runs a call of the facade. Refusals of the facade (a name it does not
// take, a value it cannot hold) and a renderer that is not initialised leave
// the parameter as it was: internal parameters report no error. Running out
// of memory is the one failure reported.
template <class Call>
kzr_status ipForward(Call&& call)
{
    try
    {
        call();
    }
    catch (const std::bad_alloc&)
    {
        return KZR_ERROR_OUT_OF_SYSTEM_MEMORY;
    }
    catch (const TarnelNext::KzrBackendException&)
    {
    }
    catch (const ObException&)
    {
    }
    catch (const Tarnel::Exception&)
    {
    }
    return KZR_SUCCESS;
}
} // namespace

kzr_status RendererNext::InternalSetF4(const char* name, float3 value)
{
    if (!name)
        return KZR_SUCCESS;
    const std::string_view n(name);
    if (n == "test.param")
        return KZR_SUCCESS;
    for (const char* key : {"integratorcpu", "integratorgpu"})
    {
        if (!ipStartsWith(n, key))
            continue;
        // The prefix alone, or with nothing after its separator, names no
        // integrator.
        if (n.size() <= kIntegratorPrefixLength + 1)
            return KZR_SUCCESS;
        const char* integrator = name + kIntegratorPrefixLength + 1;
        return ipForward([&] { backend().onSetN(nullptr, key, const_cast<char*>(integrator)); });
    }
    if (ipStartsWith(n, "causticsreduction"))
        return ipForward([&] { backend().onSetF4(contextHandle(), name, value.x, value.y, value.z, value.w); });
    if (ipStartsWith(n, "contour."))
        return ipForward([&] {
            auto& facade = static_cast<TarnelNext::KzrBackendTarnelNext&>(backend());
            facade.onInternalSetF4(contextHandle(), name, value.x, value.y, value.z, value.w);
        });
    return KZR_SUCCESS;
}

kzr_status RendererNext::InternalSet1u(const char*, uint32_t)
{
    return KZR_SUCCESS;
}

kzr_status RendererNext::InternalSetBuffer(const char* name, const void* data, size_t)
{
    if (!name)
        return KZR_SUCCESS;
    const std::string_view n(name);
    // The facade is given the key itself: under a longer name it would take
    // the text for a scene object.
    for (const char* key : {"ociocfgpath", "ociorenderingcolorspace"})
        if (ipStartsWith(n, key))
            return ipForward([&] { backend().onSetN(contextHandle(), key, const_cast<void*>(data)); });
    return KZR_SUCCESS;
}

kzr_status RendererNext::InternalGet1u(const char* name, uint32_t* value)
{
    // This engine loads image files itself.
    if (name && value && std::strcmp(name, "plugin.manageImageFileLoading") == 0)
        *value = 1;
    return KZR_SUCCESS;
}

kzr_status RendererNext::InternalGetBuffer(const char* name, size_t size, void* data, size_t* sizeReturned)
{
    if (sizeReturned)
        *sizeReturned = 0;
    if (name && data && std::strcmp(name, "plugin.name") == 0 && size > sizeof kEngineName)
    {
        std::memcpy(data, kEngineName, sizeof kEngineName);
        if (sizeReturned)
            *sizeReturned = sizeof kEngineName;
    }
    return KZR_SUCCESS;
}
} // namespace RendererTarnelNext
