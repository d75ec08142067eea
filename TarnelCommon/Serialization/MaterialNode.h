#pragma once

// Base of every material-side node: shader nodes and simple materials (node
// kind material), material descriptions (node kind material description).
#include "Serialization/SerializableNode.h"

namespace Tarnel
{
class MaterialNode : public SerializableNode
{
public:
    using SerializableNode::SerializableNode;
    ~MaterialNode() override = default;
};
} // namespace Tarnel
