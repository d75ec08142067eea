// Compiling, rendering and stopping the work of the current render context.
#include "FrameBuffer/FrameBufferBase.h"
#include "Renderer/RenderContextNode.h"
#include "Scene/Scene.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiImpl.h"
#include "Tarnel/ResolveImpl.h"
#include "Tarnel/TarnelGlobals.h"

namespace Tarnel
{
void Api::clearError()
{
    s_error.clear();
}

void Api::compile()
{
    apiEntryVoid([&] {
        if (!m_impl || !m_impl->getCurrentRenderContext())
        {
            s_error.m_code = 1;
            return;
        }
        if (const int status = m_impl->getCurrentRenderContext()->compile())
            s_error.m_code = status;
    });
}

void Api::render(int x0, int x1, int y0, int y1, Node* frameBufferNode)
{
    apiEntryVoid([&] {
        RenderContextNode* context = m_impl ? m_impl->getCurrentRenderContext() : nullptr;
        auto* frameBuffer = dynamic_cast<FrameBufferBase*>(frameBufferNode);
        if (!context || !frameBuffer)
        {
            s_error.m_code = 1;
            return;
        }
        if (Scene* scene = context->getCurrentScene())
            scene->resetAbort();
        InteropScope interop(frameBuffer);
        // Only one render applies the switches, also when several start at once.
        if (!TarnelGlobals::s_firstRenderDone.exchange(true))
            TarnelGlobals::setFromEnvVariable(false, this, context);
        unsigned status = 0;
        context->render(int2{x0, x1}, int2{y0, y1}, frameBuffer, status);
        if (status != 0)
            s_error.m_code = static_cast<int>(status);
    });
}

void Api::abort()
{
    // Called from another thread while render runs: only the scene's atomic
    // abort request is touched, never the error record the render thread
    // writes, except to report that no render context exists.
    RenderContextNode* context = m_impl ? m_impl->getCurrentRenderContext() : nullptr;
    if (!context)
    {
        s_error.m_code = 1;
        return;
    }
    if (Scene* scene = context->getCurrentScene())
        scene->abort();
}
} // namespace Tarnel
