#pragma once

// A node of a material graph (node kind material).
#include "Material/MaterialNode.h"
#include "Tarnel/NodeType.h"

namespace Tarnel::gm
{
class ShaderNodeBase : public MaterialNode
{
public:
    ShaderNodeBase() { m_type = NODE_MATERIAL; }
    ~ShaderNodeBase() override = default;
};
} // namespace Tarnel::gm
