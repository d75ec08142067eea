#pragma once

// A graph to build operations into from descriptors, the way the
// dispatcher calls the builders, with every build checked for the one rule
// all builders share: a success adds exactly the returned operation as the
// last node, a failure leaves the graph as it was.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/ErrorCache.h"
#include "common/RunSafe.h"
#include "graph/BuilderSupport.h"
#include "graph/Params.h"

namespace QndTest {

// The outcome of one build; `op` and `node` are null after a failure.
struct Built
{
    _qnd_status status = QND_OK;
    std::string message;
    const QND::AbstractOp* op = nullptr;
    const QND::AbstractNode* node = nullptr;

    template <class X>
    const X& Params() const
    {
        return op->GetParams<X>();
    }

    // The names of the new node's inputs, in order.
    std::vector<std::string> InputNames() const
    {
        std::vector<std::string> names;
        for (const QND::AbstractNode* input : node->inputs)
            names.push_back(input->op->Name());
        return names;
    }
};

class BuilderTest : public ::testing::Test
{
protected:
    void SetUp() override { qndSetLoggingEnabled(QND_FALSE); }
    void TearDown() override { qndSetLoggingEnabled(QND_TRUE); }

    // A cleared descriptor of the type and name.
    static _qnd_op_desc Desc(_qnd_op_type type, const char* name = "op")
    {
        _qnd_op_desc desc{};
        desc.op_type = type;
        desc.name = name;
        return desc;
    }

    // A new operation of this output: a Placeholder, or for the Undefined
    // layout a Squeeze (the one kind the graph admits without a layout).
    _qnd_op* Input(const std::string& name, _qnd_dtype dtype, _qnd_data_layout layout)
    {
        auto add = [&](auto params) {
            params.name = name;
            params.dtype = dtype;
            params.layout = layout;
            return graph.AddNode({}, QND::MakeAbstractOp(std::move(params)));
        };
        const QND::AbstractNode* node =
            layout == QND_LAYOUT_UNDEFINED ? add(QND::SqueezeParams()) : add(QND::PlaceholderParams());
        return QND::MakeHandle(node->op.get());
    }

    // The output tensor of the named operation.
    const QND::Tensor* Output(const std::string& name) const { return graph.GetNode(name)->GetOutput(); }

    Built Build(QND::OpBuilder builder, const _qnd_op_desc& desc)
    {
        const size_t before = graph.GetNodes().size();
        QND::AbstractOp* op = nullptr;
        Built built;
        built.status = QND::RunSafe([&] { op = builder(graph, &desc); });
        if (built.status != QND_OK) {
            built.message = QND::GetErrorMessage();
            EXPECT_EQ(graph.GetNodes().size(), before) << "a failed build changed the graph: " << built.message;
            return built;
        }
        EXPECT_EQ(graph.GetNodes().size(), before + 1);
        built.node = graph.GetNodes().back();
        built.op = op;
        EXPECT_EQ(built.node->op.get(), op);
        return built;
    }

    QND::AbstractGraph graph;
};

} // namespace QndTest
