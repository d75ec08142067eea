#pragma once

// What the ONNX operator parsers share: the node dispatcher, constants made
// from initializers and from values, the guessed layouts of tensors, the
// padding attributes, the attribute-type test and small makers of single
// operations. Every failure is a QND::Exception.

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/TensorInfo.h"
#include "graph/ConstantBytes.h"
#include "graph/onnx/ParserContext.h"

namespace QND::ONNXGraph {

// Makes a placeholder of every graph input that is no initializer, all in
// the model's input layout: NHWC when a Transpose with perm 0, 3, 1, 2 is
// among the nodes, else NCHW.
void ParseInputNodes(ParserContext& ctx);

// Parses the current node (and any further nodes its parser takes) into
// operations; returns the number of nodes consumed, at least 1.
int ParseNode(ParserContext& ctx);

// FLOAT, INT32, INT64 (held as int32) and FLOAT16; any other type throws
// "Unsupported ONNX data type: " + its number.
_qnd_dtype ToQndDType(int32_t type);
// A graph input's dimensions: values narrowed to 32 bits, named ones 0.
std::vector<unsigned int> ToDims(const onnx::TensorShapeProto& shape);

// The layout a tensor of these dimensions is taken to have; a rank-4
// tensor consumed by a convolution holds weights (OIHW).
_qnd_data_layout GetLayout(ParserContext& ctx, const std::vector<int64_t>& dims);
_qnd_data_layout GuessTensorLayout(ParserContext& ctx, const onnx::TensorProto& tensor);

// Constants for the current node's inputs that are graph initializers (one
// per name, reusing one that exists).
void ParseInitializers(ParserContext& ctx);
// The constant operation of the tensor under `name`, or the operation of
// that name already in the graph.
const Node* ParseConstant(ParserContext& ctx, const std::string& name, const onnx::TensorProto& tensor);

namespace Details {

// Refuses data of another byte count than the graph builder copies.
using QND::CheckConstantBytes;

const Node* CreateConstantFromBytes(ParserContext& ctx, const std::string& name, _qnd_dtype dtype,
                                        _qnd_data_layout layout, const std::vector<unsigned int>& dims,
                                        const void* data, uint64_t size);

} // namespace Details

// A constant of the data: bytes already encoded as the data type, or
// float32 values. The data must hold exactly the tensor's bytes.
template <class T>
    requires(std::is_same_v<T, uint8_t> || std::is_same_v<T, float>)
const Node* CreateConstant(ParserContext& ctx, const std::string& name, _qnd_dtype dtype,
                               _qnd_data_layout layout, const std::vector<unsigned int>& dims,
                               const std::vector<T>& data)
{
    return Details::CreateConstantFromBytes(ctx, name, dtype, layout, dims, data.data(),
                                            uint64_t(data.size()) * sizeof(T));
}

const Node* CreateShapeNode(ParserContext& ctx, const std::string& name, const Node* input);
const Node* CreateMulOp(ParserContext& ctx, const std::string& name, const Node* a, const Node* b);
const Node* CreateCastOp(ParserContext& ctx, const std::string& name, const Node* input, _qnd_dtype to);

// The padding kind from "auto_pad" and, for explicit padding, one begin and
// one end pad per spatial axis of `layout` from "pads" (zeros without it).
// Other kinds leave the pad lists as they are.
void ParsePaddings(ParserContext& ctx, _qnd_data_layout layout, _qnd_padding_type& padding,
                   std::vector<unsigned>& pads_begin, std::vector<unsigned>& pads_end);

// FLOAT, INT, STRING, TENSOR, FLOATS, INTS and STRINGS pass; any other type
// throws QND_ERROR_UNSUPPORTED "Unsupported attribute type: " + its name.
void CheckSupportedAttributeType(const onnx::AttributeProto& attribute);
void CheckNodeAttributes(const onnx::NodeProto& node);

} // namespace QND::ONNXGraph
