#pragma once

// Importing the models of OnnxModels.h and reading the graphs back: the
// graph of a model, the error an import raises, a one-line description of
// the nodes and the record of a named operation.

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "OnnxModels.h"
#include "Thrown.h"
#include "graph/Params.h"
#include "graph/onnx/onnx_parser.h"

namespace QndTest {

inline QND::Graph<QND::AbstractOp> Import(const OnnxModel& model)
{
    const std::string bytes = model.Binary();
    return QND::ONNXGraph::ParseBuffer(bytes.data(), bytes.size());
}

inline std::pair<_qnd_status, std::string> ImportError(const OnnxModel& model)
{
    return Thrown([&] { Import(model); });
}

// "name:Type(input, ...)" per node, in the order of addition.
inline std::string Describe(const QND::Graph<QND::AbstractOp>& graph)
{
    std::ostringstream text;
    for (const auto* node : graph.GetNodes()) {
        text << node->op->Name() << ":" << node->op->TypeString() << "(";
        const char* separator = "";
        for (const auto* input : node->inputs) {
            text << separator << input->op->Name();
            separator = ",";
        }
        text << ") ";
    }
    return text.str();
}

// The bytes as upper-case hex pairs separated by blanks.
inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (uint8_t byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

template <class X>
const X& Record(const QND::Graph<QND::AbstractOp>& graph, const std::string& name)
{
    return dynamic_cast<const X&>(graph.GetNode(name)->op->GetBasicParams());
}

} // namespace QndTest
