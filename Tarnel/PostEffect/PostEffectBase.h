#pragma once

// A post effect turns its source frame buffer into its destination (engine
// node kind 11): normalisation, tone mapping, bloom, colour space, gamma and
// down-sampling derive from it.
#include <Base/Node.h>

#include "Renderer/Option.h"
#include "Tarnel/NodeType.h"

namespace kvn
{
class Device;
}

namespace Tarnel
{
class FrameBufferBase;

class PostEffectBase : public Node
{
public:
    // The run record, passed to exec and never kept.
    struct Option
    {
        kvn::Device* m_device = nullptr;
        float m_gamma = 1.0f;
        AOVChannel m_aov = static_cast<AOVChannel>(0);
    };

    PostEffectBase() { setType(NODE_POST_EFFECT); }
    ~PostEffectBase() override = default;

    // Sets one parameter by exact name from the first value; unknown names
    // and a null value change nothing.
    virtual void set(const char* /*name*/, float* /*value*/) {}
    virtual void exec(const Option& option) = 0;

    FrameBufferBase* m_src = nullptr;
    FrameBufferBase* m_dst = nullptr;
};
} // namespace Tarnel
