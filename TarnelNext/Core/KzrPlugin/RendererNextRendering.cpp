// The render road of the renderer: Render, RenderTile and Abort.
#include "Core/KzrPlugin/RendererErrors.h"
#include "Core/KzrPlugin/RendererNext.h"

#include <ObrinSG.h>

#include <algorithm>

namespace RendererTarnelNext
{
// Renders the whole frame buffer as one tile. Without a frame buffer the size stays 0 x 0 and
// RenderTile raises the error.
void RendererNext::Render()
{
    int width = 0;
    int height = 0;
    KzrBackend& facade = backend();
    if (m_renderTarget && m_renderTarget->frameBuffer)
        translateEngineErrors([&] { facade.onGetInt2(m_renderTarget->frameBuffer, "resolution", &width, &height); });
    RenderTile(0, static_cast<uint32_t>(width), 0, static_cast<uint32_t>(height));
}

// xmax and ymax are exclusive, so a full 1920 x 1080 frame is (0, 1920, 0, 1080). An empty tile
// with equal bounds passes the check.
void RendererNext::RenderTile(uint32_t xmin, uint32_t xmax, uint32_t ymin, uint32_t ymax)
{
    KzrBackend& facade = backend();
    if (!m_renderTarget || !m_renderTarget->frameBuffer)
        fail(KZR_ERROR_INVALID_OBJECT, "Invalid null framebuffer");
    translateEngineErrors([&] {
        int width = 0;
        int height = 0;
        facade.onGetInt2(m_renderTarget->frameBuffer, "resolution", &width, &height);
        // A tile must lie inside the frame buffer, its bounds in order.
        if (xmax < xmin || ymax < ymin || xmax > static_cast<uint32_t>(std::max(width, 0)) ||
            ymax > static_cast<uint32_t>(std::max(height, 0)))
            fail(KZR_ERROR_INVALID_PARAMETER, "Invalid tile rectangle");

        // Uber materials whose inputs changed are compiled first.
        const auto pending = std::move(m_uberMaterials);
        // A moved-from container has no guaranteed contents, so it is emptied explicitly. The loop
        // walks the local list, which keeps it independent of changes to the member during
        // Compile.
        m_uberMaterials.clear();
        for (const std::shared_ptr<KZRNodeEx_UberMaterial>& material : pending)
            material->Compile();

        SGNode* scene = m_contextNode->properties.GetProperty<SGNode*>(KZR_CONTEXT_SCENE);
        if (!scene)
            return;
        // Lowers the flag that Abort raises; otherwise an earlier Abort would still be set for
        // this render.
        facade.onSetI(contextHandle(), "stop", 0);
        // The scene's camera and engine objects are reached through its
        // mirror; a scene without one has nothing to render.
        auto* sceneMirror = dynamic_cast<KZRNodeEx_Scene*>(findMirror(scene));
        if (!sceneMirror)
            return;
        if (!sceneMirror->GetCamera())
            fail(KZR_ERROR_INVALID_OBJECT, "No camera attached");
        // The environment light is optional, unlike the camera, and the override stays null
        // without one.
        void* envOverride = nullptr;
        if (sceneMirror->GetEnvlight())
        {
            envOverride = sceneMirror->GetEnvlight()->GetHandle();
            sceneMirror->PrepareEnvlightOverrideBeforeRendering();
        }
        KzrBackend::UpdateInputs inputs;
        inputs.context = contextHandle();
        inputs.camera = sceneMirror->GetCamera()->GetHandle();
        inputs.envOverride = envOverride;
        // Points at the scene mirror's own container, so that container must stay alive until
        // UpdateAndRender returns.
        inputs.nodes = &sceneMirror->GetMembers();
        UpdateAndRender(inputs, xmin, xmax, ymin, ymax);
    });
}

// Brings the engine scene up to date, then renders the tile. The caller must have checked
// m_renderTarget, which is dereferenced here at once.
void RendererNext::UpdateAndRender(const KzrBackend::UpdateInputs& inputs, uint32_t xmin, uint32_t xmax,
                                   uint32_t ymin, uint32_t ymax)
{
    KzrBackend& facade = backend();
    if (!m_renderTarget->frameBuffer)
        fail(KZR_ERROR_INVALID_OBJECT, "Invalid null framebuffer");
    translateEngineErrors([&] {
        const int result = facade.update(inputs, m_changes);
        if (result == 1)
            fail(KZR_ERROR_INTERNAL_ERROR, "Scene Update Failed.");
        if (result == 2)
            fail(-29, "Scene Update Aborted.");
        // Cleared only once the update has succeeded. After a failed or aborted update the change
        // bits remain and go into the next attempt.
        m_changes = 0;
        int width = 0;
        int height = 0;
        facade.onGetInt2(m_renderTarget->frameBuffer, "resolution", &width, &height);
        m_renderTarget->width = xmax - xmin;
        m_renderTarget->height = ymax - ymin;
        m_renderTarget->x = xmin;
        // Flips the tile vertically, as the target counts y from the opposite edge. In a frame
        // 1080 high, a tile from 0 to 270 gets y = 1080 - 270 = 810.
        m_renderTarget->y = static_cast<uint32_t>(height) - ymax;
        facade.render(inputs.context, *m_renderTarget);
    });
}

void RendererNext::Abort()
{
    // Does nothing before there is a backend and a context node, so an early call raises no error.
    if (!m_backend || !m_contextNode)
        return;
    translateEngineErrors([&] { m_backend->onSetI(contextHandle(), "stop", 1); });
}
} // namespace RendererTarnelNext
