// Compiling and stopping the work of the current render context.
#include "Renderer/RenderContextNode.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiImpl.h"

namespace Tarnel
{
void Api::compile()
{
    apiEntryVoid([&] {
        if (!m_impl || !m_impl->getCurrentRenderContext())
        {
            s_error.m_code = 1;
            return;
        }
        m_impl->getCurrentRenderContext()->compile();
    });
}

void Api::abort()
{
    apiEntryVoid([&] {
        // The abort request belongs to the current scene of the current render
        // context; without a scene nothing runs that could be stopped.
    });
}
} // namespace Tarnel
