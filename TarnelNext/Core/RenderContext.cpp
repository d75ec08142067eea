#include "Core/RenderContext.h"

namespace TarnelNext
{
RenderContext::RenderContext(const Config& config)
    : Node(Tarnel::NODE_RENDER_CONTEXT)
    , m_materialSystem(config.m_materialSystem)
{
}

RenderContext::~RenderContext() = default;

int RenderContext::update(const std::unordered_set<void*>* /*nodes*/, Options& /*options*/, uint32_t /*changes*/)
{
    // The scene compiler works on the scene the context renders; a context
    // has no scene until a scene object is given to it, and one without a
    // scene cannot be brought up to date.
    return 1;
}

void RenderContext::render(Options& options, const RenderTarget& /*target*/)
{
    if (!m_scene || options.m_updateFailed)
        return;
    options.m_threadPool = m_threadPool;
}

void RenderContext::resolve(Tarnel::Node* source, Tarnel::Node* /*destination*/, uint32_t /*aov*/, Options& options,
                            bool /*noDisplayGamma*/)
{
    if (!source || !options.m_threadPool)
        return;
}
} // namespace TarnelNext
