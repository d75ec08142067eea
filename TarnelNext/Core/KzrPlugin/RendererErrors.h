#pragma once

// How the renderer reports failures: ObException with the renderer's source
// name. Facade exceptions become status -22 with their message, failed
// engine assertions -18 with the assertion's text (-12 when the engine
// refused a value with that status, -29 for an aborted render).
#include <ObException.h>

namespace RendererTarnelNext
{
constexpr const char* kErrorSource = "TarnelNext/Core/KzrPlugin/RendererNext";

[[noreturn]] inline void fail(int code, const char* message, void* object = nullptr)
{
    throw ObException(kErrorSource, __LINE__, code, message, object);
}

// Runs body, turning the engine's exceptions into ObException.
template <class Body>
decltype(auto) translateEngineErrors(Body&& body);
} // namespace RendererTarnelNext

#include "Core/KzrBackendException.h"

#include <Base/Error.h>

namespace RendererTarnelNext
{
template <class Body>
decltype(auto) translateEngineErrors(Body&& body)
{
    try
    {
        return body();
    }
    catch (const TarnelNext::KzrBackendException& e)
    {
        throw ObException(kErrorSource, __LINE__, -22, e.m_message, nullptr);
    }
    catch (const Tarnel::Exception& e)
    {
        // A refusal names its status (-12 for unacceptable values), an
        // aborted render the abort status (-29); every other engine failure
        // is an internal one.
        const int code = e.getCode() == -12 || e.getCode() == -29 ? e.getCode() : -18;
        throw ObException(kErrorSource, __LINE__, code, Tarnel::s_error.m_message, nullptr);
    }
}
} // namespace RendererTarnelNext
