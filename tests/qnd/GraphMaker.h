#pragma once

// Small abstract graphs built node by node: each helper fills a record with
// a name, float data and NCHW layout, adds it with its inputs and returns
// the node.

#include <string>
#include <utility>
#include <vector>

#include "graph/GraphUtils.h"
#include "graph/Params.h"

namespace QndTest {

struct GraphMaker
{
    QND::AbstractGraph& graph;

    template <class X>
    const QND::AbstractNode* Add(X params, const std::string& name, std::vector<const QND::AbstractNode*> inputs = {})
    {
        params.name = name;
        params.dtype = QND_DTYPE_FLOAT32;
        params.layout = QND_LAYOUT_NCHW;
        return graph.AddNode(std::move(inputs), QND::MakeAbstractOp(std::move(params)));
    }

    const QND::AbstractNode* Input(const std::string& name) { return Add(QND::PlaceholderParams(), name); }

    template <class X>
    const QND::AbstractNode* Unary(const std::string& name, const QND::AbstractNode* input)
    {
        X params;
        params.input = input->GetOutput();
        return Add(std::move(params), name, {input});
    }
};

} // namespace QndTest
