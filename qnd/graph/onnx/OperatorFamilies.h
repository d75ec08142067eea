#pragma once

// The parsers of the simple ONNX operators, one template per family over
// the operation type it creates: one-input and two-input element-wise
// operators, reductions, 2-D pooling, global average pooling and the
// convolution with an optional bias. Each consumes the current node and
// returns 1.

#include <cstdint>
#include <string>
#include <vector>

#include <Ondrel_Brannox.h>

#include "common/utils/ListUtils.h"
#include "common/utils/Narrow.h"
#include "graph/onnx/OnnxImport.h"

namespace QND::ONNXGraph {

namespace Details {

// The entries of an integer-list attribute narrowed to unsigned 32 bits,
// refused (QND_ERROR_BAD_PARAMETER) when fewer than the two that the 2-D
// records read.
std::vector<uint32_t> PairAttribute(const onnx::AttributeProto& attribute);
// The same for an optional attribute: ONNX's default of `fallback` on both
// axes when absent.
std::vector<uint32_t> PairAttribute(const onnx::AttributeProto* attribute, uint32_t fallback);

// Explicit pads for fewer than two spatial axes are refused the same way.
void CheckPairPads(const std::vector<unsigned>& pads_begin, const std::vector<unsigned>& pads_end);

// Two inputs of different ranks broadcast with their last axes aligned; a
// graph input of fewer axes than its layout holds its sizes in the first
// slots instead, where the operation would align them otherwise. Such a
// pair is refused (QND_ERROR_UNSUPPORTED) unless the smaller is a scalar.
void CheckBroadcastRanks(const ParserContext& ctx, const Node* first, const Node* second);

// A single integer attribute cut to its low 32 bits, or the fallback.
inline int32_t IntAttribute(const onnx::AttributeProto* attribute, int32_t fallback)
{
    return attribute ? static_cast<int32_t>(attribute->i()) : fallback;
}

} // namespace Details

template <_qnd_op_type T>
int ParseUnaryOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    const auto inputs = ctx.GetInputs(1);
    _qnd_op_desc desc{};
    desc.op_type = T;
    desc.name = name.c_str();
    desc.params.unary.input = GetOp(inputs[0]);
    ctx.CreateOperation(desc);
    return 1;
}

// Flatten at its "axis" (1 when absent), normalised against the input's
// rank.
int ParseFlattenOp(ParserContext& ctx);

// Shape of the input's own axes; "start" and "end" (ONNX's clamped bounds)
// keep a part of them through a slice of the shape.
int ParseShapeOp(ParserContext& ctx);

template <_qnd_op_type T>
int ParseBinaryOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    ParseInitializers(ctx);
    const auto inputs = ctx.GetInputs(2);
    Details::CheckBroadcastRanks(ctx, inputs[0], inputs[1]);
    _qnd_op_desc desc{};
    desc.op_type = T;
    desc.name = name.c_str();
    desc.params.binary.input1 = GetOp(inputs[0]);
    desc.params.binary.input2 = GetOp(inputs[1]);
    ctx.CreateOperation(desc);
    return 1;
}

template <_qnd_op_type T>
int ParseReduceOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    const auto inputs = ctx.GetInputs(1);
    const int32_t keepDims = Details::IntAttribute(ctx.AttrOpt("keepdims"), 1);
    const std::vector<int32_t> axes = AsVector<int32_t>(ctx.Attr("axes").ints());
    _qnd_op_desc desc{};
    desc.op_type = T;
    desc.name = name.c_str();
    desc.params.reduce.input = GetOp(inputs[0]);
    desc.params.reduce.keep_dims = keepDims;
    // More axes than the record's five slots are refused before any write.
    Copy(axes, desc.params.reduce.axes);
    desc.params.reduce.num_axes = axes.size();
    ctx.CreateOperation(desc);
    return 1;
}

template <_qnd_op_type T>
int ParsePoolingOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    const auto inputs = ctx.GetInputs(1);
    const std::vector<uint32_t> strides = Details::PairAttribute(ctx.AttrOpt("strides"), 1);
    const std::vector<uint32_t> kernel = Details::PairAttribute(ctx.Attr("kernel_shape"));
    const int32_t ceilMode = Details::IntAttribute(ctx.AttrOpt("ceil_mode"), 0);
    _qnd_padding_type padding = QND_PADDING_EXPLICIT;
    std::vector<unsigned> padsBegin, padsEnd;
    ParsePaddings(ctx, QND::GetLayout(inputs[0]), padding, padsBegin, padsEnd);

    _qnd_op_desc desc{};
    desc.op_type = T;
    desc.name = name.c_str();
    _qnd_op_pool_2d_params& pool = desc.params.pool_2d;
    pool.input = GetOp(inputs[0]);
    pool.padding_type = padding;
    pool.kernel_size[0] = kernel[0];
    pool.kernel_size[1] = kernel[1];
    pool.strides[0] = strides[0];
    pool.strides[1] = strides[1];
    if (padding == QND_PADDING_EXPLICIT) {
        Details::CheckPairPads(padsBegin, padsEnd);
        pool.pads_begin[0] = padsBegin[0];
        pool.pads_begin[1] = padsBegin[1];
        pool.pads_end[0] = padsEnd[0];
        pool.pads_end[1] = padsEnd[1];
    }
    pool.ceil_mode = ceilMode;
    if constexpr (T == QND_OP_AVG_POOL)
        pool.count_include_pad = Details::IntAttribute(ctx.AttrOpt("count_include_pad"), 0) != 0 ? 1 : 0;
    if (const onnx::AttributeProto* dilations = ctx.AttrOpt("dilations")) {
        const std::vector<uint32_t> values = Details::PairAttribute(*dilations);
        pool.dilations[0] = values[0];
        pool.dilations[1] = values[1];
    }
    ctx.CreateOperation(desc);
    return 1;
}

template <_qnd_op_type T>
int ParseGlobalPoolingOp(ParserContext& ctx)
{
    const std::string name = ctx.OnnxNodeName();
    const auto inputs = ctx.GetInputs(1);
    _qnd_op_desc desc{};
    desc.op_type = T;
    desc.name = name.c_str();
    desc.params.unary.input = GetOp(inputs[0]);
    ctx.CreateOperation(desc);
    return 1;
}

namespace Details {

// The convolution of the current node (inputs: data, weights and an
// optional bias), followed by a bias addition named "<name>/BiasAdd" that
// later consumers are forwarded to. `type` is the convolution's type.
void ParseFusedConv(ParserContext& ctx, _qnd_op_type type);

// Adds the bias addition "<name>/BiasAdd" of `bias` behind `operation` and
// forwards later consumers of `operation`'s output to it.
const Node* AddForwardedBias(ParserContext& ctx, const std::string& name, const Node* operation, const Node* bias);

} // namespace Details

template <_qnd_op_type T>
int ParseFusedConvOp(ParserContext& ctx)
{
    Details::ParseFusedConv(ctx, T);
    return 1;
}

} // namespace QND::ONNXGraph
