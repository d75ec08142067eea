// The interface calls the front end's set-up makes on its render context:
// creation, making it current, the post-effect chain, values by key, and the
// default material. The remaining node kinds join these calls with their
// subsystems.
#include <cstring>

#include <Base/LogWriter.h>

#include "Material/MaterialSystemBase.h"
#include "Renderer/RenderContextNode.h"
#include "Tarnel/Api.h"
#include "Tarnel/ApiEntry.h"
#include "Tarnel/ApiImpl.h"

namespace Tarnel
{
namespace
{
RenderContextNode* asRenderContext(Node* node)
{
    return node && node->getType() == NODE_RENDER_CONTEXT ? static_cast<RenderContextNode*>(node) : nullptr;
}
} // namespace

Node* Api::createRenderContext(const char* name)
{
    return apiEntry([&]() -> Node* {
        if (!m_impl)
        {
            s_error.m_code = 11;
            return nullptr;
        }
        auto* context = new RenderContextNode(name, m_impl->getDevices());
        context->setProfData(m_impl->getProfData());
        try
        {
            m_impl->pushBack(context);
        }
        catch (...)
        {
            context->removeReference();
            throw;
        }
        // The implementation's list is the only owner now.
        context->removeReference();
        return context;
    });
}

void Api::set(Node* node)
{
    apiEntryVoid([&] {
        if (!m_impl || !node)
        {
            s_error.m_code = 1;
            return;
        }
        if (RenderContextNode* context = asRenderContext(node))
            m_impl->setCurrentRenderContext(context);
    });
}

void Api::deleteNodes(Node* renderContext, NodeType kind)
{
    apiEntryVoid([&] {
        RenderContextNode* context = asRenderContext(renderContext);
        if (!context)
        {
            s_error.m_code = 1;
            return;
        }
        if (kind == NODE_POST_EFFECT)
            context->clearPostEffects();
    });
}

void Api::set(Node* node, const char* key, float value)
{
    set(node, key, value, value, value, value);
}

void Api::set(Node* node, const char* key, float x, float y, float z, float w)
{
    apiEntryVoid([&] {
        if (!node || !m_impl)
            return;
        char name[kKeySize];
        lowerKeyOrRefuse(key, name);
        if (RenderContextNode* context = asRenderContext(node))
            m_impl->set(context, name, float4{x, y, z, w});
    });
}

void Api::set1u64(Node* node, const char* key, uint64_t value)
{
    apiEntryVoid([&] {
        if (!node || !m_impl)
            return;
        char name[kKeySize];
        lowerKeyOrRefuse(key, name);
        if (asRenderContext(node) && std::string_view(name) == "version")
            for (kvn::Device* device : m_impl->getDevices())
                if (device)
                    DeviceLayer::setBuildStamp(device, value);
    });
}

void Api::setString(Node* node, const char* key, const char* value)
{
    apiEntryVoid([&] {
        if (!node || !key)
        {
            s_error.m_code = 1;
            return;
        }
        RenderContextNode* context = asRenderContext(node);
        if (!context || !value)
            return;
        GlobalOption& options = context->getGlobalOptions();
        if (std::strcmp(key, "samplertype") == 0)
            options.setSamplerName(value);
        else if (std::strcmp(key, "ooccachepath") == 0)
            // The texture system re-opens its file cache with the new path
            // once it has one.
            options.setOocCachePath(value);
    });
}

Node* Api::createMaterial(const char* name, int brdfType)
{
    return apiEntry([&]() -> Node* {
        if (!m_impl)
            return nullptr;
        return EngineServices::createMaterial(m_impl->getMaterialSystem(), name, brdfType);
    });
}

Node* Api::createMaterialDesc(const char* name)
{
    return apiEntry([&]() -> Node* {
        MaterialSystemBase* system = m_impl ? m_impl->getMaterialSystem() : nullptr;
        return system ? system->createMaterialDesc(name, nullptr, nullptr, 1.f, 1.f) : nullptr;
    });
}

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

void DevApi::forceClear(Api* api)
{
    apiEntryVoid([&] {
        if (!api || !api->m_impl)
            s_error.m_code = 1;
    });
}
} // namespace Tarnel

namespace Tarnel
{
void DevApi::setWorldFactory(Api* api, WorldFactoryBase* factory)
{
    if (!api || !api->m_impl || !factory)
        return;
    if (RenderContextNode* context = api->m_impl->getCurrentRenderContext())
        context->setWorldFactory(factory);
}

Array<WorldBase*>* DevApi::getWorlds(Api* api)
{
    if (!api || !api->m_impl)
        return nullptr;
    RenderContextNode* context = api->m_impl->getCurrentRenderContext();
    return context ? context->getCurrentWorlds() : nullptr;
}
} // namespace Tarnel
