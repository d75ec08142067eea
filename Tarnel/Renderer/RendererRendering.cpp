// The rendering slots: the whole colour frame buffer or a rectangle of it,
// after the work that property changes left pending (material compilation,
// the scene's environment light and its overrides); and the two slots that
// report on rendering, memory statistics and adaptive subdivision.
#include <Kaltor.h>
#include <ObException.h>
#include <ObrinSG.h>

#include "Material/GraphMaterialSystem/PrincipledMaterial.h"
#include "Renderer/EngineNodeKeys.h"
#include "Renderer/Renderer.h"
#include "Renderer/ThrowIfFailed.h"
#include "Tarnel/Api.h"
#include "Tarnel/MaterialHelpers.h"
#include <Base/Node.h>

namespace Tarnel
{
namespace
{
// The frame buffer bound to the colour output, or null.
SGNode* colourFrameBuffer(const SGNode* context)
{
    const auto& bindings = context->properties.GetProperty<SGAovNodeMap>(KZR_CONTEXT_AOV_MAP);
    const auto found = bindings.find(KZR_AOV_COLOR);
    return found == bindings.end() ? nullptr : found->second;
}

SGNode* requireColourFrameBuffer(const SGNode* context, SGNode* contextNode)
{
    SGNode* frameBuffer = colourFrameBuffer(context);
    if (!frameBuffer)
        KZR_THROW(KZR_ERROR_INVALID_OBJECT, "Invalid null framebuffer", contextNode);
    return frameBuffer;
}

kzr_framebuffer_desc frameBufferSize(const SGNode* frameBuffer)
{
    return frameBuffer->properties.GetProperty<kzr_framebuffer_desc>(KZR_FRAMEBUFFER_DESC);
}

// Portals of the scene's environment and sky lights; any portal means the
// environment lights the scene through them instead of directly.
size_t portalCount(const SGNode* scene)
{
    size_t count = 0;
    for (const SGNode* light : scene->properties.GetProperty<SGNodeSet>(KZR_SCENE_LIGHT_LIST))
    {
        if (!light)
            continue;
        if (light->type == NodeTypes::EnvironmentLight)
            count += light->properties.GetProperty<SGNodeSet>(KZR_ENVIRONMENT_LIGHT_PORTAL_LIST).size();
        else if (light->type == NodeTypes::SkyLight)
            count += light->properties.GetProperty<SGNodeSet>(KZR_SKY_LIGHT_PORTAL_LIST).size();
    }
    return count;
}

// The engine node of a node-valued property, null for a null reference.
Tarnel::Node* engineNodeOrNull(const SGNode* node, SGKey key)
{
    SGNode* value = node->properties.GetProperty<SGNode*>(key);
    return value ? engineNodeOf(value) : nullptr;
}

// The overrides in the order the engine scene takes them.
struct OverrideKey
{
    SGKey key;
    const char* name;
};
constexpr OverrideKey kOverrides[] = {
    {KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFLECTION, "envlight.spec.refl"},
    {KZR_ENVIRONMENT_LIGHT_OVERRIDE_REFRACTION, "envlight.spec.refr"},
    {KZR_ENVIRONMENT_LIGHT_OVERRIDE_TRANSPARENCY, "envlight.transp"},
    {KZR_ENVIRONMENT_LIGHT_OVERRIDE_BACKGROUND, "background"},
};
} // namespace

Api& Renderer::initializedApi() const
{
    if (!m_api || !m_contextNode)
        KZR_THROW(KZR_ERROR_INTERNAL_ERROR, "TarnelContext: the renderer is not initialized", m_contextNode);
    return *m_api;
}

void Renderer::Render()
{
    initializedApi();
    Node* frameBuffer = requireColourFrameBuffer(m_contextNode, m_contextNode);
    const kzr_framebuffer_desc size = frameBufferSize(frameBuffer);
    RenderTile(0, size.fb_width, 0, size.fb_height);
}

void Renderer::RenderTile(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1)
{
    Api& api = initializedApi();
    Node* scene = m_contextNode->properties.GetProperty<Node*>(KZR_CONTEXT_SCENE);

    // Materials whose inputs changed since the last render; one that fails
    // stays out of the set, the ones before it stay compiled.
    while (!m_materialsToCompile.empty())
    {
        EngineNode* material = *m_materialsToCompile.begin();
        m_materialsToCompile.erase(m_materialsToCompile.begin());
        if (auto* principled = dynamic_cast<PrincipledMaterial*>(material))
            compileMaterial(principled);
    }

    if (scene)
        bindEnvironmentLight(scene);

    Node* frameBuffer = requireColourFrameBuffer(m_contextNode, m_contextNode);
    const kzr_framebuffer_desc size = frameBufferSize(frameBuffer);
    EngineNode* engineFrameBuffer = engineNodeOf(frameBuffer);
    // Compared unsigned, so a zero-sized frame buffer admits no rectangle.
    if (x0 >= x1 || y0 >= y1 || x1 > size.fb_width || y1 > size.fb_height || x0 > size.fb_width - 1 ||
        y0 > size.fb_height - 1)
        KZR_THROW(KZR_ERROR_INVALID_PARAMETER, "TarnelContext: invalid tile size specified", m_contextNode);

    api.compile();
    TARNEL_APPLY_CHECK("TarnelContext: compile failed", m_contextNode);
    api.render(static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y0), static_cast<int>(y1),
               engineFrameBuffer);
    TARNEL_APPLY_CHECK("TarnelContext: render failed", m_contextNode);
}

