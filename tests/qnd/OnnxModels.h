/*
 * Builds small ONNX models in memory for the tests, using the protobuf message classes directly.
 * Each adding method of OnnxModel appends to the one graph inside the model and returns a
 * reference to the new message, which the free functions or the caller then fill with attributes
 * or data. Nothing is checked on the way, so a model that breaks ONNX's rules can be built as
 * easily as a correct one. Nodes keep the order of the calls, and ONNX wants them topologically
 * sorted, so add producers before their readers.
 */
#pragma once

// ONNX models written with the generated message classes: a small builder
// of graph inputs, nodes, attributes and initializers, and the binary and
// text forms of the result.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <google/protobuf/text_format.h>

#include "onnx/onnx.pb.h"

namespace QndTest {

// One dimension of a graph input: a value, or a name (symbolic).
struct OnnxDim
{
    // Both constructors are implicit, so one braced list can mix values and names, such as {"N",
    // 3, 8, 8}. A bare literal 0 converts equally well to both and does not compile without a cast
    // to int64_t.
    OnnxDim(int64_t v)
        : value(v)
    {
    }
    // Only the pointer is kept; the text must live until Input has copied it into the message.
    OnnxDim(const char* p)
        : param(p)
    {
    }
    int64_t value = 0;
    const char* param = nullptr;
};

class OnnxModel
{
public:
    OnnxModel()
    {
        // The opset import names no domain, which means the default ONNX operator set. Nodes are
        // not held to opset 13: tests also write older forms, such as Slice with its limits in
        // attributes.
        model.set_ir_version(7);
        model.add_opset_import()->set_version(13);
    }

    onnx::GraphProto& Graph() { return *model.mutable_graph(); }

    // The returned reference stays valid while more inputs are added, because protobuf holds
    // repeated messages by pointer. Empty dims still create a shape, which makes the input a
    // scalar and not one of unknown shape.
    onnx::ValueInfoProto& Input(const std::string& name, std::initializer_list<OnnxDim> dims = {1, 3, 8, 8},
                                int32_t elem_type = onnx::TensorProto_DataType_FLOAT)
    {
        onnx::ValueInfoProto& input = *Graph().add_input();
        input.set_name(name);
        auto& tensor = *input.mutable_type()->mutable_tensor_type();
        tensor.set_elem_type(elem_type);
        auto& shape = *tensor.mutable_shape();
        for (const OnnxDim& dim : dims) {
            if (dim.param)
                shape.add_dim()->set_dim_param(dim.param);
            else
                shape.add_dim()->set_dim_value(dim.value);
        }
        return input;
    }

    // An empty string among the inputs holds the place of an omitted optional input, so later
    // inputs keep their positions.
    onnx::NodeProto& Node(const std::string& op_type, std::initializer_list<const char*> inputs,
                          std::initializer_list<const char*> outputs, const std::string& name = "")
    {
        onnx::NodeProto& node = *Graph().add_node();
        node.set_op_type(op_type);
        for (const char* input : inputs)
            node.add_input(input);
        for (const char* output : outputs)
            node.add_output(output);
        if (!name.empty())
            node.set_name(name);
        return node;
    }

    // Sets name, type and dims but no data. The caller must fill the data field that ONNX assigns
    // to data_type; empty dims mean a scalar.
    onnx::TensorProto& Initializer(const std::string& name, std::initializer_list<int64_t> dims,
                                   int32_t data_type = onnx::TensorProto_DataType_FLOAT)
    {
        onnx::TensorProto& tensor = *Graph().add_initializer();
        tensor.set_name(name);
        tensor.set_data_type(data_type);
        for (int64_t dim : dims)
            tensor.add_dims(dim);
        return tensor;
    }

    // A float initializer of the given values.
    onnx::TensorProto& FloatInitializer(const std::string& name, std::initializer_list<int64_t> dims,
                                        const std::vector<float>& values)
    {
        onnx::TensorProto& tensor = Initializer(name, dims);
        for (float value : values)
            tensor.add_float_data(value);
        return tensor;
    }

    // An INT64 initializer of the given values.
    onnx::TensorProto& Int64Initializer(const std::string& name, std::initializer_list<int64_t> dims,
                                        std::initializer_list<int64_t> values)
    {
        onnx::TensorProto& tensor = Initializer(name, dims, onnx::TensorProto_DataType_INT64);
        for (int64_t value : values)
            tensor.add_int64_data(value);
        return tensor;
    }

    std::string Binary() const { return model.SerializeAsString(); }
    std::string Text() const
    {
        std::string text;
        google::protobuf::TextFormat::PrintToString(model, &text);
        return text;
    }

    onnx::ModelProto model;
};

inline onnx::AttributeProto& AddAttribute(onnx::NodeProto& node, const std::string& name,
                                          onnx::AttributeProto_AttributeType type)
{
    onnx::AttributeProto& attribute = *node.add_attribute();
    attribute.set_name(name);
    attribute.set_type(type);
    return attribute;
}

// An empty list still adds the attribute, which differs from leaving it out.
inline void Ints(onnx::NodeProto& node, const std::string& name, std::initializer_list<int64_t> values)
{
    onnx::AttributeProto& attribute = AddAttribute(node, name, onnx::AttributeProto_AttributeType_INTS);
    for (int64_t value : values)
        attribute.add_ints(value);
}

inline void Int(onnx::NodeProto& node, const std::string& name, int64_t value)
{
    AddAttribute(node, name, onnx::AttributeProto_AttributeType_INT).set_i(value);
}

inline void String(onnx::NodeProto& node, const std::string& name, const std::string& value)
{
    AddAttribute(node, name, onnx::AttributeProto_AttributeType_STRING).set_s(value);
}

inline void Float(onnx::NodeProto& node, const std::string& name, float value)
{
    AddAttribute(node, name, onnx::AttributeProto_AttributeType_FLOAT).set_f(value);
}

inline void Floats(onnx::NodeProto& node, const std::string& name, std::initializer_list<float> values)
{
    onnx::AttributeProto& attribute = AddAttribute(node, name, onnx::AttributeProto_AttributeType_FLOATS);
    for (float value : values)
        attribute.add_floats(value);
}

// A tensor attribute; the caller fills the tensor.
inline onnx::TensorProto& Tensor(onnx::NodeProto& node, const std::string& name)
{
    // mutable_t creates the empty tensor inside the attribute, so the attribute carries a tensor
    // even if the caller adds nothing.
    return *AddAttribute(node, name, onnx::AttributeProto_AttributeType_TENSOR).mutable_t();
}

// Little-endian bytes of the values.
template <class T>
std::string RawBytes(std::initializer_list<T> values)
{
    std::string bytes(values.size() * sizeof(T), '\0');
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

} // namespace QndTest