void Renderer::bindEnvironmentLight(Node* scene)
{
    Api& api = *m_api;
    if (!scene->properties.GetProperty<Node*>(KZR_SCENE_CAMERA))
        KZR_THROW(KZR_ERROR_INVALID_OBJECT, "No camera attached", m_contextNode);
    EngineNode* engineScene = engineNodeOf(scene);
    EngineNode* current = api.get(engineScene, "envlight");

    if (portalCount(scene) > 0)
    {
        if (current)
            api.set(engineScene, "envlight", static_cast<EngineNode*>(nullptr));
        return;
    }

    Node* light = scene->properties.GetProperty<Node*>(KZR_SCENE_ENVIRONMENT_LIGHT);
    if (!light)
    {
        const auto attached = m_environmentLights.find(scene);
        if (attached != m_environmentLights.end())
            light = attached->second;
    }
    if (!light)
    {
        if (current)
            api.set(engineScene, "envlight", static_cast<EngineNode*>(nullptr));
        return;
    }

    EngineNode* engineLight = engineNodeOf(light);
    if (engineLight != current)
        api.set(engineScene, "envlight", engineLight);
    else if (!m_environmentOverrideChanged)
        return;
    for (const OverrideKey& o : kOverrides)
        api.set(engineScene, o.name, engineNodeOrNull(light, o.key));
    m_environmentOverrideChanged = false;
}

void Renderer::GetRenderStatistics(kzr_render_statistics& statistics)
{
    Api& api = initializedApi();
    statistics.gpuMemoryUsed = api.getStatistics("gpumem", 0);
    statistics.gpuMemoryMax = api.getStatistics("maxgpumem", 0);
    statistics.gpuMaxAllocationSize = api.getStatistics("maxgpumemallocsize", 0);
    statistics.reserved = 0;
}

void Renderer::AdaptSubdiv(Node* shape, Node* camera, Node*, int32_t factor)
{
    Api& api = initializedApi();
    // The colour frame buffer decides the resolution, not the argument.
    Node* frameBuffer = colourFrameBuffer(m_contextNode);
    if (!frameBuffer)
        return;
    EngineNode* engineFrameBuffer = engineNodeOf(frameBuffer);
    EngineNode* engineCamera = engineNodeOf(camera);
    EngineNode* engineShape = engineNodeOf(shape);
    DevApi::setSubdivLevel(static_cast<float>(factor), engineCamera, engineFrameBuffer, engineShape);

    float level[4] = {};
    api.get(engineShape, "subd", level);
    SGPropertySet& p = shape->properties;
    ObrinSG::IProperty& stored = p.GetIProperty(KZR_SHAPE_SUBDIVISION_FACTOR);
    if (stored.GetTypeId() != ObrinSG::TypeIdOf<SGUInt>())
        stored.replaceable = true;
    p.SetProperty(KZR_SHAPE_SUBDIVISION_FACTOR, static_cast<SGUInt>(static_cast<int32_t>(level[0])));
    shape->NotifyPropertyChanged(KZR_SHAPE_SUBDIVISION_FACTOR, nullptr);
}
} // namespace Tarnel
